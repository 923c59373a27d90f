/*
 * Holds the embedded progressions to their exact names, layout, genre counts and musical content,
 * and tests the parser and the filters. Some tests read the raw text, for its line ends and
 * groups, while others go through the parsed list. Spelling is worked out again from each numeral
 * and compared with the library's notes. For progressions named after a musical device, shape_of
 * reduces the chords to distances from the tonic, and a predicate per name decides whether the
 * device is really there. Edits to the embedded text usually need matching edits here.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "dsp/bexlow/progressions.h"
#include "dsp/bexlow/role.h"
#include "services/embedded.h"

namespace quelvor::bexlow {
namespace {

// In the order of the embedded text, since the test compares by index. A new progression needs its
// name at the same place here.
const char* const k_names[] = {
    "Deep Stab Loop", "Dorian Lift", "Warehouse Walk", "Late Night Drift", "Piano House Anthem", "Chicago Organ",
    "Soulful House", "Rave Piano", "Nine to Eleven", "Two-Step Shuffle", "Organ Garage", "Speed Garage Bounce",
    "Late Bus Home", "Sweet Vocal Garage", "Moody R&B", "Slow Jam", "Velvet ii-V", "Nineties R&B", "After Hours",
    "Bedroom Soul", "Neo-Soul Turnaround", "Sunday Neo", "Passing Diminished", "Minor Neo Groove", "Slash Soul",
    "Backdoor Neo", "Neo ii-V Glide", "Gospel One-Four-Five", "Seven-Three-Six", "Church Turnaround", "Shout Changes",
    "Minor Gospel", "Amen Plagal", "Sunday Walk-Up", "Axis of Pop", "Sensitive Pop", "Doo-Wop", "Canon",
    "Pop Punk Drive", "Sus Lift", "Borrowed Four", "Royal Road", "Chorus Lift", "Minor Pop", "Anthem Pulse",
    "Piano Ballad", "Heartbreak", "Hopeful Ballad", "Sad Minor Line", "Wedding Song", "Minor Plagal",
    "Line Clich\u00e9", "Mixolydian Rock", "Power Ballad", "Aeolian Rock", "Stadium Climb", "Twelve-Bar Blues",
    "Garage Riff", "Major Third Drop", "Indie Maj7", "Lydian Float", "Bedroom Indie", "Indie Anthem", "Sus Shimmer",
    "Phrygian Trap", "Trap Lament", "Harmonic Menace", "Cold Bells", "Melodic Trap", "Diminished Creep",
    "Drill Shadows", "Sliding Drill", "Drill Strings", "Night Drill", "Eerie Drill", "Lo-fi ii-V-I", "Lazy Sunday",
    "Rainy Window", "Tape Memory", "Study Loop", "Minor Lo-fi", "Major ii-V-I", "Minor ii-V-i", "Turnaround",
    "Rhythm Bridge", "Tritone Sub", "Falling Leaves Cycle", "Ragtime Circle", "Backdoor ii-V", "Modal Vamp",
    "Circle of Fifths", "Bossa Romance", "Minor Bossa", "Bolero", "Afro Love", "Lagos Night", "Highlife Bounce",
    "Afro Swing", "Sunset Afro", "Log Drum Keys", "Private School", "Jazzy Piano", "Deep Amapiano",
    "Sunday Amapiano", "Festival Anthem", "Drop Lift", "Big Room Major", "Trance Gate", "Trance Breakdown",
    "Pluck Bed", "Future Bass Bloom", "Supersaw Swell", "Kawaii Changes", "Emotional Drop", "Epic Rise",
    "Victory Cadence", "Andalusian Cadence", "Neapolitan Doom", "Picardy Ending", "Chromatic Mediant",
    "Suspense Pulse", "Suspended Rise", "Country Three", "Back Porch", "Country Heartache", "Nashville Lift",
    "Honky-Tonk", "One-Chord Funk", "Dorian Funk", "Dominant Vamp", "Disco Funk", "Slap Groove", "Night Drive",
    "Neon Sunset", "Retro Chase", "Arcade Hero", "Outrun Dream", "Lydian Drift", "Still Water", "Glacier",
    "Quartal Haze", "Morning Light", "Phrygian Night", "Detroit Strings", "Golden Hour Changes", "Tokyo Night",
};

TEST(BexlowProgressions, NamesGroupsAndRules) {
    const auto& list = progressions();
    // The size is asserted before the loop because `k_names` is read with the same index.
    ASSERT_EQ(list.size(), 146u);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].name, k_names[i]);
    // The counts add up to the 146 progressions and the entries to the 25 genres checked further
    // down.
    const std::map<std::string, int> counts = {
        {"pop", 11}, {"jazz", 10}, {"house", 9}, {"cinematic", 8}, {"neo-soul", 7}, {"gospel", 7}, {"ballad", 7},
        {"rock", 7}, {"r&b", 6}, {"trap", 6}, {"lo-fi", 6}, {"edm", 6}, {"garage", 5}, {"indie", 5}, {"drill", 5},
        {"afrobeats", 5}, {"amapiano", 5}, {"country", 5}, {"funk", 5}, {"synthwave", 5}, {"ambient", 5},
        {"future bass", 4}, {"latin", 3}, {"techno", 2}, {"city pop", 2}};
    std::map<std::string, int> got;
    std::vector<std::string> order;
    for (const Progression& p : list) {
        // Notes a genre whenever it differs from the line before. A genre that came back later
        // would be listed twice, so 25 entries for 25 genres mean that each stands in one block.
        if (order.empty() || order.back() != p.genre) order.push_back(p.genre);
        ++got[p.genre];
    }
    EXPECT_EQ(got, counts);
    EXPECT_EQ(order.size(), 25u) << "each genre one group";
    // The complete mood vocabulary; a misspelt mood in the text fails by not being in it.
    const std::set<std::string> moods = {"uplifting", "dark", "happy", "dreamy", "nostalgic", "romantic", "sad",
                                         "smooth", "warm", "tense", "euphoric", "hypnotic", "dramatic"};
    std::map<std::string_view, int> rhythms;
    int four = 0;
    for (const Progression& p : list) {
        for (const auto& m : p.moods) EXPECT_TRUE(moods.count(m)) << p.name << ": " << m;
        EXPECT_FALSE(p.moods.empty());
        ++rhythms[p.rhythm->id];
        EXPECT_GE(p.chords.size(), 2u) << p.name;
        EXPECT_LE(p.chords.size(), 12u) << p.name;
        // The comparison adds 1 when true, so `four` counts the progressions with exactly four
        // chords.
        four += p.chords.size() == 4;
        // The parser takes any positive finite length; the stricter rule of half or whole bars is
        // kept only for the embedded list.
        for (const ProgressionChord& c : p.chords) EXPECT_TRUE(c.beats == 2 || c.beats == 4) << p.name;
        EXPECT_FALSE(p.about.empty());
    }
    // 73 is half of 146, so more than half must have four chords.
    EXPECT_GT(four, 73) << "most have four chords";
    EXPECT_EQ(rhythms.size(), 20u) << "every rhythm is used";
    // The loop above has already counted the ids, so this pins how often the "whole" rhythm is
    // used.
    EXPECT_EQ(rhythms["whole"], 56);
}

TEST(BexlowProgressions, GivenRowsAreExact) {
    // Read as raw bytes, because the parser trims blanks and line ends and would hide changes in
    // them.
    auto text = embedded_file("bexlow/progressions.txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("# Bexlow progressions: the classics and the genre staples.\r\n", 0), 0u);
    // Each row includes its CRLF, so blanks, lengths such as ":2" and the closing sentence must
    // match byte for byte. The rows were picked from several genres and include slash chords,
    // passing diminished chords and an explicit ":4".
    for (const char* row : {
             "Deep Stab Loop | house | dark hypnotic | A dorian | stab | i9 iv9 i9 iv9 | Two minor 9 stabs trading places: the deep house engine.\r\n",
             "Neo ii-V Glide | neo-soul | smooth warm romantic | Eb major | neo | ii9:2 V13:2 Imaj9 ii9:2 V13:2 Imaj9:2 #i\u00b07:2 | ii-V-I in ninths and thirteenths, with a passing diminished walking the bass back up to the ii.\r\n",
             "Canon | pop | uplifting romantic | D major | half | I:2 V:2 vi:2 iii:2 IV:2 I:2 IV:2 V:2 | Korvast's falling line under so many songs.\r\n",
             "Piano Ballad | ballad | romantic | Eb major | whole | I V/7 vi I/5 IV I/3 ii7 V | The bass walks down under the tonic, then home.\r\n",
             "Twelve-Bar Blues | rock | happy | A major | quarters | I7 I7 I7 I7 IV7 IV7 I7 I7 V7 IV7 I7 V7 | The twelve bars that started it all.\r\n",
             "Ragtime Circle | jazz | happy nostalgic | C major | half | III7 VI7 II7 V7 I:4 | Secondary dominants falling around the circle of fifths to home.\r\n",
             "Sunday Walk-Up | gospel | uplifting warm | Ab major | church | I6/9:2 I/3:2 IVmaj9:2 #iv\u00b07:2 I/5:2 vi9:2 IVmaj9:2 iv6:2 | The bass walks up through the passing diminished, then the IV turns minor on the way home.\r\n",
         })
        EXPECT_NE(text->find(row), std::string_view::npos) << row;
    // Looks at the byte before each line feed, so a single bare "\n" fails. The increment steps
    // past the one just found.
    for (std::size_t at = 0; (at = text->find('\n', at)) != std::string_view::npos; ++at)
        ASSERT_EQ((*text)[at - 1], '\r') << "CRLF line ends";
}

// Five comment lines and a blank, 25 groups each opened by "# ---- genre"
// after a blank line, and a few progressions set apart at the end of a group.
TEST(BexlowProgressions, TextLayout) {
    auto text = embedded_file("bexlow/progressions.txt");
    ASSERT_TRUE(text);
    // The splitting loop needs this: without a final CRLF its search would return npos, and npos +
    // 2 wraps round to 1.
    ASSERT_TRUE(text->ends_with("\r\n"));
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text->size();) {
        const std::size_t end = text->find("\r\n", at);
        lines.push_back(text->substr(at, end - at));
        // Skips both bytes of the line end, so the last line leaves `at` equal to the size and no
        // empty entry is added.
        at = end + 2;
    }
    // 6 opening lines, 25 group headers, 24 blank lines before the later groups, 146 progressions
    // and 5 blank lines inside groups make 206.
    ASSERT_EQ(lines.size(), 206u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(lines[i].starts_with("# ")) << i;
    EXPECT_TRUE(lines[5].empty());
    std::vector<std::string_view> groups;
    std::size_t set_apart = 0;
    // Starts behind the opening block; the first header looks back at line index 5, the blank
    // already checked.
    for (std::size_t i = 6; i < lines.size(); ++i) {
        if (lines[i].starts_with("# ---- ")) {
            // The prefix "# ---- " is 7 characters long, which leaves the bare genre.
            groups.push_back(lines[i].substr(7));
            EXPECT_TRUE(lines[i - 1].empty()) << "a blank line before group " << lines[i];
        } else if (lines[i].empty()) {
            // A blank line must have a successor, which also makes the reads of `lines[i + 1]`
            // valid.
            ASSERT_LT(i + 1, lines.size());
            // A blank line that does not lead to a header separates progressions within a group.
            if (!lines[i + 1].starts_with("# ---- ")) ++set_apart;
            // Two blank lines in a row fail. The message gives the second one's number counted
            // from 1, hence i + 2.
            EXPECT_FALSE(lines[i + 1].empty()) << "line " << i + 2;
        }
    }
    EXPECT_EQ(groups, (std::vector<std::string_view>{"house", "garage", "r&b", "neo-soul", "gospel", "pop", "ballad",
                                                      "rock", "indie", "trap", "drill", "lo-fi", "jazz", "latin",
                                                      "afrobeats", "amapiano", "edm", "future bass", "cinematic",
                                                      "country", "funk", "synthwave", "ambient", "techno", "city pop"}));
    EXPECT_EQ(set_apart, 5u);
}

// Letter from the degree, accidental from the semitones, for every chord of
// every progression in its own key.
TEST(BexlowProgressions, EveryChordSpellsInItsKey) {
    static const int natural[] = {0, 2, 4, 5, 7, 9, 11};
    // Semitones of the unaltered degrees above a root; alterations are added to them, so a
    // diminished seventh is 11 - 2 = 9.
    static const std::map<int, int> steps = {{1, 0}, {2, 2}, {3, 4}, {4, 5}, {5, 7}, {6, 9}, {7, 11}, {9, 14}, {11, 17}, {13, 21}};
    for (const Progression& p : progressions()) {
        auto chords = progression_chords_in_key(p, nullptr);
        ASSERT_EQ(chords.size(), p.chords.size());
        for (std::size_t i = 0; i < chords.size(); ++i) {
            // Lengths are already cut off here. A slash part such as "/7" in "V/7" does not affect
            // the root, because only the start of the numeral is read.
            std::string_view t = p.chords[i].text;
            int acc = 0;
            while (!t.empty() && (t[0] == 'b' || t[0] == '#')) acc += t[0] == 'b' ? -1 : 1, t.remove_prefix(1);
            std::string up;
            for (char c : t.substr(0, 3)) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Longer numerals come first, so "VII" is not taken for "VI" or "V". What is left
            // counts as degree 1.
            int degree = up.rfind("VII", 0) == 0 ? 7 : up.rfind("III", 0) == 0 ? 3 : up.rfind("VI", 0) == 0 ? 6
                       : up.rfind("IV", 0) == 0 ? 4 : up.rfind("II", 0) == 0 ? 2 : up.rfind("V", 0) == 0 ? 5 : 1;
            const Chord& c = chords[i].first;
            int letter = (p.key.tonic.letter + degree - 1) % 7;
            int pc = ((p.key.tonic.pitch_class() + natural[degree - 1] + acc) % 12 + 12) % 12;
            ASSERT_EQ(c.root.letter, letter) << p.name << " " << p.chords[i].text;
            ASSERT_EQ(c.root.pitch_class(), pc) << p.name << " " << p.chords[i].text;
            std::size_t n = 0;
            auto spelled = spell_chord_notes(c, n);
            for (std::size_t k = 0; k < n; ++k) {
                ChordTone tone = c.tone_list[k];
                // Degrees above 7 fold back, so a 13 gives 12 % 7 = 5 and takes the letter of the
                // sixth.
                int l = (letter + (tone.degree - 1) % 7) % 7;
                int q = ((pc + steps.at(tone.degree) + tone.alteration) % 12 + 12) % 12;
                // Distance from the natural letter, made signed on the next line. The diminished
                // seventh over D has the letter C and pitch 2 + 11 - 2 = 13, wrapped to 1... no
                // accidental is assumed here beyond what the distance gives.
                int a = ((q - natural[l]) % 12 + 12) % 12;
                if (a >= 7) a -= 12;
                EXPECT_EQ(spelled[k].letter, l) << p.name;
                EXPECT_EQ(spelled[k].accidental, a) << p.name;
            }
        }
    }
}

TEST(BexlowProgressions, ChordsOutsideTheKeyHaveAReason) {
    for (const Progression& p : progressions())
        for (const auto& [chord, beats] : progression_chords_in_key(p, nullptr)) {
            // Borrowed, secondary or passing chords may leave the key, but the classifier must
            // find some role for them other than plain chromatic.
            ChordRole role = classify_chord_role(chord, p.key);
            EXPECT_NE(role.tag, ChordRole::Tag::chromatic)
                << p.name << ": " << chord_name_with_bass(chord) << " in " << key_name(p.key);
        }
}

}  // namespace
}  // namespace quelvor::bexlow

namespace quelvor::bexlow {
namespace {

// `roots` and `chords` run in parallel, one entry per chord; repeated chords are kept.
struct Shape {
    std::vector<int> roots;  // semitones above the tonic
    std::vector<Chord> chords;
    Key key;
};

Shape shape_of(const char* name) {
    // The look-up prefers an equal slug, so "Turnaround" is not answered with "Neo-Soul
    // Turnaround", which stands earlier in the list.
    const Progression* p = find_progression(name);
    EXPECT_NE(p, nullptr) << name;
    Shape s;
    // An unknown name gives an empty shape instead of a null read; the caller checks for empty
    // roots before it runs a predicate.
    if (!p) return s;
    s.key = p->key;
    for (auto& [c, beats] : progression_chords_in_key(*p, nullptr)) {
        // Distance from the tonic, wrapped into the octave: D flat in A flat major is 1 - 8 = -7,
        // which becomes 5, the fourth degree.
        s.roots.push_back(mod12(c.root.pitch_class() - p->key.tonic.pitch_class()));
        s.chords.push_back(c);
    }
    return s;
}

// Looks only at the third, so sevenths and added notes do not matter, and a chord without a third
// is neither major nor minor.
bool major(const Chord& c) { return c.has({3, 0}); }
bool minor(const Chord& c) { return c.has({3, -1}); }
// A major third with a minor seventh; degree 7 is measured from the major seventh, hence -1.
bool dom7(const Chord& c) { return c.has({3, 0}) && c.has({7, -1}); }
// Tests for root motion by falling fifths. A fifth down is the same as 5 semitones up, and one
// tritone is allowed because a circle that stays in the scale needs it: 0 5 11 4 9 2 7 0 has the
// step 6 from 5 to 11 and 5 everywhere else.
bool fifths_down(const Shape& s) {
    int tritones = 0;
    for (std::size_t i = 1; i < s.roots.size(); ++i) {
        int step = mod12(s.roots[i] - s.roots[i - 1]);
        if (step == 6) ++tritones;
        else if (step != 5) return false;
    }
    return tritones <= 1;
}
// Looks for the roots as one unbroken run, at any place in the progression.
bool contains(const Shape& s, std::vector<int> run) {
    // Adding on the left avoids an unsigned subtraction that would wrap when the run is longer
    // than the progression.
    for (std::size_t i = 0; i + run.size() <= s.roots.size(); ++i)
        if (std::equal(run.begin(), run.end(), s.roots.begin() + static_cast<std::ptrdiff_t>(i))) return true;
    return false;
}
// True when some chord on that root passes `q`, so the same root may also appear with other
// qualities.
bool any(const Shape& s, int root, bool (*q)(const Chord&)) {
    for (std::size_t i = 0; i < s.roots.size(); ++i)
        if (s.roots[i] == root && q(s.chords[i])) return true;
    return false;
}

TEST(BexlowProgressions, DeviceNamesShowTheirDevice) {
    // Pairs each name with the test its chords must pass; the lambdas capture nothing and so
    // convert to plain function pointers. Order inside a test matters where chords are indexed:
    // "Andalusian Cadence" reads the fourth chord only after the roots have matched four entries.
    // "Falling Leaves Cycle" leaves out its last chord before testing the fifths.
    const std::pair<const char*, bool (*)(const Shape&)> cases[] = {
        {"Twelve-Bar Blues", [](const Shape& s) { return s.roots == std::vector<int>{0, 0, 0, 0, 5, 5, 0, 0, 7, 5, 0, 7}; }},
        {"Andalusian Cadence", [](const Shape& s) { return minor(s.chords[0]) && s.roots == std::vector<int>{0, 10, 8, 7} && major(s.chords[3]); }},
        {"Royal Road", [](const Shape& s) { return s.roots == std::vector<int>{5, 7, 4, 9}; }},
        {"Axis of Pop", [](const Shape& s) { return s.roots == std::vector<int>{0, 7, 9, 5} && minor(s.chords[2]); }},
        {"Doo-Wop", [](const Shape& s) { return s.roots == std::vector<int>{0, 9, 5, 7}; }},
        {"Canon", [](const Shape& s) { return s.roots == std::vector<int>{0, 7, 9, 4, 5, 0, 5, 7}; }},
        {"Circle of Fifths", [](const Shape& s) { return s.roots.size() >= 6 && fifths_down(s); }},
        {"Falling Leaves Cycle", [](const Shape& s) { return s.roots.size() >= 6 && fifths_down({{s.roots.begin(), s.roots.end() - 1}, {}, {}}); }},
        {"Rhythm Bridge", [](const Shape& s) { return contains(s, {4, 4, 9, 9, 2, 2, 7, 7}) && dom7(s.chords[0]) && dom7(s.chords[4]); }},
        {"Ragtime Circle", [](const Shape& s) { return s.roots == std::vector<int>{4, 9, 2, 7, 0}; }},
        {"Tritone Sub", [](const Shape& s) { return any(s, 1, dom7) && contains(s, {1, 0}); }},
        {"Backdoor ii-V", [](const Shape& s) { return contains(s, {5, 10, 0}) && minor(s.chords[0]) && dom7(s.chords[1]); }},
        {"Backdoor Neo", [](const Shape& s) { return contains(s, {5, 10, 0}) && any(s, 5, minor); }},
        {"Picardy Ending", [](const Shape& s) { return scale_has_minor_third(s.key.scale) && s.roots.back() == 0 && major(s.chords.back()); }},
        {"Neapolitan Doom", [](const Shape& s) { return scale_has_minor_third(s.key.scale) && contains(s, {1, 7}) && any(s, 1, major); }},
        {"Line Clich\u00e9", [](const Shape& s) {
             std::set<std::uint16_t> sets;
             // Compares chords by their pitch classes, so two spellings of the same notes count
             // once. Three different sets over an unmoving root show that an inner voice moves.
             for (const Chord& c : s.chords) sets.insert(chord_pitch_class_mask(c));
             return std::all_of(s.roots.begin(), s.roots.end(), [](int r) { return r == 0; }) && sets.size() >= 3;
         }},
        {"Major ii-V-I", [](const Shape& s) { return !scale_has_minor_third(s.key.scale) && contains(s, {2, 7, 0}) && minor(s.chords[0]) && dom7(s.chords[1]); }},
        {"Minor ii-V-i", [](const Shape& s) { return scale_has_minor_third(s.key.scale) && contains(s, {2, 7, 0}) && s.chords[0].has({5, -1}) && minor(s.chords[2]); }},
        {"Amen Plagal", [](const Shape& s) { return s.roots[s.roots.size() - 2] == 5 && s.roots.back() == 0; }},
        {"Minor Plagal", [](const Shape& s) { return any(s, 5, minor) && !scale_has_minor_third(s.key.scale) && s.roots.back() == 0; }},
        {"Borrowed Four", [](const Shape& s) { return any(s, 5, minor) && !scale_has_minor_third(s.key.scale); }},
        {"Phrygian Trap", [](const Shape& s) { return s.key.scale == 5 && any(s, 1, major); }},
        {"Phrygian Night", [](const Shape& s) { return s.key.scale == 5 && any(s, 1, major); }},
        {"Lydian Float", [](const Shape& s) { return s.key.scale == 6 && any(s, 2, major); }},
        {"Lydian Drift", [](const Shape& s) { return s.key.scale == 6 && any(s, 2, major); }},
        {"Mixolydian Rock", [](const Shape& s) { return s.key.scale == 7 && any(s, 10, major); }},
        {"Dorian Lift", [](const Shape& s) { return s.key.scale == 4 && any(s, 5, major); }},
        {"Harmonic Menace", [](const Shape& s) { return s.key.scale == 2 && any(s, 7, major); }},
        {"Seven-Three-Six", [](const Shape& s) { return contains(s, {11, 4, 9}); }},
        {"Gospel One-Four-Five", [](const Shape& s) { return std::set<int>(s.roots.begin(), s.roots.end()) == std::set<int>{0, 5, 7}; }},
        {"Country Three", [](const Shape& s) { return std::set<int>(s.roots.begin(), s.roots.end()) == std::set<int>{0, 5, 7}; }},
        {"Turnaround", [](const Shape& s) { return s.roots == std::vector<int>{0, 9, 2, 7}; }},
        {"Victory Cadence", [](const Shape& s) { return contains(s, {8, 10, 0}); }},
        {"Major Third Drop", [](const Shape& s) { return contains(s, {0, 8}); }},
        {"Chromatic Mediant", [](const Shape& s) {
             for (std::size_t i = 1; i < s.roots.size(); ++i) {
                 // Root steps by a third in either direction: 3 and 4 go up, while 8 and 9 are a
                 // major and a minor third down.
                 int d = mod12(s.roots[i] - s.roots[i - 1]);
                 // Both chords must be major and the second must lie outside the key, so an
                 // ordinary step between two chords of the scale does not count.
                 if ((d == 3 || d == 4 || d == 8 || d == 9) && major(s.chords[i]) && major(s.chords[i - 1]) &&
                     classify_chord_role(s.chords[i], s.key).tag != ChordRole::Tag::in_key)
                     return true;
             }
             return false;
         }},
        {"One-Chord Funk", [](const Shape& s) { return std::set<int>(s.roots.begin(), s.roots.end()).size() == 1; }},
        {"Dominant Vamp", [](const Shape& s) { return std::all_of(s.chords.begin(), s.chords.end(), dom7); }},
        {"Diminished Creep", [](const Shape& s) { return std::any_of(s.chords.begin(), s.chords.end(), [](const Chord& c) { return c.has({7, -2}); }); }},
        {"Passing Diminished", [](const Shape& s) {
             return std::any_of(s.chords.begin(), s.chords.end(), [&](const Chord& c) {
                 // Left to the library's classifier, which is given the chord and the key but not
                 // its neighbours.
                 return classify_chord_role(c, s.key).tag == ChordRole::Tag::passing_diminished;
             });
         }},
        {"Sus Lift", [](const Shape& s) { return std::any_of(s.chords.begin(), s.chords.end(), [](const Chord& c) { return c.has_degree(4) || c.has_degree(2); }); }},
        {"Slash Soul", [](const Shape& s) { return std::count_if(s.chords.begin(), s.chords.end(), [](const Chord& c) { return c.bass.has_value(); }) >= 2; }},
    };
    for (auto [name, shows] : cases) {
        Shape s = shape_of(name);
        // Fatal, because several predicates read the first or last chord without checking for an
        // empty shape.
        ASSERT_FALSE(s.roots.empty()) << name;
        EXPECT_TRUE(shows(s)) << name;
    }
}

TEST(BexlowProgressions, ParserAndFilters) {
    // Each row breaks one rule. "inf" and "nan" read as numbers and are turned away only by the
    // finite and positive check, and the second case shows that comment lines count in the line
    // number.
    const std::pair<const char*, const char*> errors[] = {
        {"a | b | c | C major | whole | I", "progressions.txt line 1: 6 fields, expected 7"},
        {"# c\na | b | c | C major | waltz | I | x", "progressions.txt line 2: unknown rhythm 'waltz'"},
        {"a | b | c | C major | whole | V7:x | x", "progressions.txt line 1: bad length in 'V7:x'"},
        {"a | b | c | C major | whole | V7:0 | x", "progressions.txt line 1: bad length in 'V7:0'"},
        {"a | b | c | C major | whole | V7:-2 | x", "progressions.txt line 1: bad length in 'V7:-2'"},
        {"a | b | c | C major | whole | V7:inf | x", "progressions.txt line 1: bad length in 'V7:inf'"},
        {"a | b | c | C major | whole | V7:nan | x", "progressions.txt line 1: bad length in 'V7:nan'"},
        {"a | b | c | H major | whole | I | x", "progressions.txt line 1: 'H major' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")"},
        {"a | b | c | C major | whole | Q | x", "progressions.txt line 1: 'Q' is not a Roman numeral chord"},
    };
    for (auto [text, want] : errors) {
        auto r = parse_progressions(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), want);
    }
    // Mixes a fractional length, a default length and CRLF, and ends without a line break. "Deep
    // stab" is accepted as a rhythm and gives the id "stab". The second row has an empty chord
    // field, which still counts as a field and yields no chords.
    auto ok = parse_progressions("A | Lo-Fi | Sad | C major | Deep stab | V7:1.5 I | x\r\nB | c | d | C | whole |  | y");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ((*ok)[0].chords[0].beats, 1.5);
    EXPECT_EQ((*ok)[0].chords[1].beats, 4.0);
    EXPECT_EQ((*ok)[0].rhythm->id, "stab");
    EXPECT_EQ((*ok)[0].genre, "lo-fi");
    EXPECT_TRUE((*ok)[1].chords.empty());

    const Progression* glide = find_progression("Neo ii-V Glide");
    std::vector<double> beats;
    for (const auto& c : glide->chords) beats.push_back(c.beats);
    // The third chord, "Imaj9", has no length in the text and gets the default of 4.
    EXPECT_EQ(beats, (std::vector<double>{2, 2, 4, 2, 2, 2, 2}));
    const Progression* canon = find_progression("Canon");
    // The text row writes ":2" after each chord; the joined form shows the numerals alone.
    EXPECT_EQ(progression_chord_texts(*canon), "I V vi iii IV I IV V");
    // Index 2 is "vi", which on the tonic D is B minor.
    EXPECT_EQ(chord_name_with_bass(progression_chords_in_key(*canon, nullptr)[2].first), "Bm");
    Key f = *parse_key("F");
    // With a key given, its tonic replaces the progression's own: "V" on F is C.
    EXPECT_EQ(chord_name_with_bass(progression_chords_in_key(*canon, &f)[1].first), "C");

    // Counts the progressions that pass the genre filter alone, with no search.
    auto count = [](std::optional<std::string_view> genre) {
        int n = 0;
        for (const Progression& p : progressions()) n += progression_matches_filter(p, genre, std::nullopt);
        return n;
    };
    EXPECT_EQ(count("Lo-Fi"), 6);
    // This and the next line must agree, as both spellings normalize to "r&b".
    EXPECT_EQ(count("R&B"), 6);
    EXPECT_EQ(count("rnb"), 6);
    EXPECT_EQ(count(""), 146);
    // Blanks normalize to an empty genre, which filters nothing, just like the empty string above.
    EXPECT_EQ(count("   "), 146);
    const ChordSet& deep = chord_sets().front();
    // The mood is trimmed and lower-cased before the compare.
    EXPECT_TRUE(set_matches_filter(deep, " Dark ", std::nullopt));
    // The two words need not stand together; "stab" is found inside "stabs" in the about text.
    EXPECT_TRUE(set_matches_filter(deep, std::nullopt, "dorian stab"));
    // One missing word is enough to reject the set.
    EXPECT_FALSE(set_matches_filter(deep, std::nullopt, "dorian phrygian"));
    EXPECT_FALSE(set_matches_filter(deep, "happy", std::nullopt));
    // Shows that the key's name is part of the searched text: a part of "minor" must find each set
    // in a minor key.
    for (const ChordSet& s : chord_sets())
        if (key_name(s.key).find("minor") != std::string::npos) {
            EXPECT_TRUE(set_matches_filter(s, std::nullopt, "min")) << s.name;
        }
}

}  // namespace
}  // namespace quelvor::bexlow
