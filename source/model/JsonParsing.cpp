// Strict JSON parsing with a nesting limit applied while the text is read.
#include "model/JsonParsing.h"

#include <vector>

namespace quillmere
{

namespace
{
    // Thrown out of the parser's callback to stop it at the first level too deep.
    struct NestingTooDeep
    {
    };
} // namespace

std::optional<nlohmann::json> parseJsonText (std::string_view text)
{
    using Event = nlohmann::json::parse_event_t;

    // The parser passes the number of arrays and objects already open, so a container
    // that starts at depth kMaxJsonNesting would be one level too many.
    const auto limitNesting = [] (int depth, Event event, nlohmann::json&)
    {
        if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxJsonNesting)
            throw NestingTooDeep {};

        return true;
    };

    try
    {
        return nlohmann::json::parse (text.begin(), text.end(), limitNesting,
                                      /* allow_exceptions */ true, /* ignore_comments */ false);
    }
    catch (const nlohmann::json::exception&)
    {
        // Syntax, invalid UTF-8, and numbers too large for a double alike.
        return std::nullopt;
    }
    catch (const NestingTooDeep&)
    {
        return std::nullopt;
    }
}

bool nestsDeeperThan (const nlohmann::json& value, int limit)
{
    struct Level
    {
        const nlohmann::json* container;
        int depth;
    };

    std::vector<Level> pending;

    if (value.is_structured())
        pending.push_back ({ &value, 1 });

    while (! pending.empty())
    {
        const auto [container, depth] = pending.back();
        pending.pop_back();

        if (depth > limit)
            return true;

        for (const auto& element : *container)
            if (element.is_structured())
                pending.push_back ({ &element, depth + 1 });
    }

    return false;
}

} // namespace quillmere
