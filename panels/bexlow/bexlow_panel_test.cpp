/*
 * Tests the chord panel from its plain functions up to whole frames. The first tests call the slot
 * maps, suggestion scoring, layout and list filters directly, passing one BexlowPanelState through
 * successive calls where memory between frames matters. The later ones draw the full panel without
 * a window: a test draws a frame, finds a shape by its text, clicks or presses at its centre, and
 * draws again before it reads what the change did to the view. Parameters are read from the host
 * and the rest from the panel state, which tests touch only after a first frame. Golden images
 * cover the look.
 */
#include "bexlow/bexlow_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "dsp/bexlow/bexlow.h"
#include "dsp/bexlow/library.h"
#include "dsp/bexlow/progressions.h"
#include "builtin/builtin.h"
#include "switch/panel_switch.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

// Builds the parameters and state text that the view functions read, so those tests need neither a
// host nor a frame.
CommandContext chord_context(ParamMap params, std::optional<std::string> state) {
    return make_command_context("bexlow", std::move(params), std::move(state));
}

ParamMap defaults() { return default_param_map("bexlow"); }

using testing::find_text;

// Checks both directions of the map: from slot to trigger key, and from key or pad back to slot.
// The two must agree, or a key would show one chord and play another.
TEST(BexlowView, TriggerKeysAndKeySlots) {
    // Pads: main 36-42, colour 43-47, rich 1-3 on 48-50, everything later on 51.
    for (std::uint32_t s = 0; s < 7; ++s) EXPECT_EQ(bexlow_trigger_key(s, 48, true), 36 + s);
    // Slots 14-18 follow straight after the seven main pads: slot 14 gives 43 and slot 18 gives
    // 47.
    for (std::uint32_t s = 14; s < 19; ++s) EXPECT_EQ(bexlow_trigger_key(s, 48, true), 43 + s - 14);
    EXPECT_EQ(bexlow_trigger_key(7, 48, true), 48);
    EXPECT_EQ(bexlow_trigger_key(9, 48, true), 50);
    // Samples both ends of the two ranges that share the last pad, slots 10-13 and 19-23.
    for (std::uint32_t s : {10u, 13u, 19u, 23u}) EXPECT_EQ(bexlow_trigger_key(s, 48, true), 51) << s;
    // Keyboard from base note 104.
    EXPECT_EQ(bexlow_trigger_key(6, 104, false), 115);
    // Slot 13 is the highest key, 23 above the base, and slot 23 is the black key below it. Base
    // 104 is the largest at which the whole map ends on MIDI note 127.
    EXPECT_EQ(bexlow_trigger_key(13, 104, false), 127);
    EXPECT_EQ(bexlow_trigger_key(23, 104, false), 126);
    // 250 + 23 = 273 does not fit the 8-bit result, so the answer has to be the "no key" value and
    // not a wrapped note.
    EXPECT_EQ(bexlow_trigger_key(13, 250, false), 255) << "past 255 has no key";
    EXPECT_EQ(bexlow_trigger_key(0, 48, false), 48);
    // Slot 14 is the first black key, one above the base, although its number follows the 14 slots
    // before it.
    EXPECT_EQ(bexlow_trigger_key(14, 48, false), 49);
    // Slots follow the distance from the base note (base D3: F3 is slot 15, F#3 slot 2).
    EXPECT_EQ(bexlow_key_slot(0), 0u);
    EXPECT_EQ(bexlow_key_slot(3), 15u);
    EXPECT_EQ(bexlow_key_slot(4), 2u);
    EXPECT_EQ(bexlow_key_slot(12), 7u);
    // The second octave goes on where the first stopped: its white keys start at slot 7 and its
    // black keys at slot 19, after the five slots 14-18.
    EXPECT_EQ(bexlow_key_slot(13), 19u);
    EXPECT_EQ(bexlow_key_slot(23), 13u);
    // Indexed by pad, from the lowest note up. The last pad shows slot 10, the first of the slots
    // that share its key.
    const std::uint32_t pads[16] = {0, 1, 2, 3, 4, 5, 6, 14, 15, 16, 17, 18, 7, 8, 9, 10};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bexlow_pad_slot(i), pads[i]) << i;
    EXPECT_EQ(bexlow_note_name(48), "C3");
    EXPECT_EQ(bexlow_note_name(71), "B4");
}

