// Zones, layers and round robins from imported regions; articulations by
// keyswitch and trigger; profile, strings and play settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/sampled/sfz/sfz_articulations.h"
#include "dsp/sampled/sfz/sfz_zones.h"

namespace quelvor {
namespace {

// Key and velocity bounds are inclusive. The file name comes only from the low key and low
// velocity, so tests that must tell similar regions apart set the sample themselves.
ImportedRegion region(std::uint8_t lo, std::uint8_t hi, std::uint8_t vlo = 1, std::uint8_t vhi = 127) {
    ImportedRegion r;
    r.keys = {lo, hi};
    r.vel = {vlo, vhi};
    r.sample = "s" + std::to_string(lo) + "-" + std::to_string(vlo) + ".wav";
    return r;
}

// The pointers refer into the caller's vector and are needed only during the call. Vector order
// becomes index order, which decides ties between otherwise equal round robins.
std::vector<Zone> zones_of(const std::vector<ImportedRegion>& regions, SfzNoteCounters& notes) {
    std::vector<const ImportedRegion*> refs;
    for (const ImportedRegion& r : regions) refs.push_back(&r);
    return build_sfz_zones(refs, notes);
}

using Keys = std::optional<std::array<std::uint8_t, 2>>;
using Vel = std::array<std::uint8_t, 2>;

TEST(SfzZones, GridLayersAndZones) {
    SfzNoteCounters notes;
    EXPECT_TRUE(zones_of({}, notes).empty());
    EXPECT_TRUE(notes.empty());

    // Only velocities 20-40 are covered, so the empty stretches on both sides fold into the single
    // layer.
    std::vector<Zone> one = zones_of({region(60, 72, 20, 40)}, notes);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].keys, (Keys{{60, 72}}));
    ASSERT_EQ(one[0].layers.size(), 1u);
    EXPECT_EQ(one[0].layers[0].vel, (Vel{1, 127}));

    // Whether the lower region starts at 1 or 30, the gap 41-80 joins the layer below it and the
    // bottom is stretched to 1.
    for (auto [a, b] : {std::pair{1, 40}, std::pair{30, 40}}) {
        std::vector<Zone> two = zones_of({region(60, 60, a, b), region(60, 60, 81, 127)}, notes);
        ASSERT_EQ(two.at(0).layers.size(), 2u);
        EXPECT_EQ(two[0].layers[0].vel, (Vel{1, 80}));
        EXPECT_EQ(two[0].layers[1].vel, (Vel{81, 127}));
    }

    ImportedRegion fixed = region(36, 38);
    // Tracking 0 keeps the three keys from joining although their layers are equal.
    fixed.key_tracking = 0;
    std::vector<Zone> drums = zones_of({fixed}, notes);
    ASSERT_EQ(drums.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Tracking 0: each key sounds at the centre's pitch, so its root is its own key.
        EXPECT_EQ(drums[i].root, 36 + i);
        EXPECT_FALSE(drums[i].layers[0].rr[0].root);
    }

    // The only vote is for 48, which is clamped to the zone's lowest key, 60. The sample keeps 48
    // as its own root so that its pitch stays right.
    ImportedRegion low = region(60, 72);
    low.pitch_centre = 48;
    std::vector<Zone> shifted = zones_of({low}, notes);
    EXPECT_EQ(shifted.at(0).root, 60);
    EXPECT_EQ(shifted[0].layers[0].rr[0].root, 48);

    // Keys 60 and 63 have equal layers, but key 62 with its extra region lies between them. Only
    // direct neighbours join, so there are three zones.
    std::vector<Zone> split = zones_of({region(60, 64), region(60, 64, 1, 127), region(62, 62)}, notes);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0].keys, (Keys{{60, 61}}));
    EXPECT_EQ(split[1].keys, (Keys{{62, 62}}));
    EXPECT_EQ(split[2].keys, (Keys{{63, 64}}));
    EXPECT_EQ(notes.at("stacked"), 1u * 2 + 2u * 1 + 1u * 2);  // one extra per key in [60,61] and [63,64], two on 62
}

