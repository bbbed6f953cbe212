// Parsing outside JSON text: strict JSON only, and nesting refused while parsing, so that
// a deep text can neither exhaust a small stack nor reach the recursive copy and write.
#include "model/JsonParsing.h"
#include "model/ProjectDocument.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

namespace quillmere
{
namespace
{

using nlohmann::json;

std::string nestedArrays (int depth, const std::string& inner = "0")
{
    return std::string (static_cast<std::size_t> (depth), '[') + inner + std::string (static_cast<std::size_t> (depth), ']');
}

std::string nestedObjects (int depth)
{
    std::string text;

    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";

    return text + "0" + std::string (static_cast<std::size_t> (depth), '}');
}

// Runs the work on a thread with a stack as small as some hosts give their state calls.
void runOnSmallStack (std::size_t stackBytes, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    ASSERT_EQ (pthread_attr_init (&attributes), 0);
    ASSERT_EQ (pthread_attr_setstacksize (&attributes, stackBytes), 0);

    auto body = [] (void* argument) -> void*
    {
        (*static_cast<const std::function<void()>*> (argument))();
        return nullptr;
    };

    pthread_t thread;
    ASSERT_EQ (pthread_create (&thread, &attributes, body, const_cast<std::function<void()>*> (&work)), 0);
    pthread_attr_destroy (&attributes);
    ASSERT_EQ (pthread_join (thread, nullptr), 0);
}

// As small a stack as some hosts give the thread that hands over their state.
constexpr std::size_t kSmallStackBytes = 256 * 1024;

// The address sanitiser makes every frame several times larger; the nesting limit is
// sized for ordinary builds, so a sanitised build reads and writes on a larger stack.
#if defined (__SANITIZE_ADDRESS__)
constexpr std::size_t kReadAndWriteStackBytes = 4 * 1024 * 1024;
#else
constexpr std::size_t kReadAndWriteStackBytes = kSmallStackBytes;
#endif

TEST (JsonParsing, AcceptsStrictJsonOnly)
{
    struct Case
    {
        std::string text;
        bool accepted;
    };

    const Case cases[] = {
        { R"({"a": [1, 2.5, "x", true, null]})", true },
        { " \n\t{}\r\n ", true },
        { "5", true },
        { R"("Grüße")", true },
        { "", false },
        { "   ", false },
        { "{} {}", false },
        { "{}x", false },
        { "// note\n{}", false },
        { "{/* note */}", false },
        { R"({"a": 1,})", false },
        { "[1, 2,]", false },
        { "{'a': 1}", false },
        { "NaN", false },
        { "[1e400]", false },
        { "\"\xC3\x28\"", false },   // invalid UTF-8 in a string
        { "\"\xED\xA0\x80\"", false }, // an encoded surrogate
        { "{\"a\": 1", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseJsonText (c.text).has_value(), c.accepted) << c.text;

    EXPECT_EQ (*parseJsonText (R"({"b": [1, 2.5], "a": null})"), json::parse (R"({"a": null, "b": [1, 2.5]})"));
}

TEST (JsonParsing, RefusesNestingBeyondTheLimit)
{
    struct Case
    {
        std::string text;
        bool accepted;
    };

    const Case cases[] = {
        { nestedArrays (kMaxJsonNesting), true },
        { nestedArrays (kMaxJsonNesting + 1), false },
        { nestedArrays (kMaxJsonNesting, "{}"), false },
        { nestedArrays (kMaxJsonNesting - 1, "{}"), true },
        { nestedObjects (kMaxJsonNesting), true },
        { nestedObjects (kMaxJsonNesting + 1), false },
        // Deep first, shallow afterwards: the depth counts open containers only.
        { std::string ("[").append (nestedArrays (kMaxJsonNesting - 1)).append (",").append (nestedArrays (kMaxJsonNesting - 1)).append ("]"), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseJsonText (c.text).has_value(), c.accepted) << c.text.substr (0, 40);
}

std::string documentWithInteractionMode (const std::string& interactionMode)
{
    return R"({"projectVersion": 1, "state": {"version": 4, "interactionMode": )" + interactionMode + "}}";
}

TEST (JsonParsing, ADeepDocumentIsRefusedWithoutCrashingASmallStack)
{
    const auto deep = documentWithInteractionMode (nestedArrays (100000));
    bool refused = false;

    runOnSmallStack (kSmallStackBytes, [&] { refused = ! parseJsonText (deep).has_value(); });
    EXPECT_TRUE (refused);
}

TEST (JsonParsing, ADocumentNestedWithinTheLimitReadsAndWritesBackUnchanged)
{
    const auto interactionMode = nestedArrays (200, R"({"level": -0.0, "text": "ünter"})");
    const auto text = documentWithInteractionMode (interactionMode);

    bool parsed = false;
    json written;

    runOnSmallStack (kReadAndWriteStackBytes, [&]
    {
        const auto value = parseJsonText (text);
        parsed = value.has_value();

        if (parsed)
            written = *parseJsonText (ProjectDocument::fromJson (*value).toJson().dump());
    });

    ASSERT_TRUE (parsed);
    EXPECT_EQ (written["state"]["interactionMode"].dump(), json::parse (interactionMode).dump());
}

} // namespace
} // namespace quillmere
