/*
 * Turns a parameter map into a JSON summary made mostly of short phrases. Small helpers look up a
 * value or its label by key and format it; the oscillator and envelope texts are built from them,
 * and the patch description gathers everything into one object. Sections that are off or silent
 * are mostly left out, so a missing phrase carries meaning. The modulation slots have to be read
 * before the LFOs, because they decide which LFOs are listed.
 */
#include "dsp/vintrel/describe.h"

#include <charconv>
#include <cmath>

#include "dsp/vintrel/params.h"
#include "dsp/vintrel/patch.h"
#include "dsp/vintrel/pattern.h"
#include "text/number_text.h"

namespace quelvor {

namespace {

// The key must be in the parameter table, because the optional index is dereferenced without a
// check.
double val(const ParamMap& p, std::string_view key) { return vintrel_patch_value(p, *vintrel_param_index(key)); }

// "{}" of a number: the shortest text that reads back, never an exponent.
std::string num(double v) {
    // Fixed notation of a double can run to more than 320 characters near the smallest magnitudes,
    // so the buffer is far larger than usual values need.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Minus zero passes v >= 0 but prints its own minus; the signbit test prevents "+-0".
std::string signed_num(double v) { return (v >= 0 && !std::signbit(v) ? "+" : "") + num(v); }

// Rounds to the nearest choice, so 2.6 on osc1_wave reads as entry 3, "square". Negative values
// and NaN fail the x >= 0 test and become entry 0. A row without labels, or a value past the end
// of its list, gives "?".
std::string label(const ParamMap& p, std::string_view key) {
    std::size_t row = *vintrel_param_index(key);
    auto labels = vintrel_param_choices(row);
    double x = std::round(vintrel_patch_value(p, row));
    if (!(x >= 0)) x = 0;
    if (!labels || x >= static_cast<double>(labels->size())) return "?";
    return std::string((*labels)[static_cast<std::size_t>(x)]);
}

// 320 gives "320 ms" and 1500 gives "1.50 s".
std::string time_text(double ms) { return ms < 1000 ? fixed_text(ms, 0) + " ms" : fixed_text(ms / 1000.0, 2) + " s"; }

std::string oscillator(const ParamMap& p, int n) {
    std::string o = "osc" + std::to_string(n);
    std::string s = o + " " + label(p, o + "_wave") + " " + label(p, o + "_octave") + "'";
    // Waves from 3 up are square, the two pulses and variable; triangle, sharktooth and saw get no
    // shape text.
    if (val(p, o + "_wave") >= 3) s += " shape " + fixed_text(val(p, o + "_shape"), 2);
    if (double semi = val(p, o + "_semi"); semi != 0) s += " " + signed_num(semi) + " st";
    if (double fine = val(p, o + "_fine"); fine != 0) s += " " + fixed_text(fine, 0, true) + " ct";
    if (n == 2 && val(p, "osc2_sync") > 0.5) s += ", hard-synced to osc1";
    if (n == 3 && val(p, "osc3_lfo") > 0.5) s += ", low range (modulator)";
    if (n == 3 && val(p, "osc3_keytrack") < 0.5) s += ", keyboard off";
    // The mixer key is the oscillator's name behind "mix_", as in mix_osc2. The level is given
    // even at zero, so a silent oscillator is still described.
    s += ", level " + fixed_text(val(p, "mix_" + o), 2);
    return s;
}

// JSON has no NaN or infinity, so these become null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

}  // namespace

// Any `which` other than 0 reads the amp envelope.
std::string describe_vintrel_envelope(const ParamMap& p, int which) {
    std::string e = which == 0 ? "fenv_" : "aenv_";
    std::string s = "A " + time_text(val(p, e + "attack_ms")) + " D " + time_text(val(p, e + "decay_ms")) + " S " +
                    fixed_text(val(p, e + "sustain"), 2) + " R " + time_text(val(p, e + "release_ms"));
    if (val(p, e + "loop") > 0.5) s += ", looping";
    if (double v = val(p, e + "velocity"); v > 0) s += ", velocity " + fixed_text(v, 2);
    return s;
}

json::Value describe_vintrel_patch(const ParamMap& p, const std::optional<std::string>& preset) {
    json::Value d = json::Value::object();
    d["instrument"] = "Vintrel";
    d["preset"] = preset ? json::Value(*preset) : json::Value(nullptr);
    // Note priority and envelope trigger are mentioned for mono only.
    d["voicing"] = val(p, "voicing") > 0.5 ? std::string("duo (two notes: low on osc1/osc3/sub, high on osc2)")
                                           : "mono, " + label(p, "priority") + " note priority, envelopes " +
                                                 label(p, "env_trigger");
    d["glide"] = val(p, "glide_ms") > 0
                     ? time_text(val(p, "glide_ms")) + " " + label(p, "glide_curve") + ", " + label(p, "glide_mode")
                     : std::string("off");
    d["oscillators"] = json::Value::array({oscillator(p, 1), oscillator(p, 2), oscillator(p, 3)});

    // Only sources that are turned up are listed; the array stays, empty, when none is.
    json::Value mixer = json::Value::array();
    if (val(p, "mix_sub") > 0)
        mixer.push_back("sub " + label(p, "sub_octave") + " oct " + label(p, "sub_wave") + " " + fixed_text(val(p, "mix_sub"), 2));
    if (val(p, "mix_noise") > 0) mixer.push_back(label(p, "noise_type") + " noise " + fixed_text(val(p, "mix_noise"), 2));
    if (val(p, "feedback") > 0) mixer.push_back("feedback (overdrive loop) " + fixed_text(val(p, "feedback"), 2));
    d["mixer"] = mixer;

    double cutoff = val(p, "cutoff"), res = val(p, "resonance");
    // From 1000 Hz the cutoff is given in kHz, so 1250 reads "1.25 kHz".
    d["filter"] = "ladder " + label(p, "slope") + " dB, cutoff " +
                  (cutoff < 1000 ? fixed_text(cutoff, 0) + " Hz" : fixed_text(cutoff / 1000.0, 2) + " kHz") + ", resonance " +
                  fixed_text(res, 2) + (res >= 0.89 ? " (self-oscillating)" : "") + ", drive " + fixed_text(val(p, "drive"), 2) +
                  ", keytrack " + label(p, "keytrack") + ", envelope " + fixed_text(val(p, "env_amount"), 2, true) +
                  (val(p, "bass_comp") > 0.5 ? ", bass kept" : "");
    d["filter_env"] = describe_vintrel_envelope(p, 0);
    d["amp_env"] = describe_vintrel_envelope(p, 1);

    json::Value mods = json::Value::array();
    // Indexed by LFO number, so entry 0 is never used.
    bool lfo_used[3] = {false, false, false};
    for (int n = 1; n <= 6; ++n) {
        std::string m = "mod" + std::to_string(n);
        double src = val(p, m + "_src"), dst = val(p, m + "_dst"), amount = val(p, m + "_amount");
        // A slot needs a source, a destination and a non-zero amount; negative amounts count.
        // Written as a negated test, it also skips a slot holding NaN.
        if (!(src > 0 && dst > 0 && amount != 0)) continue;
        double whole = std::trunc(dst);
        // Depth is given in the destination's own unit: pitch and osc2_pitch span 24 semitones at
        // full amount, cutoff 5 octaves. An amount of 0.5 is thus 12 st on pitch but 2.5 oct on
        // cutoff. Other destinations show the bare amount.
        std::string depth = whole == 1 || whole == 2 ? fixed_text(amount * 24, 2, true) + " st"
                            : whole == 3            ? fixed_text(amount * 5, 2, true) + " oct"
                                                    : fixed_text(amount, 2, true);
        mods.push_back(label(p, m + "_src") + " -> " + label(p, m + "_dst") + " " + depth +
                       (val(p, m + "_wheel") > 0.5 ? " x mod wheel" : ""));
        // Sources 1 and 2 are lfo1 and lfo2 in the source labels, so the value serves as the
        // index.
        if (src >= 1 && src <= 2) lfo_used[static_cast<int>(std::trunc(src))] = true;
    }
    d["mods"] = mods;
    json::Value lfos = json::Value::array();
    for (int n = 1; n <= 2; ++n) {
        // An LFO that no listed slot uses is left out, whatever its own settings are.
        if (!lfo_used[n]) continue;
        std::string l = "lfo" + std::to_string(n);
        // Sync choice 0 is "off"; with any later choice the note length replaces the rate in Hz.
        std::string rate = val(p, l + "_sync") > 0 ? label(p, l + "_sync") : fixed_text(val(p, l + "_rate"), 2) + " Hz";
        lfos.push_back(l + " " + label(p, l + "_shape") + " " + rate +
                       (val(p, l + "_retrig") > 0.5 ? ", restarts per note" : ""));
    }
    d["lfos"] = lfos;

    json::Value output = json::Value::array();
    if (val(p, "out_drive") > 0) output.push_back("output drive " + fixed_text(val(p, "out_drive"), 2));
    if (val(p, "delay_on") > 0.5)
        output.push_back("tape delay " +
                         (val(p, "delay_sync") > 0 ? label(p, "delay_sync") : time_text(val(p, "delay_ms"))) +
                         " feedback " + fixed_text(val(p, "delay_feedback"), 2) + " mix " + fixed_text(val(p, "delay_mix"), 2));
    if (val(p, "spring_on") > 0.5)
        output.push_back("spring decay " + fixed_text(val(p, "spring_decay"), 2) + " mix " + fixed_text(val(p, "spring_mix"), 2));
    d["output"] = output;
    d["level_db"] = number_or_null(val(p, "level_db"));
    d["age"] = number_or_null(val(p, "age"));
    // The arp and seq members exist only while switched on, so readers must test for the key
    // rather than for null.
    if (val(p, "arp_on") > 0.5)
        d["arp"] = label(p, "arp_mode") + " " + num(val(p, "arp_octaves")) + " oct, " + label(p, "arp_rate") + " gate " +
                   fixed_text(val(p, "arp_gate"), 2) +
                   (val(p, "arp_swing") > 0 ? " swing " + fixed_text(val(p, "arp_swing"), 2) : std::string()) +
                   (val(p, "arp_latch") > 0.5 ? ", latched" : "");
    if (val(p, "seq_on") > 0.5)
        d["seq"] = num(val(p, "seq_length")) + " steps of " + label(p, "seq_rate") + ", gate " +
                   fixed_text(val(p, "seq_gate"), 2) + ": " + vintrel_pattern_text(vintrel_pattern_from_params(&p));
    // These are plain values by key, without labels or units, beside the readable text above.
    json::Value changed = json::Value::object();
    for (const auto& [k, v] : vintrel_known_params(p)) changed[k] = v;
    d["changed"] = changed;
    return d;
}

}  // namespace quelvor
