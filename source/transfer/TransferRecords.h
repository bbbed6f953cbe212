// The contract between the receiver and whoever imports a received artifact, and the
// records the receiver reports.
#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace tsl
{

// The receiver's own JSON keeps the order in which keys are added (protocol and version
// first), unlike project JSON, which is sorted.
using Json = nlohmann::ordered_json;

inline constexpr const char* kProtocolId = "tessalune-lan-sync";
inline constexpr int kProtocolVersion = 1;

// What a sender declares about one artifact, checked by parseManifest.
struct Manifest
{
    std::string artifactId;   // lower-case UUID text
    std::string artifactType;
    std::string sha256;       // 64 lower-case hex digits
    int artifactVersion = 1;
    std::int64_t size = 0;    // bytes
    std::string displayName;  // UTF-8, may be empty

    // "protocol", "version", "artifact_id", "artifact_type", "artifact_version", "size",
    // "sha256", "display_name", in that order; "display_name" is always present.
    Json toJson() const;
};

struct ImportResult
{
    std::string artifactId;
    bool duplicate = false; // the artifact was already in the library
};

// One kind of artifact a session accepts, and what to do with a verified file of it.
struct Adapter
{
    std::string artifactType;
    std::int64_t maxBytes = 0;
    // Runs on the receiver thread with the verified incoming file. Reports failure by
    // throwing; the exception's message reaches the sender and the session status.
    std::function<ImportResult (const juce::File& file, const Manifest& manifest)> import;
};

struct LocalInterface
{
    std::string name;    // the interface's name
    std::string address; // dotted IPv4
};

} // namespace tsl
