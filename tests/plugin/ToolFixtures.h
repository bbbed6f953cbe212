// The plumbing the file-making test fixtures share: a fresh folder per test, shell commands
// and their output, and whole files read and written as bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace quillmere::toolfixtures
{

namespace fs = std::filesystem;

// An empty folder of the running test's own below plugin/<area> in the test binary tree.
// CTest runs the tests of one program side by side, so no two tests share a file.
inline fs::path freshTestFolder (const std::string& area)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string (info->test_suite_name()) + "." + info->name();

    for (auto& c : name)
        if (c == '/')
            c = '_';

    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "plugin" / area / name;
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

inline std::string shellQuoted (const std::string& text)
{
    std::string quoted = "'";

    for (const char c : text)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);

    return quoted + "'";
}

inline std::string shellQuoted (const fs::path& path)
{
    return shellQuoted (path.string());
}

inline bool haveTool (const std::string& name)
{
    return std::system (("command -v " + shellQuoted (name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Every tool the fixtures need must be installed; a missing one fails the test.
inline ::testing::AssertionResult haveTools (std::initializer_list<const char*> tools)
{
    for (const auto* tool : tools)
        if (! haveTool (tool))
            return ::testing::AssertionFailure() << "missing tool: " << tool;

    return ::testing::AssertionSuccess();
}

// Runs a shell command and reports whether it exited with 0.
inline ::testing::AssertionResult run (const std::string& command)
{
    const int status = std::system (command.c_str());

    if (status == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "command failed (" << status << "): " << command;
}

// What a shell command writes to its standard output.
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

inline std::vector<unsigned char> readBytes (const fs::path& path)
{
    std::ifstream stream (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

inline std::string readText (const fs::path& path)
{
    std::ifstream stream (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

inline void writeBytes (const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream stream (path, std::ios::binary | std::ios::trunc);
    stream.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
}

inline void writeText (const fs::path& path, const std::string& bytes)
{
    std::ofstream stream (path, std::ios::binary | std::ios::trunc);
    stream.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

} // namespace quillmere::toolfixtures
