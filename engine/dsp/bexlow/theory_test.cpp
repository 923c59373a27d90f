/*
 * Checks the chord theory in both directions: written chords, numerals, keys and scales are parsed
 * and compared with expected tones or names, and tone lists are turned back into quality texts.
 * Two helpers, `degrees` and `from_degrees`, translate between tones and strings such as "1 b3 5",
 * so that the tables stay readable. Error messages are compared word for word in many cases, so
 * rewording one in the parsers means changing it here too. The tests share no state and can run in
 * any order. The last one covers slugs and genre names instead of chords.
 */
#include <gtest/gtest.h>

#include <string>

#include "dsp/bexlow/library.h"
#include "dsp/bexlow/theory.h"

namespace quelvor::bexlow {
namespace {

// Tones written the way the chord tables write them: "1 b3 5 bb7 #11".
std::string degrees(const Chord& c) {
    // Tones are written in stored order without sorting, so an expected string also pins down the
    // order the parser produces.
    std::string s;
    for (ChordTone t : c.tones()) {
        if (!s.empty()) s += ' ';
        if (t.alteration < 0) s.append(static_cast<std::size_t>(-t.alteration), 'b');
        if (t.alteration > 0) s.append(static_cast<std::size_t>(t.alteration), '#');
        s += std::to_string(t.degree);
    }
    return s;
}

// Reverses `degrees` for hand-written lists. The text may hold only spaces, `b`, `#` and digits,
// as nothing else moves `at` on. Tones go through `Chord::add`, so a repeated tone is stored once,
// and the list is not sorted here.
Chord from_degrees(std::string_view text) {
    Chord c;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        int alt = 0;
        while (at < text.size() && (text[at] == 'b' || text[at] == '#')) alt += text[at++] == 'b' ? -1 : 1;
        int d = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') d = d * 10 + (text[at++] - '0');
        // Trailing spaces end in a round without digits; d is then 0 and no tone is added.
        if (d) c.add({static_cast<std::uint8_t>(d), static_cast<std::int8_t>(alt)});
    }
    return c;
}

// Some rows fix conventions that are easy to break: "13" leaves out the 11 while "m13" includes
// it, "add13" alone is stored as degree 6 but "7add13" as 13, and "maj" is a plain triad while
// "mmaj" brings a major seventh.
TEST(BexlowTheory, QualityTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "1 3 5"}, {"m", "1 b3 5"}, {"7", "1 3 5 b7"}, {"maj7", "1 3 5 7"}, {"\u03947", "1 3 5 7"},
        {"M7", "1 3 5 7"}, {"maj", "1 3 5"}, {"m\u0394", "1 b3 5 7"}, {"m(maj7)", "1 b3 5 7"}, {"mM7", "1 b3 5 7"},
        {"m7b5", "1 b3 b5 b7"}, {"\u00F8", "1 b3 b5 b7"}, {"\u00B0", "1 b3 b5"}, {"dim", "1 b3 b5"},
        {"\u00B07", "1 b3 b5 bb7"}, {"o7", "1 b3 b5 bb7"}, {"+", "1 3 #5"}, {"aug", "1 3 #5"}, {"+7", "1 3 #5 b7"},
        {"6", "1 3 5 6"}, {"m6", "1 b3 5 6"}, {"6/9", "1 3 5 6 9"}, {"add9", "1 3 5 9"}, {"add13", "1 3 5 6"},
        {"2", "1 2 5"}, {"sus2", "1 2 5"}, {"sus", "1 4 5"}, {"4", "1 4 5"}, {"9sus4", "1 4 5 b7 9"},
        {"11", "1 3 5 b7 9 11"}, {"m11", "1 b3 5 b7 9 11"}, {"13", "1 3 5 b7 9 13"}, {"m13", "1 b3 5 b7 9 11 13"},
        {"13sus4", "1 4 5 b7 9 13"}, {"7alt", "1 3 b7 b9 #9 b13"}, {"7(b9, #11)", "1 3 5 b7 b9 #11"},
        {"13#11", "1 3 5 b7 9 #11 13"}, {"maj7#11", "1 3 5 7 #11"}, {"5", "1 5"}, {"5add9", "1 5 9"},
        {"m7omit5", "1 b3 b7"}, {"m7no5", "1 b3 b7"}, {"mmaj", "1 b3 5 7"}, {"7add13", "1 3 5 b7 13"},
    };
    for (auto [q, want] : cases) {
        auto c = parse_chord_quality(q);
        // ASSERT instead of EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(c) << q << ": " << c.error();
        EXPECT_EQ(degrees(*c), want) << q;
    }
}

