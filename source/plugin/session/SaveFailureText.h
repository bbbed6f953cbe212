// The sentence a failed save shows: the project's words for a reason the musician can act on,
// the failure's own sentence otherwise, and never a path the user did not choose.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace quillmere::plugin
{

// "The project couldn't be saved. " followed by the detail. When the system's reason, whichever
// call met it, was no space or no quota left, the detail is "The disk is full."; when it was a
// read-only file system or a refused permission (EROFS, EACCES, EPERM) and the failure is not a
// FormatError, "The folder can't be written to.". Otherwise it is the failure's own message: a
// malformed-data phrase (such as the instance-source store's) made a sentence with a capital
// and one full stop, a file-system error's text naming only the target and its folders (the
// private folder the package is written in stays hidden) set apart as a directional isolate,
// since the path is the musician's, or any other failure's sentence as it is. Any thread.
std::string saveFailureText (const std::exception& failure, const std::filesystem::path& target);

} // namespace quillmere::plugin
