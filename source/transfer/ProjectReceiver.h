// The receiver's adapter for project packages: checks every received package thoroughly and
// files it into the received-project library, one folder per transfer identity; and finds a
// filed project again for the transfer panel.
#pragma once

#include "transfer/TransferRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillmere::plugin
{

struct ReceivedProject
{
    juce::File file;  // the filed "project.quillmere"
    juce::String name; // display name
};

class ProjectReceiver
{
public:
    static constexpr const char* kArtifactType = "quillmere.project.v1";
    static constexpr std::int64_t kMaxProjectBytes = 536'870'912; // 512 MiB

    explicit ProjectReceiver (juce::File libraryFolder = defaultLibraryFolder()) : library (std::move (libraryFolder)) {}

    // The adapter a pairing session is opened with; its import holds a copy of the library
    // path, so it outlives this object.
    tsl::Adapter adapter() const;

    // Runs just before the finished folder is moved into the library, with the lock held.
    // Only tests set it, to put something in the way of the commit.
    using BeforeCommit = std::function<void (const juce::File& target)>;

    // The parts of an import that take long. The first three are made of short steps; the copy
    // is one call, with a step before it, one after it and one just before the commit.
    enum class Stage
    {
        hashing,        // the package's checksum, a block at a time
        checking,       // every entry's length and CRC-32, a block at a time
        waitingForLock, // a try for the library lock every 10 ms, for up to 5 s
        copying,        // the package copied into the library's temporary folder
    };

    // What a running import asks and tells; either may be empty.
    struct Control
    {
        // Asked between the stages and at every step inside them. Once it answers true, the
        // import ends with tsl::Stopped and files nothing (its temporary folder is removed);
        // an import already past the commit keeps what it filed.
        std::function<bool()> stopRequested;
        // Only tests set it, to hold an import in a stage: called at every step, before the
        // stop is asked.
        std::function<void (Stage)> step;
    };

    // Checks the received package and files it under the lower-cased artifact id; a resend
    // with the same checksum is a duplicate and writes nothing. Throws tsl::Error with a
    // finished sentence, tsl::Stopped, or the package reader's FormatError. Receiver thread
    // (any thread but the message and audio threads: it hashes and checks up to 512 MiB, holding
    // no more than fixed buffers and the project.json, and may wait 5 s for the library lock).
    // The adapter's import stops when its thread (a juce::Thread) is asked to exit.
    static tsl::ImportResult importProject (const juce::File& library, const juce::File& file, const tsl::Manifest& manifest,
                                            const BeforeCommit& beforeCommit = {}, const Control& control = {});

    // The filed project of that id (either case), or none. Reads only; paths come from the
    // checked id alone. Message thread (any thread).
    static std::optional<ReceivedProject> findReceived (const juce::File& library, const juce::String& artifactId);

    // The application folder's "Received Projects"; an empty file when the user has no data
    // folder, which makes every import fail rather than write somewhere unexpected.
    static juce::File defaultLibraryFolder();

    const juce::File library;
};

} // namespace quillmere::plugin
