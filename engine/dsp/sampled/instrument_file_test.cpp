// The instrument file (reader, writer, tidying) and the library (listing,
// finding, problems).
#include <gtest/gtest.h>

#include <fstream>

#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/instrument_library.h"
#include "files/utf8_path.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since a stream does not. The temporary stream closes at the
// end of the statement, so the text is on disk before the caller loads it.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Gives every optional field in the tree a value at least once, so a key missing from the reader
// or the writer breaks the equality in the round trip. A new optional field belongs in here as
// well.
Manifest full_manifest() {
    Manifest m;
    m.id = "nylon-guitar";
    m.name = "Nylon Guitar";
    m.profile = "fretted";
    m.family = "guitar";
    m.tags = {"a", "b"};
    m.outputs = {"di", "amp"};
    m.range = {40, 88};
    m.level_db = -3.5f;
    m.fretted = Fretted{.strings = {{"E", 40}, {"A", 45}}, .frets = 19};
    // The numbers such as 1.5 and -4 are exact in binary, so the comparison after reading needs no
    // tolerance.
    Sample s{.files = {{"amp", "b.flac"}, {"di", "a.flac"}}, .gain_db = 1.5f, .tune_cents = -4.0f};
    s.loop_frames = std::array<std::uint64_t, 2>{100, 900};
    s.root = 46;
    s.offset = 10;
    s.end = 2000;
    s.heard_vel = 90;
    s.peak_db = -1.0f;
    Zone z{.root = 45, .keys = std::array<std::uint8_t, 2>{44, 47}, .position = Position{1, 0}, .pedal = "down", .from = 43};
    // The second sample has no optional fields, which checks that absent keys stay absent next to
    // a full sample.
    z.layers.push_back(Layer{.vel = {1, 127}, .rr = {s, Sample{.files = {{"di", "c.flac"}}}}});
    m.articulations.push_back(Articulation{.id = "sus", .name = "Sustain", .kind = "sustain", .keyswitch = 24, .zones = {z}});
    // Carries the links that the first articulation lacks, a mode other than the default, and
    // neither name nor zones.
    m.articulations.push_back(Articulation{.id = "leg", .kind = "legato", .mode = "stack", .for_id = "sus", .on = "x", .via = "hammer"});
    m.play = {{"release_ms", 300.0}, {"legato", 1.0}};
    m.made = {{"samples", "copied"}};
    m.art = Art{.thumb = "t.png", .palette = {"#fff"}};
    return m;
}

// Covers both directions: a full manifest must survive writing and reading unchanged, and a plain
// one must leave out what the reader would assume anyway.
TEST(InstrumentFile, WrittenFormReadsBackEqual) {
    const Manifest m = full_manifest();
    const std::string text = write_manifest_text(m);
    auto back = read_manifest_text(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("\"level_db\": -3.5"), std::string::npos);
    EXPECT_NE(text.find("\"keyswitch\": 24"), std::string::npos);
    // Omissions: empty art, zero gains and tunings, no optional fields.
    Manifest plain;
    plain.articulations.push_back(Articulation{.id = "a", .kind = "sustain"});
    plain.articulations[0].zones.push_back(Zone{.root = 60, .layers = {Layer{.vel = {1, 127}, .rr = {Sample{.files = {{"main", "x"}}}}}}});
    // Present but blank artwork is not written, so it reads back as no artwork. That is why the
    // plain manifest is not compared as a whole.
    plain.art = Art{};
    const std::string t2 = write_manifest_text(plain);
    // The quotes belong to the search text, so a key is found and not a value that happens to
    // contain the same word.
    for (const char* key : {"\"gain_db\"", "\"tune_cents\"", "\"level_db\"", "\"art\"", "\"play\"", "\"made\"", "\"keys\"", "\"fretted\""})
        EXPECT_EQ(t2.find(key), std::string::npos) << key;
    auto p2 = read_manifest_text(t2);
    ASSERT_TRUE(p2);
    EXPECT_FALSE(p2->art.has_value());
}

