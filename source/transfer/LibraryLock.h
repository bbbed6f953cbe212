// The cross-process lock of a received-project library, shared by every plug-in instance in
// every host on the computer.
#pragma once

#include "plugin/platform/NamedFileLock.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace quillmere::plugin
{

// "QuillmereReceivedProjects-" and the hexadecimal digits (no leading zeros) of a 64-bit
// hash of the library's full path: h = h × 101 + c over its character codes, wrapping.
std::string libraryLockName (const juce::File& library);

// The lock, held as a flock on "<name>.lock" in the library's parent folder (never the
// shared temporary folder, where another user could create and hold the file), or null when
// it could not be taken within timeoutMs. Any thread but the audio thread; it may wait.
std::unique_ptr<NamedFileLock> lockLibrary (const juce::File& library, int timeoutMs);

// The same, asking stopRequested between tries (at most 10 ms apart) and giving up with null
// once it answers true.
std::unique_ptr<NamedFileLock> lockLibrary (const juce::File& library, int timeoutMs, const std::function<bool()>& stopRequested);

} // namespace quillmere::plugin
