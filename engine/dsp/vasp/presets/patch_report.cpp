/*
 * Turns a patch into a JSON reply whose summary is built line by line, from voicing through
 * oscillators, filters, envelopes and LFOs to routes, macros and effects. The line builders read
 * values through Reader, so absent keys show their row defaults. The active routes are collected
 * once and used three times: to choose which envelopes and LFOs get a line, to list the routes,
 * and to count the free slots. Most optional details appear only when they differ from a neutral
 * setting.
 */
#include "dsp/vasp/presets/patch_report.h"

#include <cmath>
#include <string>
#include <vector>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "dsp/vasp/presets/mod_routes.h"

namespace quelvor {

namespace {

// Holds a reference, so the patch must outlive the reader. text gives the display form of a row,
// such as 40 ms, while rounded gives the bare number and count drops any fraction, so 3.9 counts
// as 3.
struct Reader {
    const VaspPatch& patch;
    double value(std::size_t row) const { return vasp_patch_value(patch, row); }
    std::string text(std::size_t row) const { return vasp_value_text(row, value(row)); }
    std::string rounded(std::size_t row) const { return display_number(value(row)); }
    long long count(std::size_t row) const { return static_cast<long long>(std::trunc(value(row))); }
};

// Only positive numbers need a sign added, since negative ones bring their own: 1 becomes +1 and
// -7 stays -7.
std::string with_sign(double v) { return (v > 0.0 ? "+" : "") + plain_number(v); }

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// The fallback matters most for a via, because active_mod_rows does not range-check it; an id past
// the end of the names shows as a question mark.
std::string source_name(std::size_t id) {
    auto names = vasp_mod_source_keys();
    return id < names.size() ? std::string(names[id]) : "?";
}

std::string voicing_line(const Reader& p, std::optional<std::string_view> preset) {
    using namespace vasp_row;
    std::string s;
    if (preset) s += "\"" + std::string(*preset) + "\": ";
    s += p.text(mode);
    // Mode 0 is poly, the one mode whose line names a voice count; mono and legato leave it out.
    if (std::round(p.value(mode)) == 0.0) s += " " + std::to_string(p.count(voices)) + " voices";
    if (p.value(glide_ms) > 0.0) {
        s += ", glide " + p.text(glide_ms);
        if (p.value(glide_legato) > 0.5) s += " (legato only)";
    }
    s += ", level " + p.text(level_db);
    if (p.value(pitch) != 0.0) s += ", pitch " + p.text(pitch);
    return s;
}

std::string osc_line(const Reader& p, int n) {
    using namespace vasp_row;
    // b is the oscillator's first row, and the osc_ constants are offsets from it, so the same
    // code serves all three oscillators.
    const std::size_t b = osc(n);
    std::string s = "osc" + std::to_string(n + 1) + ": " + p.text(b + osc_table) + " pos " + p.rounded(b + osc_pos);
    if (p.value(b + osc_octave) != 0.0) s += ", " + with_sign(p.value(b + osc_octave)) + " oct";
    if (p.value(b + osc_semi) != 0.0) s += ", " + with_sign(p.value(b + osc_semi)) + " st";
    if (p.value(b + osc_fine) != 0.0) s += ", " + with_sign(p.value(b + osc_fine)) + " ct";
    if (p.value(b + osc_unison) > 1.0)
        s += ", unison " + std::to_string(p.count(b + osc_unison)) + " detune " + p.rounded(b + osc_detune) +
             " blend " + p.rounded(b + osc_blend) + " width " + p.rounded(b + osc_width);
    if (p.value(b + osc_warp) > 0.0) {
        s += ", warp " + p.text(b + osc_warp) + " " + p.rounded(b + osc_warp_amt);
        // Warp kinds 6 and 7 read another signal, so the line must name it: kind 6 with amount 0.5
        // gives "warp fm 0.5 from osc2". The value is rounded first so that the comparison with
        // whole numbers holds.
        const double w = std::round(p.value(b + osc_warp));
        if (w == 6.0 || w == 7.0) s += " from " + p.text(b + osc_warp_src);
    }
    s += ", level " + p.rounded(b + osc_level);
    if (p.value(b + osc_pan) != 0.0) s += ", pan " + p.rounded(b + osc_pan);
    if (p.value(b + osc_phase_rand) < 0.5) s += ", fixed phase";
    s += " -> " + p.text(b + osc_route);
    return s;
}

std::string filter_line(const Reader& p, int n) {
    using namespace vasp_row;
    const std::size_t b = filter(n);
    std::string s = "filter" + std::to_string(n + 1) + ": " + p.text(b + filter_type) + " " +
                    p.text(b + filter_cutoff) + " res " + p.rounded(b + filter_res);
    if (p.value(b + filter_drive) > 0.0) s += " drive " + p.rounded(b + filter_drive);
    if (p.value(b + filter_keytrack) != 0.0) s += " keytrack " + p.rounded(b + filter_keytrack);
    const double type = std::round(p.value(b + filter_type));
    // Types 8 and 9, comb and formant, show their morph even at 0; the other types show it only
    // once it has been moved.
    if (type == 8.0 || type == 9.0 || p.value(b + filter_morph) != 0.0) s += " morph " + p.rounded(b + filter_morph);
    if (p.value(b + filter_mix) < 1.0) s += " mix " + p.rounded(b + filter_mix);
    return s;
}

std::string lfo_line(const Reader& p, int n) {
    using namespace vasp_row;
    const std::size_t b = lfo(n);
    // A sync value above 0 replaces the free rate, so sync 7 prints 1/4 and the stored rate is not
    // shown at all.
    std::string s = "lfo" + std::to_string(n + 1) + ": " + p.text(b + lfo_shape) + " " +
                    (p.value(b + lfo_sync) > 0.0 ? p.text(b + lfo_sync) : p.text(b + lfo_rate));
    if (p.value(b + lfo_retrig) <= 0.5) s += " free";
    if (p.value(b + lfo_poly) > 0.5) s += " per-voice";
    if (p.value(b + lfo_fade) > 0.0) s += " fade-in " + p.text(b + lfo_fade);
    if (std::round(p.value(b + lfo_shape)) == 7.0) {
        std::vector<std::string> steps;
        const long long count = p.count(b + lfo_steps);
        // The step values sit in consecutive rows from lfo_s1. Stopping at 16 keeps a larger
        // stored count from reading into the rows behind them. With 3 steps and only the second
        // set to -0.5 the list is [0 -0.5 0].
        for (long long i = 0; i < count && i < 16; ++i) steps.push_back(p.rounded(b + lfo_s1 + static_cast<std::size_t>(i)));
        s += " [" + join(steps, " ") + "]";
    }
    return s;
}

}  // namespace

json::Value describe_vasp_patch(const VaspPatch& patch, std::optional<std::string_view> preset_name) {
    using namespace vasp_row;
    const Reader p{patch};
    const std::vector<ModRow> routes = active_mod_rows(patch);
    // Being the via of a route counts as use too: an env3 that only scales another route's depth
    // still gets its line.
    auto in_use = [&](VaspModSource s) {
        const auto id = static_cast<std::size_t>(s);
        for (const ModRow& r : routes)
            if (r.source == id || r.via == id) return true;
        return false;
    };

    std::vector<std::string> lines;
    lines.push_back(voicing_line(p, preset_name));
    for (int n = 0; n < 3; ++n)
        if (p.value(osc(n) + osc_on) > 0.5) lines.push_back(osc_line(p, n));
    if (p.value(sub_on) > 0.5)
        lines.push_back("sub: " + p.text(sub_shape) + " " + plain_number(p.value(sub_octave)) + " oct, level " +
                        p.rounded(sub_level) + " -> " + p.text(sub_route));
    if (p.value(noise_on) > 0.5)
        lines.push_back("noise: " + p.text(noise_type) + " level " + p.rounded(noise_level) + " color " +
                        p.rounded(noise_color) + " -> " + p.text(noise_route));
    for (int n = 0; n < 2; ++n)
        if (p.value(filter(n) + filter_on) > 0.5) lines.push_back(filter_line(p, n));
    // Routing and balance describe how two filters combine, so they are left out unless both are
    // on.
    if (p.value(filter(0) + filter_on) > 0.5 && p.value(filter(1) + filter_on) > 0.5)
        lines.push_back("filters: " + p.text(routing) + ", balance " + p.rounded(filter_balance));
    lines.push_back("env1 (amp): " + envelope_summary_text(patch, 0) + ", velocity->level " + p.rounded(velocity_amp));
    // Env1 is skipped because it has its own line whether or not a route uses it. Adding n to env1
    // relies on the envelope ids being consecutive: n = 1 tests env2. The LFO loop below relies on
    // the same for lfo1 to lfo4.
    for (int n = 1; n < 4; ++n)
        if (in_use(static_cast<VaspModSource>(static_cast<int>(VaspModSource::env1) + n)))
            lines.push_back("env" + std::to_string(n + 1) + ": " + envelope_summary_text(patch, static_cast<std::size_t>(n)));
    for (int n = 0; n < 4; ++n)
        if (in_use(static_cast<VaspModSource>(static_cast<int>(VaspModSource::lfo1) + n))) lines.push_back(lfo_line(p, n));

    json::Value mods = json::Value::array();
    std::vector<std::string> items;
    // Each route is written twice: as summary text with the amount in the destination's own terms,
    // and as JSON with the plain amount. An amount of 0.25 on filter1_cutoff reads "+2.49 oct" in
    // the text and 0.25 in the JSON.
    for (const ModRow& r : routes) {
        const std::string to(vasp_param_table()[r.destination].key);
        std::string item = source_name(r.source) + " -> " + to + " " + vasp_mod_amount_text(r.destination, r.amount);
        json::Value m = json::Value::object();
        m["slot"] = r.slot + 1;
        m["from"] = source_name(r.source);
        m["to"] = to;
        // JSON has no infinity or NaN, and a patch filled without the setters could hold one, so
        // such an amount becomes null.
        m["amount"] = std::isfinite(r.amount) ? json::Value(display_round(r.amount)) : json::Value(nullptr);
        // The via key is left out entirely rather than set to null, so a reader has to test for
        // its presence.
        if (r.via != 0) {
            m["via"] = source_name(r.via);
            item += " via " + source_name(r.via);
        }
        items.push_back(std::move(item));
        mods.push_back(std::move(m));
    }
    if (!items.empty()) lines.push_back("mods: " + join(items, "; "));
    if (auto macros = macro_texts(patch); !macros.empty()) lines.push_back("macros: " + join(macros, ", "));
    const auto order = fx_chain_order(patch);
    const auto fx = fx_unit_summaries(patch, order);
    lines.push_back("fx: " + (fx.empty() ? std::string("none") : join(fx, " > ")));

    json::Value out = json::Value::object();
    // Cannot wrap below zero, since active_mod_rows returns at most one row per slot. A slot with
    // a zero amount counts as free, just as the route setter treats it.
    out["free_mod_slots"] = vasp_mod_slots - routes.size();
    out["mods"] = std::move(mods);
    out["preset"] = preset_name ? json::Value(std::string(*preset_name)) : json::Value(nullptr);
    out["summary"] = join(lines, "\n");
    return out;
}

}  // namespace quelvor
