// Fixtures for the ZIP reader and package tests: a fresh folder per test, shell commands,
// zip_fixtures.py (python3's zipfile as the oracle), and the expectation that a call throws
// a FormatError with one exact text.
#pragma once

#include "model/FormatError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillmere::packagefixtures
{

namespace fs = std::filesystem;

// CTest runs the tests of one program side by side, so each test has its own folder.
inline fs::path testFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "plugin" / "package-fixtures"
                      / (std::string (info->test_suite_name()) + "." + info->name());
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

inline std::string quoted (const fs::path& path)
{
    std::string text = "'";

    for (const char c : path.string())
        text += c == '\'' ? std::string ("'\\''") : std::string (1, c);

    return text + "'";
}

inline ::testing::AssertionResult sh (const std::string& command)
{
    const int status = std::system (command.c_str());

    if (status == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "failed (" << status << "): " << command;
}

inline std::string textFrom (const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen (command.c_str(), "r");

    if (pipe == nullptr)
        return text;

    char block[4096];
    std::size_t got = 0;

    while ((got = std::fread (block, 1, sizeof block, pipe)) > 0)
        text.append (block, got);

    ::pclose (pipe);
    return text;
}

inline std::string fixtureScript()
{
    return "python3 " + quoted (fs::path (QUILLMERE_TEST_SOURCE_DIR) / "plugin" / "zip_fixtures.py");
}

// zip_fixtures.py's JSON answer for one archive ("describe" or "check").
inline nlohmann::json zipfileView (const std::string& command, const fs::path& archive)
{
    return nlohmann::json::parse (textFrom (fixtureScript() + " " + command + " " + quoted (archive)));
}

inline std::vector<std::uint8_t> readBytes (const fs::path& path)
{
    std::ifstream stream (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

inline void writeBytes (const fs::path& path, const std::string& bytes)
{
    std::ofstream stream (path, std::ios::binary | std::ios::trunc);
    stream.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

// Runs the call; passes when it throws a FormatError of kind 0 with exactly this text, or
// returns normally when the text is empty.
template <typename Call>
::testing::AssertionResult refusedWith (const std::string& expected, Call&& call)
{
    try
    {
        call();
    }
    catch (const FormatError& error)
    {
        if (error.what() == expected && error.kind == 0)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "refused with \"" << error.what() << "\" (kind " << error.kind
                                             << "), expected \"" << expected << "\"";
    }
    catch (const std::exception& error)
    {
        return ::testing::AssertionFailure() << "threw a non-format error: " << error.what();
    }

    if (expected.empty())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "accepted, expected \"" << expected << "\"";
}

} // namespace quillmere::packagefixtures
