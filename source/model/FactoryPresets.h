// The 40 factory presets that the host lists as its programs and the editor as its preset
// menu, read once per process from the text compiled into the program.
#pragma once

#include "model/PresetState.h"

#include <cstddef>
#include <vector>

namespace quillmere
{

// The presets in their fixed order. The first call reads them (callers that arrive at the
// same time wait for that one read); every later call returns the same list, which is never
// modified and lives until the process ends, so any thread may read it without a lock. A
// read that fails throws to the caller and leaves the list unmade.
const std::vector<PresetState>& factoryPresets();

// Parses the compiled-in text and reads every preset, in order. Throws FormatError, or the
// JSON library's error, on a defective text.
std::vector<PresetState> loadFactoryPresets();

// How often loadFactoryPresets has parsed the text in this process; factoryPresets adds one
// at most. Any thread.
std::size_t factoryPresetParseCount() noexcept;

} // namespace quillmere