TEST(BexlowTheory, SymbolErrorsAndForms) {
    // Each message quotes the part that could not be read, not always the whole symbol: "C###"
    // complains about one '#', since the first two were taken as the root's accidentals.
    const std::pair<const char*, const char*> errors[] = {
        {"", "empty chord symbol"}, {"   ", "empty chord symbol"},
        {"H7", "'H7' does not start with a note name (A-G)"},
        {"C/9", "can't read '/9' in 'C/9'"}, {"C/Bb7", "can't read the bass note 'Bb7'"},
        {"C###", "can't read '#' in 'C###'"}, {"C79", "can't read '79' in 'C79'"}, {"C3", "can't read '3' in 'C3'"},
        {"C5add3", "can't read 'add3' in 'C5add3'"},
    };
    for (auto [text, want] : errors) {
        auto c = parse_chord_symbol(text);
        ASSERT_FALSE(c) << text;
        EXPECT_EQ(c.error(), want);
    }
    auto am7g = parse_chord_symbol("Am7/G");
    ASSERT_TRUE(am7g);
    EXPECT_EQ(am7g->text.view(), "m7");
    ChordEntry e = chord_pitch_classes(*am7g);
    EXPECT_EQ(e.slash, 1);
    EXPECT_EQ(e.root_pc, 9);
    EXPECT_EQ(e.bass_pc, 7);
    EXPECT_EQ(e.count, 4);
    // Semitones count from the root A, not from the bass G, so the slash does not shift them.
    EXPECT_EQ((std::vector<int>(e.semitones.begin(), e.semitones.begin() + 4)), (std::vector<int>{0, 3, 7, 10}));
    std::size_t n = 0;
    auto pcs = chord_pitch_class_list(*am7g, n);
    // G leads as the bass, then A, C and E follow. The chord's own b7 is G again and is not listed
    // twice.
    EXPECT_EQ((std::vector<int>(pcs.begin(), pcs.begin() + static_cast<std::ptrdiff_t>(n))), (std::vector<int>{7, 9, 0, 4}));
    EXPECT_EQ(chord_pitch_classes(*parse_chord_symbol("C/C")).slash, 0);
    auto c69 = parse_chord_symbol("C6/9");
    // A chord symbol drops the slash from this text, whereas the numeral I6/9 keeps "6/9"; the
    // tones are the same.
    EXPECT_EQ(c69->text.view(), "69");
    EXPECT_EQ(degrees(*c69), "1 3 5 6 9");
    // After "6/9" a second slash still introduces a bass.
    EXPECT_EQ(parse_chord_symbol("C6/9/E")->bass->pitch_class(), 4);
    // The first b is the note letter in lower case, the second is its flat.
    EXPECT_EQ(parse_chord_symbol("bb")->root, (NoteName{6, -1}));
    auto bbd = parse_chord_symbol("Bb/D");
    EXPECT_EQ(bbd->text.view(), "");
    EXPECT_EQ(bbd->bass->pitch_class(), 2);
    EXPECT_EQ(degrees(*parse_chord_symbol("c")), "1 3 5");
    // Three bytes are one letter and two sharps; the third sharp is left unread.
    EXPECT_EQ(parse_note_name("C###")->second, 3u);
    EXPECT_EQ(parse_note_name("C#b")->first.accidental, 0);
    // Thirteenths give semitone 21, flat thirteenths 20; more than 8 tones keep the first 8.
    ChordEntry big = chord_pitch_classes(*parse_chord_symbol("C13#11b9#9"));
    EXPECT_EQ(big.count, 8);
    // Index 5 is the 13 in 1 3 5 b7 9 13. In the next check b13 sits at index 4, because "7b13"
    // brings no ninth.
    EXPECT_EQ(chord_pitch_classes(*parse_chord_symbol("C13")).semitones[5], 21);
    EXPECT_EQ(chord_pitch_classes(*parse_chord_symbol("C7b13")).semitones[4], 20);
    size_t k = 0;
    auto sp = spell_chord_notes(*parse_chord_symbol("C\u00B07"), k);
    // The bb7 of C keeps the letter B and takes two flats, even though it sounds like A.
    EXPECT_EQ(note_name(sp[3]), "Bbb");
}

