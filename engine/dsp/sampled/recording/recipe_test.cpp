/*
 * Checks how a recipe travels between JSON text, memory and an instrument folder. The first tests
 * work on strings alone: defaults, the written layout, error messages and take file names. The
 * rest share a fixture that synthesises one decodable FLAC for each test and passes it to
 * add_recording_take, then compare the things that have to agree: the recipe in memory, the stored
 * recording.json and the numbered audio under source. The failing cases check what is left in
 * memory and on disk after the refusal.
 */
#include "dsp/sampled/recording/recipe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dsp/sampled/recording/recording_fixture.h"
#include "os/process.h"
#include "services/audio/flac_writer.h"
#include "services/audio/output_file.h"

namespace quelvor {
namespace {
namespace fs = std::filesystem;

TEST(Recipe, DefaultsAndWrittenForm) {
    auto only_name = read_recipe(R"({"name": "Cello", "version": 3})");
    ASSERT_TRUE(only_name) << only_name.error();
    EXPECT_EQ(only_name->name, "Cello");
    EXPECT_TRUE(only_name->family.empty() && only_name->license.empty() && only_name->credit.empty());
    EXPECT_TRUE(only_name->takes.empty());
    // Fields missing from the input are still written, as empty strings and an empty list on one
    // line, and the text ends without a newline. The version field is read without complaint but
    // not written back.
    EXPECT_EQ(write_recipe(*only_name),
              "{\n  \"name\": \"Cello\",\n  \"family\": \"\",\n  \"license\": \"\",\n  \"credit\": \"\",\n  \"takes\": []\n}");

    // Leading space, a trailing newline and an unknown field holding null are accepted, and a take
    // without dynamics gets an empty list.
    auto one_take = read_recipe(" {\"name\": \"x\", \"takes\": [{\"file\": \"source/take-01.flac\", \"extra\": null}]}\n");
    ASSERT_TRUE(one_take) << one_take.error();
    ASSERT_EQ(one_take->takes.size(), 1u);
    EXPECT_TRUE(one_take->takes[0].dynamics.empty());

    Recipe r{.name = "Q\"\\\x01\t", .family = "Strings", .license = "CC0-1.0", .credit = "Ünï",
             .takes = {{"source/take-01.flac", {}}, {"source/take-02.flac", {"soft", "hard"}}}};
    const std::string text = write_recipe(r);
    EXPECT_NE(text.find(R"("name": "Q\"\\\u0001\t")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"dynamics\": [\n        \"soft\",\n        \"hard\"\n      ]"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
    auto back = read_recipe(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, r);
}

TEST(Recipe, RefusedDocuments) {
    struct Case {
        const char* text;
        const char* error_part;
    } cases[] = {
        {R"({"family": "x"})", "missing field `name`"},
        {R"({"name": "a", "name": "b"})", "duplicate field `name`"},
        {R"({"name": "a", "family": null})", "invalid type: null"},
        {R"({"name": "a", "takes": {}})", "invalid type: map"},
        {R"({"name": "a", "takes": [{"dynamics": []}]})", "missing field `file`"},
        {R"({"name": "a"} x)", "trailing characters"},
        {"not json", "at line 1 column"},
    };
    for (const auto& c : cases) {
        auto r = read_recipe(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
    }
    // The bad value sits on the second line, so the message has to count newlines; the column is
    // left open.
    auto placed = read_recipe("{\n  \"name\": 5\n}");
    ASSERT_FALSE(placed);
    EXPECT_NE(placed.error().find(" at line 2 column "), std::string::npos) << placed.error();
}

TEST(Recipe, TakeNames) {
    EXPECT_EQ(take_file_name(1), "source/take-01.flac");
    EXPECT_EQ(take_file_name(99), "source/take-99.flac");
    EXPECT_EQ(take_file_name(100), "source/take-100.flac");
}

struct TakeFolder : ::testing::Test {
    // The process id keeps test processes running at the same time out of each other's folders.
    // SetUp still clears the path, in case an earlier run with the same id left files there.
    fs::path dir = fs::temp_directory_path() / ("quelvor-recipe-" + std::to_string(quelvor::platform::process_id()));
    fs::path take;
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "in");
        testing::TakeWriter w;
        // 0.2 s + 0.5 s + 0.2 s gives 43200 samples, with one note between two silences.
        w.silence(0.2);
        w.sine(60, 0.5, 0.4f);
        w.silence(0.2);
        take = dir / "in" / "played.flac";
        ASSERT_TRUE(write_flac(take, {w.samples}, 48000));
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(TakeFolder, AddingTakesNumbersThemAndWritesTheRecipe) {
    const fs::path inst = dir / "inst";
    Recipe r{.name = "Mine"};
    ASSERT_TRUE(add_recording_take(inst, r, take, {"soft"}));
    ASSERT_EQ(r.takes.size(), 1u);
    EXPECT_EQ(r.takes[0].file, "source/take-01.flac");
    EXPECT_TRUE(fs::exists(inst / "source/take-01.flac"));
    auto stored = load_recipe(inst);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, r);
    

    // Pads the list in memory to 99 entries without making files, so the next number is 100 and
    // the name grows past two digits.
    for (int i = 2; i <= 99; ++i) r.takes.push_back({take_file_name(std::size_t(i)), {}});
    ASSERT_TRUE(add_recording_take(inst, r, take, {}));
    EXPECT_EQ(r.takes.back().file, "source/take-100.flac");

    // a listed count behind the folder never overwrites a take file
    Recipe behind{.name = "Mine"};
    // The empty list would suggest number 1, but take-01 is already on disk, so the take gets 2.
    ASSERT_TRUE(add_recording_take(inst, behind, take, {}));
    EXPECT_EQ(behind.takes.back().file, "source/take-02.flac");
}

TEST_F(TakeFolder, UndecodableTakeChangesNothing) {
    const fs::path inst = dir / "inst";
    Recipe r{.name = "Mine"};
    ASSERT_TRUE(add_recording_take(inst, r, take, {}));
    const std::string before = testing::file_bytes(inst / "recording.json");
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the take is read.
    std::ofstream(dir / "in" / "bad.flac") << "not audio";
    auto added = add_recording_take(inst, r, dir / "in" / "bad.flac", {});
    ASSERT_FALSE(added);
    EXPECT_EQ(r.takes.size(), 1u);
    EXPECT_EQ(testing::file_bytes(inst / "recording.json"), before);
    EXPECT_FALSE(fs::exists(inst / "source/take-02.flac"));
}

TEST_F(TakeFolder, AnUnwritableRecipeAnswersTheSystemsText) {
#ifdef _WIN32
    GTEST_SKIP() << "made with a POSIX rule (a rename over a folder)";
#else
    const fs::path inst = dir / "inst";
    // A folder with something in it stands where the recipe file belongs, so a rename onto that
    // path fails with EISDIR.
    fs::create_directories(inst / "recording.json" / "inside");
    Recipe r{.name = "Mine"};
    auto added = add_recording_take(inst, r, take, {});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), system_error_text(EISDIR));
    EXPECT_EQ(r.takes.size(), 1u);  // the take's audio stays, and the recipe in memory holds it
    EXPECT_TRUE(fs::exists(inst / "source/take-01.flac"));
#endif
}

}  // namespace
}  // namespace quelvor
