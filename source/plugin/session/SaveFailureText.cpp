// How a failed save is told in the window and the log.
#include "plugin/session/SaveFailureText.h"

#include "plugin/platform/SystemFailure.h"

namespace quillmere::plugin
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kSaveFailed = "The project couldn't be saved. ";
constexpr const char* kDiskFull = "The disk is full.";

// The paths the user chose: the target and every folder above it.
bool isChosenPath (const fs::path& path, const fs::path& target)
{
    for (auto chosen = target; ! chosen.empty(); chosen = chosen.parent_path())
    {
        if (path == chosen)
            return true;

        if (chosen == chosen.parent_path())
            break;
    }

    return false;
}

// The library's text without the " [path]" of each path the user did not choose.
std::string withoutPrivatePaths (const fs::filesystem_error& failure, const fs::path& target)
{
    std::string text = failure.what();

    for (const auto* path : { &failure.path1(), &failure.path2() })
    {
        if (path->empty() || isChosenPath (*path, target))
            continue;

        const auto shown = " [" + path->string() + "]";

        if (const auto at = text.find (shown); at != std::string::npos)
            text.erase (at, shown.size());
    }

    return text;
}

} // namespace

std::string saveFailureText (const std::exception& failure, const fs::path& target)
{
    if (isDiskFull (systemCauseOf (failure)))
        return std::string (kSaveFailed) + kDiskFull;

    if (const auto* fileSystemError = dynamic_cast<const fs::filesystem_error*> (&failure))
        return kSaveFailed + withoutPrivatePaths (*fileSystemError, target);

    return kSaveFailed + std::string (failure.what());
}

} // namespace quillmere::plugin
