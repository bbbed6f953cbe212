// What the transfer tests share: a fresh folder per test, transfer_tool.py (python3's
// zipfile, json and http.client as the independent side), packages and manifests.
#pragma once

#include "WaitFor.h"
#include "plugin/ToolFixtures.h"

#include "transfer/TransferRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace quillmere::transferfixtures
{

using namespace toolfixtures;
using quillmere::test::waitUntil;

// An empty folder of the running test's own in the test binary tree.
inline fs::path freshFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string (info->test_suite_name()) + "." + info->name();
    for (auto& c : name)
        if (c == '/')
            c = '_';

    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "transfer" / name;
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

inline std::string tool()
{
    return "python3 " + shellQuoted (fs::path (QUILLMERE_TEST_SOURCE_DIR) / "transfer" / "transfer_tool.py");
}

inline nlohmann::json toolJson (const std::string& arguments)
{
    const auto text = textFrom (tool() + " " + arguments);
    auto parsed = nlohmann::json::parse (text, nullptr, false);
    EXPECT_FALSE (parsed.is_discarded()) << "transfer_tool.py " << arguments << " printed: " << text;
    return parsed;
}

struct Package
{
    fs::path file;
    std::string sha256;
    std::int64_t size = 0;
};

// kind: plain, audio, missing-audio, bad-crc, not-zip, deflated-audio, deflated-zeros, nested-json,
// audio-path-up, audio-path-absolute (see transfer_tool.py).
inline Package makePackage (const fs::path& file, const std::string& kind, std::int64_t size = 0)
{
    const auto made = toolJson ("package " + shellQuoted (file) + " " + kind + " " + std::to_string (size));
    return { file, made.value ("sha256", std::string()), made.value ("size", std::int64_t { 0 }) };
}

inline tsl::Manifest manifestFor (const Package& package, const std::string& id = "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b")
{
    tsl::Manifest manifest;
    manifest.artifactId = id;
    manifest.artifactType = "quillmere.project.v1";
    manifest.sha256 = package.sha256;
    manifest.size = package.size;
    manifest.displayName = "Dusk Loop.quillmere";
    return manifest;
}

inline std::string sha256sumOf (const fs::path& file)
{
    return textFrom ("sha256sum " + shellQuoted (file) + " | cut -c1-64 | tr -d '\\n'");
}

} // namespace quillmere::transferfixtures
