// Helpers of the project record tests: the JSON fixtures beside them, files written for
// the python checks, and running those checks.
#pragma once

#include "model/JsonParsing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillmere::fixtures
{

// Every written text of these tests uses this one indent, so texts compare byte for byte.
inline constexpr int kWrittenIndent = 2;

inline std::filesystem::path fixturePath (const std::string& name)
{
    return std::filesystem::path (QUILLMERE_TEST_SOURCE_DIR) / "model" / "fixtures" / "project" / name;
}

inline std::string readTextFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        throw std::runtime_error ("cannot open " + path.string());

    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// The fixture through the same strict parser the program reads outside JSON with.
inline nlohmann::json readFixture (const std::string& name)
{
    const auto parsed = parseJsonText (readTextFile (fixturePath (name)));

    if (! parsed)
        throw std::runtime_error (name + " is not JSON");

    return *parsed;
}

inline std::string writtenText (const nlohmann::json& value)
{
    return value.dump (kWrittenIndent);
}

inline std::filesystem::path writtenFolder()
{
    const auto folder = std::filesystem::path (QUILLMERE_TEST_BINARY_DIR) / "model" / "written-project";
    std::filesystem::create_directories (folder);
    return folder;
}

inline std::filesystem::path writeFile (const std::string& name, const std::string& text)
{
    const auto path = writtenFolder() / name;
    std::ofstream (path, std::ios::binary) << text;
    return path;
}

struct CommandResult
{
    int status = -1;
    std::string output;
};

inline CommandResult runCommand (const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen ((command + " 2>&1").c_str(), "r");

    if (pipe == nullptr)
        return result;

    std::array<char, 256> buffer {};

    while (fgets (buffer.data(), static_cast<int> (buffer.size()), pipe) != nullptr)
        result.output += buffer.data();

    result.status = pclose (pipe);
    return result;
}

inline std::string quoted (const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

inline std::string scriptPath (const char* script)
{
    return quoted (std::filesystem::path (QUILLMERE_TEST_SOURCE_DIR) / "model" / script);
}

} // namespace quillmere::fixtures
