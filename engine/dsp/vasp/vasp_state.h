#pragma once
// The wavetable synth's state text: the preset the sound came from and up to
// three user wavetables, stored as harmonic spectra in base64.
// [thread-safe] Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvor {

struct UserTable {
    std::string name;
    std::string about;
    std::uint64_t frames = 0;
    std::uint64_t harm = 0;
    std::string data;  // base64 of frames x harm (amplitude, phase) pairs of 16-bit numbers
};

struct VaspState {
    std::optional<std::string> preset;
    std::vector<std::optional<UserTable>> user;  // slot 1 plays as table 160, 2 as 161, 3 as 162
};

// Never fails: no text or any reading fault gives the empty state.
VaspState parse_vasp_state(const std::optional<std::string>& text);
// Compact JSON; none when there is no preset and every slot is empty.
std::optional<std::string> write_vasp_state(const VaspState& state);

}  // namespace quelvor