// Follows one state through successive calls, since the saved fingerprint decides whether the next
// call does any work.
TEST(BexlowView, RebuildsOnlyWhenParametersOrStateChange) {
    BexlowPanelState st;
    CommandContext cmd = chord_context(defaults(), bexlow::default_bexlow_state_json());
    EXPECT_TRUE(update_bexlow_view(st, cmd));
    ASSERT_EQ(st.rows.size(), 24u);
    EXPECT_EQ(st.set_name, "Deep House");
    EXPECT_EQ(st.set_id, "deep-house");
    EXPECT_EQ(st.base_note, 48);
    EXPECT_EQ(st.rows[0].trigger_key, 48);
    EXPECT_EQ(st.rows[14].trigger_key, 49);
    for (const BexlowChordRow& r : st.rows) {
        EXPECT_FALSE(r.name.empty());
        // The drawing code lists the names on their own, so both lists must have one entry per
        // note.
        EXPECT_EQ(r.voiced_notes.size(), r.note_names.size());
        EXPECT_TRUE(std::is_sorted(r.voiced_notes.begin(), r.voiced_notes.end()));
    }
    EXPECT_FALSE(update_bexlow_view(st, cmd)) << "an unchanged frame keeps the view";
    // The gate changes no chord, but the fingerprint hashes every parameter, so the view is
    // rebuilt all the same.
    cmd.params["arp_gate"] = 0.3;
    EXPECT_TRUE(update_bexlow_view(st, cmd)) << "any parameter rebuilds";
    cmd.params["layout"] = 1.0;
    // With the pads layout on, the trigger keys must come out right even when the base note is
    // missing from the map.
    cmd.params.erase("base_note");
    update_bexlow_view(st, cmd);
    EXPECT_TRUE(st.pads_layout);
    // On the pads, slot 15 is the second colour chord: 43 + 1 = 44. The base note plays no part.
    EXPECT_EQ(st.rows[15].trigger_key, 44);
    // A state that is not JSON gives the default state's view instead of failing.
    cmd.state = "not json";
    // The text differs from the last one, so this counts as a change and the call must return
    // true.
    EXPECT_TRUE(update_bexlow_view(st, cmd));
    EXPECT_EQ(st.set_name, bexlow::chord_sets().front().name);
    EXPECT_EQ(st.rows.size(), 24u);
}

// Writes raw readouts as the audio side would, then reads them back as flags, last chord and glows
// over several frames.
TEST(BexlowView, MeterLightsAndGlowsDecay) {
    auto taps = new_delay_bank(0, 2);
    BexlowPanelState st;
    // Each readout holds 16 flags, a size that a float stores exactly. Readout 3 with bit 4 is
    // note 3 * 16 + 4 = 52.
    taps->set_readout(bexlow_meter::sounding + 3, static_cast<float>(1 << 4));  // note 52
    taps->set_readout(bexlow_meter::held_keys + 3, 1.0f);                       // key 48
    taps->set_readout(bexlow_meter::active_low, static_cast<float>(1 << 2));
    // The second readout continues the slots at 12, so bit 11 is slot 23.
    taps->set_readout(bexlow_meter::active_high, static_cast<float>(1 << 11));
    // The readout is one above the slot, which leaves 0 free for "no chord": 3 means slot 2.
    taps->set_readout(bexlow_meter::last_chord, 3.0f);
    BexlowMeterFrame f = read_bexlow_meter(st, taps.get());
    EXPECT_TRUE(f.sounding[52]);
    EXPECT_TRUE(f.held[48]);
    // The total of one shows that no neighbouring bit was lit by mistake.
    EXPECT_EQ(std::count(f.sounding.begin(), f.sounding.end(), true), 1);
    EXPECT_TRUE(f.active[2]);
    EXPECT_TRUE(f.active[23]);
    EXPECT_EQ(st.last_chord, 2u);
    EXPECT_TRUE(f.repaint);
    // Everything stops: last chord stays, the glows fall by 0.82 a frame.
    for (std::size_t k = 0; k < 16; ++k) taps->set_readout(k, 0.0f);
    // Zero means no chord now and must not erase the slot that the panel remembers.
    taps->set_readout(bexlow_meter::last_chord, 0.0f);
    taps->set_readout(bexlow_meter::sounding + 3, -5.0f);  // negative reads as nothing
    f = read_bexlow_meter(st, taps.get());
    EXPECT_EQ(st.last_chord, 2u);
    // The first read set the glow to 1, and one silent read leaves 0.82. The next gives 0.82 *
    // 0.82 = 0.6724.
    EXPECT_FLOAT_EQ(st.slot_glow[2], 0.82f);
    EXPECT_TRUE(f.repaint);
    read_bexlow_meter(st, taps.get());
    EXPECT_NEAR(st.slot_glow[2], 0.6724f, 1e-6);
    // With no meter at all the glows still have to fade and repaint has to turn false, or this
    // loop would not end. From 0.6724 it takes about twenty reads to get under 0.011.
    int frames = 0;
    while (read_bexlow_meter(st, nullptr).repaint) ++frames;
    EXPECT_LT(st.slot_glow[2], 0.011f);
    EXPECT_GT(frames, 10);
    // A slot held with the mouse glows without the meter.
    st.held_slot_on = true;
    // Only the two hold fields are set here, so the glow comes from the state and not from a
    // readout.
    st.held_slot = 5;
    read_bexlow_meter(st, nullptr);
    EXPECT_EQ(st.slot_glow[5], 1.0f);
}

// Each name must parse, because the result is dereferenced without a check.
std::vector<bexlow::Chord> chords(std::initializer_list<const char*> names) {
    std::vector<bexlow::Chord> out;
    for (const char* n : names) out.push_back(*bexlow::parse_chord_symbol(n));
    return out;
}

