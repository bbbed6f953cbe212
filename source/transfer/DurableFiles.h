// Linux layer: the steps that make a filed project survive a power cut and never replace
// what another process put in its place.
#pragma once

#include <filesystem>

namespace quillmere::plugin
{

enum class NoReplaceRename
{
    moved,
    targetExists,
    failed,
};

// Renames `from` to `to` only when nothing is at `to` (renameat2 with RENAME_NOREPLACE).
// On a file system without that flag it falls back to rename, which still refuses a
// non-empty folder at the target.
NoReplaceRename renameWithoutReplacing (const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a file's or a folder's content and metadata to the device; false on failure.
bool syncToDisk (const std::filesystem::path& fileOrFolder);

} // namespace quillmere::plugin
