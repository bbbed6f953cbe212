// Writing and reading the host-state blob: a header and a run of tagged chunks, with the
// description kept as compact JSON so that equal records give equal bytes.
#include "plugin/host/HostStateBlob.h"

#include "model/FormatError.h"
#include "model/JsonParsing.h"
#include "model/ProjectState.h"
#include "plugin/platform/BoundedFileRead.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quillmere::plugin
{
namespace
{

using nlohmann::json;

constexpr std::uint32_t kContainerVersion = 1;
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kChunkHeaderBytes = 12;

constexpr const char* kVersionKey = "quillmereStateVersion";
constexpr const char* kSourceNameKey = "quillmereSourceName";
constexpr const char* kFingerprintKey = "quillmereSourceFingerprint";
constexpr const char* kSha256Key = "quillmereSourceSHA256";
constexpr const char* kByteCountKey = "quillmereSourceByteCount";
constexpr const char* kLibraryNameKey = "quillmereLibraryName";
constexpr const char* kOriginKey = "quillmereProjectOrigin";
constexpr const char* kSourceAudioFileKey = "quillmereSourceAudioFile";
constexpr const char* kInterfaceKey = "interface";

// Compact, raw UTF-8, and never a failure: a text the record holds that is not UTF-8 is
// written with U+FFFD rather than making the host's save fail.
std::string compactJson (const json& value)
{
    return value.dump (-1, ' ', false, json::error_handler_t::replace);
}

void appendText (std::vector<std::uint8_t>& blob, std::string_view tag, const std::string& text)
{
    appendStateChunk (blob, tag, reinterpret_cast<const std::uint8_t*> (text.data()), text.size());
}

std::uint64_t loadLittleEndian (const std::uint8_t* bytes, int count) noexcept
{
    std::uint64_t value = 0;

    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];

    return value;
}

[[noreturn]] void throwNewerVersion()
{
    throw FormatError (FormatError::Kind::newerVersion, HostState::kNewerVersionMessage);
}

// The state version, compared with the newest one before it is narrowed to 32 bits: a value
// that would wrap to 1 (4294967297) or lie outside every integer type (1e300) is newer, and
// very old-looking values clamp to the smallest version.
std::int32_t readStateVersion (const json& description)
{
    const auto found = description.find (kVersionKey);

    if (found == description.end())
        return 1;

    constexpr auto kLowest = std::numeric_limits<std::int32_t>::min();
    const auto& value = *found;

    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;

    if (value.is_number_unsigned())
    {
        const auto version = value.get<std::uint64_t>();

        if (version > static_cast<std::uint64_t> (HostState::kNewestVersion))
            throwNewerVersion();

        return static_cast<std::int32_t> (version);
    }

    if (value.is_number_integer())
    {
        const auto version = value.get<std::int64_t>();

        if (version > HostState::kNewestVersion)
            throwNewerVersion();

        return version < kLowest ? kLowest : static_cast<std::int32_t> (version);
    }

    if (value.is_number_float())
    {
        const auto version = std::trunc (value.get<double>());

        if (version > HostState::kNewestVersion)
            throwNewerVersion();

        return version > static_cast<double> (kLowest) ? static_cast<std::int32_t> (version) : kLowest;
    }

    // Any other type: the JSON library's own "type must be number" error ends the read.
    return static_cast<std::int32_t> (value.get<double>());
}

std::optional<std::string> textMember (const json& description, const char* key)
{
    const auto found = description.find (key);

    if (found == description.end() || ! found->is_string())
        return std::nullopt;

    return found->get<std::string>();
}

// Only a whole number that a signed 64-bit count can hold: a negative count or one past the
// range would otherwise pass the "at most 32 MiB" test of a later save.
std::optional<std::int64_t> byteCountMember (const json& description)
{
    const auto found = description.find (kByteCountKey);

    if (found == description.end() || ! found->is_number_unsigned())
        return std::nullopt;

    const auto count = found->get<std::uint64_t>();

    if (count > static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;

    return static_cast<std::int64_t> (count);
}

void readDescription (std::string_view text, HostState& state)
{
    const auto parsed = parseJsonText (text);

    if (! parsed.has_value())
        throwFormatError ("the state's description isn't JSON");

    const auto& description = *parsed;

    if (! description.is_object())
        throwFormatError ("the state's description isn't an object");

    state.version = readStateVersion (description);
    state.sourceName = textMember (description, kSourceNameKey);
    state.sourceFingerprint = textMember (description, kFingerprintKey);
    state.sourceSha256 = textMember (description, kSha256Key);
    state.libraryName = textMember (description, kLibraryNameKey);
    state.projectOrigin = textMember (description, kOriginKey);

    // These three keep what an earlier description gave when this one has nothing usable.
    if (const auto found = description.find (kSourceAudioFileKey); found != description.end() && ! found->is_null())
        state.sourceAudioFile = SourceAudioDescription::fromJson (*found);

    if (const auto count = byteCountMember (description))
        state.sourceByteCount = count;

    if (const auto found = description.find (kInterfaceKey); found != description.end())
        state.interfaceJson = *found;
}

} // namespace

void appendStateChunk (std::vector<std::uint8_t>& blob, std::string_view tag, const std::uint8_t* payload, std::size_t length)
{
    for (std::size_t i = 0; i < 4; ++i)
        blob.push_back (static_cast<std::uint8_t> (i < tag.size() ? tag[i] : ' '));

    const auto length64 = static_cast<std::uint64_t> (length);

    for (int i = 0; i < 8; ++i)
        blob.push_back (static_cast<std::uint8_t> (length64 >> (8 * i)));

    if (length > 0)
        blob.insert (blob.end(), payload, payload + length);
}

std::vector<std::uint8_t> writeHostState (const HostState& state)
{
    // The default object type is a sorted map: members come out in ascending byte order.
    json description = json::object();
    description[kVersionKey] = state.version;

    const auto putText = [&description] (const char* key, const std::optional<std::string>& text)
    {
        if (text.has_value())
            description[key] = *text;
    };

    putText (kSourceNameKey, state.sourceName);
    putText (kFingerprintKey, state.sourceFingerprint);
    putText (kSha256Key, state.sourceSha256);
    putText (kLibraryNameKey, state.libraryName);
    putText (kOriginKey, state.projectOrigin);

    if (state.sourceByteCount.has_value())
        description[kByteCountKey] = *state.sourceByteCount;

    if (state.sourceAudioFile.has_value())
        description[kSourceAudioFileKey] = state.sourceAudioFile->toJson();

    if (! state.interfaceJson.is_null())
        description[kInterfaceKey] = state.interfaceJson;

    const auto descriptionText = compactJson (description);
    const auto projectText = state.project.is_null() ? std::string() : compactJson (state.project);

    std::vector<std::uint8_t> blob;
    blob.reserve (kHeaderBytes + 3 * kChunkHeaderBytes + descriptionText.size() + projectText.size()
                  + (state.audio.has_value() ? state.audio->size() : 0));

    for (const auto letter : std::string_view ("QLDS"))
        blob.push_back (static_cast<std::uint8_t> (letter));

    for (int i = 0; i < 4; ++i)
        blob.push_back (static_cast<std::uint8_t> (kContainerVersion >> (8 * i)));

    appendText (blob, "META", descriptionText);

    if (! state.project.is_null())
        appendText (blob, "PROJ", projectText);

    if (state.audio.has_value())
        appendStateChunk (blob, "AUDI", state.audio->data(), state.audio->size());

    return blob;
}

HostState readHostState (const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderBytes || std::memcmp (data, "QLDS", 4) != 0)
        throwFormatError ("not Quillmere's state");

    if (loadLittleEndian (data + 4, 4) > kContainerVersion)
        throwNewerVersion();

    HostState state;
    bool describedState = false;

    for (std::size_t offset = kHeaderBytes; offset < size;)
    {
        // Lengths are tested against the bytes left, never as offset + 12 + length, which a
        // 64-bit length would wrap.
        const auto bytesLeft = size - offset;

        if (bytesLeft < kChunkHeaderBytes)
            throwFormatError ("the state is cut short");

        const auto* chunk = data + offset;
        const std::string_view tag (reinterpret_cast<const char*> (chunk), 4);
        const auto length = loadLittleEndian (chunk + 4, 8);

        if (length > bytesLeft - kChunkHeaderBytes)
            throwFormatError ("the state is cut short");

        const auto* payload = chunk + kChunkHeaderBytes;
        const auto payloadBytes = static_cast<std::size_t> (length);
        const std::string_view payloadText (reinterpret_cast<const char*> (payload), payloadBytes);

        if (tag == "META")
        {
            readDescription (payloadText, state);
            describedState = true;
        }
        else if (tag == "PROJ")
        {
            auto project = parseJsonText (payloadText);

            // The blob holds the state one level shallower than "project.json" does: a
            // carried value deep enough to fill the blob's nesting would be written into a
            // package that could never be opened again.
            if (! project.has_value() || ProjectState::carriesTooDeepAValue (*project))
                throwFormatError ("the state's project isn't JSON");

            state.project = std::move (*project);
        }
        else if (tag == "AUDI")
        {
            state.audio.emplace (payload, payload + payloadBytes);
        }

        offset += kChunkHeaderBytes + payloadBytes;
    }

    if (! describedState)
        throwFormatError ("the state has no description");

    return state;
}

std::optional<std::vector<std::uint8_t>> sourceBytesToEmbed (const std::filesystem::path& sourceFile,
                                                             std::optional<std::int64_t> recordedByteCount)
{
    if (sourceFile.empty() || ! recordedByteCount.has_value()
        || *recordedByteCount < 0 || *recordedByteCount > kMaxEmbeddedSourceBytes)
        return std::nullopt;

    // The recorded count may be stale: the file itself is held to the same limit.
    return readFileBytesAtMost (sourceFile, kMaxEmbeddedSourceBytes);
}

} // namespace quillmere::plugin
