/*
 * Checks the chord-set loader, the name look-ups and the text helpers, mostly against the embedded
 * sets. Chord spelling is tested by a second calculation: numeral_root reads the root from the
 * token as written, and expect_spelled works out letter and accidental of each tone from it, to be
 * compared with the library's result. The other tests feed small texts to the parser and compare
 * exact names, slugs and error messages. Changes to the embedded text can therefore fail tests
 * here without any change in code.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "dsp/bexlow/library.h"
#include "dsp/bexlow/progressions.h"

namespace quelvor::bexlow {
namespace {

// An independent reading of a numeral's root: leading accidentals and the
// numeral's degree, counted from the major scale on the tonic.
struct Root {
    int letter;
    int pc;
};
Root numeral_root(std::string_view token, NoteName tonic) {
    while (!token.empty() && token[0] == '!') token.remove_prefix(1);
    int acc = 0;
    // Accidentals add up, so "bb" gives -2 and "#" gives 1.
    while (!token.empty() && (token[0] == 'b' || token[0] == '#')) {
        acc += token[0] == 'b' ? -1 : 1;
        token.remove_prefix(1);
    }
    std::string up;
    // Upper case makes minor numerals read like major ones; three characters hold the longest
    // numerals, "VII" and "III".
    for (char c : token.substr(0, 3)) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Longer numerals are tried before their own beginnings: "VII" before "VI" before "V", and
    // "III" before "II". Whatever matches none counts as degree 1.
    int degree = up.rfind("VII", 0) == 0 ? 7 : up.rfind("III", 0) == 0 ? 3 : up.rfind("VI", 0) == 0 ? 6
               : up.rfind("IV", 0) == 0 ? 4 : up.rfind("II", 0) == 0 ? 2 : up.rfind("V", 0) == 0 ? 5 : 1;
    static const int major[] = {0, 2, 4, 5, 7, 9, 11};
    // For "bVII" on C the letter is (0 + 6) % 7 = 6, a B, and the pitch 0 + 11 - 1 = 10, so B
    // flat. Adding 12 before the last remainder keeps "bI" on C at 11 instead of -1.
    return {(tonic.letter + degree - 1) % 7, ((tonic.pitch_class() + major[degree - 1] + acc) % 12 + 12) % 12};
}

// Spells each tone: the letter from the degree, the accidental from the semitones.
void expect_spelled(const Chord& c, Root root, const std::string& where) {
    static const int natural[] = {0, 2, 4, 5, 7, 9, 11};
    // Semitones of the unaltered degrees above the root, so a minor seventh is degree 7 with
    // alteration -1. `at` throws for a degree not listed.
    static const std::map<int, int> steps = {{1, 0}, {2, 2}, {3, 4}, {4, 5}, {5, 7}, {6, 9}, {7, 11}, {9, 14}, {11, 17}, {13, 21}};
    // A failed ASSERT leaves only this helper; the calling test goes on with its next chord.
    ASSERT_EQ(c.root.letter, root.letter) << where;
    ASSERT_EQ(c.root.pitch_class(), root.pc) << where;
    std::size_t n = 0;
    auto spelled = spell_chord_notes(c, n);
    ASSERT_EQ(n, c.tone_count);
    for (std::size_t i = 0; i < n; ++i) {
        ChordTone t = c.tone_list[i];
        // Compound degrees fold onto the scale: a 9 gives 8 % 7 = 1, the letter after the root.
        int letter = (root.letter + (t.degree - 1) % 7) % 7;
        int pc = ((root.pc + steps.at(t.degree) + t.alteration) % 12 + 12) % 12;
        int acc = ((pc - natural[letter]) % 12 + 12) % 12;
        // Turns the wrapped distance into a signed accidental: B flat is (10 - 11) mod 12 = 11,
        // which becomes -1.
        if (acc >= 7) acc -= 12;
        EXPECT_EQ(spelled[i].letter, letter) << where << " tone " << i;
        EXPECT_EQ(spelled[i].accidental, acc) << where << " tone " << i;
    }
}

TEST(BexlowLibrary, ThirtyOneSetsResolveInTheirKeys) {
    const auto& sets = chord_sets();
    ASSERT_EQ(sets.size(), 31u);
    EXPECT_EQ(sets.front().name, "Deep House");
    EXPECT_EQ(sets.front().about, "Minor 9 and 11 stabs with a Dorian lift: the late-night warehouse sound.");
    // Unknown voicing names in the text fall back to "piano", so only a count of distinct names
    // shows that each row of the table is in use.
    std::set<std::string_view> voicings;
    for (const ChordSet& s : sets) {
        voicings.insert(s.voicing->name);
        ASSERT_EQ(s.main.size(), 7u) << s.name;
        ASSERT_EQ(s.colour.size(), 5u) << s.name;
        EXPECT_FALSE(s.about.empty());
        SetChords in_key = set_chords_in_key(s, nullptr);
        for (std::size_t i = 0; i < 7; ++i) {
            expect_spelled(in_key.main[i], numeral_root(s.main[i], s.key.tonic), s.name + " " + s.main[i]);
            // Only "Rock" has a written rich line; the other sets must get theirs from
            // add_tensions.
            if (s.name == "Rock")
                expect_spelled(in_key.rich[i], numeral_root(s.rich[i], s.key.tonic), s.name + " rich " + s.rich[i]);
            else {
                EXPECT_TRUE(s.rich.empty()) << s.name;
                Chord derived = add_tensions(in_key.main[i], s.key, 1);
                EXPECT_EQ(chord_name_with_bass(in_key.rich[i]), chord_name_with_bass(derived)) << s.name;
            }
        }
        for (std::size_t i = 0; i < 5; ++i)
            expect_spelled(in_key.colour[i], numeral_root(s.colour[i], s.key.tonic), s.name + " " + s.colour[i]);
    }
    EXPECT_EQ(voicings.size(), 16u) << "every producer voicing is used";
    const ChordSet* rock = find_chord_set("rock");
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->rich, (std::vector<std::string>{"Iadd9", "bIII5", "IVadd9", "Vsus4", "vi7", "bVIadd9", "bVIIadd9"}));
    // The numeral "bIII5" on the tonic E: a flat third above E is G, and the 5 is kept in the
    // name.
    EXPECT_EQ(chord_name_with_bass(set_chords_in_key(*rock, nullptr).rich[1]), "G5");
    const ChordSet* deep = find_chord_set("deep-house");
    EXPECT_EQ(chord_name_with_bass(set_chords_in_key(*deep, nullptr).main[0]), "Am9");
}

TEST(BexlowLibrary, FindSetByNameSlugOrGenre) {
    // "house" equals no slug and takes the first partial match. "rnb" and "lofi" are not contained
    // in the slugs "r-b" and "lo-fi", so they are found through the normalized genre. The empty
    // name finds the first set.
    const std::pair<const char*, const char*> cases[] = {
        {"Deep House", "Deep House"}, {"deep-house", "Deep House"}, {"DEEP HOUSE", "Deep House"},
        {"house", "Deep House"}, {"classic", "Classic House"}, {"edm", "EDM Anthem"}, {"dark", "Trap Dark"},
        {"rnb", "R&B"}, {"lofi", "Lo-fi"}, {"", "Deep House"},
    };
    for (auto [name, want] : cases) {
        const ChordSet* s = find_chord_set(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->name, want) << name;
    }
    EXPECT_EQ(find_chord_set("polka"), nullptr);
    // Passes through the fallback, since the table's name is lower-case.
    EXPECT_EQ(find_voicing_profile("Piano").name, "piano");
    EXPECT_EQ(find_voicing_profile("synth").name, "piano");
    EXPECT_EQ(find_voicing_profile("quartal").kind, 6);
}

TEST(BexlowLibrary, SlugsAndGenresInAnyScript) {
    const std::pair<const char*, const char*> slugs[] = {
        {"\u0423\u0434\u0430\u0440\u043D\u044B\u0435 \u0401\u043B\u043A\u0438", "\u0443\u0434\u0430\u0440\u043D\u044B\u0435-\u0451\u043B\u043A\u0438"},
        {"\u039F\u0394\u039F\u03A3 2", "\u03BF\u03B4\u03BF\u03C2-2"},  // final sigma at the word's end
        {"\u00BD Time", "\u00BD-time"},                                        // a numeric character stays
        {"\u0130stanbul", "i-stanbul"},                                         // the dot above is no letter
        {"Deep\u00A0House\u2014Mix", "deep-house-mix"},
        {"\u00C5ngstr\u00F6m \u2163", "\u00E5ngstr\u00F6m-\u2173"},
        {"\u3000\u6DF1\u591C\u3000", "\u6DF1\u591C"},
    };
    for (auto [text, want] : slugs) EXPECT_EQ(slugify(text), want) << text;
    EXPECT_EQ(normalize_genre("\u3000\u00C9LECTRO\u2003Pop\u00A0"), "\u00E9lectro pop");

    // Lines, fields and mood lists are cut at Unicode white space; names lower-case in full.
    const std::string text =
        "\u3000@ \u00C9t\u00E9\u00A0| \u00C9LECTRO | \u00C9TRANGE\u2003Dark | C major\u2002| piano | x\r\n"
        "main\u00A0: I ii iii IV V vi vii\n\u2003colour: I I I I I\u3000\n";
    // The indented "@" and "colour" and the wide blanks around fields must not hide the header,
    // the kind or the five chords.
    auto sets = parse_chord_sets(text);
    ASSERT_TRUE(sets) << sets.error();
    ASSERT_EQ(sets->size(), 1u);
    EXPECT_EQ((*sets)[0].name, "\u00C9t\u00E9");
    EXPECT_EQ((*sets)[0].genre, "\u00E9lectro");
    EXPECT_EQ((*sets)[0].moods, (std::vector<std::string>{"\u00E9trange", "dark"}));
    EXPECT_EQ((*sets)[0].colour.size(), 5u);
    EXPECT_TRUE(set_matches_filter((*sets)[0], "\u2003\u00C9TRANGE ", std::nullopt));
    EXPECT_TRUE(set_matches_filter((*sets)[0], std::nullopt, "\u00C9T\u00C9\u3000\u00E9lectro"));
    // Each search word must be found: the name matches but "polka" does not.
    EXPECT_FALSE(set_matches_filter((*sets)[0], std::nullopt, "\u00E9t\u00E9 polka"));
}

TEST(BexlowLibrary, LoaderErrors) {
    const std::string good = "@ A | House | Dark | C major | piano | x\nmain: I ii iii IV V vi vii\ncolour: I I I I I\n";
    // The first case also shows that comment lines are counted. The last two fail only in the
    // final count check and so carry no line number.
    const std::pair<std::string, std::string> cases[] = {
        {"# c\n@ A | b | c | C major | piano\n", "sets.txt line 2: a set header has 6 fields"},
        {"main: I IV V\n", "sets.txt line 1: chords before a set header"},
        {good + "main I\n", "sets.txt line 4: expected main:, colour: or rich:"},
        {good + "mian: I\n", "sets.txt line 4: unknown line 'mian'"},
        {good + "mian: Q\n", "sets.txt line 4: 'Q' is not a Roman numeral chord"},
        {"@ A | b | c | H minor | piano | x\n", "sets.txt line 1: 'H minor' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")"},
        {"@ A | b | c | C major | piano | x\nmain: I ii iii IV V vi\ncolour: I I I I I\n", "set 'A' needs 7 main and 5 colour chords"},
        {good + "rich: I I I\n", "set 'A' needs 7 main and 5 colour chords"},
    };
    for (const auto& [text, want] : cases) {
        auto r = parse_chord_sets(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), want);
    }
    // Covers the spelling "color", CRLF line ends, and later lines replacing the earlier main and
    // colour chords.
    auto ok = parse_chord_sets(good + "color: I I I I !bII\r\nmain: !bII ii iii IV V vi vii\r\n");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ((*ok)[0].genre, "house");
    EXPECT_EQ((*ok)[0].moods, (std::vector<std::string>{"dark"}));
    EXPECT_EQ((*ok)[0].main[0], "!bII");
    EXPECT_TRUE((*ok)[0].main_marks[0]);
    // {0, 0} is C without an accidental, so the flat second comes out as D flat.
    EXPECT_EQ(chord_name_with_bass((*ok)[0].main_chords[0].resolve({0, 0})), "Db");
    // The parser accepts a text without sets; it is chord_sets that refuses one.
    EXPECT_TRUE(parse_chord_sets("# only\n\n")->empty());
}

}  // namespace
}  // namespace quelvor::bexlow
