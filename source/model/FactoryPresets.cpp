// Reading the compiled-in factory preset text into the one list the process keeps.
#include "model/FactoryPresets.h"

#include "model/FactoryPresetText.h"
#include "model/FormatError.h"
#include "model/JsonParsing.h"

#include <atomic>

namespace quillmere
{
namespace
{
    std::atomic<std::size_t> parseCount { 0 };
} // namespace

std::vector<PresetState> loadFactoryPresets()
{
    parseCount.fetch_add (1, std::memory_order_relaxed);

    const auto parsed = parseJsonText (factoryPresetText());

    if (! parsed)
        throwFormatError ("the factory presets are not JSON");

    // Walking an object would read its member values as presets; only a list is the text.
    if (! parsed->is_array())
        throwFormatError ("the factory presets are not a list");

    std::vector<PresetState> presets;
    presets.reserve (parsed->size());

    for (const auto& element : *parsed)
        presets.push_back (PresetState::fromJson (element));

    return presets;
}

const std::vector<PresetState>& factoryPresets()
{
    // A function-local static: the language makes concurrent first callers wait for the one
    // initialisation, and an exception leaves it to be tried again by the next caller.
    static const std::vector<PresetState> presets = loadFactoryPresets();
    return presets;
}

std::size_t factoryPresetParseCount() noexcept
{
    return parseCount.load (std::memory_order_relaxed);
}

} // namespace quillmere
