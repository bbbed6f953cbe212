// How a failed save is told in the window and the log.
#include "plugin/session/SaveFailureText.h"

#include "model/AsciiFolding.h"
#include "model/DirectionIsolate.h"
#include "model/FormatError.h"
#include "plugin/platform/SystemFailure.h"

#include <cerrno>

namespace quillmere::plugin
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kSaveFailed = "The project couldn't be saved. ";

// The project's own sentences for the system's reasons a musician can act on.
constexpr const char* kDiskFull = "The disk is full.";
constexpr const char* kFolderNotWritable = "The folder can't be written to.";

// The sentence for the reason, or none when the reason has none of its own. A full disk is
// told whatever failed. The folder sentence is told for every failure that is not a
// FormatError, whichever folder its reason was met in; a FormatError with a reason is a
// refusal of its own, such as the instance-source store's, met in a folder the musician never
// chose, and its own phrase says more.
const char* sentenceForCause (std::error_code cause, bool ownRefusal) noexcept
{
    if (isDiskFull (cause))
        return kDiskFull;

    if (! cause || ownRefusal)
        return nullptr;

    // A read-only file system, a folder without write permission, or one the system refuses.
    const auto condition = cause.default_error_condition();

    if (condition.category() == std::generic_category()
        && (condition.value() == EROFS || condition.value() == EACCES || condition.value() == EPERM))
        return kFolderNotWritable;

    return nullptr;
}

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

// A malformed-data refusal is a lower-case phrase made to sit inside a caller's sentence; after
// the full stop it becomes a sentence of its own.
std::string asSentence (std::string phrase)
{
    if (phrase.empty())
        return phrase;

    phrase.front() = upperAscii (phrase.front());

    if (phrase.back() != '.')
        phrase += '.';

    return phrase;
}

} // namespace

std::string saveFailureText (const std::exception& failure, const fs::path& target)
{
    const auto* refusal = dynamic_cast<const FormatError*> (&failure);

    if (const auto* sentence = sentenceForCause (systemCauseOf (failure), refusal != nullptr))
        return std::string (kSaveFailed) + sentence;

    if (const auto* fileSystemError = dynamic_cast<const fs::filesystem_error*> (&failure))
        return kSaveFailed + isolatedName (withoutPrivatePaths (*fileSystemError, target)); // it names the chosen path

    if (refusal != nullptr && refusal->kind == FormatError::Kind::malformed)
        return kSaveFailed + asSentence (refusal->what());

    return kSaveFailed + std::string (failure.what());
}

} // namespace quillmere::plugin
