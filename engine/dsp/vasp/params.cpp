/*
 * Turns the catalogue's rows for the synth into lookup tables: kinds, float ranges with their
 * position laws, a key map and the ordered list of modulation targets. The first query builds them
 * all in one step, after the catalogue list has been checked for length, and later queries just
 * read. The two range functions need no table and are inverses of each other inside the range. A
 * catalogue that does not fit the fixed row numbers stops the program, since every index here
 * relies on them.
 */
#include "dsp/vasp/params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace quelvor {

namespace {

[[noreturn]] void broken(const char* what, std::size_t row = 0) {
    std::fprintf(stderr, "quelvor: vasp parameter table: %s (%s)\n", what, std::to_string(row).c_str());
    std::abort();
}

struct RowInfo {
    std::array<VaspParamKind, vasp_row_count> kinds{};
    std::array<RowRange, vasp_row_count> ranges{};
    std::vector<std::uint16_t> destinations;
    // The map keeps views, not copies, so the key text must outlive it. A duplicate key would keep
    // its first row, because emplace does not overwrite.
    std::map<std::string_view, std::uint16_t, std::less<>> keys;
};

// The kind follows from the unit text alone. Any unit not named here counts as continuous, which
// in the effect blocks also makes its row a candidate modulation target.
VaspParamKind kind_of_unit(std::string_view unit) {
    if (unit == "oct" || unit == "steps" || unit == "voices" || unit == "slot") return VaspParamKind::stepped;
    if (unit == "bool") return VaspParamKind::toggle;
    if (unit == "enum") return VaspParamKind::choice;
    return VaspParamKind::continuous;
}

// The tables are allocated once and never freed, so the references and spans handed out stay valid
// until the program ends.
const RowInfo& info() {
    static const RowInfo* built = [] {
        auto table = vasp_param_table();
        auto* r = new RowInfo();
        for (std::size_t i = 0; i < vasp_row_count; ++i) {
            const ParamDescriptor& d = table[i];
            r->kinds[i] = kind_of_unit(d.unit);
            RowRange& rr = r->ranges[i];
            rr.min = static_cast<float>(d.min);
            rr.max = static_cast<float>(d.max);
            // The exponential law divides by the minimum and takes logarithms, so a Hz or seconds
            // row starting at 0 stays linear.
            if ((d.unit == "Hz" || d.unit == "s") && d.min > 0.0)
                rr.mapping = RowMapping::exponential;
            else if (d.unit == "ms")
                rr.mapping = RowMapping::cubic;
            r->keys.emplace(d.key, static_cast<std::uint16_t>(i));
        }
        // The order of these pushes is a contract: a slot's destination value k means entry k - 1,
        // so inserting or moving an entry redirects the routes after it. Oscillators give 27
        // entries, sub and noise 5, filters 10, global rows 5, envelopes 20 and LFO rates 4, which
        // leaves 75 for the effects.
        auto& dst = r->destinations;
        const std::uint16_t osc_offsets[] = {2, 4, 5, 6, 7, 11, 12, 13, 15};
        for (int n = 0; n < 3; ++n)
            for (auto o : osc_offsets) dst.push_back(static_cast<std::uint16_t>(vasp_row::osc(n) + o));
        for (std::uint16_t row : {76, 77, 81, 82, 84}) dst.push_back(row);
        for (int n = 0; n < 2; ++n)
            for (std::uint16_t o : {2, 3, 4, 6, 7}) dst.push_back(static_cast<std::uint16_t>(vasp_row::filter(n) + o));
        for (std::uint16_t row : {10, 6, 7, 0, 3}) dst.push_back(row);
        for (int n = 0; n < 4; ++n)
            for (std::uint16_t o = 0; o < 5; ++o) dst.push_back(static_cast<std::uint16_t>(vasp_row::env(n) + o));
        for (std::uint16_t row : {135, 160, 185, 210}) dst.push_back(row);
        for (std::size_t u = 0; u < 17; ++u) {
            // Skips the first two rows of each unit's block, the first being its on switch.
            std::size_t first = vasp_row::fx_first + fx_unit_row_offsets[u] + 2;
            std::size_t end = vasp_row::fx_first + fx_unit_row_offsets[u + 1];
            for (std::size_t row = first; row < end; ++row) {
                if (r->kinds[row] != VaspParamKind::continuous) continue;
                if (row >= vasp_row::fx_comp_threshold_db && row <= vasp_row::fx_comp_makeup_db) continue;
                // Of the reverb's rows from size to width none is a target; its mix still is.
                if (row > vasp_row::fx_reverb_on + 1 && row < vasp_row::fx_reverb_mix) continue;
                if (row == vasp_row::fx_shimmer_low_cut) continue;
                dst.push_back(static_cast<std::uint16_t>(row));
            }
        }
        // Catches a catalogue change that alters a row's unit and so silently adds or drops a
        // target.
        if (dst.size() != vasp_mod_destination_count) broken("destination list has the wrong length", dst.size());
        return r;
    }();
    return *built;
}

void check_row(std::size_t row) {
    if (row >= vasp_row_count) broken("row number out of range", row);
}

}  // namespace