TEST(SfzZones, RootsTuningGainAndRoundRobins) {
    SfzNoteCounters notes;
    struct Case {
        double centre, tuning;
        std::uint8_t root;
        float tune;
    };
    // On key 60 the effective pitches are 6050, 13000 and 5980 cents. The first rounds up to 61
    // and leaves -50; the second would be note 130, is held at 127 and leaves 300; the third
    // rounds to 60 and leaves -20.
    for (const Case& c : {Case{60, -50, 61, -50.0f}, Case{125, -500, 127, 300.0f}, Case{60, 20, 60, -20.0f}}) {
        ImportedRegion r = region(60, 60);
        r.pitch_centre = c.centre;
        r.tuning = c.tuning;
        std::vector<Zone> z = zones_of({r}, notes);
        // A sample has its own root only where it differs from the zone's, so the zone root stands
        // in otherwise.
        EXPECT_EQ(z.at(0).layers[0].rr[0].root.value_or(z[0].root), c.root) << c.centre;
        EXPECT_FLOAT_EQ(z[0].layers[0].rr[0].tune_cents, c.tune) << c.centre;
    }
    // The two layers vote for different notes, one vote each, and the lower note wins the tie.
    ImportedRegion a = region(55, 70, 1, 64), b = region(55, 70, 65, 127);
    b.pitch_centre = 62;
    EXPECT_EQ(zones_of({a, b}, notes).at(0).root, 60);

    // Gain is rounded to tenths with halves going away from zero: 1.25 becomes 1.3 and -0.05
    // becomes -0.1.
    for (auto [volume, gain] : {std::pair{-3.04f, -3.0f}, std::pair{1.25f, 1.3f}, std::pair{-0.05f, -0.1f}}) {
        ImportedRegion r = region(60, 60);
        r.volume_db = volume;
        EXPECT_FLOAT_EQ(zones_of({r}, notes).at(0).layers[0].rr[0].gain_db, gain) << volume;
    }

    notes.clear();
    // Neither region sets a position or random start, so they count as stacked: one extra on each
    // of three keys gives 3. With equal sort keys, the earlier region x comes first.
    ImportedRegion x = region(60, 62), y = region(60, 62);
    x.sample = "x.wav";
    y.sample = "y.wav";
    std::vector<Zone> stacked = zones_of({x, y}, notes);
    ASSERT_EQ(stacked.size(), 1u);
    EXPECT_EQ(stacked[0].layers[0].rr.at(0).files.at("main"), "x.wav");
    EXPECT_EQ(notes.at("stacked"), 3u);

    notes.clear();
    // Different positions make these true round robins. Nothing is stacked, so the counter is not
    // even created, and position outranks input order.
    x.rr_position = 2;
    y.rr_position = 1;
    std::vector<Zone> rr = zones_of({x, y}, notes);
    EXPECT_EQ(rr[0].layers[0].rr.at(0).files.at("main"), "y.wav");
    EXPECT_FALSE(notes.contains("stacked"));

    // With equal positions the random start decides the order.
    x.rr_position = y.rr_position = 1;
    x.rand_start = 500;
    y.rand_start = 0;
    EXPECT_EQ(zones_of({x, y}, notes)[0].layers[0].rr.at(0).files.at("main"), "y.wav");

    // A big cell orders by the same rule.
    std::vector<ImportedRegion> many;
    for (int i = 0; i < 25; ++i) {
        ImportedRegion r = region(60, 60);
        // Positions run against input order, from 25 down to 1, so the last region added must come
        // first.
        r.rr_position = 25 - i;
        r.sample = std::to_string(i) + ".wav";
        many.push_back(r);
    }
    std::vector<Zone> big = zones_of(many, notes);
    EXPECT_EQ(big[0].layers[0].rr.front().files.at("main"), "24.wav");
    EXPECT_EQ(big[0].layers[0].rr.back().files.at("main"), "0.wav");
}

