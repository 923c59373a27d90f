#pragma once
// The synth's set-state step: the state text's user tables become playable
// tables 160-162, rebuilt only when their names, data or frame counts changed.
#include <cstdint>
#include <optional>
#include <string_view>

#include "dsp/vasp/engine.h"
#include "dsp/vasp/vasp_state.h"

namespace quelvor {

// FNV-1a over each present slot's name and data bytes, plus its frame count.
std::uint64_t user_tables_hash(const VaspState& state);

// [main-thread] builds tables (costly); the next apply-parameters hands them
// to the oscillators.
void refresh_user_wavetables(VaspEngine& e, std::optional<std::string_view> text);

}  // namespace quelvor