TEST(BexlowSuggestions, ScoresRootMotionFunctionAndResolutions) {
    // The position decides the slot: entries 0-6 are slots 0-6 and entries 7-11 are slots 14-18.
    const auto cands = chords({"C", "Dm", "Em", "F", "G7", "Am", "Bdim", "Eb", "Ab", "Bb", "Db", "E7"});
    bexlow::Key c_major;  // C major
    const auto g7 = bexlow_suggest(cands[4], cands, c_major, {});
    ASSERT_EQ(g7.size(), 3u);
    // C: 1.00 + 0.45 + 0.6 + 0.05 = 2.10; Em: 0.70 + 0.45 + 0.10 = 1.25; Am: 0.60 + 0.45 + 0.2 = 1.25,
    // the tie kept in candidate order.
    EXPECT_EQ(g7[0], (BexlowSuggestion{0, "the dominant resolves"}));
    // Em and Am tie at 1.25, so their order here shows that the sort keeps equal scores in
    // candidate order.
    EXPECT_EQ(g7[1], (BexlowSuggestion{2, "root down a third"}));
    EXPECT_EQ(g7[2], (BexlowSuggestion{5, "deceptive: V to vi"}));
    // A minor-third key has no deceptive cadence.
    bexlow::Key dorian{4, {0, 0}};
    // Chord and candidates are the same as before; only the key differs, so the reason must depend
    // on the key's third.
    for (const auto& s : bexlow_suggest(cands[4], cands, dorian, {})) EXPECT_NE(s.reason, "deceptive: V to vi");
    // The diminished chord resolves up a half step.
    const auto dim = bexlow_suggest(cands[6], cands, c_major, {});
    EXPECT_NE(std::find(dim.begin(), dim.end(), BexlowSuggestion{0, "the diminished chord resolves up a half step"}),
              dim.end());
    // A staple of the genre overrides the reason; the same chord is never proposed.
    const auto staple = bexlow_suggest(cands[0], cands, c_major, {{{0, 9}, 1.0}});
    EXPECT_EQ(staple[0], (BexlowSuggestion{5, "a genre staple"}));
    // The last chord is itself candidate 0 here, so slot 0 must not come back.
    for (const auto& s : staple) EXPECT_NE(s.slot, 0u);
    // Equal scores keep candidate order, and a colour chord ranks below an equal main chord.
    const auto twins = chords({"C", "G", "G", "G", "G", "G", "G", "G", "G", "G", "G", "G"});
    const auto tie = bexlow_suggest(twins[0], twins, c_major, {});
    EXPECT_EQ(tie[0].slot, 1u);
    EXPECT_EQ(tie[1].slot, 2u);
    // Only two entries differ from the last chord: F as a main chord at 6 and F as a colour chord
    // at 7, which is slot 14. The main chord has to come first.
    const auto colour = chords({"C", "C", "C", "C", "C", "C", "F", "F", "C", "C", "C", "C"});
    EXPECT_EQ(bexlow_suggest(colour[0], colour, c_major, {})[0].slot, 6u);
    EXPECT_EQ(bexlow_suggest(colour[0], colour, c_major, {})[1].slot, 14u);
    // With nothing but the last chord on offer, the list is empty and not filled up.
    EXPECT_TRUE(bexlow_suggest(colour[0], chords({"C", "C"}), c_major, {}).empty());
}

// The resolutions go by interval degree and alteration: a #11 is no diminished fifth,
// a #9 no minor third.
TEST(BexlowSuggestions, ResolutionsJudgeIntervalsByDegree) {
    const bexlow::Key c_major;
    struct Case {
        const char* last;
        const char* next;
        const char* resolution;
        bool applies;
    };
    // A #11 sits on the same pitch class as a flat fifth, and a #9 on the same one as a minor
    // third. The false rows catch code that compares semitones alone; G7#9 still resolves, since
    // its major third is there.
    const Case cases[] = {
        {"Dm9#11", "Eb", "the diminished chord resolves up a half step", false},
        {"Bdim", "C", "the diminished chord resolves up a half step", true},
        {"Bm7b5", "C", "the diminished chord resolves up a half step", true},
        {"C7#9b5", "Db", "the diminished chord resolves up a half step", false},
        {"G7#9", "C", "the dominant resolves", true},
        {"G7sus4", "C", "the dominant resolves", false},
    };
    for (const Case& c : cases) {
        // The chord under test is candidate 0, so its answer is the suggestion with slot 0. The C
        // after it is a second choice.
        const auto cands = chords({c.next, "C"});
        const auto last = bexlow::parse_chord_symbol(c.last);
        ASSERT_TRUE(last) << c.last;
        const auto got = bexlow_suggest(*last, cands, c_major, {});
        const auto it = std::find_if(got.begin(), got.end(), [](const BexlowSuggestion& s) { return s.slot == 0; });
        ASSERT_NE(it, got.end()) << c.last;
        // One comparison covers both kinds of row: the reason must be the given text when it
        // applies and some other text when it does not.
        EXPECT_EQ(it->reason == c.resolution, c.applies) << c.last << " -> " << c.next << ": " << it->reason;
    }
    // After Dm9#11 in C major, E flat (a half step up) keeps its plain reason and score: it ranks below
    // C, which its bonus would have passed.
    const auto after = bexlow_suggest(*bexlow::parse_chord_symbol("Dm9#11"), chords({"C", "Eb"}), c_major, {});
    ASSERT_EQ(after.size(), 2u);
    // Slot 1 is E flat. It stays in the list with an ordinary reason, so the chord is ranked lower
    // and not left out.
    EXPECT_EQ(after[1], (BexlowSuggestion{1, "root up a half step"}));
}

