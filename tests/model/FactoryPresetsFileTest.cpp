// The factory preset resource judged by Python's json module, which keeps the key order as
// written: 40 objects with their keys in order, the fixed ids, names, categories, region
// modes and pad mappings. A copy with one name changed must be refused, so a check that
// passes everything is caught too.
#include "ProjectFixtureFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quillmere
{
namespace
{

using namespace fixtures;

std::filesystem::path presetFile()
{
    return std::filesystem::path (QUILLMERE_TEST_SOURCE_DIR).parent_path() / "resources" / "factory-presets.json";
}

CommandResult checkPresets (const std::filesystem::path& file)
{
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on literal + string here.
    std::string command = "python3 \"";
    command += (std::filesystem::path (QUILLMERE_TEST_SOURCE_DIR) / "model" / "factory_presets_check.py").string();
    command += "\" \"";
    command += file.string();
    command += "\"";
    return runCommand (command);
}

TEST (FactoryPresetsFile, MatchesTheListWithKeysInOrder)
{
    const auto result = checkPresets (presetFile());
    EXPECT_EQ (result.status, 0) << result.output;
    EXPECT_EQ (result.output, "ok: 40 presets\n");
}

TEST (FactoryPresetsFile, ACopyWithOneWrongNameIsRefused)
{
    const auto text = readTextFile (presetFile());
    const std::string name = "\"Glacier\"";
    const auto at = text.find (name);
    ASSERT_NE (at, std::string::npos);
    const auto renamed = text.substr (0, at) + "\"Glacial\"" + text.substr (at + name.size());

    const auto result = checkPresets (writeFile ("factory-presets-renamed.json", renamed));
    EXPECT_NE (result.status, 0);
    EXPECT_NE (result.output.find ("preset 4 (Glacier): name is 'Glacial'"), std::string::npos) << result.output;
}

} // namespace
} // namespace quillmere