TEST(SfzArticulations, KeyswitchesCompanionsAndNotes) {
    // Builds a region on key 60 at full velocity. An empty keyswitch means the region belongs to
    // no particular switch. Since the regions share one key and velocity range, those that land in
    // the same articulation stack.
    auto with = [](std::optional<std::uint8_t> ks, std::string label = "", SfzTrigger t = SfzTrigger::attack,
                   bool shot = false) {
        ImportedRegion r = region(60, 60);
        r.keyswitch = ks;
        r.label = std::move(label);
        r.trigger = t;
        r.one_shot = shot;
        return r;
    };
    {
        SfzNoteCounters notes;
        SfzImportReport report;
        EXPECT_TRUE(assemble_sfz_articulations({}, std::nullopt, notes, report).empty());
        EXPECT_TRUE(report.notes.empty());
        // A lone region without a keyswitch yields one plain articulation, and neither the
        // articulation nor the report mentions switches.
        std::vector<Articulation> a = assemble_sfz_articulations({with({})}, std::nullopt, notes, report);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].id, "default");
        EXPECT_EQ(a[0].name, "Default");
        EXPECT_FALSE(a[0].keyswitch);
        EXPECT_TRUE(report.notes.empty());
    }
    {
        SfzNoteCounters notes;
        SfzImportReport report;
        // The release region names no keyswitch, so each of the two articulations is expected to
        // get its own release companion, tied to it by for_id. Two main and two companion
        // articulations make four, with the companions after the mains.
        std::vector<Articulation> a = assemble_sfz_articulations(
            {with(24), with(36), with({}, "", SfzTrigger::release)}, std::nullopt, notes, report);
        ASSERT_EQ(a.size(), 4u);
        EXPECT_EQ(a[0].id, "keyswitch-c1");
        EXPECT_EQ(a[0].name, "Keyswitch C1");
        EXPECT_EQ(a[1].id, "keyswitch-c2");
        EXPECT_EQ(a[2].id, "keyswitch-c1-release");
        EXPECT_EQ(a[2].name, "Keyswitch C1 release");
        EXPECT_EQ(a[2].for_id, "keyswitch-c1");
        EXPECT_EQ(a[3].for_id, "keyswitch-c2");
        EXPECT_EQ(report.notes, (std::vector<std::string>{
                                    "2 keyswitches (C1, C2); regions without sw_last play in every articulation"}));
    }
    {
        SfzNoteCounters notes;
        SfzImportReport report;
        // Five regions cover four keyswitches. A repeated label gets the key number added, a label
        // of symbols alone falls back to ks-26, and for key 27 the labelled region supplies the
        // name although an unlabelled one comes first.
        std::vector<Articulation> a = assemble_sfz_articulations(
            {with(24, "Legato"), with(25, "Legato"), with(26, "***"), with(27), with(27, "Late")}, 25, notes, report);
        ASSERT_EQ(a.size(), 4u);
        EXPECT_EQ(a[0].id, "legato");  // the default keyswitch 25 comes first and takes the plain id
        EXPECT_EQ(a[0].keyswitch, 25);
        EXPECT_EQ(a[1].id, "legato-24");
        EXPECT_EQ(a[2].id, "ks-26");
        EXPECT_EQ(a[3].name, "Late");
        // The report lists the switches in key order, even though the default switch leads the
        // articulations.
        EXPECT_EQ(report.notes.at(0),
                  "4 keyswitches (C1, C#1, D1, D#1); regions without sw_last play in every articulation");
    }
    {
        SfzNoteCounters notes;
        SfzImportReport report;
        // Keyswitch 0 has five attack regions on the same cell, so four are extra. Three of them
        // are one-shots and the articulation becomes oneshot, which leaves two regions to report
        // as differing.
        std::vector<Articulation> a = assemble_sfz_articulations(
            {with(0), with(0, "", SfzTrigger::attack, true), with(0, "", SfzTrigger::attack, true),
             with(0, "", SfzTrigger::attack, true), with(0), with(1, "", SfzTrigger::release)},
            std::nullopt, notes, report);
        ASSERT_EQ(a.size(), 1u);  // keyswitch 1 has release regions only
        EXPECT_EQ(a[0].kind, "oneshot");
        // Keyswitch 1 is still counted here although it produces no articulation.
        EXPECT_EQ(report.notes.at(0), "2 keyswitches (C-1, C#-1); regions without sw_last play in every articulation");
        EXPECT_EQ(report.notes.at(1), "4 key/velocity cells had regions that sound together in the SFZ (unison or "
                                      "layered); they became round robins (one plays per note)");
        EXPECT_EQ(report.notes.at(2), "2 keyswitch-c-1: regions whose loop_mode differs from the articulation (oneshot)");
        // The counters are expected to be empty once their totals have been written to the report.
        EXPECT_TRUE(notes.empty());
    }
    {
        SfzNoteCounters notes;
        SfzImportReport report;
        assemble_sfz_articulations({with(24)}, std::nullopt, notes, report);
        EXPECT_EQ(report.notes.at(0), "1 keyswitches (C1); regions without sw_last play in every articulation");
    }
}

