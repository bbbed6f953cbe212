// Whole-file reads with an upper bound, through RegularFile so nothing can block.
#include "plugin/platform/BoundedFileRead.h"

#include "plugin/platform/RegularFile.h"

namespace quillmere::plugin
{

std::optional<std::vector<std::uint8_t>> readFileBytesAtMost (const std::filesystem::path& file, std::int64_t maxBytes)
{
    const RegularFile source (file);

    if (! source.isOpen() || maxBytes < 0 || source.size() > maxBytes)
        return std::nullopt;

    std::vector<std::uint8_t> bytes (static_cast<std::size_t> (source.size()));

    if (source.readAt (0, bytes.data(), bytes.size()) != bytes.size())
        return std::nullopt;

    // A byte past the size taken at opening means the file grew: what was read is not all of it.
    std::uint8_t probe = 0;

    if (source.readAt (source.size(), &probe, 1) != 0)
        return std::nullopt;

    return bytes;
}

} // namespace quillmere::plugin
