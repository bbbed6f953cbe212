// UTF-8 validation and conversion, checked against Python's strict decoder on thousands
// of random short byte strings and on the cases that matter most.
#include "model/Utf8Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere
{
namespace
{

// Builds a byte string from integers, narrowing each to char, so cases can spell bytes above 0x7F
// without escape sequences; for example, bytes ({ 0xC0, 0x80 }) gives a two-byte string.
std::string bytes (std::initializer_list<int> values)
{
    std::string text;
    for (const auto v : values)
        text.push_back (static_cast<char> (v));
    return text;
}

// Lower-case hex, two digits per byte with the high nibble first. It is used both to hand strings
// to the Python script one per line and to print failing inputs readably. For example, bytes 0xE2
// 0x82 give "e282".
std::string toHex (std::string_view text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const auto c : text)
    {
        // Going through unsigned char keeps bytes above 0x7F from sign-extending, so both indexes
        // into kDigits stay in 0..15.
        const auto b = static_cast<unsigned char> (c);
        hex.push_back (kDigits[b >> 4]);
        hex.push_back (kDigits[b & 0x0F]);
    }
    return hex;
}

// Short strings biased towards the bytes where decoders go wrong: lead bytes at the edges
// of their ranges, stray continuations, surrogates, cut-off and overlong sequences.
std::vector<std::string> makeByteStrings (int count)
{
    // A fixed seed gives the same strings on every run, so any failure reproduces.
    std::mt19937 random (20240611);
    const std::vector<int> edgeBytes { 0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                       0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFE, 0xFF };
    const std::vector<std::uint32_t> edgeCodePoints { 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD,
                                                      0xFFFF, 0x10000, 0x10FFFF, 0x3042, 0x1F600 };

    // Draws a value in 0..n-1 by modulus, so n must be positive.
    auto pick = [&random] (int n) { return static_cast<int> (random() % static_cast<unsigned> (n)); };

    auto encode = [] (std::uint32_t c, int length)
    {
        // Encodes c in exactly length bytes, so short lengths give overlong forms and
        // values in D800..DFFF or above 10FFFF give invalid sequences.
        std::string out;
        // A one-byte form keeps only the low seven bits, so it never yields a byte above 0x7F.
        if (length == 1) { out.push_back (static_cast<char> (c & 0x7F)); return out; }
        const int leads[] = { 0, 0, 0xC0, 0xE0, 0xF0 };
        // The lead byte takes whatever bits remain above the continuation bytes. For example, c =
        // 0x3042 with length 3 gives 0xE0 | 0x3 = 0xE3, then 0x81 and 0x82, the same bytes the
        // wide-text test expects for U+3042.
        out.push_back (static_cast<char> (leads[length] | (c >> (6 * (length - 1)))));
        for (int i = length - 2; i >= 0; --i)
            out.push_back (static_cast<char> (0x80 | ((c >> (6 * i)) & 0x3F)));
        return out;
    };

    auto naturalLength = [] (std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; };

    std::vector<std::string> strings;

    for (int s = 0; s < count; ++s)
    {
        std::string text;
        // Zero to five pieces, so the empty string is among the inputs.
        const auto pieces = pick (6);

        for (int p = 0; p < pieces; ++p)
        {
            // Cases 4 and 5 share one body, so well-formed random code points come up twice as
            // often as any other kind.
            switch (pick (8))
            {
                // Printable ASCII, 0x20 to 0x7E.
                case 0: text.push_back (static_cast<char> (0x20 + pick (0x5F))); break;
                case 1: text.push_back (static_cast<char> (pick (256))); break;
                case 2: text.push_back (static_cast<char> (edgeBytes[static_cast<std::size_t> (pick (static_cast<int> (edgeBytes.size())))])); break;
                case 3:
                {
                    const auto c = edgeCodePoints[static_cast<std::size_t> (pick (static_cast<int> (edgeCodePoints.size())))];
                    text += encode (c, naturalLength (c));
                    break;
                }
                case 4:
                case 5:
                {
                    std::uint32_t c = 0;
                    // Redraws until the value lies outside D800..DFFF, so this case always yields
                    // a well-formed sequence.
                    do { c = static_cast<std::uint32_t> (random() % 0x110000); } while (c >= 0xD800 && c <= 0xDFFF);
                    text += encode (c, naturalLength (c));
                    break;
                }
                case 6:
                {
                    // Surrogates, values above U+10FFFF and overlong forms.
                    const std::uint32_t awkward[] = { 0xD800 + static_cast<std::uint32_t> (pick (0x800)),
                                                      0x110000 + static_cast<std::uint32_t> (pick (0x30000)),
                                                      static_cast<std::uint32_t> (pick (0x800)) };
                    // For which == 0, a surrogate is written in three bytes and begins with 0xED.
                    // For which == 1, a value from 0x110000 is written in four bytes with lead
                    // 0xF4. For which == 2, a value below 0x800 gets one or two bytes more than it
                    // needs, capped at four. For example, 0x41 in two bytes gives C1 81.
                    const auto which = pick (3);
                    const auto c = awkward[which];
                    text += encode (c, which == 0 ? 3 : which == 1 ? 4 : std::min (4, naturalLength (c) + 1 + pick (2)));
                    break;
                }
                default:
                {
                    // A sequence cut short.
                    const auto c = 0x80 + static_cast<std::uint32_t> (random() % 0x10FF80);
                    auto full = encode (c, naturalLength (c));
                    // Keeps between one byte and size - 1 bytes, never the whole sequence. For
                    // example, a four-byte sequence keeps 1, 2 or 3 bytes.
                    full.resize (1 + static_cast<std::size_t> (pick (static_cast<int> (full.size()) - 1)));
                    text += full;
                    break;
                }
            }
        }

        strings.push_back (text);
    }

    return strings;
}

// One verdict from the Python script: whether the string is valid, the hex it expects from
// toValidUtf8, and its comma-joined list of utf8SequenceLength values, one per byte.
struct OracleLine
{
    bool valid = false;
    std::string utf8Hex;
    std::string lengths;
};

std::vector<OracleLine> askPython (const std::vector<std::string>& strings)
{
    const std::string fixture = std::string (QUILLMERE_TEST_BINARY_DIR) + "/utf8_byte_strings.txt";
    {
        // The inner scope closes the stream, so the file is complete before python3 reads it.
        std::ofstream out (fixture, std::ios::trunc);
        for (const auto& s : strings)
            out << toHex (s) << '\n';
    }

    const auto command = "python3 \"" + std::string (QUILLMERE_TEST_SOURCE_DIR) + "/model/utf8_oracle.py\" \"" + fixture + "\"";
    // If the pipe cannot be opened or the script exits non-zero, an empty result comes back, which
    // the size assertion in the test then reports.
    auto* pipe = ::popen (command.c_str(), "r");
    if (pipe == nullptr)
        return {};

    std::string output;
    char buffer[4096];
    while (const auto n = std::fread (buffer, 1, sizeof (buffer), pipe))
        output.append (buffer, n);

    if (::pclose (pipe) != 0)
        return {};

    std::vector<OracleLine> lines;
    std::istringstream in (output);
    int valid = 0;
    OracleLine line;
    // Each verdict is three whitespace-separated tokens. Since >> cannot read an empty token, "-"
    // stands in for an empty hex string or an empty length list.
    while (in >> valid >> line.utf8Hex >> line.lengths)
    {
        line.valid = valid == 1;
        if (line.utf8Hex == "-") line.utf8Hex.clear();
        if (line.lengths == "-") line.lengths.clear();
        lines.push_back (line);
    }
    return lines;
}

TEST (Utf8Text, AgreesWithPythonsStrictDecoder)
{
    const auto strings = makeByteStrings (4000);
    const auto oracle = askPython (strings);
    // ASSERT stops the test here, so the loop below never indexes past the end of the oracle's
    // verdicts.
    ASSERT_EQ (oracle.size(), strings.size()) << "python3 did not judge every string";

    int validCount = 0;

    for (std::size_t i = 0; i < strings.size(); ++i)
    {
        const auto& text = strings[i];
        const auto& expected = oracle[i];
        validCount += expected.valid ? 1 : 0;

        EXPECT_EQ (isValidUtf8 (text), expected.valid) << toHex (text);
        // Compared as hex so a mismatch prints readably.
        EXPECT_EQ (toHex (toValidUtf8 (text)), expected.utf8Hex) << toHex (text);

        std::string lengths;
        // Builds the length list for every byte position. An empty text gives an empty list,
        // matching the oracle's "-".
        for (std::size_t p = 0; p < text.size(); ++p)
        {
            if (p > 0)
                lengths += ',';
            lengths += std::to_string (utf8SequenceLength (text, p));
        }
        EXPECT_EQ (lengths, expected.lengths) << toHex (text);
    }

    // The generator must give the oracle both kinds to judge.
    EXPECT_GT (validCount, 800);
    // The bounds are 20% and 80% of the 4000 strings.
    EXPECT_LT (validCount, 3200);
}

TEST (Utf8Text, NamedCases)
{
    struct Case
    {
        std::string text;
        bool valid;
    };

    const Case cases[] = {
        { "", true },
        { "\xE6\x97\xA5\xE6\x9C\xAC", true },                  // two Japanese characters
        { bytes ({ 0xF4, 0x8F, 0xBF, 0xBF }), true },           // U+10FFFF
        { bytes ({ 0xC0, 0x80 }), false },                      // overlong
        { bytes ({ 0xED, 0xA0, 0x80 }), false },                // a surrogate
        { bytes ({ 0xF4, 0x90, 0x80, 0x80 }), false },          // above U+10FFFF
        { bytes ({ 0x80 }), false },                            // a lone continuation
        { bytes ({ 0xE2, 0x82 }), false },                      // cut short
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.text), c.valid) << toHex (c.text);

    // Bytes that are not valid UTF-8 are re-encoded one by one as code points of the same value:
    // 0xFF becomes C3 BF and 0xFE becomes C3 BE. The valid text on the next line passes through
    // unchanged.
    EXPECT_EQ (toValidUtf8 (bytes ({ 0xFF, 0xFE, 0x61 })), "\xC3\xBF\xC3\xBE" "a");
    EXPECT_EQ (toValidUtf8 ("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F");
    // A position at or past the end gives 0, however far past.
    EXPECT_EQ (utf8SequenceLength ("ab", 2), 0);
    EXPECT_EQ (utf8SequenceLength ("ab", 99), 0);
}

TEST (Utf8Text, WideTextReplacesWhatIsNoCodePoint)
{
    struct Case
    {
        std::wstring text;
        std::string utf8;
    };

    // Lone surrogates, values above 0x10FFFF and -1 all come out as U+FFFD, EF BF BD, while the
    // characters around them are kept.
    const Case cases[] = {
        { L"", "" },
        { L"song", "song" },
        { std::wstring { 0xE9, 0x3042, 0x1F600 }, "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80" },
        { std::wstring { 0x10FFFF }, "\xF4\x8F\xBF\xBF" },
        { std::wstring { L'a', 0xD800, L'b' }, "a\xEF\xBF\xBD" "b" },
        { std::wstring { 0xDFFF }, "\xEF\xBF\xBD" },
        { std::wstring { 0x110000 }, "\xEF\xBF\xBD" },
        { std::wstring { static_cast<wchar_t> (-1) }, "\xEF\xBF\xBD" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (toUtf8 (c.text), c.utf8);
        // Whatever the input, the converted text must pass the validator.
        EXPECT_TRUE (isValidUtf8 (toUtf8 (c.text)));
    }
}

} // namespace
} // namespace quillmere
