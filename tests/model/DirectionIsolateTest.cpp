// Names set apart as left-to-right isolates: whatever direction controls a name holds, the
// isolate opened before it is the one its last mark ends.
#include "model/DirectionIsolate.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere
{
namespace
{

// The marks spelled out, so a case reads as what it holds.
std::string marked (std::string text)
{
    for (const auto& [mark, utf8] : { std::pair { "<LRI>", "\xE2\x81\xA6" }, std::pair { "<RLI>", "\xE2\x81\xA7" },
                                      std::pair { "<FSI>", "\xE2\x81\xA8" }, std::pair { "<PDI>", "\xE2\x81\xA9" },
                                      std::pair { "<RLO>", "\xE2\x80\xAE" }, std::pair { "<PDF>", "\xE2\x80\xAC" } })
        for (auto at = text.find (mark); at != std::string::npos; at = text.find (mark))
            text.replace (at, std::string_view (mark).size(), utf8);
    return text;
}

TEST (DirectionIsolate, aNameIsOneIsolateThatItsOwnMarksCannotLeave)
{
    struct Case
    {
        const char* name;
        const char* isolated;
    };
    const Case cases[] = {
        { "Tape Loop 03.wav", "<LRI>Tape Loop 03.wav<PDI>" },
        { "", "<LRI><PDI>" },
        { "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.wav", "<LRI>\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.wav<PDI>" },
        // An override or embedding ends with the isolate: nothing needs adding.
        { "abc<RLO>", "<LRI>abc<RLO><PDI>" },
        { "<RLO>abc<PDF>def", "<LRI><RLO>abc<PDF>def<PDI>" },
        // An isolate the name opens is ended before the name's own.
        { "a<RLI>b", "<LRI>a<RLI>b<PDI><PDI>" },
        { "<FSI><FSI>x", "<LRI><FSI><FSI>x<PDI><PDI><PDI>" },
        { "<RLI>x<PDI>y", "<LRI><RLI>x<PDI>y<PDI>" },
        { "a<LRI>b<PDI>c", "<LRI>a<LRI>b<PDI>c<PDI>" }, // the name's own left-to-right isolate
        // An end with nothing of the name's to end would end the name's isolate early.
        { "a<PDI>b<PDI>", "<LRI>ab<PDI>" },
        { "<PDI><RLI>x<PDI><PDI>", "<LRI><RLI>x<PDI><PDI>" },
        // A paragraph's end would end the isolate: it reads as a space.
        { "take\n<RLO>2.wav", "<LRI>take <RLO>2.wav<PDI>" },
        { "a\r\nb\xE2\x80\xA9" "c\xC2\x85" "d\x1C" "e", "<LRI>a  b c d e<PDI>" },
        { "take\x1D<RLO>2.wav", "<LRI>take <RLO>2.wav<PDI>" }, // the group separator
        { "take\x1E<RLO>2.wav", "<LRI>take <RLO>2.wav<PDI>" }, // the record separator
        { "\xE2\x80\xA8", "<LRI>\xE2\x80\xA8<PDI>" }, // a line separator ends no paragraph
    };
    for (const auto& c : cases)
        EXPECT_EQ (isolatedName (marked (c.name)), marked (c.isolated)) << c.name;
}

// The log keeps a sentence as it reads: the isolates put around its names go, and everything
// of the names' own stays.
TEST (DirectionIsolate, theIsolatesAroundNamesComeOutOfTheSentenceAgain)
{
    // A name without marks or breaks of its own comes back exactly, wherever it stands.
    for (const char* name : { "Tape Loop 03.wav", "", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.wav", "a \"quoted\" (take)" })
    {
        const std::string twice = std::string ("Loaded \"") + name + "\": and " + name;
        EXPECT_EQ (withoutNameIsolates ("Loaded \"" + isolatedName (name) + "\": and " + isolatedName (name)), twice) << name;
        EXPECT_EQ (withoutNameIsolates (isolatedName (name)), name) << name;
    }

    struct Case
    {
        const char* text;
        const char* kept;
    };
    const Case cases[] = {
        // A name's own marks are the name's.
        { "Missing: <LRI><RLO>abc<PDI>.", "Missing: <RLO>abc." },
        { "<LRI>a<RLI>b<PDI>c<PDI> d", "a<RLI>b<PDI>c d" },
        // A name set apart inside a reason set apart inside a sentence: both isolates go.
        { "read (<LRI><LRI><RLO>take.wav<PDI> is damaged<PDI>).", "read (<RLO>take.wav is damaged)." },
        { "<LRI><FSI><FSI>x<PDI><PDI><PDI>", "<FSI><FSI>x<PDI><PDI>" }, // what isolatedName made of "<FSI><FSI>x"
        // Marks no name was set apart with stay as they are.
        { "x <RLI>y<PDI> z", "x <RLI>y<PDI> z" },
        { "<FSI>a<PDI>", "<FSI>a<PDI>" },
        { "<RLI>a<LRI>b<PDI><PDI>", "<RLI>a<LRI>b<PDI><PDI>" },
        { "a<LRI>b", "a<LRI>b" },
        { "a<PDI>b<LRI>c<PDI>", "a<PDI>bc" },
        { "<LRI>a\n<PDI>b", "<LRI>a\n<PDI>b" }, // the paragraph's end ended that isolate
        { "<RLO>ab<PDF>", "<RLO>ab<PDF>" },
        { "caf\xE9 <LRI>x<PDI>", "caf\xE9 x" }, // bytes that are not UTF-8 pass untouched
    };
    for (const auto& c : cases)
        EXPECT_EQ (withoutNameIsolates (marked (c.text)), marked (c.kept)) << c.text;
}

TEST (DirectionIsolate, bytesThatAreNotUtf8AreReadAsLatin1BeforeTheMarksGoIn)
{
    // "caf\xE9" is ISO-8859-1: as UTF-8 it would swallow the mark that follows it.
    EXPECT_EQ (isolatedName ("caf\xE9"), "\xE2\x81\xA6" "caf\xC3\xA9" "\xE2\x81\xA9");
}

TEST (DirectionIsolate, theControlsAreExactlyTheInvisibleDirectionCharacters)
{
    for (char32_t c : { 0x061Cu, 0x200Eu, 0x200Fu, 0x202Au, 0x202Eu, 0x2066u, 0x2069u })
        EXPECT_TRUE (isDirectionControl (c)) << std::hex << (unsigned) c;
    for (char32_t c : { 0x0020u, 0x061Bu, 0x200Du, 0x2010u, 0x2029u, 0x202Fu, 0x2065u, 0x206Au, 0x05D0u })
        EXPECT_FALSE (isDirectionControl (c)) << std::hex << (unsigned) c;
}

} // namespace
} // namespace quillmere
