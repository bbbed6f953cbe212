// Where the plug-in keeps its files, its environment switches, and the conversions between
// JUCE files and file-system paths. Any thread.
#pragma once

#include "plugin/platform/UserDataFolder.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>

namespace quillmere::plugin
{

// <user data folder>/"Tessalune Audio"/"Quillmere", not created here: each user of a
// subfolder ("Logs", "Instance Sources", "Received Projects") creates what it needs.
// None when the user has no data folder; the caller then has nowhere to write, rather than
// writing at the root of the file system.
std::optional<juce::File> appDataFolder();
std::optional<juce::File> appDataFolder (const UserEnvironment& environment);

// The variable's value when it is set and not empty.
std::optional<juce::String> environmentValue (const char* name);

// QUILLMERE_INSTANCE_CACHE when present (read at every call), else the application
// folder's "Instance Sources". Empty when neither exists; the store refuses to write then.
std::filesystem::path instanceSourceDirectory();
std::filesystem::path instanceSourceDirectory (const UserEnvironment& environment);

// True for an existing file or folder with the extension ".quillmere" in any case.
bool isProjectPackage (const juce::File& file);

juce::File fileFromPath (const std::filesystem::path& path);
std::filesystem::path pathFromFile (const juce::File& file);

} // namespace quillmere::plugin
