/*
 * Checks chord roles, functions, numerals, key changes and note spelling through text symbols.
 * Small helpers parse a chord and a key, run the classifier and compare its label, so a failure
 * may come from the parser or the label as well as the role logic. The cases lean on chords that
 * several rules could explain, which pins the order of the classifier's tests.
 */
#include <gtest/gtest.h>

#include "dsp/bexlow/progressions.h"
#include "dsp/bexlow/role.h"

namespace quelvor::bexlow {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid key; the same holds for
// chord symbols below.
Key key(const char* text) { return *parse_key(text); }
std::string role(const char* chord, const char* k = "C") {
    return chord_role_label(classify_chord_role(*parse_chord_symbol(chord), key(k)));
}

TEST(BexlowRole, RolesInCMajorAndAMinor) {
    for (const char* c : {"C", "Dm", "Em", "F", "G", "Am", "Bdim", "G7"}) EXPECT_EQ(role(c), "in key") << c;
    EXPECT_EQ(role("E7"), "secondary dominant V7/vi");
    EXPECT_EQ(role("A7"), "secondary dominant V7/ii");
    EXPECT_EQ(role("B7"), "secondary dominant V7/iii");
    EXPECT_EQ(role("D7"), "secondary dominant V7/V");
    // The root's own fifth-down target, Gb, is outside C major, so the semitone resolution to C is
    // reached.
    EXPECT_EQ(role("Db7"), "secondary dominant subV7/I");
    EXPECT_EQ(role("C#\u00b07"), "passing diminished vii\u00b07/ii");
    EXPECT_EQ(role("Bb"), "borrowed from Mixolydian");
    EXPECT_EQ(role("Fm"), "borrowed from Minor");
    EXPECT_EQ(role("D"), "borrowed from Lydian");
    EXPECT_EQ(role("G7#9"), "secondary dominant V7");
    // The dominant of a minor key needs the raised seventh, G#, which Harmonic minor supplies, so
    // borrowing is reported ahead of V.
    EXPECT_EQ(role("E", "A minor"), "borrowed from Harmonic minor");
    EXPECT_EQ(role("E7", "A minor"), "borrowed from Harmonic minor");
    EXPECT_EQ(role("F#m"), "chromatic colour");
}

TEST(BexlowRole, FunctionsNumeralsAndNames) {
    Key c = key("C"), am = key("A minor");
    auto fn = [&](const char* s, const Key& k) { return chord_function_in_key(*parse_chord_symbol(s), k); };
    for (const char* s : {"C", "Eb", "Am", "Em"}) EXPECT_EQ(fn(s, c), 0) << s;
    for (const char* s : {"Dm", "Db", "F", "Ab", "Bb"}) EXPECT_EQ(fn(s, c), 1) << s;
    // E7 is dominant through its minor seventh; the plain Em above, on the same root, is tonic.
    for (const char* s : {"G", "Bm7b5", "Bdim", "E7"}) EXPECT_EQ(fn(s, c), 2) << s;
    EXPECT_EQ(fn("F#", c), 3);
    EXPECT_EQ(fn("G", am), 2);
    EXPECT_EQ(degree_numeral({1, 0}, c), "ii");
    EXPECT_EQ(degree_numeral({2, 0}, c), "iii");
    EXPECT_EQ(degree_numeral({4, 0}, c), "V");
    EXPECT_EQ(degree_numeral({5, -1}, key("C minor")), "bVI");
    // Numerals turn lower case only in seven-note scales, so each natural letter must stay upper
    // case here.
    for (int l = 0; l < 7; ++l) {
        std::string n = degree_numeral({static_cast<std::uint8_t>(l), 0}, key("C major pentatonic"));
        for (char ch : n) EXPECT_FALSE(ch == 'i' || ch == 'v') << n;
    }
    for (auto [from, to] : {std::pair{"G", "C"}, {"E", "A"}, {"Bb", "Eb"}, {"F#", "B"}})
        EXPECT_EQ(note_name(dominant_target(parse_note_name(from)->first)), to);
    NoteName C{0, 0};
    // CmMaj7 loses only its first "m", and a bass numeral stays upper case even under a minor
    // chord.
    const std::pair<const char*, const char*> numerals[] = {{"C", "I"}, {"Am7", "vi7"}, {"Bm7b5", "vii\u00f87"},
                                                            {"Bb", "bVII"}, {"Fm6", "iv6"}, {"CmMaj7", "iMaj7"},
                                                            {"C/E", "I/III"}, {"Am/G", "vi/V"}};
    for (auto [chord, want] : numerals) EXPECT_EQ(roman_numeral_of(*parse_chord_symbol(chord), C), want) << chord;
    EXPECT_EQ(key_name(relative_key_for_scale(10, key("A minor"))), "A blues");
    EXPECT_EQ(key_name(relative_key_for_scale(8, key("C"))), "C major pentatonic");
    EXPECT_EQ(key_name(relative_key_for_scale(4, key("C"))), "A dorian");
    EXPECT_EQ(key_name(relative_key_for_scale(1, key("Eb"))), "C minor");
    EXPECT_EQ(key_name(relative_key_for_scale(0, key("F# minor"))), "A major");
    // D# is 3, and 3 + 3 = 6 is respelled from scratch as Gb, not kept on the sharp side.
    EXPECT_EQ(key_name(relative_key_for_scale(0, key("D# minor"))), "Gb major");
    EXPECT_EQ(key_name(relative_key_for_scale(1, key("C# major"))), "Bb minor");
    std::vector<std::uint8_t> notes = {57, 60, 64, 67};
    EXPECT_EQ(chord_notes(notes, *parse_chord_symbol("Am7"), c), (std::vector<std::string>{"A3", "C4", "E4", "G4"}));
    // Note 61 is no tone of Am7, so the key alone chooses between C# and Db. C and F have natural
    // tonics, F# minor and Bb carry an accidental, so both ways of choosing are covered.
    std::vector<std::uint8_t> cs = {61};
    Chord am7 = *parse_chord_symbol("Am7");
    EXPECT_EQ(chord_notes(cs, am7, c)[0], "C#4");
    EXPECT_EQ(chord_notes(cs, am7, key("F# minor"))[0], "C#4");
    EXPECT_EQ(chord_notes(cs, am7, key("F"))[0], "Db4");
    EXPECT_EQ(chord_notes(cs, am7, key("Bb"))[0], "Db4");
}

}  // namespace
}  // namespace quelvor::bexlow
