// The factory presets as the program carries them: one JSON text compiled into the library.
#pragma once

#include <string_view>

namespace quillmere
{

// The whole JSON text of the factory presets, UTF-8, in static storage. Any thread.
std::string_view factoryPresetText() noexcept;

} // namespace quillmere