// The suggestions are cleared by hand between calls, so a list that stays empty shows that the
// function skipped its work.
TEST(BexlowSuggestions, RenewedOnlyWhenTheViewOrTheLastChordMoves) {
    CommandContext cmd = chord_context(defaults(), bexlow::default_bexlow_state_json());
    BexlowPanelState st;
    update_bexlow_view(st, cmd);
    update_bexlow_suggestions(st, cmd);
    EXPECT_TRUE(st.suggestions.empty()) << "nothing sounded yet";
    st.last_chord = 4;
    update_bexlow_suggestions(st, cmd);
    ASSERT_FALSE(st.suggestions.empty());
    for (const auto& s : st.suggestions) EXPECT_TRUE(s.slot < 7 || (s.slot >= 14 && s.slot < 19)) << s.slot;
    st.suggestions.clear();
    update_bexlow_suggestions(st, cmd);
    EXPECT_TRUE(st.suggestions.empty()) << "the same last chord does not renew";
    // Only the last chord moves here, while the view fingerprint stays as it was.
    st.last_chord = 0;
    update_bexlow_suggestions(st, cmd);
    EXPECT_FALSE(st.suggestions.empty());
    EXPECT_FALSE(bexlow_genre_transitions("house").empty());
    EXPECT_TRUE(bexlow_genre_transitions("no such genre").empty());
    // Slot 40 lies beyond the 24 rows. The old list has to go, since it belonged to another chord.
    st.last_chord = 40;
    update_bexlow_suggestions(st, cmd);
    EXPECT_TRUE(st.suggestions.empty()) << "a slot past the key map";
}

// Stepping wraps at both ends: back from 0 of 10 gives 9, and on from 9 gives 0. With no current
// set, both directions begin at 0.
TEST(BexlowHeader, StepsAndWidths) {
    EXPECT_EQ(bexlow_step_set(0, 10, -1), 9u);
    EXPECT_EQ(bexlow_step_set(0, 10, 1), 1u);
    EXPECT_EQ(bexlow_step_set(9, 10, 1), 0u);
    EXPECT_EQ(bexlow_step_set(std::nullopt, 10, -1), 0u);
    EXPECT_EQ(bexlow_step_set(std::nullopt, 10, 1), 0u);
    struct Case {
        float W, width;
    };
    // W is the room between the two arguments, so the right edge is passed as 8 + W.
    for (Case c : {Case{700, 140}, Case{1000, 170}, Case{820, 140}, Case{1400, 220}, Case{500, 70}})
        EXPECT_FLOAT_EQ(bexlow_set_button_width(8, 8 + c.W), c.width) << c.W;
}

// Checks sizes next to the limits at which cards appear, so a changed threshold shows up here.
TEST(BexlowPlayArea, LayoutAndShownOptions) {
    auto l = bexlow_play_layout({{0, 0}, {1000, 379}});
    EXPECT_TRUE(l.compact);
    ASSERT_TRUE(l.now_playing);
    EXPECT_FLOAT_EQ(l.now_playing->width(), 300.0f);
    EXPECT_FALSE(l.voicing);
    // The same width of 900 is on different sides of two rules: too narrow for the now-playing
    // card, yet wide enough for the larger pad height.
    l = bexlow_play_layout({{0, 0}, {900, 300}});
    EXPECT_FALSE(l.now_playing) << "strictly wider than 900";
    EXPECT_FLOAT_EQ(l.pads.height(), 150.0f * 0 + 96.0f) << "lo 56 / hi 96 from 900 on";
    l = bexlow_play_layout({{0, 0}, {1264, 380}});
    EXPECT_FALSE(l.compact);
    ASSERT_TRUE(l.voicing && l.playing && l.arpeggiator);
    EXPECT_FALSE(l.progressions) << "no room below the cards";
    // The width is the same as before, so the added height alone makes room for the progressions.
    l = bexlow_play_layout({{0, 0}, {1264, 734}});
    ASSERT_TRUE(l.progressions);
    EXPECT_FLOAT_EQ(l.arpeggiator->max.x, 1264.0f);

    EXPECT_EQ(bexlow_top_index(2), 0u);
    EXPECT_EQ(bexlow_top_index(3), 2u);
    EXPECT_EQ(bexlow_top_index(9), 5u);
    // 0.3 gives option 3 although 1/3 is option 2, so a value a little under an option is not
    // rounded up to it.
    EXPECT_EQ(bexlow_rate_index(0.3), 3u);
    EXPECT_EQ(bexlow_rate_index(1.0 / 3.0), 2u);
    EXPECT_EQ(bexlow_rate_index(0.125), 5u);
    EXPECT_EQ(bexlow_register_text(35.9), "set");
    EXPECT_EQ(bexlow_register_text(36), "C2");
    // The fraction is cut off, not rounded: 60.7 is note 60, "C4", where rounding would give 61.
    EXPECT_EQ(bexlow_register_text(60.7), "C4");
}