TEST(InstrumentFile, ReadingRulesAndTheirMessages) {
    struct Case {
        const char* text;
        const char* detail;  // start of the error, or "" when it reads
    };
    // The array cases show records given by position: [[]] sets strings to an empty list and
    // leaves frets at its default, while [] lacks the required first element. The number cases
    // differ by where they overflow: 3e38 fits a float, 1e39 fits just a double, and 1e400 fits
    // neither and fails as a number before its field type matters.
    const Case cases[] = {
        {R"({})", ""},
        {R"({"articulations":[{"id":"a","kind":"sustain"}]})", ""},
        {R"({"articulations":[{"id":"a"}]})", "missing field `kind`"},
        {R"({"articulations":[{"id":"a","kind":"s","zones":[],"zones":[]}]})", "duplicate field `zones`"},
        {R"({"range":[1,2],"range":[1,2]})", "duplicate field `range`"},
        {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60,"keys":60,"layers":[]}]}]})", "invalid type"},
        {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60,"keys":null,"layers":[]}]}]})", ""},
        {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60}]}]})", "missing field `layers`"},
        {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60,"layers":[{"vel":[1,300],"rr":[]}]}]}]})", "invalid value"},
        {R"({"articulations":[{"id":"a","kind":"s","keyswitch":24.0}]})", "invalid type: floating point"},
        {R"({"articulations":[{"id":"a","kind":"s","keyswitch":-1}]})", "invalid"},
        {R"({"range":[1]})", "invalid length 1, expected an array of length 2"},
        {R"({"range":[1,2,3]})", "trailing characters"},
        {R"({"fretted":[[]]})", ""},
        {R"({"fretted":[]})", "invalid length 0, expected struct Fretted with 2 elements"},
        {R"({"fretted":{"strings":[{"name":"E"}]}})", "missing field `open`"},
        {R"({"tags":["a",]})", "trailing comma"},
        {R"({"format":1} x)", "trailing characters"},
        {R"("text")", "invalid type: string \"text\", expected struct Manifest"},
        {R"({"art":null,"fretted":null,"level_db":3})", ""},
        // Numbers a float field cannot hold are refused, not read as infinity.
        {R"({"level_db":1e39})", "invalid value: floating point `1e+39`, expected f32"},
        {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60,"layers":[{"vel":[1,127],"rr":[{"files":{},"gain_db":-1e39}]}]}]}]})",
         "invalid value: floating point `-1e+39`, expected f32"},
        {R"({"articulations":[{"id":"a","kind":"s","zones":[{"root":60,"layers":[{"vel":[1,127],"rr":[{"files":{},"tune_cents":3e38}]}]}]}]})", ""},
        {R"({"play":{"x":1e400}})", "number out of range"},
    };
    for (const Case& c : cases) {
        auto r = read_manifest_text(c.text);
        if (*c.detail == 0) {
            EXPECT_TRUE(r) << c.text << ": " << r.error();
        } else {
            // Stops the test here if the text was read after all, because the lines below need an
            // error to look at.
            ASSERT_FALSE(r) << c.text;
            // Compares the start alone, since the position follows the detail.
            EXPECT_TRUE(r.error().starts_with(c.detail)) << c.text << " gave " << r.error();
            EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
        }
    }
}

// Mixes zones with and without positions, unsorted layers and empty ones, to check removal and
// order in one pass.
TEST(InstrumentFile, NormalizeOrdersLayersAndZones) {
    std::vector<Articulation> arts(1);
    // The file name repeats the velocity bounds, and an rr of 0 makes a layer without samples,
    // which must be removed.
    auto layer = [](std::uint8_t lo, std::uint8_t hi, int rr) {
        Layer l{.vel = {lo, hi}};
        for (int i = 0; i < rr; ++i) l.rr.push_back(Sample{.files = {{"main", std::to_string(lo) + "-" + std::to_string(hi)}}});
        return l;
    };
    arts[0].zones = {
        Zone{.root = 62, .layers = {layer(64, 127, 1), layer(1, 63, 1)}},
        Zone{.root = 60, .position = Position{2, 0}, .layers = {layer(1, 63, 1), layer(1, 127, 1)}},
        Zone{.root = 60, .layers = {layer(1, 127, 1), layer(1, 127, 0)}},
        Zone{.root = 60, .position = Position{0, 5}, .layers = {layer(1, 127, 1)}},
        Zone{.root = 50, .layers = {layer(1, 127, 0)}},
    };
    normalize_manifest(arts);
    // The zone at root 50 goes because its one layer has no samples. The rest come out as 60
    // without position, 60 on string 0, 60 on string 2, then 62.
    ASSERT_EQ(arts[0].zones.size(), 4u);
    EXPECT_FALSE(arts[0].zones[0].position);
    EXPECT_EQ(arts[0].zones[0].layers.size(), 1u);
    EXPECT_EQ(arts[0].zones[1].position->string, 0);
    EXPECT_EQ(arts[0].zones[2].position->string, 2);
    EXPECT_EQ(arts[0].zones[2].layers[1].vel[1], 127);  // equal low bounds keep file order
    EXPECT_EQ(arts[0].zones[3].root, 62);
    // Root 62 lists 64..127 before 1..63 in the input; sorting by low bound swaps them.
    EXPECT_EQ(arts[0].zones[3].layers[0].vel[0], 1);
}

