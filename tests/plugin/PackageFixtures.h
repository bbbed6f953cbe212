// Fixtures for the ZIP reader and package tests: a fresh folder per test, shell commands,
// zip_fixtures.py (python3's zipfile as the oracle), and the expectation that a call throws
// a FormatError with one exact text.
#pragma once

#include "ToolFixtures.h"
#include "model/FormatError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::packagefixtures
{

using namespace toolfixtures;

inline fs::path testFolder()
{
    return freshTestFolder ("package-fixtures");
}

inline std::string fixtureScript()
{
    return "python3 " + shellQuoted (fs::path (QUILLMERE_TEST_SOURCE_DIR) / "plugin" / "zip_fixtures.py");
}

// zip_fixtures.py's JSON answer for one archive ("describe" or "check").
inline nlohmann::json zipfileView (const std::string& command, const fs::path& archive)
{
    return nlohmann::json::parse (textFrom (fixtureScript() + " " + command + " " + shellQuoted (archive)));
}

// Runs the call; passes when it throws a malformed-data FormatError with exactly this text, or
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
        if (error.what() == expected && error.kind == quillmere::FormatError::Kind::malformed)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "refused with \"" << error.what() << "\" (kind " << static_cast<int> (error.kind)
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