// One state goes through all the filters, so the fields set earlier still count unless they are
// cleared.
TEST(BexlowLists, ProgressionAndSetFilters) {
    BexlowPanelState st;
    st.set_genre = "house";
    // No genre has been chosen for the list, so it falls back to the genre of the current set.
    auto house = bexlow_listed_progressions(st);
    ASSERT_FALSE(house.empty());
    for (std::size_t i : house) EXPECT_EQ(bexlow::normalize_genre(bexlow::progressions()[i].genre), "house");
    // The blanks include a no-break space and wide Unicode spaces, so trimming ASCII white space
    // alone would fail here.
    for (const char* blank : {"   ", "\u00a0", " \u3000\u2003\u205f "}) {
        st.progression_search = blank;
        EXPECT_EQ(bexlow_listed_progressions(st), house) << "only white space is no search: " << blank;
    }
    // Upper case of any script finds the name.
    const auto& all = bexlow::progressions();
    // The accented capital must match its small letter, and the wide spaces around the text must
    // be dropped first.
    for (const char* search : {"CLICH\u00c9", "\u3000LINE CLICH\u00c9\u00a0", "clich\u00e9"}) {
        st.progression_search = search;
        const auto found = bexlow_listed_progressions(st);
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](std::size_t i) { return all[i].name == "Line Clich\u00e9"; }))
            << search;
    }
    st.progression_search = "royal";
    auto royal = bexlow_listed_progressions(st);
    ASSERT_FALSE(royal.empty());
    EXPECT_TRUE(std::any_of(royal.begin(), royal.end(),
                            [](std::size_t i) { return bexlow::progressions()[i].genre != "house"; }))
        << "a search looks in every genre";
    // The search has to be cleared first, because it takes precedence over the genre choice.
    st.progression_search.clear();
    st.progression_genre = "all";
    EXPECT_EQ(bexlow_listed_progressions(st).size(), bexlow::progressions().size());
    const auto genres = bexlow_progression_genres();
    EXPECT_EQ(genres.front(), "all");
    // "all" is put in front of the sorted names, so the order is checked from the second entry.
    EXPECT_TRUE(std::is_sorted(genres.begin() + 1, genres.end()));

    const auto rows = bexlow_browser_genres();
    EXPECT_EQ(rows.front(), "all");
    EXPECT_EQ(bexlow_browser_sets(st).size(), bexlow::chord_sets().size());
    // A saved row can be larger than the list of genres, and the index must not be used unchecked.
    st.genre_row = 999;
    EXPECT_EQ(bexlow_browser_sets(st).size(), bexlow::chord_sets().size()) << "past the rows means all";
    st.browser_search = "zzzz-nothing";
    EXPECT_TRUE(bexlow_browser_sets(st).empty());
    st.browser_search.clear();
    st.mood_filter = 2;  // dark
    for (std::size_t i : bexlow_browser_sets(st)) {
        const auto& moods = bexlow::chord_sets()[i].moods;
        EXPECT_NE(std::find(moods.begin(), moods.end(), "dark"), moods.end());
    }
}

// Joins the host, the panel memory and a 1280 by 800 headless window. The draw function captures
// this, so a rig has to stay where it was built; helpers take it by reference.
struct PanelRig {
    PanelHost host{"bexlow"};
    PanelMemory memory = make_panel_memory("bexlow");
    wx::Harness ui{{1280, 800}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        // The host gets the harness clock before each draw, so the panel and the input events work
        // with the same time.
        host.ctx().time = ui.time();
        draw_panel_switch(root, memory, host.ctx(), PanelColours{}, ui.time());
    };
    // Draw at least one frame before calling this, so that the state it dereferences has been set
    // up.
    BexlowPanelState& state() { return *memory.bexlow; }
};

TEST(BexlowPanel, HeaderStepsSetsAndWritesTheMode) {
    PanelRig r;
    ASSERT_TRUE(r.host.ok());
    auto out = r.ui.frame(r.draw);
    ASSERT_NE(r.memory.bexlow, nullptr);
    EXPECT_EQ(r.state().set_id, "deep-house");
    const auto& sets = bexlow::chord_sets();
    // The set id is the slug of its name, so the slug finds the current position without relying
    // on the library's order.
    std::size_t at = 0;
    while (at < sets.size() && bexlow::slugify(sets[at].name) != "deep-house") ++at;
    auto next = find_text(out, "\u203a");
    ASSERT_NE(next, nullptr);
    r.ui.click(next->rect.center(), r.draw);
    // The click changes the stored state; the chord view follows when the next frame rebuilds it.
    r.ui.frame(r.draw);
    // The modulo covers the case in which the current set is the last one.
    EXPECT_EQ(r.state().set_name, sets[(at + 1) % sets.size()].name);

    auto lock = find_text(out, "Scale lock");
    ASSERT_NE(lock, nullptr);
    r.ui.click(lock->rect.center(), r.draw);
    EXPECT_EQ(r.host.value_of("mode"), 1.0);

    // The set button opens the browser; a card click chooses its set, Close closes.
    auto name = find_text(out, "Deep House");
    ASSERT_NE(name, nullptr);
    r.ui.click(name->rect.center(), r.draw);
    out = r.ui.frame(r.draw);
    EXPECT_TRUE(r.state().browser_open);
    ASSERT_NE(find_text(out, "CHORD SETS"), nullptr);
    auto card = find_text(out, sets[0].name);
    ASSERT_NE(card, nullptr);
    r.ui.click(card->rect.center(), r.draw);
    r.ui.frame(r.draw);
    EXPECT_EQ(r.state().set_name, sets[0].name);
    out = r.ui.frame(r.draw);
    auto close = find_text(out, "Close");
    ASSERT_NE(close, nullptr);
    r.ui.click(close->rect.center(), r.draw);
    EXPECT_FALSE(r.state().browser_open);
}