// Goes from tones to text. The result need not equal what a user typed: "+7" is read by the
// parser, but its tones are written "7#5".
TEST(BexlowTheory, QualityTextTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 3 5", ""}, {"1 b3 5", "m"}, {"1 3 5 b7", "7"}, {"1 3 5 b7 9", "9"}, {"1 3 5 b7 9 11", "9add11"},
        {"1 b3 5 b7 9 11", "m11"}, {"1 3 5 b7 9 13", "13"}, {"1 3 5 7", "maj7"}, {"1 3 5 7 9 #11", "maj9#11"},
        {"1 3 5 7 9 11", "maj9add11"}, {"1 b3 5 7", "mMaj7"}, {"1 b3 b5", "\u00B0"}, {"1 b3 b5 b7", "m7b5"},
        {"1 b3 b5 bb7", "\u00B07"}, {"1 3 #5", "+"}, {"1 3 #5 b7", "7#5"}, {"1 3 5 6", "6"}, {"1 3 5 6 9", "6/9"},
        {"1 3 5 9", "add9"}, {"1 2 5", "sus2"}, {"1 2 5 9", "sus2add9"}, {"1 4 5 b7 9", "9sus4"},
        {"1 3 b7 b9 #9 b13", "7alt"}, {"1 3 5 b7 b9", "7b9"}, {"1 5", "5"}, {"1 b3", "mno5"}, {"1 3", ""},
    };
    // Lends only its root and bass to `chord_from_degrees`; its empty tone list is not used.
    Chord root;
    for (auto [tones, want] : cases) {
        Chord t = from_degrees(tones);
        EXPECT_EQ(chord_from_degrees(root, t.tones()).text.view(), want) << tones;
    }
}

TEST(BexlowTheory, TensionsAndComplexity) {
    // Fields are scale index, then tonic as letter and accidental, so {1, {5, 0}} is A minor.
    Key cmaj{0, {0, 0}}, amin{1, {5, 0}}, amaj{0, {5, 0}};
    auto chord = [](const char* s) { return *parse_chord_symbol(s); };
    auto t = [&](const char* s, const Key& k, int n) { return add_tensions(chord(s), k, n); };
    // Bb, at 0 + 10, is not in C major but B, at 0 + 11, is, so the added seventh is major. It
    // uses up the count of 1.
    EXPECT_EQ(degrees(t("C", cmaj, 1)), "1 3 5 7");
    EXPECT_EQ(t("C", cmaj, 1).text.view(), "maj7");
    EXPECT_EQ(t("C", cmaj, 2).text.view(), "maj9");
    EXPECT_EQ(t("G7", cmaj, 1).text.view(), "9");
    // The 9 is A and is added. The 11 is passed over because G7 has a major third and C#, its #11,
    // is not in the key. The 13 is E and fills the second place.
    EXPECT_EQ(degrees(t("G7", cmaj, 2)), "1 3 5 b7 9 13");
    EXPECT_EQ(degrees(t("E7", cmaj, 1)), "1 3 5 b7 9");
    EXPECT_EQ(t("Bdim", amin, 1).text.view(), "m7b5");
    // Augmented triads and diminished sevenths come back unchanged, even when two tones are asked
    // for.
    EXPECT_EQ(degrees(t("C+", cmaj, 2)), "1 3 #5");
    EXPECT_EQ(degrees(t("Cdim7", cmaj, 2)), "1 b3 b5 bb7");
    EXPECT_EQ(t("A5", amin, 2).text.view(), "m");
    EXPECT_EQ(t("A5", amaj, 1).text.view(), "");
    auto at = [&](const char* s, int level) { return chord_at_complexity(chord(s), cmaj, static_cast<std::uint8_t>(level)); };
    EXPECT_EQ(at("C9sus4", 0).text.view(), "sus4");
    EXPECT_EQ(degrees(at("C9sus4", 0)), "1 4 5");
    EXPECT_EQ(at("C13", 1).text.view(), "7");
    // Level 1 cuts the 9 but keeps the 6, since there is no seventh to replace it.
    EXPECT_EQ(at("C6/9", 1).text.view(), "6");
    EXPECT_EQ(at("C5", 0).text.view(), "5");
    // Level 2 returns the chord untouched, so the brackets survive; a regenerated text would be
    // "madd9".
    EXPECT_EQ(at("Cm(add9)", 2).text.view(), "m(add9)");
}

