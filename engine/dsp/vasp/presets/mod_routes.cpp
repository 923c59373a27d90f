/*
 * Keeps a patch's modulation slots by reading and writing four neighbouring parameter rows per
 * slot. active_mod_rows decides which slots count as used, and set_vasp_mod_route takes its free
 * slot from that same answer, so a slot without an amount can be reused. The route setter resolves
 * and checks its input before the first write, then stores through set_vasp_row, which keeps
 * default values out of the patch.
 */
#include "dsp/vasp/presets/mod_routes.h"

#include <algorithm>
#include <cmath>

#include "dsp/vasp/choices.h"
#include "dsp/vasp/params.h"

namespace quelvor {

namespace {

// Rounds to the nearest whole number; negative values and NaN fail the comparison and give 0,
// which reads as none. 2.6 gives 3 and 0.4 gives 0.
std::size_t whole(double v) {
    double r = std::round(v);
    return r > 0.0 ? static_cast<std::size_t>(r) : 0;
}

std::size_t slot_row(std::size_t slot, std::uint16_t offset) { return vasp_row::mod(static_cast<int>(slot)) + offset; }

}  // namespace

std::vector<ModRow> active_mod_rows(const VaspPatch& patch) {
    std::vector<ModRow> out;
    auto destinations = vasp_mod_destinations();
    for (std::size_t i = 0; i < vasp_mod_slots; ++i) {
        const std::size_t source = whole(vasp_patch_value(patch, slot_row(i, vasp_row::mod_src)));
        const std::size_t k = whole(vasp_patch_value(patch, slot_row(i, vasp_row::mod_dst)));
        const double amount = vasp_patch_value(patch, slot_row(i, vasp_row::mod_amt));
        // Stored destinations count from 1 because 0 means none, so k = 2 picks destinations[1].
        // The range test has to come before that lookup. Via is passed on without a range check.
        if (k < 1 || k > destinations.size() || source < 1 || source >= vasp_source_count || amount == 0.0) continue;
        out.push_back({i, source, destinations[k - 1], amount, whole(vasp_patch_value(patch, slot_row(i, vasp_row::mod_via)))});
    }
    return out;
}

void clear_vasp_mod_slot(VaspPatch& patch, std::size_t slot) {
    if (slot >= vasp_mod_slots) return;
    auto table = vasp_param_table();
    for (std::uint16_t o = 0; o < 4; ++o) {
        const std::size_t row = slot_row(slot, o);
        set_vasp_row(patch, row, table[row].default_value);
    }
}

Result<std::size_t> set_vasp_mod_route(VaspPatch& patch, std::string_view source, std::string_view destination,
                                       double amount, std::optional<std::string_view> via) {
    const std::size_t src_row = slot_row(0, vasp_row::mod_src);
    auto s = resolve_vasp_choice(src_row, source);
    if (!s) return fail(s.error());
    auto d = resolve_vasp_choice(slot_row(0, vasp_row::mod_dst), destination);
    if (!d) return fail(d.error());
    if (*s == 0.0 || *d == 0.0) return fail("a modulation needs a source and a destination");
    // The clamp further down would turn infinity into 1, and set_vasp_row drops a NaN silently, so
    // both are refused here while the patch is still untouched.
    if (!std::isfinite(amount)) return fail("amount must be a number between -1 and 1");
    // Stays empty for an absent or blank via, which leaves the via row alone; the name none
    // resolves to 0 and removes it.
    std::optional<double> v;
    if (via && !via->empty()) {
        auto r = resolve_vasp_choice(slot_row(0, vasp_row::mod_via), *via);
        if (!r) return fail(r.error());
        v = *r;
    }
    std::optional<std::size_t> slot;
    for (std::size_t i = 0; i < vasp_mod_slots && !slot; ++i)
        if (vasp_patch_value(patch, slot_row(i, vasp_row::mod_src)) == *s &&
            vasp_patch_value(patch, slot_row(i, vasp_row::mod_dst)) == *d)
            slot = i;
    if (slot && amount == 0.0) {
        clear_vasp_mod_slot(patch, *slot);
        return *slot + 1;
    }
    if (!slot) {
        if (amount == 0.0) return std::size_t{0};
        std::vector<bool> taken(vasp_mod_slots, false);
        for (const ModRow& r : active_mod_rows(patch)) taken[r.slot] = true;
        for (std::size_t i = 0; i < vasp_mod_slots && !slot; ++i)
            if (!taken[i]) slot = i;
        if (!slot) return fail("all 32 modulation slots are in use; remove one by setting its amount to 0");
        // A slot that counts as free may still hold an old via, which the new route would inherit.
        clear_vasp_mod_slot(patch, *slot);
    }
    set_vasp_row(patch, slot_row(*slot, vasp_row::mod_src), *s);
    set_vasp_row(patch, slot_row(*slot, vasp_row::mod_dst), *d);
    set_vasp_row(patch, slot_row(*slot, vasp_row::mod_amt), std::clamp(amount, -1.0, 1.0));
    if (v) set_vasp_row(patch, slot_row(*slot, vasp_row::mod_via), *v);
    return *slot + 1;
}

}  // namespace quelvor
