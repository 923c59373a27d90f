#pragma once
// Readable names of the wavetable synth's parameter rows, made from the key
// alone: the section the row belongs to (an oscillator, filter, envelope,
// LFO, effect, or "Voice") and a short label within it.
// [thread-safe] Pure functions; each call builds its strings anew.
#include <cstddef>
#include <string>
#include <string_view>

namespace quelvor::panel {

struct VaspParamName {
    std::string section;
    std::string label;
};

// Rows 0-500.
VaspParamName vasp_param_label(std::size_t row);
// "Section · Label".
std::string vasp_param_full_name(std::size_t row);
// The label in capitals (the effect rack's captions).
std::string vasp_param_label_upper(std::size_t row);
// A key fragment as a capitalised phrase: unit suffixes dropped, a few short
// words spelt out, "_" as blanks.
std::string humanize_param_key(std::string_view text);
// The section name of a key (the same rules as vasp_param_label).
VaspParamName vasp_key_label(std::string_view key);

}  // namespace quelvor::panel
