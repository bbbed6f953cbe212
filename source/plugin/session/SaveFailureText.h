// The sentence a failed save shows: the failure's own sentence, or the project's words for a
// full disk, and never a path the user did not choose.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace quillmere::plugin
{

// "The project couldn't be saved. " followed by the detail: "The disk is full." when the
// system's reason was no space or no quota left; otherwise the failure's message, where a
// file-system error names only the target and its folders (the private folder the package
// is written in stays hidden). Any thread.
std::string saveFailureText (const std::exception& failure, const std::filesystem::path& target);

} // namespace quillmere::plugin