TEST(BexlowTheory, RomanNumerals) {
    NoteName C{0, 0};
    struct Case {
        const char* text;
        const char* name;
        // The expected quality after the numeral's case has been applied, which is why "iv"
        // expects "m".
        const char* text_q;
    } cases[] = {
        {"bVII", "Bb", ""}, {"iv", "Fm", "m"}, {"ii7", "Dm7", "m7"}, {"V7", "G7", "7"}, {"vii\u00B07", "B\u00B07", "\u00B07"},
        {"vii", "Bm", "m"}, {"ii\u00F87", "D\u00F87", "\u00F87"}, {"iimaj7", "DmMaj7", "mMaj7"}, {"isus2", "Csus2", "sus2"},
        {"IV/V", "F/G", ""}, {"I/3", "C/E", ""}, {"i/b3", "Cm/Eb", "m"}, {"bVI/1", "Ab/C", ""}, {"V/7", "G/B", ""},
        {"I/E", "C/E", ""}, {"I6/9", "C6/9", "6/9"},
    };
    for (const Case& c : cases) {
        auto r = parse_roman_chord(c.text, C);
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(chord_name_with_bass(*r), c.name) << c.text;
        EXPECT_EQ(r->text.view(), c.text_q) << c.text;
    }
    EXPECT_EQ(degrees(*parse_roman_chord("isus2", C)), "1 2 5");
    // Eb is {2, -1}. The letter stays E and 3 + 1 - 4 = 0 leaves no accidental, so raising the
    // first degree gives E natural and not a respelled F flat.
    EXPECT_EQ(note_name(parse_roman_chord("#i\u00B07", {2, -1})->root), "E");
    EXPECT_EQ(note_name(parse_roman_chord("#iv\u00B07", {5, -1})->root), "D");
    EXPECT_EQ(note_name(parse_roman_chord("bIII", {5, 0})->root), "C");
    EXPECT_EQ(note_name(parse_roman_chord("III", {5, 0})->root), "C#");
    EXPECT_EQ(parse_roman_chord("Vi", C).error(), "can't read 'i' in 'Vi'");
    EXPECT_EQ(parse_roman_chord("X", C).error(), "'X' is not a Roman numeral chord");
    EXPECT_EQ(parse_roman_chord("V/x", C).error(), "can't read the bass '/x' in 'V/x'");
    // When both readings fail, the chord symbol's message is reported, not the numeral's.
    EXPECT_EQ(parse_chord_token("xyz", C).error(), "'xyz' does not start with a note name (A-G)");
    EXPECT_EQ(chord_name_with_bass(*parse_chord_token("vi7", C)), "Am7");
    // A lower-case letter is a chord symbol with a major triad; only lower-case numerals imply
    // minor.
    EXPECT_EQ(chord_name_with_bass(*parse_chord_token("e", C)), "E");
    // The symbol reading takes "b" as the note B and then fails on "VII", so the numeral reading
    // gets its turn.
    EXPECT_EQ(chord_name_with_bass(*parse_chord_token("bVII", C)), "Bb");
    // a bass degree is read as a whole number however it is padded
    EXPECT_EQ(chord_name_with_bass(*parse_roman_chord("I/00000000003", C)), "C/E");
    EXPECT_EQ(chord_name_with_bass(*parse_roman_chord("I/+0005", C)), "C/G");
    // Eight is a valid number but not a degree from 1 to 7, and not a note name either. The
    // message repeats the bass as typed, zeros included.
    EXPECT_EQ(parse_roman_chord("I/00000000008", C).error(), "can't read the bass '/00000000008' in 'I/00000000008'");
}

TEST(BexlowTheory, TextsTrimmedOfUnicodeSpace) {
    NoteName C{0, 0};
    // no-break, em and ideographic spaces around what a user pastes
    auto symbol = parse_chord_symbol("\u00A0Am7 / G\u2003");
    ASSERT_TRUE(symbol) << symbol.error();
    EXPECT_EQ(chord_name_with_bass(*symbol), "Am7/G");
    EXPECT_EQ(symbol->text.view(), "m7");
    EXPECT_EQ(parse_chord_symbol("\u3000\u00A0").error(), "empty chord symbol");
    // Space is trimmed at both ends of the whole text and again around the bass after the split,
    // so the 7 is read as a bare degree.
    auto numeral = parse_roman_chord("\u3000V7/\u00A07\u00A0", C);
    ASSERT_TRUE(numeral) << numeral.error();
    EXPECT_EQ(chord_name_with_bass(*numeral), "G7/B");
}

