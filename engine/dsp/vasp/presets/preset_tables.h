#pragma once
// A factory preset's embedded user tables, as the state that plays them.
// [thread-safe] Reads the process-wide embedded table set only.
#include "dsp/vasp/presets/preset_text.h"
#include "dsp/vasp/vasp_state.h"

namespace quelvor {

// Slot i takes a copy of the preset's i-th table; with any tables the slots
// are made exactly three long and later slots keep what they held. A preset
// without tables leaves the state alone. Fails with "preset '<name>' is
// missing its table '<key>'", leaving the state as it was.
Status load_vasp_preset_tables(const VaspPreset& preset, VaspState& state);

// What a sound loaded from the preset carries: its name and its tables.
Result<VaspState> vasp_preset_state(const VaspPreset& preset);

}  // namespace quelvor
