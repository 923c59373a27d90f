/*
 * Checks the patch report against exact text, both as whole JSON and as single summary lines.
 * Patches are written as plain key maps or built with set_vasp_mod_route, then described, and
 * lines_of cuts the summary so that lines can be compared one by one. The expected strings include
 * row defaults, so a changed default or display format shows up here as well as a changed report.
 */
#include "dsp/vasp/presets/patch_report.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/mod_routes.h"

namespace quelvor {
namespace {

// Splits at newlines and keeps empty pieces. Text without a newline comes back as one line, and a
// newline at the very end would add an empty last line.
std::vector<std::string> lines_of(const json::Value& report) {
    std::vector<std::string> out;
    const std::string& s = report["summary"].get_ref<const std::string&>();
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find('\n', start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// An empty patch shows what the row defaults sound like: oscillator 1 and the amp envelope have
// lines, while the switched-off sections have none. The exact JSON also fixes the order of the
// keys and the null for a missing preset name.
TEST(VaspPatchReport, DefaultPatch) {
    json::Value r = describe_vasp_patch({}, std::nullopt);
    EXPECT_EQ(json::write(r),
              R"({"free_mod_slots":32,"mods":[],"preset":null,"summary":"poly 12 voices, level -6 dB\nosc1: Basic Shapes pos 0, level 0.7 -> filter1\nenv1 (amp): A 2 ms D 300 ms S 1 R 120 ms, velocity->level 0.6\nfx: none"})");
    json::Value named = describe_vasp_patch({}, "Glass Pad");
    EXPECT_EQ(named["preset"], "Glass Pad");
    EXPECT_EQ(lines_of(named).front(), "\"Glass Pad\": poly 12 voices, level -6 dB");
}

// Each case sets only the keys it is about and names the lines they should change. Together the
// cases reach the optional parts of the voicing, oscillator and filter lines, and one gives effect
// positions to show that the chain order follows them.
TEST(VaspPatchReport, SectionLines) {
    struct Case {
        VaspPatch patch;
        std::vector<std::string> expected;  // lines that must be there, in order
    } cases[] = {
        {{{"mode", 1}, {"glide_ms", 40}, {"glide_legato", 1}, {"pitch", -12}},
         {"mono, glide 40 ms (legato only), level -6 dB, pitch -12 st"}},
        {{{"mode", 2}, {"glide_ms", 1500}}, {"legato, glide 1.5 s, level -6 dB"}},
        {{{"osc1_octave", 1}, {"osc1_semi", -7}, {"osc1_phase_rand", 0}, {"osc1_pan", -0.25}},
         {"osc1: Basic Shapes pos 0, +1 oct, -7 st, level 0.7, pan -0.25, fixed phase -> filter1"}},
        {{{"osc1_semi", -7.25}, {"osc1_fine", 3.5}, {"osc1_table", 160}, {"osc1_pos", 0.123456}},
         {"osc1: User 1 pos 0.123, -7.25 st, +3.5 ct, level 0.7 -> filter1"}},
        {{{"osc1_unison", 7}, {"osc1_warp", 6}, {"osc1_warp_amt", 0.5}, {"osc1_route", 3}},
         {"osc1: Basic Shapes pos 0, unison 7 detune 0.2 blend 0.8 width 0.8, warp fm 0.5 from osc2, level 0.7 -> direct"}},
        {{{"osc1_on", 0}, {"osc3_on", 1}, {"osc3_warp", 1}}, {"poly 12 voices, level -6 dB", "osc3: Basic Shapes pos 0, warp sync 0, level 0.7 -> filter1"}},
        {{{"sub_on", 1}, {"noise_on", 1}, {"noise_type", 1}},
         {"sub: sine -1 oct, level 0.6 -> direct", "noise: pink level 0.3 color 0 -> filter1"}},
        {{{"filter1_on", 1}, {"filter1_type", 9}, {"filter1_cutoff", 800}, {"filter2_on", 1}, {"filter2_drive", 0.3},
          {"filter2_keytrack", -0.5}, {"filter2_mix", 0.5}, {"routing", 1}},
         {"filter1: formant 800 Hz res 0.1 morph 0", "filter2: lp12 20 kHz res 0.1 drive 0.3 keytrack -0.5 mix 0.5",
          "filters: parallel, balance 0.5"}},
        {{{"fx_delay_on", 1}, {"fx_delay_pos", 1}, {"fx_dist_on", 1}, {"fx_dist_pos", 2}},
         {"fx: delay 350 ms fb 0.35 mix 0.25 > dist soft 12 dB mix 1"}},
    };
    for (const auto& c : cases) {
        auto lines = lines_of(describe_vasp_patch(c.patch, std::nullopt));
        // The position carries on from one expected line to the next, which is how order gets
        // checked: a line that exists but stands earlier is not found. After a miss it stays at
        // the end, so the remaining lines of that case fail too.
        std::size_t at = 0;
        for (const auto& want : c.expected) {
            while (at < lines.size() && lines[at] != want) ++at;
            EXPECT_LT(at, lines.size()) << want << "\n" << testing::PrintToString(lines);
        }
    }
    // Mono leaves the voices out; a mono patch with nothing else has the four lines.
    EXPECT_EQ(lines_of(describe_vasp_patch({{"mode", 1}}, std::nullopt)).size(), 4u);
}

TEST(VaspPatchReport, RoutesSourcesInUseAndMacros) {
    VaspPatch p;
    // The four routes are set in order on an empty patch and so take slots 1 to 4. env3 and
    // modwheel appear only as via.
    ASSERT_TRUE(set_vasp_mod_route(p, "env2", "pitch", 0.2, std::nullopt));
    ASSERT_TRUE(set_vasp_mod_route(p, "macro1", "osc1_pos", 0.123456, "env3"));
    ASSERT_TRUE(set_vasp_mod_route(p, "lfo2", "filter1_cutoff", 0.25, "modwheel"));
    ASSERT_TRUE(set_vasp_mod_route(p, "lfo4", "osc1_level", -0.5, std::nullopt));
    // These go straight into the map and bypass the setters, so they must already be lawful
    // values. Shape 7 is the step shape, and sync 7 makes the line show 1/4 instead of a rate.
    p["lfo4_shape"] = 7;
    p["lfo4_steps"] = 3;
    p["lfo4_s2"] = -0.5;
    p["lfo4_retrig"] = 0;
    p["lfo4_poly"] = 1;
    p["lfo4_sync"] = 7;
    p["lfo4_fade_ms"] = 250;
    json::Value r = describe_vasp_patch(p, std::nullopt);
    // 32 slots less the 4 routes.
    EXPECT_EQ(r["free_mod_slots"], 28);
    // The amount 0.123456 is rounded for display, and the slot counts from 1, so array index 1 is
    // slot 2.
    EXPECT_EQ(json::write(r["mods"][1]), R"({"amount":0.123,"from":"macro1","slot":2,"to":"osc1_pos","via":"env3"})");
    EXPECT_EQ(json::write(r["mods"][2]), R"({"amount":0.25,"from":"lfo2","slot":3,"to":"filter1_cutoff","via":"modwheel"})");
    EXPECT_FALSE(r["mods"][0].contains("via"));
    auto lines = lines_of(r);
    // The whole summary is compared, so this also proves what is absent: env4, lfo1 and lfo3 have
    // no line because no route uses them, while env3 has one through its via alone.
    const std::vector<std::string> expected = {
        "poly 12 voices, level -6 dB",
        "osc1: Basic Shapes pos 0, level 0.7 -> filter1",
        "env1 (amp): A 2 ms D 300 ms S 1 R 120 ms, velocity->level 0.6",
        "env2: A 2 ms D 400 ms S 0 R 200 ms",
        "env3: A 2 ms D 400 ms S 0 R 200 ms",
        "lfo2: sine 2 Hz",
        "lfo4: steps 1/4 free per-voice fade-in 250 ms [0 -0.5 0]",
        "mods: env2 -> pitch +9.6 st; macro1 -> osc1_pos +0.123 via env3; lfo2 -> filter1_cutoff +2.49 oct via "
        "modwheel; lfo4 -> osc1_level -0.5",
        "macros: macro1 = 0 (wave)",
        "fx: none",
    };
    EXPECT_EQ(lines, expected);

    VaspPatch full;
    auto destinations = vasp_mod_destinations();
    // Every route needs a different destination, because repeating a pair would update its slot
    // instead of filling another.
    for (std::size_t i = 0; i < 32; ++i)
        ASSERT_TRUE(set_vasp_mod_route(full, "chaos", vasp_param_table()[destinations[i]].key, 0.1, std::nullopt));
    EXPECT_EQ(describe_vasp_patch(full, std::nullopt)["free_mod_slots"], 0);
}

}  // namespace
}  // namespace quelvor