TEST(BexlowTheory, KeysAndNames) {
    // "C M" gives minor because scale names are lower-cased before lookup, and "bb" is the tonic
    // Bb, not B followed by a scale name.
    const std::pair<const char*, const char*> keys[] = {
        {"Eb", "Eb major"}, {"c#m", "C# minor"}, {"Bbm", "Bb minor"}, {"bb", "Bb major"}, {"A aeolian", "A minor"},
        {"D harmonic_minor", "D harmonic minor"}, {"C major pent", "C major pentatonic"}, {"C M", "C minor"},
        {"C -", "C minor"}, {"C##", "C## major"},
    };
    for (auto [text, want] : keys) {
        auto k = parse_key(text);
        ASSERT_TRUE(k) << text;
        EXPECT_EQ(key_name(*k), want);
    }
    EXPECT_EQ(parse_key("").error(), "'' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")");
    // `rfind` with position 0 can match only at the start, so this checks the beginning of the
    // message.
    EXPECT_EQ(parse_key("H minor").error().rfind("'H minor' is not a key (try ", 0), 0u);
    // The scales are listed in table order, so adding, moving or renaming a row in `k_scales`
    // changes this text.
    EXPECT_EQ(parse_key("F lydian dominant").error(),
              "unknown scale 'lydian dominant'. Scales: major, minor, harmonic minor, melodic minor, dorian, phrygian, "
              "lydian, mixolydian, major pentatonic, minor pentatonic, blues, locrian");
    // Two sharps go to the tonic; the remaining "# major" matches no scale name.
    EXPECT_FALSE(parse_key("C### major"));
    EXPECT_EQ(note_name_with_octave(60, {0, 0}), "C4");
    EXPECT_EQ(note_name_with_octave(61, {1, -1}), "Db4");
    EXPECT_EQ(note_name_with_octave(60, {6, 1}), "B#3");
    // The mirror of B#3: taking the flat off gives 59 + 1 = 60, so Cb belongs to octave 4 although
    // it sounds like B3.
    EXPECT_EQ(note_name_with_octave(59, {0, -1}), "Cb4");
    EXPECT_EQ(note_name_with_octave(0, {0, 0}), "C-1");
    EXPECT_EQ(note_name_with_octave(127, {4, 0}), "G9");
    // signature spellings: 10 major Bb, 3 minor Eb, 8 minor G#, 6 major Gb, 6 minor F#
    EXPECT_EQ(note_name(signature_tonic(10, 0)), "Bb");
    EXPECT_EQ(note_name(signature_tonic(3, 1)), "Eb");
    EXPECT_EQ(note_name(signature_tonic(8, 1)), "G#");
    EXPECT_EQ(note_name(signature_tonic(6, 0)), "Gb");
    EXPECT_EQ(note_name(signature_tonic(6, 1)), "F#");
}

// Slugs expect lower case, one hyphen for each run of other characters and none at the ends.
// Letters outside ASCII are kept and lower-cased as well.
TEST(BexlowTheory, SlugsAndGenres) {
    EXPECT_EQ(slugify("Deep House"), "deep-house");
    EXPECT_EQ(slugify("R&B"), "r-b");
    EXPECT_EQ(slugify("Lo-fi"), "lo-fi");
    EXPECT_EQ(slugify("  Two and four!  "), "two-and-four");
    EXPECT_EQ(slugify(""), "");
    EXPECT_EQ(slugify("Caf\u00C9 Noir"), "caf\u00E9-noir");
    EXPECT_EQ(normalize_genre("R&B"), "r&b");
    // Different spellings have to meet in one form: "r b" and "RnB" both become "r&b", and "lofi"
    // becomes "lo fi", the same as "Lo-Fi". Hyphens, underscores and repeated spaces become a
    // single space.
    EXPECT_EQ(normalize_genre("r b"), "r&b");
    EXPECT_EQ(normalize_genre("RnB"), "r&b");
    EXPECT_EQ(normalize_genre("Lo-Fi"), "lo fi");
    EXPECT_EQ(normalize_genre("lofi"), "lo fi");
    EXPECT_EQ(normalize_genre("Neo-Soul"), "neo soul");
    EXPECT_EQ(normalize_genre("  future   bass "), "future bass");
    EXPECT_EQ(normalize_genre("hip_hop"), "hip hop");
}

}  // namespace
}  // namespace quelvor::bexlow