// Follows one hold through the widget response, with no processor behind it: the panel must keep
// its hold state even when the command can only report a status.
TEST(BexlowPanel, HoldingAPadAuditionsUntilRelease) {
    PanelRig r;
    auto out = r.ui.frame(r.draw);
    const std::string first = r.state().rows[0].name;
    // The pad's name is the first shape with that text (pads draw before the key map).
    auto pad = find_text(out, first);
    ASSERT_NE(pad, nullptr);
    r.ui.move(pad->rect.center());
    r.ui.press();
    r.ui.frame(r.draw);
    // The first frame starts the hold and the second lets it reach the glow.
    r.ui.frame(r.draw);
    EXPECT_TRUE(r.state().held_slot_on);
    EXPECT_EQ(r.state().held_slot, 0u);
    EXPECT_EQ(r.state().slot_glow[0], 1.0f);
    // No chord engine runs in this host: the command says so in the status line.
    ASSERT_TRUE(r.host.jobs.status);
    EXPECT_EQ(r.host.jobs.status->text, "Bexlow is not running yet");
    r.ui.release();
    r.ui.frame(r.draw);
    // Once the button is up, the pad's response is no longer held, and the pad that began the hold
    // ends it.
    r.ui.frame(r.draw);
    EXPECT_FALSE(r.state().held_slot_on);
}

// The panel against a running chord processor: a held pad sounds its chord
// until the release, and the meter lights the pad.
TEST(BexlowPanel, AHeldPadPlaysThroughTheRunningProcessor) {
    PanelRig r;
    auto proc = new_bexlow_processor();
    bexlow_prepare(*proc, 48000.0f);
    ParamMap params = default_param_map("bexlow");
    apply_bexlow_params(*proc, &params);
    // Links the processor's meter record to the panel, which otherwise draws everything unlit.
    r.host.ctx().taps = proc->taps.record;
    int sounding = 0;
    // Runs 256 samples without input events, so each note comes from the audition. The counter
    // adds note-ons (0x90) and subtracts note-offs (0x80), whatever the channel, and is 0 when
    // they balance.
    auto block = [&] {
        EventList out(1024);
        ProcessContext pc;
        bexlow_process_notes(*proc, 256, pc, {}, out);
        for (const MidiEvent& e : out.events()) sounding += (e.status & 0xF0) == 0x90 ? 1 : (e.status & 0xF0) == 0x80 ? -1 : 0;
    };
    auto out = r.ui.frame(r.draw);
    auto pad = find_text(out, r.state().rows[2].name);
    ASSERT_NE(pad, nullptr);
    r.ui.move(pad->rect.center());
    r.ui.press();
    r.ui.frame(r.draw);
    // The order matters: the frame sends the command, the block plays it, and the next frame reads
    // the meter that the block wrote.
    block();
    EXPECT_GE(sounding, 3) << "the chord's notes start";
    EXPECT_FALSE(r.host.jobs.status) << "no error: the processor runs";
    r.ui.frame(r.draw);
    block();
    r.ui.frame(r.draw);
    EXPECT_EQ(r.state().last_chord, 2u);
    EXPECT_EQ(r.state().slot_glow[2], 1.0f);
    r.ui.release();
    r.ui.frame(r.draw);
    r.ui.frame(r.draw);
    block();
    EXPECT_EQ(sounding, 0) << "the release ends every note";
    r.ui.frame(r.draw);
    // The hold and the sound are both over, so the glow starts to fall while the last chord is
    // kept.
    EXPECT_LT(r.state().slot_glow[2], 1.0f);
    EXPECT_EQ(r.state().last_chord, 2u) << "the last chord stays";
}

// The play buttons are matched to the listed progressions by position, so button 0 must belong to
// listed[0].
TEST(BexlowPanel, ProgressionPlayMovesTheMarkAndStopClearsIt) {
    PanelRig r;
    auto out = r.ui.frame(r.draw);
    const auto plays = testing::texts(out, "\u25b6");
    ASSERT_GE(plays.size(), 2u);
    const auto listed = bexlow_listed_progressions(r.state());
    ASSERT_GE(listed.size(), 2u);
    // The centres are kept from the first frame, so later clicks do not depend on which symbol a
    // playing row shows.
    const wx::Vec2 first = plays[0]->rect.center(), second = plays[1]->rect.center();
    r.ui.click(first, r.draw);
    EXPECT_EQ(r.state().auditioned_progression, bexlow::progressions()[listed[0]].name);
    r.ui.click(second, r.draw);
    EXPECT_EQ(r.state().auditioned_progression, bexlow::progressions()[listed[1]].name) << "the mark moves";
    // The same button clicked again acts as stop, whereas a click on another row only moved the
    // mark.
    r.ui.click(second, r.draw);
    EXPECT_FALSE(r.state().auditioned_progression) << "stop";

    // The "all" chip lists every progression and resets the scroll.
    r.state().progression_scroll = 50.0f;
    out = r.ui.frame(r.draw);
    auto all = find_text(out, "all");
    ASSERT_NE(all, nullptr);
    r.ui.click(all->rect.center(), r.draw);
    EXPECT_EQ(r.state().progression_genre, "all");
    EXPECT_EQ(r.state().progression_scroll, 0.0f);
    // The wheel over the list scrolls it, clamped to the content.
    r.ui.move(first);
    // Far more than the list can move, so the offset ends at its limit. The further 10 must then
    // leave it unchanged.
    r.ui.scroll({0, -1000});
    r.ui.frame(r.draw);
    const float max_scroll = r.state().progression_scroll;
    EXPECT_GT(max_scroll, 0.0f);
    r.ui.scroll({0, -10});
    r.ui.frame(r.draw);
    EXPECT_EQ(r.state().progression_scroll, max_scroll);
}

