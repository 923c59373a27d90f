// The written form of instrument.json: keys left out, key order and the
// number styles of each writer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "dsp/sampled/instrument_file.h"
#include "services/audio/output_file.h"
#include "services/settings/files.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

// Fills one manifest with defaults, unset options and values JSON cannot hold, checks the exact
// text, then reads it back to see what survives.
TEST(InstrumentWriter, OptionalKeysOrderAndNumbers) {
    Manifest m;
    m.id = "x";
    // Negative zero equals the default of 0, so the key must be left out just as for plain zero.
    m.level_db = -0.0f;
    m.art = Art{};
    Articulation a{.id = "a", .name = "A", .kind = "sustain", .keyswitch = 24};
    Zone z{.root = 60};
    Layer l{.vel = {1, 127}};
    // A take with nothing set still writes its empty files object, and it puts the detailed take
    // at index 1.
    l.rr.push_back(Sample{});
    Sample s{.files = {{"main", "s.flac"}}, .gain_db = -3.5f, .tune_cents = 0.1f};
    s.peak_db = std::numeric_limits<float>::quiet_NaN();
    l.rr.push_back(s);
    z.layers.push_back(l);
    a.zones.push_back(z);
    m.articulations.push_back(a);
    m.play = {{"a", 0.5}, {"b", 2.0}, {"c", std::numeric_limits<double>::infinity()}};
    std::string text = write_manifest_text(m);
    for (const char* absent : {"\"level_db\"", "\"fretted\"", "\"made\"", "\"art\"", "\"keys\"", "\"position\""}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(text.find("\"range\": [\n    0,\n    127\n  ]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"tags\": []"), std::string::npos);
    EXPECT_NE(text.find("\"files\": {}"), std::string::npos);
    EXPECT_NE(text.find("\"mode\": \"switch\",\n      \"keyswitch\": 24,\n      \"zones\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"gain_db\": -3.5,\n"), std::string::npos);
    // Floats are written with the fewest digits that give the same float back: 0.1, not the longer
    // expansion of 0.1f as a double.
    EXPECT_NE(text.find("\"tune_cents\": 0.1,\n"), std::string::npos);
    EXPECT_NE(text.find("\"peak_db\": null"), std::string::npos);
    // A value that is not finite is written as the nearest finite one, so the file reads back.
    EXPECT_NE(text.find("\"a\": 0.5,\n    \"b\": 2.0,\n    \"c\": 1.7976931348623157e+308"), std::string::npos) << text;
    auto back = read_manifest_text(text);
    ASSERT_TRUE(back) << back.error();
    // The null written for a peak that is not a number reads back as no peak at all.
    EXPECT_FALSE(back->articulations[0].zones[0].layers[0].rr[1].peak_db);
    // For these two fields infinity becomes the largest float and not-a-number becomes 0, so both
    // stay numbers in the file.
    m.articulations[0].zones[0].layers[0].rr[1].gain_db = std::numeric_limits<float>::infinity();
    m.articulations[0].zones[0].layers[0].rr[1].tune_cents = std::numeric_limits<float>::quiet_NaN();
    auto again = read_manifest_text(write_manifest_text(m));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->articulations[0].zones[0].layers[0].rr[1].gain_db, std::numeric_limits<float>::max());
    EXPECT_EQ(again->articulations[0].zones[0].layers[0].rr[1].tune_cents, 0.0f);
    EXPECT_FALSE(text.ends_with("\n"));

    m.art = Art{.thumb = "t.png"};
    m.level_db = -1.1f;
    text = write_manifest_text(m);
    EXPECT_NE(text.find("\"art\": {\n    \"thumb\": \"t.png\"\n  }"), std::string::npos) << text;
    EXPECT_NE(text.find("\"level_db\": -1.1,"), std::string::npos);

    testing::TempFolder tmp;
    ASSERT_TRUE(write_manifest(m, tmp / "new" / "inst"));
    // The first write has to create both missing folders, the second has to replace an existing
    // file. Neither may leave the temporary file behind.
    ASSERT_TRUE(write_manifest(m, tmp / "new" / "inst"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "new" / "inst" / "instrument.json"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "new" / "inst" / "instrument.json.tmp"));
}

// A failed write answers the system's text alone: the caller names the file.
TEST(InstrumentWriter, FailedWritesAnswerTheSystemsText) {
#ifdef _WIN32
    GTEST_SKIP() << "the failures are made with POSIX rules (a rename over a folder)";
#else
    namespace fs = std::filesystem;
    testing::TempFolder tmp;
    std::ofstream(tmp / "file") << "x";
    // Each folder standing where a file should go has something inside, so a rename cannot replace
    // it as it might an empty folder.
    fs::create_directories(tmp / "taken" / "instrument.json" / "inside");
    fs::create_directories(tmp / "report.json" / "inside");
    Manifest m;
    m.id = "x";
    struct Case {
        const char* what;
        Status status;
        int error;
    };
    // The writes run here, while the array is filled. The loop below only compares their results.
    const Case cases[] = {
        {"folder under a file", write_manifest(m, tmp / "file" / "inst"), ENOTDIR},
        {"instrument.json is a folder", write_manifest(m, tmp / "taken"), EISDIR},
        {"a replaced file that is a folder", replace_file_system_text(tmp / "report.json", "{}"), EISDIR},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.status) << c.what;
        EXPECT_EQ(c.status.error(), system_error_text(c.error)) << c.what;
    }
    // The failed write must leave what was in its way untouched.
    EXPECT_TRUE(fs::is_directory(tmp / "taken" / "instrument.json" / "inside"));
#endif
}

TEST(InstrumentWriter, SkippedListKeepsTheSinglePrecisionExpansion) {
    // Each inner list is one take, numbered from 1, and each value in it gives one row, so the
    // empty third list gives none. 1.234 is rounded to 1.23 as a float and then widened, which
    // brings out the extra digits. Infinity becomes null.
    json::Record list = skipped_json({{1.234f}, {0.5f, std::numeric_limits<float>::infinity()}, {}});
    EXPECT_EQ(json::write(list), R"([{"at":1.2300000190734863,"take":1},{"at":0.5,"take":2},{"at":null,"take":2}])");
    EXPECT_EQ(json::write(skipped_json({})), "[]");
}

}  // namespace
}  // namespace quelvor
