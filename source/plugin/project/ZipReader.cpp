// The ZIP reader: end record, central directory, the checks on every entry, and extraction of
// stored and deflated entries through zlib's raw inflate.
#include "plugin/project/ZipReader.h"

#include "model/AsciiFolding.h"
#include "model/DirectionIsolate.h"
#include "model/FileNames.h"
#include "model/FormatError.h"
#include "model/Utf8Text.h"
#include "plugin/platform/ByteOrder.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace quillmere::plugin
{
namespace
{

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;

constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;

// Compressed bytes are fed to inflate in blocks of this size, so a large entry never sits in
// memory twice.
constexpr std::size_t kInflateInputBlock = 1 << 20;
// A check reads or inflates an entry through one buffer of this size and keeps nothing.
constexpr std::size_t kCheckBufferBytes = 1 << 18;

// The components joined by single slashes, ASCII letters folded: the form in which two
// names are the same path.
std::string comparablePath (std::string_view name)
{
    std::string path;
    std::size_t start = 0;

    while (start <= name.size())
    {
        const auto slash = std::min (name.find ('/', start), name.size());

        if (slash > start)
        {
            if (! path.empty())
                path.push_back ('/');

            for (const auto c : name.substr (start, slash - start))
                path.push_back (foldedAscii (c));
        }

        start = slash + 1;
    }

    return path;
}

std::string entryName (const std::uint8_t* bytes, std::size_t length)
{
    auto name = toValidUtf8 (std::string_view (reinterpret_cast<const char*> (bytes), length));
    std::replace (name.begin(), name.end(), '\\', '/');
    return name;
}

// A phrase around an entry's name, a name the archive's writer chose. A direction control in it
// (U+202E) would reverse the rest of the phrase on screen, so there the name is isolated; the
// message itself keeps the name as it is, as the receiver has always answered its sender.
[[noreturn]] void throwNamingEntry (std::string_view before, const std::string& name, std::string_view after)
{
    throw FormatError (FormatError::Kind::malformed, std::string (before) + name + std::string (after),
                       std::string (before) + isolatedName (name) + std::string (after));
}

void requireOpen (const RegularFile& file)
{
    if (! file.isOpen())
        throwFormatError ("the file can't be opened");
}

// Checks that the range lies inside the file before anything is allocated.
void requireInsideFile (const RegularFile& file, std::uint64_t offset, std::uint64_t length)
{
    const auto size = file.size();

    if (size < 0 || static_cast<std::uint64_t> (size) < offset
        || static_cast<std::uint64_t> (size) - offset < length)
        throwFormatError ("the archive range is outside the file");
}

std::vector<ZipEntry> readCentralRecords (const std::vector<std::uint8_t>& directory, std::uint32_t count)
{
    std::vector<ZipEntry> entries;
    entries.reserve (count);

    // Extra-field and comment lengths are not checked against the directory's end, so the
    // position may pass it; what is left is then nothing, never a wrapped-around huge count.
    std::uint64_t position = 0;
    const auto bytesLeft = [&] { return position < directory.size() ? directory.size() - position : 0; };

    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (bytesLeft() < kCentralHeaderBytes)
            throwFormatError ("its directory is damaged");

        const auto* header = directory.data() + position;
        const auto nameLength = littleEndian16 (header + 28);

        if (littleEndian32 (header) != kCentralHeaderSignature || bytesLeft() < kCentralHeaderBytes + nameLength)
            throwFormatError ("its directory is damaged");

        ZipEntry entry;
        entry.flags = littleEndian16 (header + 8);
        entry.method = littleEndian16 (header + 10);
        entry.crc32 = littleEndian32 (header + 16);
        entry.compressedSize = littleEndian32 (header + 20);
        entry.uncompressedSize = littleEndian32 (header + 24);
        entry.externalAttributes = littleEndian32 (header + 38);
        entry.localHeaderOffset = littleEndian32 (header + 42);
        entry.name = entryName (header + kCentralHeaderBytes, nameLength);
        entries.push_back (std::move (entry));

        position += kCentralHeaderBytes + nameLength + littleEndian16 (header + 30) + littleEndian16 (header + 32);
    }

    return entries;
}

// Every entry is tested completely before the next, so the first offending entry decides
// the message.
void checkEntryFeatures (const std::vector<ZipEntry>& entries, std::uint64_t maximumTotalSize)
{
    std::uint64_t total = 0; // at most 4,096 × (2^32 - 1): no overflow

    for (const auto& entry : entries)
    {
        if ((entry.flags & 1) != 0)
            throwFormatError ("encrypted archives aren't read");

        if (entry.method != 0 && entry.method != 8)
            throwFormatError ("compression method " + std::to_string (entry.method) + " isn't read");

        if ((entry.externalAttributes >> 28) == 0xA)
            throwNamingEntry ("it holds a link: ", entry.name, "");

        if (entry.compressedSize == 0xFFFFFFFF || entry.uncompressedSize == 0xFFFFFFFF
            || entry.localHeaderOffset == 0xFFFFFFFF)
            throwFormatError ("ZIP64 archives aren't read");

        total += entry.uncompressedSize;
    }

    if (total > maximumTotalSize)
        throwFormatError ("it is too large");
}

std::vector<ZipEntry> keepUsableEntries (std::vector<ZipEntry> entries)
{
    std::vector<ZipEntry> kept;
    std::unordered_set<std::string> seenPaths;

    for (auto& entry : entries)
    {
        if (! entry.name.empty() && entry.name.back() == '/')
            continue;

        const auto components = splitEntryPath (entry.name);

        if (! components.has_value())
            throwNamingEntry ("an entry would land outside its folder: ", entry.name, "");

        // Finder's litter; the case matters, so a user's own "audio/.ds_store" stays.
        const auto isLitter = std::any_of (components->begin(), components->end(), [] (const std::string& c)
                                           { return c == "__MACOSX" || c == ".DS_Store"; });

        if (isLitter)
            continue;

        if (! seenPaths.insert (comparablePath (entry.name)).second)
            throwNamingEntry ("two entries are called ", entry.name, "");

        kept.push_back (std::move (entry));
    }

    return kept;
}

class InflateStream
{
public:
    InflateStream()
    {
        if (inflateInit2 (&stream, -MAX_WBITS) != Z_OK)
            throwFormatError ("deflate isn't available");
    }

    ~InflateStream() { inflateEnd (&stream); }

    InflateStream (const InflateStream&) = delete;
    InflateStream& operator= (const InflateStream&) = delete;

    z_stream stream {};
};

// Where inflate may write next: `size` bytes at `data`.
struct Room
{
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Inflates the entry's data, reading the compressed bytes block by block. nextRoom (produced)
// says where the output goes; consume (bytes, count) sees each run of it. The output stops at
// the declared size plus one byte, so data beyond the declared size shows. False when
// stopRequested answered true (asked between blocks); otherwise the length is checked.
template <typename NextRoom, typename Consume>
bool inflateEntry (const RegularFile& file, std::uint64_t dataOffset, const ZipEntry& entry, NextRoom&& nextRoom,
                   Consume&& consume, const std::function<bool()>& stopRequested)
{
    const auto outputLimit = entry.uncompressedSize + 1;
    std::vector<std::uint8_t> input (static_cast<std::size_t> (
        std::min<std::uint64_t> (kInflateInputBlock, std::max<std::uint64_t> (entry.compressedSize, 1))));

    InflateStream inflater;
    auto& stream = inflater.stream;
    std::uint64_t inputRead = 0;
    std::uint64_t produced = 0;
    bool ended = false;

    while (produced < outputLimit)
    {
        if (stopRequested && stopRequested())
            return false;

        if (stream.avail_in == 0 && inputRead < entry.compressedSize)
        {
            const auto want = static_cast<std::size_t> (std::min<std::uint64_t> (input.size(), entry.compressedSize - inputRead));

            if (file.readAt (static_cast<std::int64_t> (dataOffset + inputRead), input.data(), want) != want)
                throwFormatError ("the archive is cut short");

            inputRead += want;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt> (want);
        }

        const Room room = nextRoom (produced);
        const auto given = static_cast<uInt> (std::min<std::uint64_t> ({ room.size, outputLimit - produced,
                                                                         std::numeric_limits<uInt>::max() }));
        stream.next_out = room.data;
        stream.avail_out = given;

        const auto inputBefore = stream.avail_in;
        const auto result = inflate (&stream, inputRead == entry.compressedSize ? Z_FINISH : Z_NO_FLUSH);
        const auto madeNow = given - stream.avail_out;
        consume (room.data, static_cast<std::size_t> (madeNow));
        produced += madeNow;

        if (result == Z_STREAM_END)
        {
            ended = true;
            break;
        }

        // Every call has input (or all of it was given) and room, so a call that moves
        // nothing means the stream can go no further.
        const bool progressed = madeNow > 0 || stream.avail_in != inputBefore;

        if ((result != Z_OK && result != Z_BUF_ERROR) || ! progressed)
            break;
    }

    if (! ended)
        throwNamingEntry ("", entry.name, " is cut short or damaged");

    if (produced != entry.uncompressedSize)
        throwNamingEntry ("", entry.name, " is longer than it says");

    return true;
}

// Where the entry's data starts, after its local header.
std::uint64_t entryDataOffset (const RegularFile& file, const ZipEntry& entry)
{
    const auto header = readFileRange (file, entry.localHeaderOffset, kLocalHeaderBytes);

    if (littleEndian32 (header.data()) != kLocalHeaderSignature)
        throwNamingEntry ("", entry.name, " is damaged");

    const auto dataOffset = entry.localHeaderOffset + kLocalHeaderBytes + littleEndian16 (header.data() + 26)
                          + littleEndian16 (header.data() + 28);
    requireInsideFile (file, dataOffset, entry.compressedSize);

    // A stored entry whose two sizes differ fails whatever it holds; reading it first would
    // only cost memory and time.
    if (entry.method != 8 && entry.compressedSize != entry.uncompressedSize)
        throwNamingEntry ("", entry.name, " is damaged");

    return dataOffset;
}

// The length and CRC-32 of the entry's data, read (and inflated) through one fixed buffer;
// none when stopped.
std::optional<std::uint32_t> checkedCrc (const RegularFile& file, std::uint64_t dataOffset, const ZipEntry& entry,
                                         const std::function<bool()>& stopRequested)
{
    std::vector<std::uint8_t> buffer (kCheckBufferBytes);
    uLong crc = crc32_z (0, nullptr, 0);
    const auto consume = [&crc] (const std::uint8_t* bytes, std::size_t count) { crc = crc32_z (crc, bytes, count); };

    if (entry.method == 8)
    {
        const auto scratch = [&buffer] (std::uint64_t) { return Room { buffer.data(), buffer.size() }; };

        if (! inflateEntry (file, dataOffset, entry, scratch, consume, stopRequested))
            return std::nullopt;
    }
    else
    {
        for (std::uint64_t done = 0; done < entry.compressedSize;)
        {
            if (stopRequested && stopRequested())
                return std::nullopt;

            const auto want = static_cast<std::size_t> (std::min<std::uint64_t> (buffer.size(), entry.compressedSize - done));

            if (file.readAt (static_cast<std::int64_t> (dataOffset + done), buffer.data(), want) != want)
                throwFormatError ("the archive is cut short");

            consume (buffer.data(), want);
            done += want;
        }
    }

    if (static_cast<std::uint32_t> (crc) != entry.crc32)
        throwNamingEntry ("", entry.name, " is damaged");

    return static_cast<std::uint32_t> (crc);
}

std::uint32_t crc32Of (const std::vector<std::uint8_t>& bytes) noexcept
{
    return static_cast<std::uint32_t> (crc32_z (0, bytes.data(), bytes.size()));
}

} // namespace

std::vector<std::uint8_t> readFileRange (const RegularFile& file, std::uint64_t offset, std::uint64_t length)
{
    requireInsideFile (file, offset, length);

    std::vector<std::uint8_t> bytes (static_cast<std::size_t> (length));

    if (file.readAt (static_cast<std::int64_t> (offset), bytes.data(), bytes.size()) != bytes.size())
        throwFormatError ("the archive is cut short");

    return bytes;
}

std::vector<std::uint8_t> readFileBytes (const std::filesystem::path& file)
{
    return readFileBytes (file, std::numeric_limits<std::uint64_t>::max());
}

std::vector<std::uint8_t> readFileBytes (const std::filesystem::path& path, std::uint64_t maxBytes)
{
    const RegularFile file (path);
    requireOpen (file);

    const auto size = static_cast<std::uint64_t> (std::max<std::int64_t> (file.size(), 0));

    if (size > maxBytes)
        throwFormatError ("it is too large");

    return readFileRange (file, 0, size);
}

std::optional<std::vector<std::string>> splitEntryPath (std::string_view name)
{
    if (! name.empty() && name.front() == '/')
        return std::nullopt;

    std::vector<std::string> components;
    std::size_t start = 0;

    while (start <= name.size())
    {
        const auto slash = std::min (name.find ('/', start), name.size());

        if (slash > start)
        {
            const auto component = name.substr (start, slash - start);

            if (! isSafeFileName (component))
                return std::nullopt;

            components.emplace_back (component);
        }

        start = slash + 1;
    }

    if (components.empty())
        return std::nullopt;

    return components;
}

ZipDirectory readZipDirectory (const std::filesystem::path& archive, std::uint64_t maximumTotalSize)
{
    const RegularFile file (archive);
    requireOpen (file);

    const auto fileSize = static_cast<std::uint64_t> (std::max<std::int64_t> (file.size(), 0));
    const auto tailLength = std::min (fileSize, kMaxZipTailBytes);

    if (tailLength < kEndRecordBytes)
        throwFormatError ("not a ZIP archive");

    const auto tail = readFileRange (file, fileSize - tailLength, tailLength);

    // The first match from the end is taken as it is; a comment that happens to hold the
    // signature can only make the archive unreadable, never read wrong entries unchecked.
    const std::uint8_t* endRecord = nullptr;

    for (auto position = tail.size() - kEndRecordBytes + 1; position-- > 0;)
    {
        if (littleEndian32 (tail.data() + position) == kEndRecordSignature)
        {
            endRecord = tail.data() + position;
            break;
        }
    }

    if (endRecord == nullptr)
        throwFormatError ("not a ZIP archive");

    const auto count = littleEndian16 (endRecord + 10);
    const auto directorySize = littleEndian32 (endRecord + 12);
    const auto directoryOffset = littleEndian32 (endRecord + 16);

    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        throwFormatError ("ZIP64 archives aren't read");

    if (static_cast<std::uint64_t> (directoryOffset) + directorySize > fileSize
        || directorySize > kMaxZipDirectoryBytes || count > kMaxZipEntries)
        throwFormatError ("not a ZIP archive");

    const auto directory = readFileRange (file, directoryOffset, directorySize);
    auto entries = readCentralRecords (directory, count);
    checkEntryFeatures (entries, maximumTotalSize);

    return { archive, keepUsableEntries (std::move (entries)) };
}

std::vector<std::uint8_t> extractZipEntry (const std::filesystem::path& archive, const ZipEntry& entry)
{
    const RegularFile file (archive);
    requireOpen (file);
    const auto dataOffset = entryDataOffset (file, entry);

    std::vector<std::uint8_t> data;

    if (entry.method == 8)
    {
        // The check proves the declared size true before room for it is made, so a lying
        // size costs nothing; the room is then made once, and the output goes straight in.
        (void) checkedCrc (file, dataOffset, entry, {});

        data.resize (static_cast<std::size_t> (entry.uncompressedSize));
        std::uint8_t probe = 0;
        const auto into = [&data, &probe] (std::uint64_t produced)
        {
            return produced < data.size() ? Room { data.data() + produced, data.size() - static_cast<std::size_t> (produced) }
                                          : Room { &probe, 1 };
        };
        (void) inflateEntry (file, dataOffset, entry, into, [] (const std::uint8_t*, std::size_t) {}, {});
    }
    else
    {
        data = readFileRange (file, dataOffset, entry.compressedSize);
    }

    // Checked again on the bytes kept: the file may have changed since the check.
    if (data.size() != entry.uncompressedSize || crc32Of (data) != entry.crc32)
        throwNamingEntry ("", entry.name, " is damaged");

    return data;
}

bool checkZipEntry (const std::filesystem::path& archive, const ZipEntry& entry, const std::function<bool()>& stopRequested)
{
    const RegularFile file (archive);
    requireOpen (file);
    return checkedCrc (file, entryDataOffset (file, entry), entry, stopRequested).has_value();
}

std::optional<ZipEntry> findZipEntry (const ZipDirectory& directory, std::string_view folderPrefix,
                                      const std::vector<std::string>& components)
{
    std::string wanted (folderPrefix);

    for (const auto& component : components)
        wanted.append ("/").append (component);

    const auto wantedPath = comparablePath (wanted);

    for (const auto& entry : directory.entries)
        if (comparablePath (entry.name) == wantedPath)
            return entry;

    return std::nullopt;
}

} // namespace quillmere::plugin