// The wheel over an open drop-down of a sound card scrolls the drop-down's layer, never the
// PROGRESSIONS list it covers; beside the drop-down the list scrolls.
TEST(BexlowPanel, TheWheelOverAnOpenDropDownLeavesTheListBehind) {
    PanelRig r;
    auto out = r.ui.frame(r.draw);
    auto all = find_text(out, "all");  // every progression: a list longer than its card
    ASSERT_NE(all, nullptr);
    r.ui.click(all->rect.center(), r.draw);
    out = r.ui.frame(r.draw);
    const auto plays = testing::texts(out, "\u25b6");
    ASSERT_GE(plays.size(), 2u);
    auto style = find_text(out, "Producer");
    ASSERT_NE(style, nullptr);
    auto title = find_text(out, "PROGRESSIONS");
    ASSERT_NE(title, nullptr);
    // The list area starts 24 under the card's top; the title is centred 12.5 under it.
    const float list_top = title->rect.center().y + 11.5f;

    r.ui.click(style->rect.center(), r.draw);
    // The click opens the list, and two more frames let its layer be laid out and drawn.
    out = r.ui.frames(2, r.draw);
    // The drop-down's own layer: the draw list that starts right under the box.
    std::optional<wx::Rect> popup;
    // Finds the drop-down by shape: the bounding box of each draw list is taken, and the match has
    // its top within 6 of the box's lower edge and starts left of the text.
    for (const wx::DrawList& l : out.draw.lists) {
        if (l.vertices.empty()) continue;
        wx::Rect b{l.vertices[0].pos, l.vertices[0].pos};
        for (const wx::Vertex& v : l.vertices)
            b = {{std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y)}, {std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y)}};
        if (std::fabs(b.min.y - (style->rect.center().y + 10.0f)) < 6.0f && b.min.x < style->rect.min.x) popup = b;
    }
    ASSERT_TRUE(popup) << "the STYLE list is open";
    ASSERT_GT(popup->max.y, list_top + 12.0f) << "it reaches over the list";
    // 6 above the popup's lower edge. The check before it puts that edge more than 12 below the
    // list's top, so the point lies over both.
    const wx::Vec2 over{popup->min.x + 20.0f, popup->max.y - 6.0f};
    r.state().progression_scroll = 0.0f;
    r.ui.move(over);
    // A frame passes between moving and scrolling, so the pointer's new place is known when the
    // wheel arrives.
    r.ui.frame(r.draw);
    r.ui.scroll({0, -3});
    r.ui.frame(r.draw);
    EXPECT_EQ(r.state().progression_scroll, 0.0f) << "the wheel belongs to the drop-down";
    // Beside the drop-down, over the same list, the wheel scrolls it.
    r.ui.move({plays[0]->rect.center().x, over.y});
    r.ui.frame(r.draw);
    r.ui.scroll({0, -3});
    r.ui.frame(r.draw);
    EXPECT_GT(r.state().progression_scroll, 0.0f);
}

// Opens the browser through the state, so the test does not depend on the header button.
TEST(BexlowPanel, BrowserMoodChipsToggleAndTheDoubleClickCloses) {
    PanelRig r;
    r.ui.frame(r.draw);
    r.state().browser_open = true;
    // Starts away from zero so that the reset by the mood chip shows.
    r.state().browser_scroll = 30.0f;
    auto out = r.ui.frame(r.draw);
    auto dark = find_text(out, "dark");
    ASSERT_NE(dark, nullptr);
    r.ui.click(dark->rect.center(), r.draw);
    EXPECT_EQ(r.state().mood_filter, 2u);
    EXPECT_EQ(r.state().browser_scroll, 0.0f);
    r.ui.click(dark->rect.center(), r.draw);
    EXPECT_FALSE(r.state().mood_filter) << "the chosen chip again removes the filter";
    out = r.ui.frame(r.draw);
    const auto& sets = bexlow::chord_sets();
    auto card = find_text(out, sets[1].name);
    ASSERT_NE(card, nullptr);
    // Two clicks in a row at the same place make the double click: the set is chosen and the
    // browser closes.
    r.ui.click(card->rect.center(), r.draw);
    r.ui.click(card->rect.center(), r.draw);
    r.ui.frame(r.draw);
    EXPECT_FALSE(r.state().browser_open);
    EXPECT_EQ(r.state().set_name, sets[1].name);
}

