// Strict JSON parsing with a nesting limit applied while the text is read.
#include "model/JsonParsing.h"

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

} // namespace quillmere
