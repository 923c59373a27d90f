/*
 * Checks the names made for parameter rows against a table of expected texts. The first test goes
 * from key to row number through vasp_param_index and then from row to section and label, so it
 * depends on the parameter table as well as on the naming rules. The second feeds bare key
 * fragments to humanize_param_key, with no row involved.
 */
#include "vasp/names/param_names.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"

namespace quelvor::panel {
namespace {

TEST(VaspParamNames, RowsOfTheTable) {
    struct Case {
        const char* key;
        const char* section;
        const char* label;
    };
    // The same ending can read differently by section: "low_hz" gives "Low freq" under EQ but
    // "Low" under Auto Wah, and "fine" is "Fine tune" for the voice but "Fine" for an oscillator.
    // A key without a numbered prefix, such as filter_balance, stays in "Voice".
    const Case cases[] = {
        {"level_db", "Voice", "Level"},          {"mode", "Voice", "Mode"},
        {"macro2", "Voice", "Macro2"},           {"mpe_bend_range", "Voice", "Mpe bend range"},
        {"mod32_via", "Voice", "Mod32 via"},     {"osc1_pos", "Osc 1", "Wavetable position"},
        {"osc3_semi", "Osc 3", "Semitones"},     {"osc1_warp_src", "Osc 1", "Warp src"},
        {"osc2_fine", "Osc 2", "Fine"},          {"fine", "Voice", "Fine tune"},
        {"glide_legato", "Voice", "Glide legato"}, {"filter_balance", "Voice", "Filter balance"},
        {"filter2_res", "Filter 2", "Resonance"}, {"env1_release_curve", "Amp Env", "Release curve"},
        {"env2_sustain", "Env 2", "Sustain"},    {"env4_hold_ms", "Env 4", "Hold"},
        {"lfo2_fade_ms", "LFO 2", "Fade"},       {"lfo3_s12", "LFO 3", "S12"},
        {"sub_octave", "Sub", "Octave"},         {"noise_color", "Noise", "Color"},
        {"fx_eq_low_hz", "EQ", "Low freq"},      {"fx_eq_mid_db", "EQ", "Mid gain"},
        {"fx_eq_mid_q", "EQ", "Mid q"},          {"fx_dist_high_hz", "Distortion", "High freq"},
        {"fx_dist_drive_db", "Distortion", "Drive"}, {"fx_wah_low_hz", "Auto Wah", "Low"},
        {"fx_reverb_predelay_ms", "Reverb", "Pre-delay"}, {"fx_delay_low_cut", "Delay", "Low cut"},
        {"fx_shimmer_decay_s", "Shimmer", "Decay"}, {"fx_tape_stop", "Tape Stop", "Stop"},
        {"fx_shifter_hz", "Shifter", "Hz"},      {"fx_comp_makeup_db", "Compressor", "Makeup"},
        {"fx_chorus_rate_hz", "Chorus", "Rate"},
    };
    for (const Case& c : cases) {
        const auto row = vasp_param_index(c.key);
        // The row is dereferenced next, so an unknown key has to end the test here; the cases
        // after it are then not run.
        ASSERT_TRUE(row) << c.key;
        const VaspParamName n = vasp_param_label(*row);
        EXPECT_EQ(n.section, c.section) << c.key;
        EXPECT_EQ(n.label, c.label) << c.key;
    }
    EXPECT_EQ(vasp_param_full_name(*vasp_param_index("osc2_warp_amt")), "Osc 2 \u00b7 Warp amount");
    EXPECT_EQ(vasp_param_label_upper(*vasp_param_index("fx_eq_high_db")), "HIGH GAIN");
}

TEST(VaspParamNames, Humanize) {
    // A unit is dropped as a suffix after other text, so "attack_ms" loses it while a bare "hz"
    // stays and is capitalised. An empty fragment gives an empty phrase.
    const std::pair<const char*, const char*> cases[] = {{"attack_ms", "Attack"}, {"drive_db", "Drive"}, {"decay_s", "Decay"},
                                                         {"phase_rand", "Phase rand"}, {"mod3_dst", "Mod3 dst"}, {"hz", "Hz"},
                                                         {"", ""}, {"pos", "Wavetable position"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(humanize_param_key(in), out) << in;
}

}  // namespace
}  // namespace quelvor::panel
