// Application folders, environment switches and path conversions.
#include "plugin/platform/AppFolders.h"

#include "model/FileNames.h"
#include "model/Utf8Text.h"

namespace quillmere::plugin
{
namespace
{

// Finds the plug-in's folders and environment switches from a UserEnvironment, and converts
// between JUCE files and file-system paths. Environment and path bytes pass through
// stringFromBytes, which makes them valid UTF-8 before JUCE builds a string from them. The
// overloads without arguments read the process environment and hand it to the ones that take an
// environment.
juce::String stringFromBytes (const std::string& bytes)
{
    const auto text = toValidUtf8 (bytes);
    return juce::String::fromUTF8 (text.data(), int (text.size()));
}

std::optional<juce::String> nonEmptyVariable (const UserEnvironment& environment, const char* name)
{
    const auto value = environment.variable (name);
    // An empty variable counts as unset, so an empty QUILLMERE_INSTANCE_CACHE falls back to the
    // application folder.
    if (! value.has_value() || value->empty())
        return std::nullopt;
    return stringFromBytes (*value);
}

} // namespace

std::optional<juce::File> appDataFolder()
{
    return appDataFolder (UserEnvironment::ofProcess());
}

std::optional<juce::File> appDataFolder (const UserEnvironment& environment)
{
    const auto base = userDataFolder (environment);
    if (! base.has_value())
        return std::nullopt;

    return fileFromPath (*base).getChildFile ("Tessalune Audio").getChildFile ("Quillmere");
}

std::optional<juce::String> environmentValue (const char* name)
{
    return nonEmptyVariable (UserEnvironment::ofProcess(), name);
}

std::filesystem::path instanceSourceDirectory()
{
    return instanceSourceDirectory (UserEnvironment::ofProcess());
}

std::filesystem::path instanceSourceDirectory (const UserEnvironment& environment)
{
    if (const auto cache = nonEmptyVariable (environment, "QUILLMERE_INSTANCE_CACHE"))
        return pathFromFile (juce::File (*cache));

    if (const auto folder = appDataFolder (environment))
        return pathFromFile (folder->getChildFile ("Instance Sources"));

    return {};
}

bool isProjectPackage (const juce::File& file)
{
    // Both tests must pass: a missing path with the extension is not a package.
    return file.hasFileExtension (".quillmere") && file.exists();
}

juce::File fileFromPath (const std::filesystem::path& path)
{
    // On some platforms path.string() gives native narrow bytes that need not be UTF-8, so they
    // are made valid UTF-8 first.
    return juce::File (stringFromBytes (path.string()));
}

std::filesystem::path pathFromFile (const juce::File& file)
{
    return pathFromUtf8 (file.getFullPathName().toStdString());
}

} // namespace quillmere::plugin