TEST(SfzProfile, FamiliesStringsAndPlaySettings) {
    struct FamilyCase {
        const char* name;
        const char* file;
        const char* folder;
        const char* family;
        const char* profile;
    };
    // The centre and tuning are what the string and fret cases vary. The key range stays the same
    // throughout.
    auto attack = [](double centre, double tuning = 0) {
        ImportedRegion r = region(40, 88);
        r.pitch_centre = centre;
        r.tuning = tuning;
        return r;
    };
    // A single zone without layers is enough here, because these cases need only the kind and the
    // key range.
    auto art = [](std::uint8_t lo, std::uint8_t hi, std::string kind = "sustain") {
        Articulation a;
        a.kind = std::move(kind);
        Zone z;
        z.keys = std::array{lo, hi};
        a.zones.push_back(z);
        return a;
    };
    // Bassoon, Double Bass and Contrabass must not be taken for the bass family, although each
    // contains the word. The Nylon row finds its family through the file name, written in
    // capitals.
    for (const FamilyCase& c : std::vector<FamilyCase>{
             {"Upright Bass", "jazz_bass.sfz", "Basses", "bass", "fretted"},
             {"Bassoon Solo", "a.sfz", "x", "", "generic"},
             {"Double Bass", "a.sfz", "x", "", "generic"},
             {"Contrabass", "a.sfz", "x", "", "generic"},
             {"Electric Piano", "a.sfz", "x", "piano", "keys"},
             {"Rhodes Mk1", "a.sfz", "x", "piano", "keys"},
             {"Keys Pad", "a.sfz", "x", "piano", "keys"},
             {"Church Organ", "a.sfz", "x", "organ", "organ"},
             {"Flute", "a.sfz", "x", "", "generic"},
             {"Nylon", "GUITAR.sfz", "x", "guitar", "fretted"},
         }) {
        SfzImportReport report;
        SfzProfile p = derive_sfz_profile({art(40, 80)}, {attack(40)}, c.name, std::filesystem::path("/l") / c.folder / c.file,
                                          std::filesystem::path("/l") / c.folder, report);
        EXPECT_EQ(p.family, c.family) << c.name;
        EXPECT_EQ(p.profile, c.profile) << c.name;
    }
    struct StringCase {
        const char* name;
        double centre;
        std::uint8_t high;
        std::size_t strings;  // 0: too low
        std::uint8_t frets;
        const char* note;
    };
    // A standard guitar's lowest open string is 40 and a seven-string's is 35, so a lowest sample
    // of 36 needs seven strings and 34 fits neither. For bass the limits are 28 with four strings
    // and 23 with five. Key 88 is fret 24 above a top string of 64, and key 100 gives no more
    // frets than that.
    for (const StringCase& c : std::vector<StringCase>{
             {"guitar", 40, 88, 6, 24, ""},
             {"guitar", 36, 80, 7, 21, ""},
             {"guitar", 40, 100, 6, 24, ""},
             {"guitar", 34, 80, 0, 0, "guitar goes below a standard tuning (lowest sample A#1): plays as generic, not on strings"},
             {"bass", 28, 67, 4, 24, ""},
             {"bass", 28, 60, 4, 20, ""},
             {"bass", 24, 60, 5, 20, ""},
             {"bass", 21, 60, 0, 0, "bass goes below a standard tuning (lowest sample A0): plays as generic, not on strings"},
         }) {
        SfzImportReport report;
        // The zone reaches down to key 20 in every row, yet the expected string count follows the
        // region's centre. The lowest recorded pitch decides, not the lowest playable key.
        SfzProfile p = derive_sfz_profile({art(20, c.high)}, {attack(c.centre)}, c.name, "x.sfz", "", report);
        if (c.strings == 0) {
            EXPECT_EQ(p.profile, "generic");
            EXPECT_FALSE(p.fretted);
            EXPECT_FALSE(p.play.contains("legato"));
            // The exact comparison also proves that the fallback to generic leaves one note and
            // nothing else.
            EXPECT_EQ(report.notes, std::vector<std::string>{c.note});
        } else {
            ASSERT_TRUE(p.fretted) << c.centre;
            EXPECT_EQ(p.fretted->strings.size(), c.strings);
            // The strings are ordered from the lowest, so the front one shows which tuning was
            // chosen.
            EXPECT_EQ(p.fretted->strings.front().open, c.strings == 7 ? 35 : c.strings == 5 ? 23 : c.strings == 6 ? 40 : 28);
            EXPECT_EQ(p.fretted->frets, c.frets) << c.name << " " << int(c.high);
            EXPECT_EQ(p.play.at("legato"), 0.0);
        }
    }
    {
        SfzImportReport report;
        // 41 - 1.5 = 39.5 rounds to 40: six strings; 40 + 0.5 = 40.5 rounds to 41.
        EXPECT_EQ(derive_sfz_profile({art(40, 80)}, {attack(41, 150)}, "guitar", "", "", report).fretted->strings.size(), 6u);
        EXPECT_TRUE(report.notes.empty());
    }
    // Three release times give the middle one and two give the longer. A release of 1 ms is raised
    // to 5, and one of 3000 ms is held at 2000.
    for (auto [times, ms] : {std::pair{std::vector<float>{0.2f, 0.5f, 1.0f}, 500.0}, std::pair{std::vector<float>{0.2f, 0.5f}, 500.0},
                             std::pair{std::vector<float>{0.001f}, 5.0}, std::pair{std::vector<float>{3.0f}, 2000.0}}) {
        std::vector<ImportedRegion> rs;
        for (float t : times) {
            ImportedRegion r = attack(60);
            r.release_s = t;
            rs.push_back(r);
        }
        SfzImportReport report;
        // The second articulation, of kind release, is what makes release_noise appear in the play
        // settings.
        SfzProfile p = derive_sfz_profile({art(40, 80), art(40, 80, "release")}, rs, "Flute", "", "", report);
        EXPECT_EQ(p.play.at("release_ms"), ms);
        EXPECT_EQ(p.play.at("release_noise"), 1.0);
    }
    SfzImportReport report;
    // Without articulations or regions the range falls back to the whole keyboard and no play
    // settings are written.
    SfzProfile empty = derive_sfz_profile({}, {}, "Flute", "", "", report);
    EXPECT_EQ(empty.range, (std::array<std::uint8_t, 2>{0, 127}));
    EXPECT_TRUE(empty.play.empty());
}

}  // namespace
}  // namespace quelvor