TEST(BexlowPanel, OctaveButtonsAndLayoutChoice) {
    PanelRig r;
    // Starting at 90, one octave up would be 102, so the button must stop at 96.
    set_params(r.host.ctx(), {{"base_note", 90.0}});
    auto out = r.ui.frame(r.draw);
    auto plus = find_text(out, "+");
    ASSERT_NE(plus, nullptr);
    r.ui.click(plus->rect.center(), r.draw);
    EXPECT_EQ(r.host.value_of("base_note"), 96.0);
    // The layout choice is looked up in a fresh frame, after the base note has changed.
    out = r.ui.frame(r.draw);
    auto pads = find_text(out, "Pads");
    ASSERT_NE(pads, nullptr);
    r.ui.click(pads->rect.center(), r.draw);
    EXPECT_EQ(r.host.value_of("layout"), 1.0);
    out = r.ui.frame(r.draw);
    EXPECT_NE(find_text(out, "PADS  \u00b7  16 FROM C1"), nullptr);
    EXPECT_EQ(find_text(out, "\u2212"), nullptr) << "no octave buttons on the pads";
}

TEST(BexlowPanel, PatternPickAlsoTurnsTheArpeggiatorOn) {
    PanelRig r;
    auto out = r.ui.frame(r.draw);
    auto pattern = find_text(out, "Deep stab");
    ASSERT_NE(pattern, nullptr);
    r.ui.click(pattern->rect.center(), r.draw);
    r.ui.frames(2, r.draw);
    // The list's second row ("Half notes") sits about one row under the first, below the box.
    const float box_bottom = pattern->rect.center().y + 10.0f;
    // Adds up to 31 below the box, past the first row and inside the second.
    r.ui.click({pattern->rect.min.x + 10.0f, box_bottom + 6.0f + 17.0f + 8.0f}, r.draw);
    EXPECT_EQ(r.host.value_of("arp_pattern"), 1.0);
    // The one pick writes two parameters: the pattern, and the arpeggiator mode that makes it
    // heard.
    EXPECT_EQ(r.host.value_of("arp"), 6.0);
}

// Draws two frames and compares the second, so that anything that settles after the first frame is
// in place.
wx::GoldenResult golden(PanelRig& r, std::string_view name) {
    r.ui.frame(r.draw);
    auto out = r.ui.frame(r.draw);
    wx::TextureStore store;
    // The context's full texture set goes in before the last frame's own changes, because that
    // frame need not repeat textures handed over earlier.
    store.apply(r.ui.ctx().all_textures());
    store.apply(out.textures);
    const wx::Image image = wx::rasterise(out.draw, store, PanelColours{}.background);
    return wx::compare_golden(image, std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/bexlow/golden" /
                                         (std::string(name) + ".png"));
}

// The now-playing view writes the last chord's name semibold, before a chord
// (the dash) and after one, at the full size and the compact one.
TEST(BexlowPanel, TheNowPlayingChordNameIsSemibold) {
    // One size for each form of the view: the height of 420 gives the compact one with an 18 point
    // name, and 800 the full one with 26.
    for (const wx::Vec2 size : {wx::Vec2{1280, 800}, wx::Vec2{1100, 420}}) {
        PanelRig r;
        r.ui.set_size(size, 1.0f);
        r.ui.frame(r.draw);
        for (const std::optional<std::uint32_t> last : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{3}}) {
            // The rig has no running processor, so no meter value replaces the chord set here.
            r.state().last_chord = last;
            const wx::FrameOutput out = r.ui.frame(r.draw);
            const std::string name = last ? r.state().rows.at(*last).name : std::string("\u2014");
            auto shown = find_text(out, name);
            ASSERT_NE(shown, nullptr) << name;
            // (The pads and keys show the same names smaller and regular: the first is the name above them.)
            for (const testing::FoundShape& sh : testing::texts(out, name))
                if (sh->font.size > shown->font.size) shown = sh;
            EXPECT_FLOAT_EQ(shown->font.size, size.y > 500.0f ? 26.0f : 18.0f) << name;
            EXPECT_EQ(shown->font.weight, 600) << name;
        }
    }
}

TEST(BexlowPanel, GoldenAtTheDefaultSize) {
    PanelRig r;
    auto cmp = golden(r, "bexlow");
    EXPECT_TRUE(cmp.matches) << cmp.message;
}

TEST(BexlowPanel, GoldensOfTheBrowserAndTheCompactArea) {
    PanelRig browser;
    browser.ui.set_size({1100, 700}, 1.0f);
    // This frame comes first so that the state exists before the next lines write to it.
    browser.ui.frame(browser.draw);
    browser.state().browser_open = true;
    browser.state().mood_filter = 3;  // dreamy
    auto cmp = golden(browser, "browser");
    EXPECT_TRUE(cmp.matches) << cmp.message;
    PanelRig compact;
    compact.ui.set_size({1100, 420}, 1.0f);
    compact.ui.frame(compact.draw);
    // Gives the now-playing view a chord to show, so the picture covers the name and notes and not
    // only the dash.
    compact.state().last_chord = 3;
    cmp = golden(compact, "compact");
    EXPECT_TRUE(cmp.matches) << cmp.message;
}

}  // namespace
}  // namespace quelvor::panel
