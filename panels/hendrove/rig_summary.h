#pragma once
// What the amp rig panel knows of the rig in the built-in's state text,
// rebuilt only when that text changes. [main-thread]
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dsp/hendrove/rig.h"

namespace quelvor::panel {

struct RigSummary {
    std::string rig_name;
    std::string voicing;
    std::string amp_name;
    std::uint8_t instrument = 0;  // 1 bass; anything else reads as guitar
    hendrove::Chain chain;
    std::vector<float> cab_curve;
    std::optional<hendrove::Report> report;
    std::optional<std::string> nam_description;
    bool has_cab = false;
    bool has_record = false;
    std::string nam_file;
    std::uint8_t learned_state = 2;  // 2 no learned amp; else its solo flag
};

// The summary of a state text; the default crunch guitar rig for an absent,
// unreadable or non-rig text.
RigSummary summarise_rig_text(const std::optional<std::string>& state);
// "bass" for a bass rig, otherwise "guitar".
inline const char* instrument_word(const RigSummary& s) { return s.instrument == 1 ? "bass" : "guitar"; }

}  // namespace quelvor::panel
