/*
 * Maps nine named or indexed parameters onto the state. Both entry points go through one store
 * function, so a map and a single indexed change get the same limits.
 */
#include <array>
#include <string_view>

#include "dsp/common/param_read.h"
#include "dsp/orvando/orvando.h"

namespace quelvor {

namespace {

struct Row {
    std::string_view key;
    float lo, hi, absent;
};

// The parameter table's order, which is also set_param's index order.
constexpr std::array<Row, 9> k_rows = {{
    {"speed", -1, 1, 0},
    {"stutter", 0, 1, 0},
    {"build", 0, 1, 0},
    {"drop", 0, 1, 0.7f},
    {"noise", 0, 1, 0.5f},
    {"wash", 0, 1, 0.6f},
    {"spinup_ms", 30, 1500, 350},
    {"midi", 0, 1, 1},
    {"mix", 0, 1, 1},
}};

// The switch must keep the order of k_rows, since the index picks both the range and the field.
// Index 6 with value 5 is stored as 30, the row's lower bound.
void store(PerformanceState& s, std::size_t index, double value) {
    const Row& row = k_rows[index];
    const float v = clamp_param(static_cast<float>(value), row.lo, row.hi);
    switch (index) {
        case 0: s.speed = v; break;
        case 1: s.stutter = v; break;
        case 2: s.build = v; break;
        case 3: s.drop = v; break;
        case 4: s.noise = v; break;
        case 5: s.wash = v; break;
        case 6: s.spinup_ms = v; break;
        case 7: s.midi = param_switch(value); break;
        default: s.mix = v; break;
    }
}

}  // namespace

// Writes all nine fields on each call: a key left out of the map returns to its absent value
// instead of keeping the last one.
void orvando_apply_params(PerformanceState& s, const ParamMap& map) noexcept {
    for (std::size_t i = 0; i < k_rows.size(); ++i) store(s, i, param_or(map, k_rows[i].key, k_rows[i].absent));
}

bool orvando_set_param(PerformanceState& s, std::uint64_t index, double value) noexcept {
    if (index >= k_rows.size()) return false;
    store(s, static_cast<std::size_t>(index), value);
    return true;
}

}  // namespace quelvor