TEST(InstrumentFile, LoadFillsNamesAndReportsFailures) {
    testing::TempFolder dir;
    // Gives no id, no name and an empty outputs list, so that each of the three defaults has to be
    // filled in by loading.
    write(dir / "Grand/instrument.json", R"({"outputs":[]})");
    auto m = load_manifest(dir / "Grand");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->id, "Grand");
    EXPECT_EQ(m->name, "Grand");
    EXPECT_EQ(m->outputs, std::vector<std::string>{"main"});
    // The size query fails for this path too, but its error is passed over; the expected reason
    // comes from opening the file.
    auto missing = load_manifest(dir / "None");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot read " + platform::path_to_utf8((dir / "None" / "instrument.json")) + ": No such file or directory");
    // The second "range" stands on the third line, which is the line number expected in the
    // message.
    write(dir / "Bad/instrument.json", "{\n \"range\": [1, 2],\n \"range\": [1, 2]}");
    auto bad = load_manifest(dir / "Bad");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with(platform::path_to_utf8((dir / "Bad" / "instrument.json")) + " is not a valid instrument: duplicate field `range` at line 3"))
        << bad.error();
    // Written through the temporary file and a rename.
    ASSERT_TRUE(write_manifest(full_manifest(), dir / "new/deep"));
    EXPECT_FALSE(fs::exists(dir / "new/deep/instrument.json.tmp"));
    auto again = load_manifest(dir / "new/deep");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, "nylon-guitar");
}

TEST(InstrumentFile, OversizedFileIsRefusedBeforeReading) {
    testing::TempFolder dir;
    fs::create_directories(dir / "big");
    {
        std::ofstream out(dir / "big/instrument.json");
        // Seeks one past the limit and writes a single byte, which makes a file of limit + 2 bytes
        // without writing 16 MiB. The inner block closes the stream before the file is loaded.
        out.seekp(static_cast<std::streamoff>(k_max_instrument_file_bytes) + 1);
        out << ' ';
    }
    auto r = load_manifest(dir / "big");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot read " + platform::path_to_utf8((dir / "big" / "instrument.json")) + ": file too large");
}

// Seven files are written and five are listed: the broken one is skipped, and so is Viola, which
// lies one folder deeper than Violin. The order goes by name without regard to case, and an
// instrument without a name sorts by its id.
TEST(InstrumentLibrary, ListsSortsAndFinds) {
    testing::TempFolder dir;
    write(dir / "b-piano/instrument.json", R"({"id":"piano-b","name":"piano"})");
    write(dir / "a-piano/instrument.json", R"({"id":"piano-a","name":"Piano"})");
    write(dir / "Strings/Violin/instrument.json", R"({"name":"Violin"})");
    write(dir / "Strings/Solo/Viola/instrument.json", R"({"name":"Viola"})");
    write(dir / "broken/instrument.json", R"({"name":)");
    write(dir / "nylon/instrument.json", R"({"id":"nylon-guitar","articulations":[{"id":"s","kind":"sustain"},{"id":"st","kind":"oneshot","mode":"stack"},{"id":"r","kind":"release"}]})");
    write(dir / "steel/instrument.json", R"({"id":"steel-guitar"})");
    auto all = list_instruments(dir.path());
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].id, "nylon-guitar");
    EXPECT_EQ(all[1].id, "piano-a");  // Piano and piano keep folder order
    EXPECT_EQ(all[2].id, "piano-b");
    EXPECT_EQ(all[4].name, "Violin");
    // Of three articulations just the sustain is listed; the one in stack mode and the release are
    // left out.
    EXPECT_EQ(all[0].articulations, std::vector<std::string>{"s"});
    EXPECT_TRUE(list_instruments(dir / "absent").empty());
    // Matches the id nylon-guitar although case and separator differ.
    EXPECT_EQ(find_instrument(dir.path(), "Nylon Guitar")->id, "nylon-guitar");
    EXPECT_FALSE(find_instrument(dir.path(), "guitar"));  // two contain it
    // A part of a name is enough when a single listed instrument contains it. Viola would match as
    // well, but it is not in the list.
    EXPECT_EQ(find_instrument(dir.path(), "viol")->name, "Violin");
    EXPECT_FALSE(find_instrument(dir.path(), "?!"));
    EXPECT_FALSE(find_instrument(dir.path(), "broken"));
    testing::TempFolder outside;
    write(outside / "x/instrument.json", R"({"id":"far"})");
    // A path to an instrument folder works even when that folder lies outside the searched one.
    EXPECT_EQ(find_instrument(dir.path(), platform::path_to_utf8((outside / "x")))->id, "far");
    {
        // Confined to an inner block so that the variable is set for this one check.
        testing::EnvVar env("QUELVOR_INSTRUMENTS_DIR", dir.path());
        EXPECT_EQ(instruments_dir(), dir.path());
    }
}

