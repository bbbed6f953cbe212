// The shared JSON reading rules: what each reader accepts, and the exact message and kind
// of every refusal.
#include "model/JsonReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace quillmere
{
namespace
{

using nlohmann::json;

// What a whole-number read gives for the largest signed integer, and also for unsigned integers
// beyond it.
constexpr auto kLargestInt64 = std::numeric_limits<std::int64_t>::max();
// The most negative int64, which a whole-number read returns unchanged.
constexpr auto kSmallestInt64 = std::numeric_limits<std::int64_t>::min();

// Every reading function, reduced to "read this object, discard the value".
const std::function<void (const json&, std::string_view)> kReaders[] = {
    [] (const json& o, std::string_view k) { (void) readNumber (o, k); },
    [] (const json& o, std::string_view k) { (void) readWholeNumber (o, k); },
    [] (const json& o, std::string_view k) { (void) readText (o, k); },
    [] (const json& o, std::string_view k) { (void) readSwitch (o, k); },
    [] (const json& o, std::string_view k) { (void) readSwitchList (o, k); },
};

// Enumerator values index kReaders directly, so their order must match the lambdas above: number
// is 0 and switchList is 4.
enum Reader { number, wholeNumber, text, switchValue, switchList };

// Every refusal is a FormatError of kind malformed. Its message is the quoted key followed by an
// ending fixed for each reader, whatever wrong type was found.
TEST (JsonReading, RefusalsCarryTheKeyAndTheReadersEnding)
{
    struct Case
    {
        Reader reader;
        const char* key;
        json value;
        const char* message;
    };

    // Whole-number reads refuse doubles with a fraction, doubles at plus or minus 9e15 or beyond,
    // and non-finite doubles. AcceptedValues accepts 8.9e15, so a stored double has a narrower
    // range than an integer stored as one.
    const Case cases[] = {
        { number, "start", "0.5", "\"start\" is not a number" },
        { number, "gain", true, "\"gain\" is not a number" },
        { number, "gain", json::array ({ 1.0 }), "\"gain\" is not a number" },
        { number, "gain", json::object(), "\"gain\" is not a number" },
        { wholeNumber, "slot", 7.5, "\"slot\" is not a whole number" },
        { wholeNumber, "slot", 9e15, "\"slot\" is not a whole number" },
        { wholeNumber, "slot", -9e15, "\"slot\" is not a whole number" },
        { wholeNumber, "slot", 1e300, "\"slot\" is not a whole number" },
        { wholeNumber, "slot", std::numeric_limits<double>::infinity(), "\"slot\" is not a whole number" },
        { wholeNumber, "slot", std::numeric_limits<double>::quiet_NaN(), "\"slot\" is not a whole number" },
        { wholeNumber, "slot", "7", "\"slot\" is not a whole number" },
        { wholeNumber, "slot", true, "\"slot\" is not a whole number" },
        { wholeNumber, "version", json::array(), "\"version\" is not a whole number" },
        { text, "name", 12, "\"name\" is not text" },
        { text, "name", json::array ({ "a" }), "\"name\" is not text" },
        { switchValue, "delayOn", 1, "\"delayOn\" is not true or false" },
        { switchValue, "delayOn", "true", "\"delayOn\" is not true or false" },
        { switchList, "layerSwitches", json::array ({ true, 1 }), "\"layerSwitches\" is not a list of switches" },
        { switchList, "layerSwitches", json::array ({ true, nullptr }), "\"layerSwitches\" is not a list of switches" },
        { switchList, "layerSwitches", true, "\"layerSwitches\" is not a list of switches" },
        { switchList, "layerSwitches", json::object ({ { "a", true } }), "\"layerSwitches\" is not a list of switches" },
    };

    for (const auto& c : cases)
    {
        // A one-member object holding the case's value, so the key is always present and only the
        // value's type is judged.
        const json object { { c.key, c.value } };

        try
        {
            // Dispatch by the enum value. A reader that returns instead of throwing falls through
            // to the failure below.
            kReaders[c.reader] (object, c.key);
            ADD_FAILURE() << "accepted " << object.dump();
        }
        catch (const FormatError& e)
        {
            // STREQ compares the message text, not the pointer returned by what().
            EXPECT_STREQ (e.what(), c.message) << object.dump();
            EXPECT_EQ (e.kind, FormatError::Kind::malformed);
        }
    }
}

// A null member, a missing key, and a value that is no object at all read as absent from every
// reader instead of raising an error.
TEST (JsonReading, NullMissingAndNonObjectsReadAsNothing)
{
    const json inputs[] = {
        json::parse (R"({"start": null})"),
        json::parse (R"({"other": 1})"),
        json::parse (R"([1, 2])"),
        json::parse ("null"),
        json::parse (R"("start")"),
    };

    for (const auto& input : inputs)
    {
        // A null member gives a null pointer here, not a pointer to a null value.
        EXPECT_EQ (findMember (input, "start"), nullptr) << input.dump();
        EXPECT_FALSE (readNumber (input, "start").has_value());
        EXPECT_FALSE (readWholeNumber (input, "start").has_value());
        EXPECT_FALSE (readText (input, "start").has_value());
        EXPECT_FALSE (readSwitch (input, "start").has_value());
        EXPECT_FALSE (readSwitchList (input, "start").has_value());
        // copyMember gives a JSON null in all these cases, so its result cannot tell absent from
        // null.
        EXPECT_TRUE (copyMember (input, "start").is_null());
    }

    // Keys match exactly.
    EXPECT_EQ (findMember (json { { "Start", 1 } }, "start"), nullptr);
}

TEST (JsonReading, AcceptedValues)
{
    // 18446744073709551615 and 9223372036854775808 do not fit int64 and are held by the library as
    // unsigned integers. -9223372036854775808 fits exactly. 7.0, -0.0 and the e15 values are held
    // as doubles.
    const auto object = json::parse (R"({
        "float": 0.25, "negative": -2, "huge": 18446744073709551615, "whole": 7.0,
        "nearLimit": 8.9e15, "belowLimit": -8.9e15, "minusZero": -0.0,
        "largest": 9223372036854775807, "justAbove": 9223372036854775808,
        "smallest": -9223372036854775808,
        "name": "Grain \u00e9", "on": false, "switches": [true, false, true], "none": []
    })");

    EXPECT_EQ (readNumber (object, "float"), 0.25);
    EXPECT_EQ (readNumber (object, "negative"), -2.0);
    // A number read converts any integer to double; 2^64 - 1 rounds to 2^64 on both sides of the
    // comparison.
    EXPECT_EQ (readNumber (object, "huge"), 18446744073709551615.0);

    struct Case
    {
        const char* key;
        std::int64_t expected;
    };

    // A double with no fraction reads as a whole number, -0.0 included, and integers above int64
    // saturate rather than failing.
    const Case wholeCases[] = {
        { "negative", -2 },
        { "whole", 7 },
        { "nearLimit", 8'900'000'000'000'000 },
        { "belowLimit", -8'900'000'000'000'000 },
        { "minusZero", 0 },
        { "largest", kLargestInt64 },
        // Unsigned values beyond int64 saturate instead of wrapping to negative numbers.
        { "justAbove", kLargestInt64 },
        { "huge", kLargestInt64 },
        { "smallest", kSmallestInt64 },
    };

    for (const auto& c : wholeCases)
        EXPECT_EQ (readWholeNumber (object, c.key), c.expected) << c.key;

    EXPECT_EQ (readText (object, "name"), "Grain \xC3\xA9");
    EXPECT_EQ (readSwitch (object, "on"), false);
    EXPECT_EQ (readSwitchList (object, "switches"), (std::vector<bool> { true, false, true }));
    // An empty list is present and valid, so it reads as an empty vector, not as nothing.
    EXPECT_EQ (readSwitchList (object, "none"), std::vector<bool> {});
    EXPECT_EQ (copyMember (object, "switches"), json::parse ("[true, false, true]"));
}

// FormatError is caught as std::runtime_error below and keeps its kind when copied.
// throwFormatError produces kind malformed.
TEST (JsonReading, FormatErrorsAndRecordsThatAreNoObjects)
{
    const FormatError newer (FormatError::Kind::newerVersion, "This project was saved by a newer version of Quillmere.");
    const auto copy = newer;
    EXPECT_EQ (copy.kind, FormatError::Kind::newerVersion);
    EXPECT_STREQ (copy.what(), "This project was saved by a newer version of Quillmere.");

    try
    {
        throwFormatError ("not a ZIP archive");
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "not a ZIP archive");
        // ASSERT stops the test before the reference cast below, which would throw std::bad_cast
        // for another exception type.
        ASSERT_NE (dynamic_cast<const FormatError*> (&e), nullptr);
        EXPECT_EQ (dynamic_cast<const FormatError&> (e).kind, FormatError::Kind::malformed);
    }

    // An empty array, a default-constructed null, a number and a string. Each fails with the
    // description plus " is not an object".
    const json notObjects[] = { json::array(), json(), json (3), json ("a region") };

    for (const auto& value : notObjects)
    {
        try
        {
            requireObject (value, "a region");
            ADD_FAILURE() << "accepted " << value.dump();
        }
        catch (const FormatError& e)
        {
            EXPECT_STREQ (e.what(), "a region is not an object");
            EXPECT_EQ (e.kind, FormatError::Kind::malformed);
        }
    }

    // An empty object passes, since only the type is checked, not the members.
    EXPECT_NO_THROW (requireObject (json::object(), "a region"));
}

// readTolerantly runs the callable and turns any thrown exception into an empty optional.
TEST (JsonReading, TolerantReadsTurnAnyFailureIntoNothing)
{
    const json object { { "range", json::array ({ 0.2, "x" }) }, { "isInverted", 1 }, { "level", 0.5 } };

    // A FormatError, an error of the JSON library and a standard-library error alike.
    EXPECT_FALSE (readTolerantly ([&] { return readSwitch (object, "isInverted"); }).has_value());
    // The second element is the string "x", so get<double> throws the JSON library's type error.
    EXPECT_FALSE (readTolerantly ([&] { return object.at ("range").at (1).get<double>(); }).has_value());
    // The explicit int result gives the lambda a value type although its body only throws.
    EXPECT_FALSE (readTolerantly ([&]() -> int { throw std::out_of_range ("x"); }).has_value());

    EXPECT_EQ (readTolerantly ([&] { return readNumber (object, "level"); }), 0.5);
    EXPECT_EQ (readTolerantly ([&] { return object.at ("range").at (0).get<double>(); }), 0.2);
    // A reader's own empty optional is passed on flat rather than wrapped in a filled outer
    // optional, so a missing member also reads as nothing.
    EXPECT_FALSE (readTolerantly ([&] { return readNumber (object, "missing"); }).has_value());
}

} // namespace
} // namespace quillmere
