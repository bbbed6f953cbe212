// Safe file names, device names, component vetting and the path-to-text helpers.
#include "model/FileNames.h"

#include "model/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{

// 21 bytes of multi-byte UTF-8. With a 7-byte cap the cut falls inside a character, and the
// expected result keeps 6 bytes, so no partial character is left behind.
const std::string kJapanese21 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9B\xB2\xE5\x90\x8D\xE5\x89\x8D";

TEST (FileNames, SafeFileNameTable)
{
    struct Case
    {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };

    // Each forbidden character, control byte or 0x7F becomes '-'. Leading and trailing spaces and
    // dots are dropped, and an empty result becomes "Untitled". A cap cuts on a UTF-8 boundary:
    // "h\xC3\xA9llo" is 1 + 2 + 3 = 6 bytes. A reserved device name gets "_" even when that passes
    // the cap, so "CON" at 3 gives 4 bytes.
    const Case cases[] = {
        { "My Song", 120, "My Song" },
        { "a/b:c*d?<f>|g\\h", 120, "a-b-c-d--f--g-h" },
        { "x\"y", 120, "x-y" },
        { " .. hidden . ", 120, "hidden" },
        { "", 120, "Untitled" },
        { "...", 120, "Untitled" },
        { " . ", 120, "Untitled" },
        { "CON", 120, "_CON" },
        { "con.txt", 120, "_con.txt" },
        { "Com1", 120, "_Com1" },
        { "COM0.wav", 120, "_COM0.wav" },
        { "aux .x", 120, "_aux .x" },
        { "LPT9 ", 120, "_LPT9" },
        { "COMX", 120, "COMX" },
        { "CONSOLE", 120, "CONSOLE" },
        { "a\tb\x7F" "c", 120, "a-b-c" },
        { "\x01\x1F", 120, "--" },
        { "h\xC3\xA9llo w\xC3\xB6rld", 6, "h\xC3\xA9llo" },
        { kJapanese21, 7, kJapanese21.substr (0, 6) },
        { "abc", 0, "Untitled" },
        { "abc", 3, "abc" },
        { "abcd", 3, "abc" },
        { "ab  cd", 3, "ab" },                        // the cut exposes a space, which goes
        { "\xFF" "name", 120, "\xC3\xBF" "name" },    // not UTF-8: read as ISO-8859-1
        { "CON", 3, "_CON" },                         // one byte over the limit for the prefix
    };

    for (const auto& c : cases)
    {
        const auto result = safeFileName (c.text, c.maxBytes);
        EXPECT_EQ (result, c.expected) << '"' << c.text << "\" at " << c.maxBytes;
        // Every result, whatever the input or cap, must be valid UTF-8 and acceptable to
        // isSafeFileName.
        EXPECT_TRUE (isValidUtf8 (result));
        EXPECT_TRUE (isSafeFileName (result)) << result;
    }
}

TEST (FileNames, ReservedDeviceNames)
{
    struct Case
    {
        const char* name;
        bool reserved;
    };

    // CON, PRN, AUX and NUL, plus COM or LPT followed by one digit, match in any letter case.
    // Trailing spaces and anything from the first dot on are ignored. A leading space or dot, a
    // second digit or a lookalike spelling is not reserved.
    const Case cases[] = {
        { "CON", true }, { "prn", true }, { "Aux", true }, { "nul.wav", true }, { "NUL  ", true },
        { "COM0", true }, { "com9.txt", true }, { "lpt5", true }, { "LPT1 .a.b", true },
        { "COM", false }, { "COM10", false }, { "COMX", false }, { "LPT", false }, { "CONS", false },
        { " CON", false }, { "", false }, { ".CON", false }, { "C0N", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isReservedDeviceName (c.name), c.reserved) << '"' << c.name << '"';
}

TEST (FileNames, IsSafeFileNameTable)
{
    struct Case
    {
        std::string name;
        bool safe;
    };

    // Empty, "." and "..", the separators, ':' and an embedded NUL are refused. "..." and "CON"
    // are accepted, so device names are left to isReservedDeviceName.
    const Case cases[] = {
        { "", false }, { ".", false }, { "..", false }, { "a:b", false }, { "a\\b", false },
        { "a/b", false }, { std::string ("a\0b", 3), false },
        { "...", true }, { "song.wav", true }, { ".hidden", true }, { "CON", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSafeFileName (c.name), c.safe) << '"' << c.name << '"';
}

TEST (FileNames, StemTable)
{
    struct Case
    {
        std::string path;
        std::string stem;
    };

    // Both '/' and '\\' split directories, and a trailing separator gives an empty stem. The last
    // dot starts the extension, except that a name whose only dot leads it, and the names "." and
    // "..", keep everything.
    const Case cases[] = {
        { "C:\\dir\\song.final.wav", "song.final" },    // written on Windows
        { "/home/me/song.final.wav", "song.final" },
        { "/home/me/dir\\", "" },
        { "/home/me/dir/", "" },
        { ".bashrc", ".bashrc" },
        { "/x/.bashrc.old", ".bashrc" },
        { "noext", "noext" },
        { "song.", "song" },
        { "a.b.", "a.b" },
        { ".", "." },
        { "/x/..", ".." },
        { "...", ".." },
        { "mix:take2.wav", "mix:take2" },                // ":" is part of a Linux name
        { "\\\\server\\share\\loop.aif", "loop" },
        { "/x/caf\xE9.wav", "caf\xC3\xA9" },             // not UTF-8: read as ISO-8859-1
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (stemUtf8 (std::filesystem::path (c.path)), c.stem) << '"' << c.path << '"';
}

TEST (FileNames, PathsAreTheBytesOfValidUtf8)
{
    // Valid UTF-8 passes through as the same bytes, while the lone byte 0xE9 is read as ISO-8859-1
    // and written as the two bytes C3 A9.
    EXPECT_EQ (pathFromUtf8 ("/tmp/h\xC3\xA9llo.wav").native(), "/tmp/h\xC3\xA9llo.wav");
    EXPECT_EQ (pathFromUtf8 ("/tmp/\xE9.wav").native(), "/tmp/\xC3\xA9.wav");

    EXPECT_EQ (fileNameUtf8 ("/tmp/dir/Kick 01.aif"), "Kick 01.aif");
    EXPECT_EQ (fileNameUtf8 ("/tmp/dir/\xFF.wav"), "\xC3\xBF.wav");
    EXPECT_EQ (fileNameUtf8 ("/tmp/dir/"), "");
    EXPECT_EQ (fileNameUtf8 (pathFromUtf8 ("/a/\xE6\x97\xA5.wav")), "\xE6\x97\xA5.wav");
}

} // namespace
} // namespace quillmere
