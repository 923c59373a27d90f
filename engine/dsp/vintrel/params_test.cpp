// The analog synth's table as the catalogue holds it, against the published
// table: every row's key, unit, range, default and description; the kinds;
// the label lists; lookup and the loose key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/vintrel/params.h"

namespace quelvor {
namespace {

// One expected row. The strings are owned because many keys are put together inside the loops
// below and would not outlive them as views.
struct Row {
    std::string key, unit;
    double min, max, def;
    std::string description;
};

// The published table, written out by its groups.
std::vector<Row> published_table() {
    // Rows are appended in row order and compared by position, so a row added, moved or dropped
    // here shifts each one after it. Twelve general rows come first (0 to 11), which is why
    // oscillator 1 starts at 12.
    std::vector<Row> t;
    // Minimum, maximum and default are three neighbouring doubles, so swapping two of them still
    // compiles and shows up only as a failed comparison.
    auto add = [&](std::string k, std::string u, double lo, double hi, double d, std::string desc) {
        t.push_back({std::move(k), std::move(u), lo, hi, d, std::move(desc)});
    };
    add("level_db", "dB", -36, 12, -6, "output level after the effects; above -3 dBFS it eases into full scale instead of clipping");
    // On an enum row the range is the index range of its labels and the default is an index too:
    // two voicings give 0 to 1, three priorities give 0 to 2.
    add("voicing", "enum", 0, 1, 0, "mono (one note, every oscillator) or duo (two notes held: the lower on osc 1, osc 3 and the sub, the higher on osc 2, through one filter)");
    add("priority", "enum", 0, 2, 0, "mono note priority: last, low or high");
    add("glide_ms", "ms", 0, 5000, 0, "glide (portamento) time between notes; 0 = off");
    add("glide_mode", "enum", 0, 1, 0, "always, or legato (only when the new note overlaps the last)");
    add("glide_curve", "enum", 0, 1, 1, "linear (constant time, straight in pitch) or exponential (fast then settling, the classic RC slide)");
    add("bend_range", "st", 0, 24, 2, "pitch-bend range");
    add("modwheel", "", 0, 1, 0, "the panel's mod wheel; the played wheel (CC1) is added. Matrix rows marked wheel scale with it");
    add("age", "", 0, 1, 0.2, "analog instability: slow pitch drift of each oscillator and the cutoff; 0 = perfectly stable");
    add("transpose", "st", -24, 24, 0, "transpose everything");
    add("tune", "cents", -100, 100, 0, "master tune");
    add("env_trigger", "enum", 0, 1, 0, "retrigger (every new note restarts both envelopes from where they are) or legato (only a note after silence does)");
    // Default detune in cents, read as fine[n - 1]: oscillator 2 sits 6 above and oscillator 3
    // sits 5 below, 11 cents apart.
    const double fine[3] = {0, 6, -5};
    // Three passes of five rows fill 12 to 26, so that osc2_sync lands on 27 as the row enum
    // expects.
    for (int n = 1; n <= 3; ++n) {
        std::string o = "osc" + std::to_string(n);
        // Oscillator 3 has no variable wave, so its top index is 5 instead of 6, and it starts on
        // triangle (0) where the others start on saw (2). The description is one text shared by
        // the three rows.
        add(o + "_wave", "enum", 0, n == 3 ? 5 : 6, n == 3 ? 0 : 2, "triangle, sharktooth, saw, square, wide_pulse, narrow_pulse, variable (osc 1 and 2: a continuous sweep set by shape)");
        add(o + "_shape", "", 0, 1, 0.5, "variable wave: 0 triangle, 0.33 saw, 0.66 square, 1 narrow pulse; on the pulse waves it widens or narrows the pulse");
        // The stored value is the index and not the footage: default 2 in 32, 16, 8, 4, 2 is 8,
        // the played note.
        add(o + "_octave", "enum", 0, 4, 2, "footage: 32, 16, 8, 4, 2 (8 = the played note). vintrel_patch takes the footage (8 or \"8\"); fx_set takes it by name or as the index 0-4");
        add(o + "_semi", "st", -12, 12, 0, "semitone offset (7 = a fifth up)");
        add(o + "_fine", "cents", -100, 100, fine[n - 1], "fine detune; a few cents between oscillators is the fat, beating sound");
    }
    add("osc2_sync", "bool", 0, 1, 0, "hard-sync osc 2 to osc 1: sweep osc 2's pitch for the tearing sync lead");
    add("osc3_lfo", "bool", 0, 1, 0, "osc 3 low range: it runs at sub-audio rates (about 0.1-30 Hz) as a modulation source, the classic trick; its rate is set by its octave, semi and fine");
    add("osc3_keytrack", "bool", 0, 1, 1, "osc 3 follows the keyboard; off = it stays on one pitch (drones, fixed-rate modulation)");
    add("sub_octave", "enum", 0, 1, 0, "sub oscillator: -1 or -2 octaves below osc 1");
    add("sub_wave", "enum", 0, 1, 0, "sub oscillator: square or sine");
    add("noise_type", "enum", 0, 1, 0, "white or pink noise");
    add("mix_osc1", "", 0, 1, 0.8, "osc 1 level in the mixer");
    add("mix_osc2", "", 0, 1, 0.8, "osc 2 level");
    add("mix_osc3", "", 0, 1, 0, "osc 3 level");
    add("mix_sub", "", 0, 1, 0, "sub oscillator level");
    add("mix_noise", "", 0, 1, 0, "noise level");
    add("feedback", "", 0, 1, 0, "the overdrive loop: the filtered output fed back into the mixer. Low = thicker and warmer, high = growl and grit");
    add("cutoff", "Hz", 20, 20000, 1200, "ladder filter cutoff");
    add("resonance", "", 0, 1, 0.15, "emphasis; it self-oscillates from about 0.9 (a pure tone at the cutoff, which plays in tune with key tracking full)");
    // Stored as a tap index, so the default 3 is the label 24 and a stored 1 would be 12.
    add("slope", "enum", 0, 3, 3, "6, 12, 18 or 24 dB per octave (the ladder's four taps); vintrel_patch takes the dB, fx_set the name or index 0-3");
    add("drive", "", 0, 1, 0.15, "multidrive: saturation into the filter, oversampled. 0.2 warm, 0.5 hairy, 1 fuzz");
    add("keytrack", "enum", 0, 3, 1, "cutoff follows the keyboard: off, third, two_thirds, full (one octave per octave, from C4)");
    add("env_amount", "", -1, 1, 0.4, "filter envelope depth, bipolar: 1 = +6 octaves at the envelope's peak");
    add("bass_comp", "bool", 0, 1, 0, "passband compensation: keeps the low end as resonance rises (off = the classic thinning)");
    add("filter_velocity", "", 0, 1, 0.2, "velocity opens the cutoff: 1 = an octave either side of a medium touch");
    // Both envelopes have the same six keys and ranges but not the same defaults: the filter one
    // settles at 0.25 while the amp one holds at 1. They fill rows 47 to 52 and 53 to 58.
    for (int e = 0; e < 2; ++e) {
        std::string p = e == 0 ? "fenv" : "aenv";
        add(p + "_attack_ms", "ms", 0, 10000, 1, e == 0 ? "filter envelope: attack, the time to the peak" : "amp envelope: attack, the time to the peak");
        add(p + "_decay_ms", "ms", 1, 10000, e == 0 ? 320 : 300, "decay: time to fall 40 dB of the way to the sustain level (exponential)");
        add(p + "_sustain", "", 0, 1, e == 0 ? 0.25 : 1, "sustain level");
        add(p + "_release_ms", "ms", 1, 10000, e == 0 ? 220 : 110, "release: time to fall 40 dB after the key is let go");
        add(p + "_loop", "bool", 0, 1, 0, "loop attack and decay while the key is held (a pulsing envelope)");
        add(p + "_velocity", "", 0, 1, 0.3, "how much velocity scales this envelope");
    }
    // Two passes of four rows fill 59 to 66. Only the default rate differs, 5.5 Hz against 0.4 Hz.
    for (int n = 1; n <= 2; ++n) {
        std::string l = "lfo" + std::to_string(n);
        add(l + "_shape", "enum", 0, 6, 0, "triangle, square, saw_up, saw_down, sine, sample_hold, smooth_random");
        add(l + "_rate", "Hz", 0.02, 50, n == 1 ? 5.5 : 0.4, "rate when sync is off");
        add(l + "_sync", "enum", 0, 13, 0, "tempo-locked cycle: off, 4/1, 2/1, 1/1, 1/2, 1/4d, 1/4, 1/4t, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32");
        add(l + "_retrig", "bool", 0, 1, 0, "restart the cycle on each new note");
    }
    // Slot 1 is in use from the start: source 1 is lfo1, destination 1 is pitch, and an amount of
    // 0.02 out of 24 semitones is 0.48 of a semitone, with the wheel flag on. Slots 2 to 6 are all
    // zeros, which the patch code reads as free.
    for (int n = 1; n <= 6; ++n) {
        std::string m = "mod" + std::to_string(n);
        add(m + "_src", "enum", 0, 10, n == 1 ? 1 : 0, "source: none, lfo1, lfo2, osc3, filter_env, amp_env, noise, velocity, keytrack, modwheel, aftertouch");
        add(m + "_dst", "enum", 0, 8, n == 1 ? 1 : 0, "destination: none, pitch, osc2_pitch, cutoff, resonance, wave, pwm, amp, drive");
        add(m + "_amount", "", -1, 1, n == 1 ? 0.02 : 0, "depth. pitch: 1 = 24 st (0.02 = a gentle vibrato); cutoff: 1 = 5 octaves; wave/pwm/resonance/drive: 1 = the whole range");
        add(m + "_wheel", "bool", 0, 1, n == 1 ? 1 : 0, "depth follows the mod wheel (the classic: wheel up for vibrato or filter wobble)");
    }
    add("arp_on", "bool", 0, 1, 0, "arpeggiator on: held notes play one at a time, locked to the tempo");
    add("arp_mode", "enum", 0, 4, 0, "up, down, up_down, order (as played), random");
    add("arp_octaves", "oct", 1, 4, 1, "octave range");
    add("arp_rate", "enum", 0, 6, 4, "step length: 1/4, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32");
    add("arp_gate", "", 0.05, 1, 0.5, "note length as a fraction of a step; 1 = legato (with glide, notes slide)");
    add("arp_swing", "", 0, 0.5, 0, "delay of every second step, as a fraction of a step (0.17 = a light shuffle, 0.33 = triplet swing)");
    add("arp_latch", "bool", 0, 1, 0, "keep playing after the keys are let go; a new chord replaces the old one");
    add("seq_on", "bool", 0, 1, 0, "step sequencer on: a held key plays the pattern transposed to it (overrides the arpeggiator)");
    add("seq_rate", "enum", 0, 6, 4, "step length: 1/4, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32");
    add("seq_length", "steps", 1, 16, 16, "steps in the pattern");
    add("seq_gate", "", 0.05, 1, 0.5, "note length as a fraction of a step");
    add("seq_swing", "", 0, 0.5, 0, "delay of every second step, as a fraction of a step");
    add("seq_latch", "bool", 0, 1, 0, "keep running after the key is let go (the next key transposes it)");
    // Sixteen passes of five rows fill 104 to 183, which is 80 of the 195. Each step plays by
    // default at offset 0, so an untouched pattern repeats the held key.
    for (int s = 1; s <= 16; ++s) {
        std::string p = "seq_s" + std::to_string(s);
        add(p + "_note", "st", -24, 24, 0, "step pitch in semitones from the held key");
        add(p + "_on", "bool", 0, 1, 1, "step plays (0 = rest)");
        add(p + "_tie", "bool", 0, 1, 0, "hold into the next step without a new attack");
        add(p + "_accent", "bool", 0, 1, 0, "accent: louder with more filter envelope");
        add(p + "_glide", "bool", 0, 1, 0, "slide from this step into the next");
    }
    add("out_drive", "", 0, 1, 0, "output saturation after the filter and amp (oversampled): weight and glue, then grit");
    add("delay_on", "bool", 0, 1, 0, "tape delay on");
    // The index counts from "off" at 0, so the default 9 is 1/8.
    add("delay_sync", "enum", 0, 13, 9, "tempo-locked time: off, 4/1, 2/1, 1/1, 1/2, 1/4d, 1/4, 1/4t, 1/8d, 1/8, 1/8t, 1/16, 1/16t, 1/32");
    add("delay_ms", "ms", 10, 2000, 350, "delay time when sync is off");
    add("delay_feedback", "", 0, 0.95, 0.35, "repeats; each one a little darker and dirtier");
    add("delay_mix", "", 0, 1, 0.22, "echo level");
    add("delay_tone", "Hz", 500, 12000, 3500, "low-pass inside the echo loop");
    add("spring_on", "bool", 0, 1, 0, "spring reverb on");
    add("spring_decay", "", 0, 1, 0.5, "length of the spring's tail");
    add("spring_mix", "", 0, 1, 0.2, "reverb level");
    add("spring_tone", "", 0, 1, 0.5, "darker to brighter, more drip");
    return t;
}

TEST(VintrelParams, CatalogueRowsAreThePublishedTable) {
    auto table = vintrel_param_table();
    auto expected = published_table();
    // Both sizes are asserted before the loop because expected[i] is read with the catalogue's
    // index; a shorter list would be read past its end.
    ASSERT_EQ(table.size(), 195u);
    ASSERT_EQ(expected.size(), 195u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Adds the key to each failure in this pass, as the comparisons below would otherwise not
        // say which row they belong to.
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(table[i].key, expected[i].key);
        EXPECT_EQ(table[i].unit, expected[i].unit);
        // The doubles are compared without a tolerance. That works as long as both tables hold the
        // same decimal literal as a double; a value that went through float, such as 0.2, would
        // fail here.
        EXPECT_EQ(table[i].min, expected[i].min);
        EXPECT_EQ(table[i].max, expected[i].max);
        EXPECT_EQ(table[i].default_value, expected[i].def);
        EXPECT_EQ(table[i].description, expected[i].description);
    }
    // The row numbers the engine reads by name.
    EXPECT_EQ(table[vr::cutoff].key, "cutoff");
    EXPECT_EQ(table[vr::seq_s1_note].key, "seq_s1_note");
    EXPECT_EQ(table[vr::out_drive].key, "out_drive");
    // The last field of the last slot: 67 + 20 + 3 = 90, directly before arp_on at 91. If the enum
    // and the table drifted apart, code that reads by row number would pick up a neighbouring
    // parameter.
    EXPECT_EQ(table[vr::mod1_src + 4 * 5 + 3].key, "mod6_wheel");
    // The last field of the last step: 104 + 75 + 4 = 183, directly before out_drive at 184.
    EXPECT_EQ(table[vr::seq_s1_note + 5 * 15 + 4].key, "seq_s16_glide");
}

TEST(VintrelParams, KindsFollowTheUnitAndLabelsCountMaxPlusOne) {
    // Indexed by the numeric value of the kind, so reordering the enum would mix up the totals
    // checked below. The four totals add up to 195.
    int counts[4] = {};
    for (std::size_t i = 0; i < 195; ++i) {
        VintrelKind k = vintrel_param_kind(i);
        ++counts[static_cast<int>(k)];
        auto labels = vintrel_param_choices(i);
        // Checked in both directions: a choice row without labels fails, and so does a row of
        // another kind that has some.
        EXPECT_EQ(labels.has_value(), k == VintrelKind::choice) << i;
        // Indexes run from 0 to the maximum, so a row needs one label more than its maximum:
        // osc3_wave ends at 5 and has 6. With one label fewer, a value inside the range would have
        // no name.
        if (labels) { EXPECT_EQ(static_cast<double>(labels->size()), vintrel_param_table()[i].max + 1) << i; }
    }
    EXPECT_EQ(counts[0], 52);
    // bend_range, transpose, three semitone offsets, arp_octaves, seq_length and sixteen step
    // notes make 23.
    EXPECT_EQ(counts[1], 23);
    // The sixteen steps give 64 of these through on, tie, accent and glide; the other 20 are
    // spread over the rest of the table.
    EXPECT_EQ(counts[2], 84);
    EXPECT_EQ(counts[3], 36);
    EXPECT_EQ(vintrel_param_kind(*vintrel_param_index("seq_length")), VintrelKind::stepped);
    EXPECT_EQ(vintrel_param_kind(*vintrel_param_index("arp_octaves")), VintrelKind::stepped);
    // A range with whole-number ends does not make a row stepped, the unit does: cents and dB stay
    // continuous, while "steps" and "oct" are rounded.
    EXPECT_EQ(vintrel_param_kind(*vintrel_param_index("tune")), VintrelKind::continuous);
    EXPECT_EQ(vintrel_param_kind(*vintrel_param_index("level_db")), VintrelKind::continuous);

    // Both optionals are dereferenced unchecked, so the key has to exist and belong to a choice
    // row. Each label is closed by a comma, which makes a missing, extra or split label visible in
    // one string comparison.
    auto list = [](std::string_view key) {
        auto l = vintrel_param_choices(*vintrel_param_index(key));
        std::string s;
        for (auto x : *l) s += std::string(x) + ",";
        return s;
    };
    // Patches store the index of a label, so the order matters as much as the words: a label
    // inserted in the middle would change the meaning of stored numbers.
    EXPECT_EQ(list("osc3_wave"), "triangle,sharktooth,saw,square,wide_pulse,narrow_pulse,");
    EXPECT_EQ(list("osc1_wave"), "triangle,sharktooth,saw,square,wide_pulse,narrow_pulse,variable,");
    EXPECT_EQ(list("osc2_octave"), "32,16,8,4,2,");
    EXPECT_EQ(list("sub_octave"), "-1,-2,");
    EXPECT_EQ(list("sub_wave"), "square,sine,");
    EXPECT_EQ(list("lfo2_shape"), "triangle,square,saw_up,saw_down,sine,sample_hold,smooth_random,");
    EXPECT_EQ(list("delay_sync"), "off,4/1,2/1,1/1,1/2,1/4d,1/4,1/4t,1/8d,1/8,1/8t,1/16,1/16t,1/32,");
    EXPECT_EQ(list("mod4_src"), "none,lfo1,lfo2,osc3,filter_env,amp_env,noise,velocity,keytrack,modwheel,aftertouch,");
    EXPECT_EQ(list("mod6_dst"), "none,pitch,osc2_pitch,cutoff,resonance,wave,pwm,amp,drive,");
    EXPECT_EQ(list("arp_mode"), "up,down,up_down,order,random,");
    EXPECT_EQ(list("seq_rate"), "1/4,1/8d,1/8,1/8t,1/16,1/16t,1/32,");
    EXPECT_EQ(list("keytrack"), "off,third,two_thirds,full,");
    EXPECT_EQ(list("slope"), "6,12,18,24,");
    EXPECT_FALSE(vintrel_param_choices(*vintrel_param_index("cutoff")));
}

TEST(VintrelParams, LookupIsExactAndTheLooseKeyKeepsDashAndSlash) {
    EXPECT_EQ(vintrel_param_index("cutoff"), 39u);
    EXPECT_EQ(vintrel_param_index("seq_s16_glide"), 183u);
    EXPECT_EQ(vintrel_param_index("spring_tone"), 194u);
    // Another case, a leading space, an extra underscore and the empty text are all misses, since
    // this lookup does not normalise.
    for (std::string_view miss : {"Cutoff", " cutoff", "cut_off", ""}) EXPECT_FALSE(vintrel_param_index(miss)) << miss;
    // Spaces, underscores and punctuation drop out, so "Saw Up" and "saw_up" meet at "sawup",
    // while "-1" and "1/4 D" keep the signs that tell labels apart. The Kelvin case fixes the
    // order of the steps: filtering to ASCII before lower-casing would leave "ick". An accented
    // letter is still outside ASCII when lower-cased, so it disappears.
    struct Case {
        std::string_view in, out;
    } cases[] = {{"Saw Up", "sawup"},        {"saw_up", "sawup"},        {"1/4 D", "1/4d"},
                 {"-1", "-1"},               {"Narrow-Pulse", "narrow-pulse"}, {"Sample & Hold", "samplehold"},
                 {"\xE2\x84\xAA" "ick", "kick"},  // KELVIN SIGN lower-cases to an ASCII k
                 {"caf\xC3\xA9 d'or", "cafdor"}};
    for (const Case& c : cases) EXPECT_EQ(vintrel_match_key(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quelvor
