// The pure validation and JSON functions of a transfer, and the checksum of a received file.
#include "transfer/TransferChecks.h"

#include "model/AsciiFolding.h"
#include "plugin/platform/RegularFile.h"
#include "plugin/project/Sha256.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <span>

namespace tsl
{
namespace
{

// The largest input textFromUtf8 accepts, 64 KiB.
constexpr std::size_t kMaxTextBytes = 65'536;
// Nesting depth allowed by parseMetadata's pre-scan; "[[...]]" 33 levels deep is refused before
// the parser runs.
constexpr int kMaxMetadataDepth = 32;
// Manifests are parsed with this fixed 4 KiB limit, whatever the caller's size limit.
constexpr std::size_t kManifestByteLimit = 4'096;
constexpr std::size_t kMaxArtifactTypeLength = 128;
// Counted in code points, not bytes.
constexpr std::size_t kMaxDisplayNameCharacters = 256;

bool isDigit (char c) { return c >= '0' && c <= '9'; }

bool isHexDigit (char c)
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::size_t codePointCount (std::string_view utf8)
{
    return static_cast<std::size_t> (std::count_if (utf8.begin(), utf8.end(), [] (char c)
    {
        // Counts every byte that is not a continuation byte (10xxxxxx). For example, "é" (C3 A9)
        // counts as 1. This only counts; it does not check the encoding.
        return (static_cast<unsigned char> (c) & 0xC0) != 0x80;
    }));
}

// A JSON integer (signed or unsigned), never a floating-point number or a boolean.
bool integerValue (const Json& value, std::int64_t& result)
{
    // Unsigned values above INT64_MAX, such as 2^63, are refused rather than wrapped to a negative
    // number. Floats fail both tests, and booleans are not numbers to Json.
    if (value.is_number_unsigned())
    {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max()))
            return false;
        result = static_cast<std::int64_t> (unsignedValue);
        return true;
    }
    if (value.is_number_integer())
    {
        result = value.get<std::int64_t>();
        return true;
    }
    return false;
}

const Json* member (const Json& object, const char* key)
{
    const auto found = object.find (key);
    return found == object.end() ? nullptr : &*found;
}

// The same message is used when the key is missing and when it holds the wrong type.
std::string requireString (const Json& object, const char* key, const std::string& message)
{
    const auto* value = member (object, key);
    require (value != nullptr && value->is_string(), message);
    return value->get<std::string>();
}

std::int64_t requireInteger (const Json& object, const char* key, const std::string& message)
{
    const auto* value = member (object, key);
    std::int64_t result = 0;
    require (value != nullptr && integerValue (*value, result), message);
    return result;
}

} // namespace

bool isHex (std::string_view text, std::size_t count)
{
    // The length must match exactly; both upper- and lower-case digits are accepted.
    return text.size() == count && std::all_of (text.begin(), text.end(), isHexDigit);
}

bool isUuid (std::string_view text)
{
    // Accepts the 8-4-4-4-12 layout with dashes at indices 8, 13, 18 and 23. The version and
    // variant digits are not checked.
    if (text.size() != 36)
        return false;

    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPlace != (text[i] == '-'))
            return false;
        if (! dashPlace)
            digits += text[i];
    }
    return isHex (digits, 32);
}

bool constantTimeEquals (std::string_view a, std::string_view b)
{
    // The time taken depends only on the length, never on where the first difference lies;
    // different lengths return at once.
    if (a.size() != b.size())
        return false;

    // volatile keeps the compiler from turning the loop into one that stops at the first
    // difference.
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference = static_cast<unsigned char> (difference | (static_cast<unsigned char> (a[i]) ^ static_cast<unsigned char> (b[i])));

    return difference == 0;
}

std::string textFromUtf8 (const void* bytes, std::size_t length)
{
    require (length <= kMaxTextBytes, "Invalid text size");

    const auto* data = static_cast<const unsigned char*> (bytes);
    const std::string invalid = "Invalid UTF-8 text";

    for (std::size_t i = 0; i < length;)
    {
        const auto lead = data[i];
        // A NUL byte is refused even though it is valid UTF-8.
        require (lead != 0, invalid);

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The second byte's range carries the overlong, surrogate and U+10FFFF limits
        // (RFC 3629, section 4).
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;

        // C0, C1 and F5–FF as lead bytes, and a lone continuation byte (80–BF), all reach the
        // final else. For example, E2 82 AC (€) takes extra 2; 82 lies within 80–BF and AC is a
        // continuation byte, so i advances by 3.
        if (lead >= 0xC2 && lead <= 0xDF)      { extra = 1; }
        else if (lead == 0xE0)                  { extra = 2; low = 0xA0; }
        else if (lead >= 0xE1 && lead <= 0xEC)  { extra = 2; }
        else if (lead == 0xED)                  { extra = 2; high = 0x9F; }
        else if (lead >= 0xEE && lead <= 0xEF)  { extra = 2; }
        else if (lead == 0xF0)                  { extra = 3; low = 0x90; }
        else if (lead >= 0xF1 && lead <= 0xF3)  { extra = 3; }
        else if (lead == 0xF4)                  { extra = 3; high = 0x8F; }
        else                                    { throw Error (invalid); }

        // This keeps the sequence inside the buffer: with length 5 and an E2 lead at i 3, only 2
        // bytes remain, which is not more than the 2 extra needed, so the text is refused.
        require (length - i > extra, invalid);
        require (data[i + 1] >= low && data[i + 1] <= high, invalid);
        for (std::size_t k = 2; k <= extra; ++k)
            require (data[i + k] >= 0x80 && data[i + k] <= 0xBF, invalid);

        i += extra + 1;
    }

    return std::string (reinterpret_cast<const char*> (data), length);
}