std::span<const std::string_view> vasp_mod_source_keys() {
    // Must stay in the order of VaspModSource, since the position is the id. A missing name would
    // still compile and leave an empty one at the end.
    static constexpr std::array<std::string_view, vasp_source_count> keys = {
        "none",     "env1",   "env2",   "env3",     "env4",       "lfo1",      "lfo2",         "lfo3",
        "lfo4",     "velocity", "keytrack", "aftertouch", "modwheel", "pitchbend", "random", "macro1",
        "macro2",   "macro3", "macro4", "chaos",    "follower",   "note_pressure", "note_slide"};
    return keys;
}

std::span<const ParamDescriptor> vasp_param_table() {
    static const std::span<const ParamDescriptor> table = [] {
        const BuiltinDescriptor* row = find_builtin("vasp");
        if (row == nullptr) broken("the catalogue has no row \"vasp\"");
        if (row->params.size() != vasp_row_count)
            broken("the catalogue's list has the wrong length", row->params.size());
        return row->params;
    }();
    return table;
}

VaspParamKind vasp_param_kind(std::size_t row) {
    check_row(row);
    return info().kinds[row];
}

float row_range_position(const RowRange& r, float value) noexcept {
    if (r.mapping == RowMapping::exponential) {
        // The negated comparison sends NaN to 0 along with values below the minimum. For a range
        // of 20 to 20000, the value 200 gives log(10) / log(1000), a third of the way.
        if (!(value >= r.min)) return 0.0f;
        float p = std::log(value / r.min) / std::log(r.max / r.min);
        return p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
    }
    float span = r.max - r.min;
    // A range with no width gives position 0 instead of a division by zero.
    float lin = span > 0.0f ? (value - r.min) / span : 0.0f;
    if (!(lin > 0.0f)) lin = 0.0f;
    if (lin > 1.0f) lin = 1.0f;
    // The cube root gives small values more of the travel: in 0 to 1000, 125 already sits at 0.5.
    if (r.mapping == RowMapping::cubic) return std::cbrt(lin);
    return lin;
}

float row_range_value(const RowRange& r, float position) noexcept {
    float x = position;
    // NaN fails the comparison and becomes position 0, the row's minimum.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    switch (r.mapping) {
        // Equal steps of position multiply the value equally: halfway from 20 to 20000 is about
        // 632.
        case RowMapping::exponential: return r.min * std::pow(r.max / r.min, x);
        case RowMapping::cubic: return r.min + (r.max - r.min) * (x * x * x);
        case RowMapping::linear: break;
    }
    return r.min + (r.max - r.min) * x;
}

float vasp_param_to_normalized(std::size_t row, float value) {
    // The check must come before the lookup, because indexing the range array does no bounds check
    // of its own.
    check_row(row);
    return row_range_position(info().ranges[row], value);
}

float vasp_param_from_normalized(std::size_t row, float position) {
    check_row(row);
    return row_range_value(info().ranges[row], position);
}

std::optional<std::uint16_t> vasp_param_index(std::string_view key) noexcept {
    const auto& keys = info().keys;
    auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

std::span<const std::uint16_t> vasp_mod_destinations() { return info().destinations; }

std::span<const RowRange> vasp_param_ranges() { return info().ranges; }

}  // namespace quelvor
