/*
 * Turns patch values into the short texts shown to people. Most functions find a row by key or
 * number, read the patch's value there and pass it to vasp_value_text, which picks the wording by
 * the row's kind and unit; the macro, envelope and effect lines are built from those pieces.
 * Effect units are numbered 0 to 16, and that number ties together the id list, the row keys and
 * the summary switch. Nothing here changes a patch or keeps state. An unknown key, row or summary
 * unit prints to stderr and aborts.
 */
#include "dsp/vasp/presets/display_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "dsp/vasp/choices.h"
#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/mod_routes.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

using namespace std::string_view_literals;

// The position in this list is the unit number. The ids also become part of row keys, so renaming
// one breaks the key lookup and reordering them breaks the case numbers in fx_unit_summary.
constexpr std::array<std::string_view, vasp_fx_unit_count> k_units = {
    "dist"sv,    "filter"sv,    "chorus"sv,  "phaser"sv,    "flanger"sv, "eq"sv,   "comp"sv, "delay"sv, "reverb"sv,
    "shimmer"sv, "dimension"sv, "shifter"sv, "resonator"sv, "gate"sv,    "tape"sv, "wah"sv,  "pump"sv};

void check_row(std::size_t row) {
    if (row >= vasp_row_count) {
        std::fprintf(stderr, "quelvor: vasp row %s out of range\n", std::to_string(row).c_str());
        std::abort();
    }
}

// The keys come from this file's code rather than from user input, so a miss aborts. The view may
// lack a terminating zero, hence the explicit length in the message.
std::size_t row_of(std::string_view key) {
    auto r = vasp_param_index(key);
    if (!r) {
        std::fprintf(stderr, "quelvor: vasp row '%.*s' missing\n", static_cast<int>(key.size()), key.data());
        std::abort();
    }
    return *r;
}

double value_of(const VaspPatch& patch, std::string_view key) { return vasp_patch_value(patch, row_of(key)); }

std::string text_of(const VaspPatch& patch, std::string_view key) {
    const std::size_t row = row_of(key);
    return vasp_value_text(row, vasp_patch_value(patch, row));
}

// Puts the parts into the "{}" marks from left to right. Inserted text isn't scanned again. Marks
// left over once the parts run out stay as written, and surplus parts are dropped, so the two
// counts must match at each call.
std::string fill(std::string_view tpl, std::initializer_list<std::string> parts) {
    std::string out;
    auto it = parts.begin();
    for (std::size_t i = 0; i < tpl.size(); ++i) {
        if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}' && it != parts.end()) {
            out += *it++;
            ++i;
        } else {
            out.push_back(tpl[i]);
        }
    }
    return out;
}

// The unit must be below 17, as the id list is indexed directly. Unit 7 with "mix" gives
// "fx_delay_mix".
std::string unit_key(std::size_t unit, std::string_view rest) { return "fx_" + std::string(k_units[unit]) + "_" + std::string(rest); }

// Shortens a row key to a word for the macro label. "fx_dist_drive_db" loses "fx_", splits into
// "dist" and "drive_db", and ends as "drive".
std::string short_label(std::string_view key) {
    std::string_view k = key;
    if (k.starts_with("fx_")) k.remove_prefix(3);
    const std::size_t us = k.find('_');
    const std::string_view head = k.substr(0, us);
    // Without the npos test, us + 1 would wrap to 0 and the tail would be the whole key.
    std::string_view tail = us == std::string_view::npos ? std::string_view{} : k.substr(us + 1);
    // The suffixes include their underscore, so a tail that is just "db", as in "level_db", is
    // kept.
    for (std::string_view end : {"_ms"sv, "_db"sv, "_hz"sv})
        while (tail.ends_with(end)) tail.remove_suffix(end.size());
    std::string t(tail);
    for (char& c : t)
        if (c == '_') c = ' ';
    // These words say little alone, so the part before them is used: "fx_delay_mix" becomes
    // "delay".
    if (t == "mix" || t == "level") return std::string(head);
    if (t == "pos") return "wave";
    if (t == "res") return "resonance";
    if (t == "warp amt") return "warp";
    // A key without an underscore, such as "pitch", has no tail and is returned whole.
    if (t.empty()) return std::string(k);
    return t;
}

}  // namespace