Json parseMetadata (std::string_view text, std::size_t byteLimit)
{
    require (text.size() <= byteLimit, "Metadata is too large");

    // Brackets, quotes and backslashes are ASCII and never occur inside a multi-byte
    // sequence, so a scan over bytes sees the same structure as one over code points.
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    for (const auto c : text)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            require (++depth <= kMaxMetadataDepth, "Metadata is too deeply nested");
        else if (c == ']' || c == '}')
            require (--depth >= 0, "Invalid JSON");
    }

    require (! inString && depth == 0, "Invalid JSON");

    // With exceptions off, malformed text comes back as a discarded value. A valid array or number
    // is refused by the object test.
    auto parsed = Json::parse (text.begin(), text.end(), nullptr, false);
    require (! parsed.is_discarded() && parsed.is_object(), "Invalid JSON object");
    return parsed;
}

Manifest parseManifest (std::string_view text, std::int64_t sizeLimit)
{
    // Each field is checked in turn, and the first failure throws its own message.
    const auto object = parseMetadata (text, kManifestByteLimit);
    Manifest manifest;

    const std::string protocolMessage = "Unsupported LAN Sync protocol version";
    require (requireString (object, "protocol", protocolMessage) == kProtocolId, protocolMessage);
    require (requireInteger (object, "version", protocolMessage) == kProtocolVersion, protocolMessage);

    // The id is folded before the UUID check, so it is the folded form that is checked and stored.
    manifest.artifactId = quillmere::foldedAscii (requireString (object, "artifact_id", "Invalid artifact ID"));
    require (isUuid (manifest.artifactId), "Invalid artifact ID");

    manifest.artifactType = requireString (object, "artifact_type", "Invalid artifact type");
    // Only lower-case letters, digits, dots and dashes, from 1 to 128 characters; for example,
    // "quillmere.project.v1" passes.
    require (! manifest.artifactType.empty() && manifest.artifactType.size() <= kMaxArtifactTypeLength
                 && manifest.artifactType.find_first_not_of ("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos,
             "Invalid artifact type");

    require (requireInteger (object, "artifact_version", "Unsupported artifact version") == 1, "Unsupported artifact version");
    manifest.artifactVersion = 1;

    manifest.size = requireInteger (object, "size", "Artifact exceeds size limit");
    // A zero-byte artifact is refused, as is one over the caller's limit. A size past INT64_MAX
    // already failed in integerValue with this same message.
    require (manifest.size >= 1 && manifest.size <= sizeLimit, "Artifact exceeds size limit");

    manifest.sha256 = quillmere::foldedAscii (requireString (object, "sha256", "Invalid SHA-256"));
    require (isHex (manifest.sha256, 64), "Invalid SHA-256");

    // Missing or null: no display name, as JSON readers here treat null everywhere.
    if (const auto* name = member (object, "display_name"); name != nullptr && ! name->is_null())
    {
        // A string of 300 bytes made of two-byte letters counts as 150 and passes. A non-string
        // name gets this same message.
        require (name->is_string() && codePointCount (name->get_ref<const std::string&>()) <= kMaxDisplayNameCharacters,
                 "Artifact display name is too long");
        manifest.displayName = name->get<std::string>();
    }

    return manifest;
}

std::string sha256File (const std::filesystem::path& file, const std::function<bool()>& stopRequested)
{
    const quillmere::plugin::RegularFile input (file);
    require (input.isOpen(), "Cannot read transfer");

    // Looked at after each block, so that a closing receiver is not held by a large file.
    bool stopped = false;
    // The callback runs after each block, and returning false ends the hashing early.
    auto digest = quillmere::plugin::sha256OfOpenFile (input, [&] (std::span<const std::uint8_t>) {
        stopped = stopRequested && stopRequested();
        return ! stopped;
    });

    // The stop is checked before the digest, so a stop throws Stopped rather than "Cannot read
    // transfer".
    if (stopped)
        throw Stopped();

    require (digest.has_value(), "Cannot read transfer");
    return std::move (digest->sha256);
}

Json Manifest::toJson() const
{
    return makeObject ({ { "protocol", kProtocolId },
                         { "version", kProtocolVersion },
                         { "artifact_id", artifactId },
                         { "artifact_type", artifactType },
                         { "artifact_version", artifactVersion },
                         { "size", size },
                         { "sha256", sha256 },
                         { "display_name", displayName } });
}

// A key given twice keeps its last value.
Json makeObject (std::initializer_list<std::pair<std::string, Json>> members)
{
    auto object = Json::object();
    for (const auto& [key, value] : members)
        object[key] = value;
    return object;
}

void require (bool condition, const std::string& message)
{
    if (! condition)
        throw Error (message);
}

} // namespace tsl