// Compares whole lists, so the order of the messages counts as much as their text: the profile
// first, then the articulation, then its zones.
TEST(InstrumentLibrary, CheckManifestTexts) {
    Manifest m;
    m.profile = "harp";
    auto zone = [](std::uint8_t root, std::initializer_list<std::array<std::uint8_t, 2>> vels) {
        Zone z{.root = root};
        for (auto v : vels) z.layers.push_back(Layer{.vel = v, .rr = {Sample{.files = {{"main", "s.flac"}}}}});
        return z;
    };
    // Its velocities stop at 100 as well, yet the keys message is the one expected for this zone.
    Zone bad_keys = zone(60, {{1, 100}});
    bad_keys.keys = std::array<std::uint8_t, 2>{61, 64};
    // Zone 40 is complete because 65 follows 64; zone 41 starts again at 66 and misses 65. The
    // release zone stops at 60 without a message.
    m.articulations = {
        Articulation{.id = "a", .kind = "bowed", .for_id = "nope",
                     .zones = {zone(40, {{1, 64}, {65, 127}}), zone(41, {{1, 64}, {66, 127}}), zone(42, {{1, 100}}), bad_keys}},
        Articulation{.id = "r", .kind = "release", .zones = {zone(50, {{1, 60}})}},
    };
    const std::vector<std::string> want = {
        "unknown profile \"harp\" (plays as generic)",
        "a: unknown kind \"bowed\"",
        "a: `for` names missing articulation nope",
        "a zone 41: velocity layers must cover 1..127 without gaps",
        "a zone 42: velocity layers stop at 100",
        "a zone 60: keys 61..64 do not contain the root",
    };
    // Without a folder no sample files are looked up, so s.flac is not reported as missing.
    EXPECT_EQ(check_manifest(m, std::nullopt), want);
    Manifest g;
    g.profile = "fretted";
    EXPECT_EQ(check_manifest(g, std::nullopt), std::vector<std::string>{"fretted profile without strings"});
    g.fretted = Fretted{.strings = {{"E", 40}, {"A", 45}, {"D", 50}, {"G", 55}, {"B", 59}, {"e", 64}}};
    Zone ok = zone(45, {{1, 127}});
    // String 0 is open at 40, so fret 5 gives 45, the root of the zone.
    ok.position = Position{0, 5};
    Zone none = ok;
    // Six strings have the indexes 0 to 5, so 6 is the first one that does not exist.
    none.position = Position{6, 0};
    g.articulations = {Articulation{.id = "s", .kind = "sustain", .zones = {ok, none}}};
    EXPECT_EQ(check_manifest(g, std::nullopt), std::vector<std::string>{"s zone 45: string 6 does not exist"});
    testing::TempFolder dir;
    const auto with_files = check_manifest(g, dir.path());
    // The folder is empty, so the sample is reported, after the messages about the manifest
    // itself.
    EXPECT_EQ(with_files.back(), "missing sample s.flac");
    // The one problem counted is the string that does not exist.
    EXPECT_EQ(build_instrument_entry(dir.path(), g).problems, 1u);  // missing samples are not counted
}

}  // namespace
}  // namespace quelvor
