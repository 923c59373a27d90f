/*
 * Pins down the text the label functions give, mostly as tables of an input and its expected
 * output. The lengths, note names, option lists and knob captions are checked at their borders:
 * how near a length must be to a named one, what is dropped from a text and what stays. No state
 * passes between the tests, so each expectation can be read alone. The expected texts are compared
 * exactly, so a change of wording or rounding in the labels shows here.
 */
#include "param/labels.h"

#include <gtest/gtest.h>

namespace quelvor::panel {
namespace {

// A length snaps to a named one when it is close enough: 0.748 is 0.002 beats from the dotted
// eighth and takes its name, while 0.744 is 0.006 away and stays a number.
TEST(Labels, SyncAndBars) {
    EXPECT_EQ(sync_label(0.748), "1/8 D");
    EXPECT_EQ(sync_label(0.744), "0.74 beats");
    EXPECT_EQ(sync_label(0.3), "0.30 beats");
    EXPECT_EQ(sync_label(16.0), "4 bars");
    // A dotted name comes from dividing by 1.5 first. 6 / 1.5 = 4 beats is a whole note, so 6
    // gives "1/1."; 0.3 / 1.5 = 0.2 beats is a twentieth of one. 0.35 fits neither form: 4 / 0.35
    // and 6 / 0.35 are not whole numbers.
    struct Case { double beats; const char* text; } cases[] = {
        {12, "3 bars"}, {4, "1 bar"}, {6, "1/1."}, {1, "1/4"}, {0.5, "1/8"}, {0.75, "1/8."}, {3, "1/2."}, {0.3, "1/20."}, {0.35, "0.35 beats"},
    };
    for (const auto& c : cases) EXPECT_EQ(bars_label(c.beats), c.text) << c.beats;
}

TEST(Labels, SyncGrid) {
    // The 0-beat entry must add nothing. The other five give five straight lengths, five triplets
    // (two thirds) and four dotted ones, since the dotted bar of 6 beats exceeds the limit of 4:
    // 14 in all.
    const SyncDivision echo[] = {{0.0, "Free"}, {0.25, "1/16"}, {0.5, "1/8"}, {1, "1/4"}, {2, "1/2"}, {4, "Bar"}};
    auto grid = sync_grid_beats(echo, 4.0);
    const double want[] = {1.0 / 6, 0.25, 1.0 / 3, 0.375, 0.5, 2.0 / 3, 0.75, 1, 4.0 / 3, 1.5, 2, 8.0 / 3, 3, 4};
    ASSERT_EQ(grid.size(), std::size(want));
    for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_NEAR(grid[i], want[i], 1e-12);
    // The shortest candidate is the sixteenth triplet, 0.25 * 2 / 3 = 0.167 beats, so a limit of
    // 0.1 leaves nothing.
    EXPECT_TRUE(sync_grid_beats(echo, 0.1).empty());
}

TEST(Labels, Notes) {
    EXPECT_EQ(note_name_of_hz(440), "A4");
    // Cents are 1200 * log2(hz / 440) here: 445 Hz gives 19.6 and 435 Hz gives -19.8, both rounded
    // to 20 in size. An exact pitch carries no cents part.
    EXPECT_EQ(note_name_of_hz(445), "A4 +20c");
    EXPECT_EQ(note_name_of_hz(435), "A4 -20c");
    EXPECT_EQ(note_name_of_hz(27.5), "A0");
    EXPECT_EQ(note_name_of_hz(20000), "G9 +8c");
    EXPECT_EQ(note_name_of_hz(0), "");
    EXPECT_EQ(note_name_of_hz(-5), "");
    EXPECT_EQ(midi_note_name(60), "C4");
    EXPECT_EQ(midi_note_name(69), "A4");
    // The octave must be divided rounding down. -1 lies in the octave that starts at -12, so it
    // shares the -2 of that C; division towards zero would put it with note 0 in octave -1.
    EXPECT_EQ(midi_note_name(-1), "B-2");
    EXPECT_EQ(midi_note_name(-12), "C-2");
    EXPECT_EQ(midi_note_name(0), "C-1");
}

TEST(Labels, KeyScaleAndWindow) {
    // With following switched off the project's A minor is ignored, and the fractional key 4.4
    // becomes 4.
    ParamValues own{{"key", 4.4}, {"scale", 5}, {"follow_project", 0}};
    EXPECT_EQ(resolve_key_scale(own, "A", "minor").key, 4u);
    EXPECT_EQ(resolve_key_scale(own, "A", "minor").scale, 5u);
    ParamValues follow{{"key", 4}, {"scale", 5}, {"follow_project", 1}};
    EXPECT_EQ(resolve_key_scale(follow, "A", "minor").key, 9u);
    EXPECT_EQ(resolve_key_scale(follow, "A", "minor").scale, 1u);
    EXPECT_EQ(resolve_key_scale(follow, "", "").key, 4u);
    EXPECT_EQ(resolve_key_scale(follow, "", "").scale, 2u);
    EXPECT_EQ(resolve_key_scale({}, "", "").scale, 2u);  // absent follow counts as on

    // A mode of 0.5 still counts as off, and so does a missing one.
    EXPECT_EQ(pitch_window_samples({{"mode", 0.5}, {"voice", 0}}, 48000), 0u);
    EXPECT_EQ(pitch_window_samples({{"voice", 0}}, 48000), 0u);
    // At 48000 samples a second these are windows of 20, 16, 10 and 20 ms for voices 0 to 3. A
    // missing voice is read as voice 1, which gives the 768 below.
    const std::uint32_t want[] = {960, 768, 480, 960};
    for (int v = 0; v < 4; ++v) EXPECT_EQ(pitch_window_samples({{"mode", 1}, {"voice", double(v)}}, 48000), want[v]);
    EXPECT_EQ(pitch_window_samples({{"mode", 1}}, 48000), 768u);
}

TEST(Labels, ChoiceLabels) {
    using V = std::vector<std::string>;
    EXPECT_EQ(enum_choice_labels("0 frequency shift, 1 ring modulator"), (V{"frequency shift", "ring modulator"}));
    auto cycle = enum_choice_labels(
        "cycle length: 1 = 4 bars, 2 = 2 bars, 3 = 1 bar, 4 = 1/2, 5 = 1/2t, 6 = 1/4d, 7 = 1/4, 8 = 1/4t, 9 = 1/8d, "
        "10 = 1/8, 11 = 1/8t, 12 = 1/16d, 13 = 1/16, 14 = 1/16t, 15 = 1/32");
    ASSERT_EQ(cycle.size(), 15u);
    EXPECT_EQ(cycle.front(), "4 bars");
    EXPECT_EQ(cycle[12], "1/16");
    EXPECT_EQ(cycle.back(), "1/32");
    // A remark in brackets is dropped along with the space before it.
    EXPECT_EQ(enum_choice_labels("0 band-pass (classic wah), 1 low-pass (keeps the low end)"), (V{"band-pass", "low-pass"}));
    // Pieces are cut at commas before brackets are looked at, so a comma inside a remark starts a
    // new label. Such a piece has no opening bracket to cut at and keeps its closing one.
    EXPECT_EQ(enum_choice_labels("0 tempo, 1 sidechain (ducks when its sidechain source plays, e.g. the kick, instead of on the beat)"),
              (V{"tempo", "sidechain", "e.g. the kick", "instead of on the beat)"}));
    EXPECT_EQ(enum_choice_labels("saw, square, pulse (narrow, reedy, the most readable), super (five detuned saws)"),
              (V{"saw", "square", "pulse", "reedy", "the most readable)", "super"}));
    // There is no ", " here, so this is one piece. The bracket goes first, then everything up to
    // the last remaining " = "; in the other order "highest string)" would be left.
    EXPECT_EQ(enum_choice_labels("fretted: 0 = the player picks strings; 1..N = every note on that string (1 = highest string)"),
              (V{"every note on that string"}));
    EXPECT_EQ(enum_choice_labels("2 = high (bright)"), (V{"high"}));
    // Eleven digits exceed a 32-bit integer and are not taken for an option number, so the piece
    // stays whole.
    EXPECT_EQ(enum_choice_labels("12345678901 things"), (V{"12345678901 things"}));
    // A number with a plus sign is stripped as an option number; a negative number or a plus sign
    // alone is not.
    EXPECT_EQ(enum_choice_labels("-1 below, + plus, +3 three"), (V{"-1 below", "+ plus", "three"}));
}

TEST(Labels, KnobLabels) {
    // Unit endings are removed repeatedly, not once: "x_ms_ms" loses both and "gain_db_ms" loses
    // two different ones. Other underscores become spaces.
    struct Case { const char* key; const char* label; } cases[] = {
        {"attack_ms", "ATTACK"}, {"decay_s", "DECAY"}, {"drive_db", "DRIVE"}, {"shift_hz", "SHIFT"},
        {"predelay_ms", "PREDELAY"}, {"low_cut", "LOW CUT"}, {"makeup_db", "MAKEUP"}, {"mix", "MIX"},
        {"x_ms_ms", "X"}, {"gain_db_ms", "GAIN"},
    };
    for (const auto& c : cases) EXPECT_EQ(param_knob_label(c.key), c.label) << c.key;
}

TEST(Labels, ModulationSources) {
    struct Case { std::uint64_t id; const char* label; } cases[] = {
        {0, "None"}, {1, "Amp Env"}, {2, "Env 2"}, {4, "Env 4"}, {5, "LFO 1"}, {8, "LFO 4"}, {15, "Macro 1"},
        {18, "Macro 4"}, {10, "Key"}, {12, "Mod Wheel"}, {21, "Note Pressure"}, {22, "Note Slide"}, {23, "note_slide"},
    };
    for (const auto& c : cases) EXPECT_EQ(mod_source_label(c.id), c.label) << c.id;
    // One colour serves the id 0 and the sources that are neither envelope, LFO nor macro. The
    // three checks after the loop take one id from each of those coloured groups.
    const Rgb other{138, 171, 177};
    for (std::uint64_t id : {0, 9, 10, 11, 12, 13, 14, 19, 20, 21, 22}) EXPECT_EQ(mod_source_colour(id), other) << id;
    EXPECT_EQ(mod_source_colour(4), (Rgb{158, 240, 210}));
    EXPECT_EQ(mod_source_colour(5), (Rgb{92, 176, 255}));
    EXPECT_EQ(mod_source_colour(16), (Rgb{230, 223, 196}));
}

}  // namespace
}  // namespace quelvor::panel