std::span<const std::string_view> vasp_fx_unit_ids() { return k_units; }

double display_round(double v) {
    const double a = std::fabs(v);
    // The scale is chosen before rounding, so 99.95 uses one decimal and becomes 100. Below 1
    // there are three decimals at most, which turns 0.0004 into 0.
    const double f = a >= 100.0 ? 1.0 : a >= 10.0 ? 10.0 : a >= 1.0 ? 100.0 : 1000.0;
    return std::round(v * f) / f;
}

std::string plain_number(double v) {
    if (v == 0.0) v = 0.0;  // no "-0"
    // Fixed notation writes out all the zeros: the largest double has 309 digits and the tiniest
    // ones need a little over 320 characters, so 400 is enough.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

std::string display_number(double v) { return plain_number(display_round(v)); }

std::string vasp_value_text(std::size_t row, double value) {
    check_row(row);
    switch (vasp_param_kind(row)) {
        case VaspParamKind::stepped: {
            // Halves go away from zero, so -2.5 reads as -3. NaN becomes 0 because converting it
            // to an integer is undefined.
            double r = std::isnan(value) ? 0.0 : std::round(value);
            constexpr double lo = static_cast<double>(std::numeric_limits<long long>::min());
            constexpr double hi = static_cast<double>(std::numeric_limits<long long>::max());
            // The largest long long has no exact double and rounds up to 2^63, which would
            // overflow the cast. The >= test catches that value before it gets there.
            long long n = r <= lo ? std::numeric_limits<long long>::min()
                          : r >= hi ? std::numeric_limits<long long>::max()
                                    : static_cast<long long>(r);
            return std::to_string(n);
        }
        case VaspParamKind::toggle: return value > 0.5 ? "on" : "off";
        case VaspParamKind::choice: {
            double r = std::round(value);
            // Negative values and NaN fail the test and pick the first label. The cap at 1e9 keeps
            // the cast in range, and such an index then ends as "?" below.
            std::size_t i = r > 0.0 ? static_cast<std::size_t>(std::min(r, 1e9)) : 0;
            auto labels = vasp_param_choices(row);
            if (!labels || i >= labels->size()) return "?";
            return (*labels)[i];
        }
        case VaspParamKind::continuous: break;
    }
    const std::string_view unit = vasp_param_table()[row].unit;
    // The switch to kHz looks at the value before rounding, so 999.96 reads "1000 Hz". Negative
    // frequencies stay in Hz whatever their size.
    if (unit == "Hz") return value >= 1000.0 ? display_number(value / 1000.0) + " kHz" : display_number(value) + " Hz";
    if (unit == "ms") return value >= 1000.0 ? display_number(value / 1000.0) + " s" : display_number(value) + " ms";
    if (unit == "dB") return display_number(value) + " dB";
    if (unit == "st") return display_number(value) + " st";
    if (unit == "cents") return display_number(value) + " ct";
    // Other units are left off, so a row in seconds gives a bare number and the caller adds the
    // unit.
    return display_number(value);
}

std::string vasp_mod_amount_text(std::size_t row, double amount) {
    check_row(row);
    const ParamDescriptor& d = vasp_param_table()[row];
    // The sign is kept apart from the size, so zero reads as "+0".
    const std::string sign = amount >= 0.0 ? "+" : "-";
    const double a = std::fabs(amount);
    // For exponential rows an amount is a share of the octaves in the range: 20 to 20000 Hz spans
    // 9.97, so 0.5 gives "+4.98 oct". The logarithm needs a minimum above 0; other Hz rows fall
    // through to the plain span below.
    if (d.unit == "Hz" && d.min > 0.0) return sign + display_number(a * std::log2(d.max / d.min)) + " oct";
    // On a cube law the same move covers a different number of ms at each point, so a percentage
    // is given. In the default rounding mode nearbyint takes halves to even: 12.5 gives 12.
    if (d.unit == "ms") return sign + plain_number(std::nearbyint(a * 100.0)) + "% of range";
    const std::string size = display_number(a * (d.max - d.min));
    if (d.unit == "dB") return sign + size + " dB";
    if (d.unit == "st") return sign + size + " st";
    if (d.unit == "cents") return sign + size + " ct";
    return sign + size;
}

std::string envelope_summary_text(const VaspPatch& patch, std::size_t envelope) {
    const std::size_t b = vasp_row::env(static_cast<int>(envelope));
    auto at = [&](std::size_t o) { return vasp_value_text(b + o, vasp_patch_value(patch, b + o)); };
    std::string out = "A " + at(vasp_row::env_attack) + " D " + at(vasp_row::env_decay) + " S " +
                      display_number(vasp_patch_value(patch, b + vasp_row::env_sustain)) + " R " +
                      at(vasp_row::env_release);
    // Hold is mentioned just when it is above 0, which keeps the usual line short.
    if (vasp_patch_value(patch, b + vasp_row::env_hold) > 0.0) out += " hold " + at(vasp_row::env_hold);
    return out;
}

std::vector<std::string> macro_target_names(const VaspPatch& patch, std::size_t macro) {
    std::vector<std::string> out;
    // Relies on the macro sources having consecutive numbers. Routes that use the macro as their
    // via are not listed, and repeated names are kept.
    const std::size_t source = static_cast<std::size_t>(VaspModSource::macro1) + macro;
    for (const ModRow& r : active_mod_rows(patch))
        if (r.source == source) out.push_back(short_label(vasp_param_table()[r.destination].key));
    return out;
}

std::string macro_targets_label(const VaspPatch& patch, std::size_t macro) {
    std::vector<std::string> kept;
    for (std::string& name : macro_target_names(patch, macro)) {
        // Different rows can share a short name: osc1_pos and osc2_pos are both "wave". Skipping
        // repeats lets the second place go to another name.
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        kept.push_back(std::move(name));
        if (kept.size() == 2) break;
    }
    std::string out;
    for (const auto& k : kept) out += (out.empty() ? "" : " + ") + k;
    return out;
}

std::vector<std::string> macro_texts(const VaspPatch& patch) {
    std::vector<std::string> out;
    const auto rows = active_mod_rows(patch);
    for (std::size_t n = 0; n < 4; ++n) {
        const std::size_t source = static_cast<std::size_t>(VaspModSource::macro1) + n;
        bool used = false;
        // A macro counts as used when it is a route's via too. Its label then has no targets, and
        // the line reads like "macro3 = 0 ()".
        for (const ModRow& r : rows) used = used || r.source == source || r.via == source;
        if (!used) continue;
        out.push_back("macro" + std::to_string(n + 1) + " = " +
                      display_number(vasp_patch_value(patch, vasp_row::macro1 + n)) + " (" +
                      macro_targets_label(patch, n) + ")");
    }
    return out;
}

std::string fx_unit_summary(const VaspPatch& patch, std::size_t unit) {
    auto t = [&](std::string_view rest) { return text_of(patch, unit_key(unit, rest)); };
    // The case numbers follow k_units, and each t(...) must name an existing row of that unit, or
    // row_of aborts.
    switch (unit) {
        case 0: return fill("dist {} {} mix {}", {t("type"), t("drive_db"), t("mix")});
        case 1: return fill("filter {} {} res {}", {t("type"), t("cutoff"), t("res")});
        case 2: return fill("chorus {} depth {} mix {}", {t("rate_hz"), t("depth_ms"), t("mix")});
        case 3: return fill("phaser {} mix {}", {t("rate_hz"), t("mix")});
        case 4: return fill("flanger {} fb {} mix {}", {t("rate_hz"), t("feedback"), t("mix")});
        case 5:
            return fill("eq low {} @ {}, mid {} @ {}, high {} @ {}",
                        {t("low_db"), t("low_hz"), t("mid_db"), t("mid_hz"), t("high_db"), t("high_hz")});
        case 6:
            // Multiband mode shows amount and mix in place of threshold and ratio.
            if (value_of(patch, "fx_comp_mode") > 0.5)
                return fill("multiband comp amount {} mix {}", {t("amount"), t("mix")});
            return fill("comp {} {}:1", {t("threshold_db"), t("ratio")});
        case 7:
            // A sync choice above 0 replaces the time in ms with its note label. The ping-pong
            // part may be empty but must still be passed, or mix would slide into its mark.
            return fill("delay {} fb {}{} mix {}",
                        {value_of(patch, "fx_delay_sync") > 0.0 ? t("sync") : t("time_ms"), t("feedback"),
                         value_of(patch, "fx_delay_ping_pong") > 0.5 ? std::string(" ping-pong") : std::string(),
                         t("mix")});
        case 8: return fill("reverb size {} mix {}", {t("size"), t("mix")});
        case 9:
            return fill("shimmer {}{} decay {} mix {}",
                        {t("pitch"), value_of(patch, "fx_shimmer_freeze") > 0.5 ? std::string(" frozen") : std::string(),
                         t("decay_s") + " s", t("mix")});
        case 10: return fill("dimension amount {} mix {}", {t("amount"), t("mix")});
        case 11: return fill("shifter {} {} mix {}", {t("mode"), t("hz"), t("mix")});
        case 12: return fill("resonator {} {} mix {}", {t("chord"), t("tune"), t("mix")});
        case 13: return fill("gate {} {} depth {}", {t("pattern"), t("rate"), t("depth")});
        case 14: return fill("tape stop {}", {t("stop")});
        case 15: return fill("wah {} {} mix {}", {t("type"), t("direction"), t("mix")});
        case 16: return fill("pump {} {} depth {}", {t("shape"), t("rate"), t("depth")});
        default: break;
    }
    std::fprintf(stderr, "quelvor: vasp effect unit %s out of range\n", std::to_string(unit).c_str());
    std::abort();
}

std::vector<std::string> fx_unit_summaries(const VaspPatch& patch, std::span<const std::size_t> order) {
    std::vector<std::string> out;
    for (std::size_t u : order) {
        // Checked before unit_key, which would otherwise read past the id list.
        if (u >= vasp_fx_unit_count) {
            std::fprintf(stderr, "quelvor: vasp effect unit %s out of range\n", std::to_string(u).c_str());
            std::abort();
        }
        if (value_of(patch, unit_key(u, "on")) > 0.5) out.push_back(fx_unit_summary(patch, u));
    }
    return out;
}

// Equal positions are settled by unit number, so the chain order doesn't depend on how the units
// were arranged before sorting.
bool fx_pos_less(const VaspPatch& patch, std::size_t a, std::size_t b) {
    const double pa = value_of(patch, unit_key(a, "pos"));
    const double pb = value_of(patch, unit_key(b, "pos"));
    if (pa < pb) return true;
    if (pa > pb) return false;
    return a < b;  // equal, or a position that is not a number
}

std::array<std::size_t, vasp_fx_unit_count> fx_chain_order(const VaspPatch& patch) {
    std::array<std::size_t, vasp_fx_unit_count> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // An insertion sort, because a NaN position can make fx_pos_less circular: with positions 2,
    // NaN and 1, unit 0 precedes 1, 1 precedes 2, and 2 precedes 0. std::sort requires a
    // consistent order, while this loop still ends and stays in bounds.
    for (std::size_t i = 1; i < order.size(); ++i)
        for (std::size_t j = i; j > 0 && fx_pos_less(patch, order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
    return order;
}

std::string unknown_fx_unit_text(std::string_view name) {
    std::string units;
    for (auto u : k_units) units += (units.empty() ? "" : ", ") + std::string(u);
    return "unknown effects unit '" + std::string(name) + "'. Units: " + units;
}

std::vector<std::string> search_words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos <= text.size()) {
        const std::size_t at = pos;
        // The end of the text counts as a blank, which closes the last word. Testing it first also
        // avoids decoding past the end.
        const bool blank = pos == text.size() || is_unicode_space(next_code_point(text, pos));
        if (blank && start != std::string_view::npos) {
            // A word made up of characters the key drops, such as "-", is kept as an empty string.
            out.push_back(loose_name_key(text.substr(start, at - start)));
            start = std::string_view::npos;
        } else if (!blank && start == std::string_view::npos) {
            start = at;
        }
        // The position doesn't move at the end of the text, so the loop has to be left here.
        if (at == text.size()) break;
    }
    return out;
}

}  // namespace quelvor
