// The private folder in which a file is completed before it is moved into place.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace quillmere::plugin
{

// Owns a folder that the caller has just created: removed with everything in it when the
// owner goes, however the work ends, unless the folder itself was moved into place.
// One thread at a time.
class TemporaryFolder
{
public:
    explicit TemporaryFolder (std::filesystem::path folderPath) : path (std::move (folderPath)) {}

    ~TemporaryFolder()
    {
        if (! moved)
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const std::filesystem::path path;

    // Set once the folder has been renamed to its final name: nothing is left to remove.
    bool moved = false;
};

} // namespace quillmere::plugin
