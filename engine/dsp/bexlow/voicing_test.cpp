/*
 * Checks how a chord symbol becomes sounding notes and how parameters and a State become a chord
 * map. The voicing tests parse a symbol, take settings from a named profile and compare note
 * numbers, where 60 is a C and n % 12 gives the pitch class. The map tests resolve a State first,
 * then hand it with a ParamMap to build_chord_map. Each test builds its own inputs, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "dsp/bexlow/library.h"
#include "dsp/bexlow/voicing.h"

namespace quelvor::bexlow {
namespace {

// The parse result is dereferenced unchecked, so pass only symbols that parse.
ChordEntry entry(const char* symbol) { return chord_pitch_classes(*parse_chord_symbol(symbol)); }

VoicingSettings from_profile(std::string_view name) {
    const VoicingProfile& p = find_voicing_profile(name);
    VoicingSettings s;
    s.voices = p.voices;
    s.register_note = p.register_note;
    s.range_lo = p.range_lo;
    s.range_hi = p.range_hi;
    s.bass = p.bass;
    s.kind = p.kind;
    s.rootless = p.rootless;
    // Fixed here, not read from the profile, so the voicing tests share one value.
    s.lead = 1;
    return s;
}

// Slots from count onward are not part of the voicing, so they must stay out of comparisons.
std::vector<int> notes(const Voicing& v) { return {v.notes.begin(), v.notes.begin() + v.count}; }

// Gives a result the form voice_chords takes as its last argument, so the next chord can be voiced
// from this one; the bass is left out.
NoteSet as_set(const Voicing& v) {
    NoteSet s;
    s.notes = v.notes;
    s.count = v.count;
    return s;
}

TEST(BexlowVoicing, WorkedExamples) {
    VoicingSettings piano = from_profile("piano");
    Voicing c = voice_chords(entry("C"), piano.kind, piano, {});
    EXPECT_EQ(notes(c), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(c.bass, 48);
    // Voiced from the C before it: 60, 64, 67 move down by 1, 2 and 2 semitones to B, D, F, and
    // the root G sounds only in the bass.
    Voicing g7 = voice_chords(entry("G7"), piano.kind, piano, as_set(c));
    EXPECT_EQ(notes(g7), (std::vector<int>{59, 62, 65}));
    EXPECT_EQ(g7.bass, 43);
    VoicingSettings stab = from_profile("stab");
    Voicing am7 = voice_chords(entry("Am7"), stab.kind, stab, {});
    // E, G and C: the root A is left to the bass note 45.
    EXPECT_EQ(notes(am7), (std::vector<int>{64, 67, 72}));
    EXPECT_EQ(am7.bass, 45);
}

TEST(BexlowVoicing, ToneChoice) {
    VoicingSettings s = from_profile("lush");
    s.voices = 6;
    EXPECT_EQ(voice_chords(entry("C5"), s.kind, s, {}).count, 2) << "a power chord stays two notes";
    // Pitch class 4 is E, the major third of C.
    for (int n : notes(voice_chords(entry("C11"), s.kind, s, {}))) EXPECT_NE(n % 12, 4) << "no third under the 11th";
    VoicingSettings shell = from_profile("piano");
    shell.voices = 6;
    std::set<int> pcs;
    // The set folds octave doublings together, so six requested voices may still give three
    // classes; root 0 and fifth 7 must be absent.
    for (int n : notes(voice_chords(entry("C13"), VoicingKind::shell, shell, {}))) pcs.insert(n % 12);
    EXPECT_EQ(pcs, (std::set<int>{4, 10, 9})) << "third, seventh and one tension";
    // a slash chord without bass puts its bass below the chord
    VoicingSettings nobass = from_profile("piano");
    nobass.bass = 0;
    Voicing ce = voice_chords(entry("C/E"), nobass.kind, nobass, {});
    EXPECT_EQ(ce.notes[0] % 12, 4);
    EXPECT_LT(ce.notes[0], ce.notes[1]);
    // "top" 7 on a triad cannot be met: every candidate pays alike
    VoicingSettings top = from_profile("piano");
    top.top = 7;
    EXPECT_EQ(notes(voice_chords(entry("C"), top.kind, top, {})), (std::vector<int>{60, 64, 67}));
}

}  // namespace
}  // namespace quelvor::bexlow

namespace quelvor::bexlow {
namespace {

ParamMap with(std::initializer_list<std::pair<const char*, double>> kv) {
    ParamMap m;
    for (auto [k, v] : kv) m[k] = v;
    return m;
}

ResolvedState set_named(const char* name) {
    State s;
    s.set = name;
    return resolve_state(s);
}

TEST(BexlowChordMap, RangesAndWidening) {
    ResolvedState pop = set_named("classic-house");  // piano profile
    // build_chord_map takes the parameters by address, so each map needs a named variable.
    ParamMap reg = with({{"register", 72}});
    ChordMap m = build_chord_map(&reg, pop);
    // Register 72 alone gives 60 to 92, which is 12 below and 20 above it.
    EXPECT_EQ(m.voicing.range_lo, 60);
    EXPECT_EQ(m.voicing.range_hi, 92);
    ParamMap lo = with({{"register", 72}, {"range_lo", 40}});
    EXPECT_EQ(build_chord_map(&lo, pop).voicing.range_lo, 40);
    // A range of 60 to 65 is narrower than an octave, so the upper end is pushed to 60 + 12 = 72.
    ParamMap hi = with({{"range_lo", 60}, {"range_hi", 65}});
    EXPECT_EQ(build_chord_map(&hi, pop).voicing.range_hi, 72);
    // rich chords that add no pitch class (the augmented bIII and the
    // diminished vii take no tension) are voiced one kind wider
    ResolvedState suspense = set_named("suspense");
    ParamMap close_kind = with({{"voicing", 1}});
    ChordMap t = build_chord_map(&close_kind, suspense);
    // Entries 0 to 6 are the plain chords and 7 to 13 their rich forms, so 9 pairs with 2 and 13
    // with 6.
    EXPECT_EQ(t.entries[9].kind, VoicingKind::open);
    EXPECT_EQ(t.entries[13].kind, VoicingKind::open);
    EXPECT_EQ(t.entries[7].kind, VoicingKind::close);
    EXPECT_EQ(t.entries[0].kind, VoicingKind::close);
    EXPECT_STREQ(t.entries[19].group, "rich colour");
    EXPECT_EQ(t.entries[19].number, 1);
    // As triads the rich chords sound the plain ones' pitch classes, so every
    // rich key is voiced wider; with the set's own chords they differ again.
    ParamMap triads = with({{"voicing", 1}, {"complexity", 0}});
    ChordMap reduced = build_chord_map(&triads, set_named("classic-house"));
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(chord_pitch_class_mask(reduced.entries[7 + i].chord), chord_pitch_class_mask(reduced.entries[i].chord)) << i;
        EXPECT_EQ(reduced.entries[7 + i].kind, VoicingKind::open) << i;
        EXPECT_EQ(reduced.entries[i].kind, VoicingKind::close) << i;
    }
    // The second group pairs 14 to 18 with 19 to 23. A pair is held to the rule only where its
    // pitch classes agree.
    for (std::size_t i = 0; i < 5; ++i)
        if (chord_pitch_class_mask(reduced.entries[19 + i].chord) == chord_pitch_class_mask(reduced.entries[14 + i].chord)) {
            EXPECT_EQ(reduced.entries[19 + i].kind, VoicingKind::open) << i;
        }
    ChordMap written = build_chord_map(&close_kind, set_named("classic-house"));
    EXPECT_EQ(written.entries[7].kind, VoicingKind::close);  // Imaj7 against its rich Imaj9
}

TEST(BexlowChordMap, KeyFromParams) {
    // Takes the map by value so that its address can be passed on; without a tonic the State keeps
    // its default.
    auto name = [](ParamMap m, std::optional<const char*> tonic = std::nullopt) {
        State s;
        if (tonic) s.tonic = *tonic;
        return key_name(key_from_params(&m, s));
    };
    EXPECT_EQ(name({}), "A dorian");
    EXPECT_EQ(name(with({{"key", 10}, {"scale", 0}})), "Bb major");
    // A fractional key is rounded, here 10.5 up to 11.
    EXPECT_EQ(name(with({{"key", 10.5}, {"scale", 0}})), "B major");
    // The tonic only chooses the spelling: A# is pitch class 10 like the key, so it replaces Bb.
    // In the next case A is 9, does not match, and is ignored.
    EXPECT_EQ(name(with({{"key", 10}, {"scale", 0}}), "A#"), "A# major");
    EXPECT_EQ(name(with({{"key", 10}, {"scale", 0}}), "A"), "Bb major");
    EXPECT_EQ(name(with({{"key", 10}, {"scale", 0}}), "\u00A0A#\u2003"), "A# major");
    // A NaN key falls back to 0, which is C.
    EXPECT_EQ(name(with({{"key", std::nan("")}, {"scale", 0}})), "C major");
}

TEST(BexlowChordMap, CustomChordsReplaceTheSet) {
    State s;
    s.set = "deep-house";
    // Custom slots 0 to 6 fill the plain entries and slots from 7 on start at entry 14, so Gmaj7
    // lands in 14 and the unreadable text in 15.
    s.custom = {std::nullopt, "ii9", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Gmaj7",
                "not a chord"};
    ResolvedState r = resolve_state(s);
    ParamMap m = with({{"key", 0}, {"scale", 0}});
    ChordMap map = build_chord_map(&m, r);
    EXPECT_EQ(chord_name_with_bass(map.entries[1].chord), "Dm9");
    EXPECT_EQ(chord_name_with_bass(map.entries[14].chord), "Gmaj7");
    EXPECT_NE(chord_name_with_bass(map.entries[15].chord), "") << "an unreadable custom chord keeps the set's";
    // Entry 8 is the rich form of entry 1, so it must grow from the custom Dm9 by one tension, not
    // from the set's own chord.
    EXPECT_EQ(map.entries[8].chord.tone_count, add_tensions(map.entries[1].chord, map.key, 1).tone_count);
}

}  // namespace
}  // namespace quelvor::bexlow
