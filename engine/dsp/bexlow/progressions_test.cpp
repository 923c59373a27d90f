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
    ASSERT_EQ(list.size(), 146u);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].name, k_names[i]);
    const std::map<std::string, int> counts = {
        {"pop", 11}, {"jazz", 10}, {"house", 9}, {"cinematic", 8}, {"neo-soul", 7}, {"gospel", 7}, {"ballad", 7},
        {"rock", 7}, {"r&b", 6}, {"trap", 6}, {"lo-fi", 6}, {"edm", 6}, {"garage", 5}, {"indie", 5}, {"drill", 5},
        {"afrobeats", 5}, {"amapiano", 5}, {"country", 5}, {"funk", 5}, {"synthwave", 5}, {"ambient", 5},
        {"future bass", 4}, {"latin", 3}, {"techno", 2}, {"city pop", 2}};
    std::map<std::string, int> got;
    std::vector<std::string> order;
    for (const Progression& p : list) {
        if (order.empty() || order.back() != p.genre) order.push_back(p.genre);
        ++got[p.genre];
    }
    EXPECT_EQ(got, counts);
    EXPECT_EQ(order.size(), 25u) << "each genre one group";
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
        four += p.chords.size() == 4;
        for (const ProgressionChord& c : p.chords) EXPECT_TRUE(c.beats == 2 || c.beats == 4) << p.name;
        EXPECT_FALSE(p.about.empty());
    }
    EXPECT_GT(four, 73) << "most have four chords";
    EXPECT_EQ(rhythms.size(), 20u) << "every rhythm is used";
    EXPECT_EQ(rhythms["whole"], 56);
}

TEST(BexlowProgressions, GivenRowsAreExact) {
    auto text = embedded_file("bexlow/progressions.txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("# Bexlow progressions: the classics and the genre staples.\r\n", 0), 0u);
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
    for (std::size_t at = 0; (at = text->find('\n', at)) != std::string_view::npos; ++at)
        ASSERT_EQ((*text)[at - 1], '\r') << "CRLF line ends";
}

// Letter from the degree, accidental from the semitones, for every chord of
// every progression in its own key.
TEST(BexlowProgressions, EveryChordSpellsInItsKey) {
    static const int natural[] = {0, 2, 4, 5, 7, 9, 11};
    static const std::map<int, int> steps = {{1, 0}, {2, 2}, {3, 4}, {4, 5}, {5, 7}, {6, 9}, {7, 11}, {9, 14}, {11, 17}, {13, 21}};
    for (const Progression& p : progressions()) {
        auto chords = progression_chords_in_key(p, nullptr);
        ASSERT_EQ(chords.size(), p.chords.size());
        for (std::size_t i = 0; i < chords.size(); ++i) {
            std::string_view t = p.chords[i].text;
            int acc = 0;
            while (!t.empty() && (t[0] == 'b' || t[0] == '#')) acc += t[0] == 'b' ? -1 : 1, t.remove_prefix(1);
            std::string up;
            for (char c : t.substr(0, 3)) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
                int l = (letter + (tone.degree - 1) % 7) % 7;
                int q = ((pc + steps.at(tone.degree) + tone.alteration) % 12 + 12) % 12;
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
            ChordRole role = classify_chord_role(chord, p.key);
            EXPECT_NE(role.tag, ChordRole::Tag::chromatic)
                << p.name << ": " << chord_name_with_bass(chord) << " in " << key_name(p.key);
        }
}

}  // namespace
}  // namespace quelvor::bexlow
