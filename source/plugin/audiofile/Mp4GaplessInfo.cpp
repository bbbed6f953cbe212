// A small MP4 box walker over the open file (sizes checked against their parent, a bounded
// number of boxes per level) and the edit-list and "iTunSMPB" readers on top of it.
#include "plugin/audiofile/Mp4GaplessInfo.h"

#include "plugin/platform/RegularFile.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quillmere::plugin
{

namespace
{

// A level with more boxes than this is not a file any encoder writes; the cap keeps a
// crafted file of millions of tiny boxes from costing more than a glance.
constexpr std::size_t kMaxBoxesPerLevel = 4096;

// An edit list is read up to this many bytes: the header and 26 short or 16 long entries.
constexpr std::size_t kMaxEditListBytes = 328;

// A "moov" larger than this is not searched for the iTunSMPB text.
constexpr std::int64_t kMaxSearchedMoovBytes = 64 * 1024 * 1024;

// The "data" box must start this close behind the "iTunSMPB" name.
constexpr std::size_t kMaxNameToDataBytes = 64;

struct Box
{
    std::array<char, 4> type {};
    std::int64_t payload = 0; // offset of the payload in the file
    std::int64_t size = 0;    // payload bytes

    bool is (std::string_view name) const noexcept
    {
        return name.size() == 4 && std::memcmp (type.data(), name.data(), 4) == 0;
    }
};

std::uint64_t bigEndian (const unsigned char* b, int bytes) noexcept
{
    std::uint64_t value = 0;

    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | b[i];

    return value;
}

// The boxes between `begin` and `end`. A size smaller than its header, or one that runs past
// the parent, ends the list; size 0 runs to the parent's end; size 1 takes a 64-bit size.
std::vector<Box> listBoxes (const RegularFile& file, std::int64_t begin, std::int64_t end)
{
    std::vector<Box> boxes;
    std::int64_t at = begin;

    while (boxes.size() < kMaxBoxesPerLevel && end - at >= 8)
    {
        std::array<unsigned char, 16> header {};

        if (file.readAt (at, header.data(), 8) != 8)
            break;

        std::uint64_t size = bigEndian (header.data(), 4);
        std::int64_t headerBytes = 8;

        if (size == 1)
        {
            if (end - at < 16 || file.readAt (at + 8, header.data() + 8, 8) != 8)
                break;

            size = bigEndian (header.data() + 8, 8);
            headerBytes = 16;
        }
        else if (size == 0)
        {
            size = static_cast<std::uint64_t> (end - at);
        }

        if (size < static_cast<std::uint64_t> (headerBytes) || size > static_cast<std::uint64_t> (end - at))
            break;

        Box box;
        std::memcpy (box.type.data(), header.data() + 4, 4);
        box.payload = at + headerBytes;
        box.size = static_cast<std::int64_t> (size) - headerBytes;
        boxes.push_back (box);

        at += static_cast<std::int64_t> (size);
    }

    return boxes;
}

std::optional<Box> findBox (const std::vector<Box>& boxes, std::string_view type)
{
    for (const auto& box : boxes)
        if (box.is (type))
            return box;

    return std::nullopt;
}

std::optional<Box> findChild (const RegularFile& file, const std::optional<Box>& parent, std::string_view type)
{
    if (! parent.has_value())
        return std::nullopt;

    return findBox (listBoxes (file, parent->payload, parent->payload + parent->size), type);
}

std::vector<unsigned char> readPayload (const RegularFile& file, const Box& box, std::size_t limit)
{
    const auto wanted = static_cast<std::size_t> (std::min<std::int64_t> (box.size, static_cast<std::int64_t> (limit)));
    std::vector<unsigned char> bytes (wanted);
    bytes.resize (file.readAt (box.payload, bytes.data(), bytes.size()));
    return bytes;
}

// The timescale of an "mvhd" or "mdhd" box: 32 bits at 12 (version 0) or 20 (version 1).
// 0 when the box is too short or states 0.
std::uint32_t timescaleOf (const RegularFile& file, const Box& box)
{
    const auto bytes = readPayload (file, box, 24);

    if (bytes.empty())
        return 0;

    const std::size_t offset = bytes[0] == 1 ? 20 : 12;

    if (bytes.size() < offset + 4)
        return 0;

    return static_cast<std::uint32_t> (bigEndian (bytes.data() + offset, 4));
}

// value × rate ÷ timescale, rounded to the nearest frame (halves away from zero). Computed
// in extended precision; a result outside the signed 64-bit range is no information.
std::optional<std::int64_t> scaleToFrames (long double value, double rate, std::uint32_t timescale)
{
    const long double frames = value * static_cast<long double> (rate) / static_cast<long double> (timescale);

    if (! (frames > -9223372036854775807.0L && frames < 9223372036854775807.5L))
        return std::nullopt;

    return static_cast<std::int64_t> (std::llroundl (frames));
}

enum class EditListResult
{
    found,
    noEntry, // no entry with a media time: the iTunSMPB text decides
    none,    // the list is unreadable or its numbers do not fit: no information at all
};

EditListResult readEditList (const RegularFile& file, const Box& editList, double rate,
                             std::uint32_t movieTimescale, std::uint32_t mediaTimescale, GaplessInfo& info)
{
    const auto bytes = readPayload (file, editList, kMaxEditListBytes);

    if (bytes.size() < 8)
        return EditListResult::none;

    const bool longEntries = bytes[0] == 1;
    const std::size_t entryBytes = longEntries ? 20 : 12;
    const auto count = bigEndian (bytes.data() + 4, 4);

    for (std::uint64_t i = 0; i < count && 8 + (i + 1) * entryBytes <= bytes.size(); ++i)
    {
        const auto* entry = bytes.data() + 8 + i * entryBytes;
        std::uint64_t segmentDuration = 0;
        std::int64_t mediaTime = 0;

        if (longEntries)
        {
            segmentDuration = bigEndian (entry, 8);
            mediaTime = static_cast<std::int64_t> (bigEndian (entry + 8, 8));
        }
        else
        {
            segmentDuration = bigEndian (entry, 4);
            mediaTime = static_cast<std::int32_t> (bigEndian (entry + 4, 4));
        }

        // An empty edit (media time -1) only delays the presentation; the next entry says
        // where the audio starts.
        if (mediaTime < 0)
            continue;

        const auto delay = scaleToFrames (static_cast<long double> (mediaTime), rate, mediaTimescale);

        if (! delay.has_value())
            return EditListResult::none;

        info.delay = *delay;
        info.sampleCount.reset();

        if (segmentDuration != 0)
        {
            const auto frames = scaleToFrames (static_cast<long double> (segmentDuration), rate, movieTimescale);

            if (! frames.has_value())
                return EditListResult::none;

            info.sampleCount = *frames;
        }

        return EditListResult::found;
    }

    return EditListResult::noEntry;
}

int hexDigit (unsigned char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text is " 00000000 00000840 000001CA 0000000000A8BF36 ...": the second number is the
// delay, the fourth the frames of real audio (0 when unknown), both at the decoded rate.
std::optional<GaplessInfo> readItunesGaplessText (const RegularFile& file, const Box& moov)
{
    if (moov.size > kMaxSearchedMoovBytes)
        return std::nullopt;

    const auto bytes = readPayload (file, moov, static_cast<std::size_t> (moov.size));
    const std::string_view text (reinterpret_cast<const char*> (bytes.data()), bytes.size());

    const auto name = text.find ("iTunSMPB");

    if (name == std::string_view::npos)
        return std::nullopt;

    const auto data = text.find ("data", name);

    if (data == std::string_view::npos || data - name > kMaxNameToDataBytes)
        return std::nullopt;

    std::array<std::uint64_t, 4> numbers {};
    std::size_t found = 0;
    std::size_t at = data + 12;

    while (found < numbers.size() && at < bytes.size())
    {
        const auto c = bytes[at];

        if (c == ' ' || c == 0)
        {
            ++at;
            continue;
        }

        if (hexDigit (c) < 0)
            break;

        std::uint64_t value = 0;

        for (; at < bytes.size() && hexDigit (bytes[at]) >= 0; ++at)
        {
            // A number past 64 bits is no information rather than an error of the decode.
            if (value > (UINT64_MAX >> 4))
                return std::nullopt;

            value = (value << 4) | static_cast<std::uint64_t> (hexDigit (bytes[at]));
        }

        numbers[found++] = value;
    }

    if (found < numbers.size() || numbers[1] > INT64_MAX || numbers[3] > INT64_MAX)
        return std::nullopt;

    GaplessInfo info;
    info.delay = static_cast<std::int64_t> (numbers[1]);

    if (numbers[3] != 0)
        info.sampleCount = static_cast<std::int64_t> (numbers[3]);

    return info;
}

} // namespace

std::optional<GaplessInfo> readMp4GaplessInfo (const std::filesystem::path& path, double sampleRate)
{
    const RegularFile file (path);
    return readMp4GaplessInfo (file, sampleRate);
}

std::optional<GaplessInfo> readMp4GaplessInfo (const RegularFile& file, double sampleRate)
{
    if (! file.isOpen() || ! (sampleRate > 0.0))
        return std::nullopt;

    const auto moov = findBox (listBoxes (file, 0, file.size()), "moov");

    if (! moov.has_value())
        return std::nullopt;

    const auto moovChildren = listBoxes (file, moov->payload, moov->payload + moov->size);
    const auto movieHeader = findBox (moovChildren, "mvhd");
    const std::uint32_t movieTimescale = movieHeader.has_value() ? timescaleOf (file, *movieHeader) : 0;

    if (movieTimescale == 0)
        return std::nullopt;

    for (const auto& track : moovChildren)
    {
        if (! track.is ("trak"))
            continue;

        const auto trackChildren = listBoxes (file, track.payload, track.payload + track.size);
        const auto media = findBox (trackChildren, "mdia");
        const auto mediaChildren = media.has_value() ? listBoxes (file, media->payload, media->payload + media->size)
                                                     : std::vector<Box> {};
        const auto handler = findBox (mediaChildren, "hdlr");

        if (! handler.has_value())
            continue;

        const auto handlerBytes = readPayload (file, *handler, 12);

        if (handlerBytes.size() < 12 || std::memcmp (handlerBytes.data() + 8, "soun", 4) != 0)
            continue;

        // The first sound track decides, whatever it holds.
        const auto mediaHeader = findBox (mediaChildren, "mdhd");
        const std::uint32_t mediaTimescale = mediaHeader.has_value() ? timescaleOf (file, *mediaHeader) : 0;

        if (mediaTimescale == 0)
            return std::nullopt;

        const auto editList = findChild (file, findBox (trackChildren, "edts"), "elst");

        if (editList.has_value())
        {
            GaplessInfo info;

            switch (readEditList (file, *editList, sampleRate, movieTimescale, mediaTimescale, info))
            {
                case EditListResult::found:   return info;
                case EditListResult::none:    return std::nullopt;
                case EditListResult::noEntry: break;
            }
        }

        return readItunesGaplessText (file, *moov);
    }

    return std::nullopt;
}

} // namespace quillmere::plugin
