// The mix reference's two commands against a context.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "commands/dispatch.h"
#include "commands/mireth/mireth_cmd.h"
#include "files/utf8_path.h"
#include "reference/profile.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

// The parse result is dereferenced without a check, so the text must be valid JSON.
json::Value args(std::string_view text) { return *json::parse(text); }

// Writes stereo noise at 48 kHz and returns its path. The seed is the length of the name, so a
// name gives the same samples on each run. The default of 1.5 seconds stays above the one-second
// minimum that AddErrors tests.
std::string song(const testing::TempFolder& dir, const std::string& name, double seconds = 1.5) {
    std::mt19937 gen(static_cast<unsigned>(name.size()));
    std::normal_distribution<float> d(0.0f, 0.1f);
    AudioChannels a(2);
    for (auto& c : a)
        for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * 48000); ++i) c.push_back(d(gen));
    const std::string path = platform::path_to_utf8((dir / name));
    EXPECT_TRUE(write_wav_file(path, a, 48000).has_value());
    return path;
}

// The genre value is there beside the selection so that comparing whole contexts also reveals a
// change to an unrelated parameter.
CommandContext context(std::optional<std::string> state = std::nullopt, double reference = 0.0) {
    CommandContext ctx;
    ctx.builtin = "mireth";
    ctx.state = std::move(state);
    ctx.params = {{"genre", 1.0}, {"reference", reference}};
    return ctx;
}

// Goes through the JSON writer rather than joining strings, so that backslashes or quotes in a
// path are escaped.
std::string add_args(const std::string& path) { return json::write(json::Value{{"path", path}}); }

TEST(MirethCommands, AddMeasuresAndSelects) {
    testing::TempFolder dir;
    const std::string a = song(dir, "first.wav"), b = song(dir, "second.flac.wav");
    // Unreadable state text counts as an empty list, so the first add still succeeds, gets
    // position 1 and replaces the broken text.
    CommandContext ctx = context(std::string("broken {"));
    auto out = dispatch_command("mireth_reference_add", args(add_args(a)), ctx);
    ASSERT_TRUE(out.is_reply()) << out.error_text();
    EXPECT_EQ(out.value()["index"], 1);
    EXPECT_EQ(out.value()["name"], "first");
    // The bound is loose on purpose of range, not precision: noise with a deviation of 0.1 has an
    // RMS level near -20 dB.
    EXPECT_LT(out.value()["integrated_lufs"].get<double>(), -5.0);
    EXPECT_EQ(ctx.params["reference"], 1.0);
    auto entries = reference::refs_of_state(ctx.state);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, a);
    EXPECT_EQ(ctx.state->substr(0, 10), R"({"refs":[{)");

    out = dispatch_command("mireth_reference_add", args(add_args(b)), ctx);
    ASSERT_TRUE(out.is_reply());
    EXPECT_EQ(out.value()["index"], 2);
    // Only the last extension is dropped from the name.
    EXPECT_EQ(out.value()["name"], "second.flac");

    // The same path twice is refused; the same file by another spelling is not.
    CommandContext before = ctx;
    out = dispatch_command("mireth_reference_add", args(add_args(a)), ctx);
    EXPECT_EQ(out.error_text(), "that song is already a reference");
    EXPECT_EQ(ctx, before);
    // The extra "/./" leads to the same file but makes a different path text, which is what the
    // duplicate check compares.
    out = dispatch_command("mireth_reference_add", args(add_args(platform::path_to_utf8(dir.path()) + "/./first.wav")), ctx);
    EXPECT_TRUE(out.is_reply());
}

TEST(MirethCommands, AddErrors) {
    testing::TempFolder dir;
    // Four entries fill the list to its limit, so one more add has to be refused.
    std::vector<reference::RefEntry> four(4);
    for (std::size_t i = 0; i < 4; ++i) four[i].path = "/s" + std::to_string(i);
    struct Case {
        std::string args;
        std::optional<std::string> state;
        std::string error;
    };
    const std::string quiet = song(dir, "short.wav", 0.5);
    // The case with the full list names a file that does not exist and still expects the limit's
    // message, which shows that the count is checked before the file is opened.
    for (const Case& c : {Case{"[]", std::nullopt, "missing 'path'"}, Case{R"({"path":3})", std::nullopt, "missing 'path'"},
                          Case{add_args("/not/there.wav"), reference::refs_state_text(four),
                               "Mireth holds up to 4 references: remove one first"},
                          Case{add_args(quiet), std::nullopt,
                               "that file is shorter than a second: a reference needs to be a piece of music"}}) {
        CommandContext ctx = context(c.state);
        CommandContext before = ctx;
        auto out = dispatch_command("mireth_reference_add", args(c.args), ctx);
        EXPECT_EQ(out.error_text(), c.error) << c.args;
        // Compares the whole context, so a failed add may change neither the state nor a
        // parameter.
        EXPECT_EQ(ctx, before);
    }
    CommandContext ctx = context();
    // Only the failure is checked for a missing file, not its wording.
    EXPECT_TRUE(dispatch_command("mireth_reference_add", args(add_args(platform::path_to_utf8((dir / "none.wav")))), ctx).is_error());
}

TEST(MirethCommands, RemoveShiftsTheSelection) {
    std::vector<reference::RefEntry> three(3);
    for (std::size_t i = 0; i < 3; ++i) three[i] = {"/s" + std::to_string(i), "s", std::nullopt};
    const std::string state = reference::refs_state_text(three).value();
    struct Case {
        std::uint64_t index;
        double selected, after;
    };
    // Each case holds the position to remove, the selection before and the selection expected
    // after. A selection of 2.5 rounds to 3 and drops to 2 once entry 1 is gone, while -3, -0.4
    // and NaN count as none and end at 0.
    for (Case c : {Case{2, 3, 2}, Case{2, 2, 0}, Case{3, 1, 1}, Case{1, 2.5, 2}, Case{2, -3, 0}, Case{1, -0.4, 0},
                   Case{2, std::nan(""), 0}}) {
        CommandContext ctx = context(state, c.selected);
        auto out = dispatch_command("mireth_reference_remove", args(R"({"index":)" + std::to_string(c.index) + "}"), ctx);
        ASSERT_TRUE(out.is_reply());
        EXPECT_EQ(out.value()["removed"], c.index);
        EXPECT_EQ(ctx.params["reference"], c.after) << c.index << " " << c.selected;
        auto left = reference::refs_of_state(ctx.state);
        ASSERT_EQ(left.size(), 2u);
        // The first entry left is "/s0" unless that was the one removed, in which case "/s1" moves
        // up.
        EXPECT_EQ(left[0].path, c.index == 1 ? "/s1" : "/s0");
    }
    // With three entries, 0 and 4 are whole numbers outside the range and are named in the error.
    // The values -1 and "2" do not read as unsigned numbers, so they get the same message as a
    // missing index.
    for (auto [a, error] : std::initializer_list<std::pair<const char*, const char*>>{
             {R"({"index":0})", "no reference 0"},
             {R"({"index":4})", "no reference 4"},
             {R"({"index":-1})", "missing 'index' (1-4)"},
             {R"({"index":"2"})", "missing 'index' (1-4)"},
             {"[]", "missing 'index' (1-4)"}}) {
        CommandContext ctx = context(state, 1);
        CommandContext before = ctx;
        EXPECT_EQ(dispatch_command("mireth_reference_remove", args(a), ctx).error_text(), error) << a;
        EXPECT_EQ(ctx, before);
    }
}

TEST(MirethCommands, RemovingTheLastReferenceLeavesNoState) {
    // With no entries left the state becomes no text at all, not an empty "refs" list, and
    // removing the selected entry sets the selection back to 0.
    const std::vector<reference::RefEntry> one = {{"/only.wav", "only", std::nullopt}};
    CommandContext ctx = context(reference::refs_state_text(one), 1);
    auto out = dispatch_command("mireth_reference_remove", args(R"({"index":1})"), ctx);
    ASSERT_TRUE(out.is_reply()) << out.error_text();
    EXPECT_EQ(ctx.state, std::nullopt);
    EXPECT_EQ(ctx.params["reference"], 0.0);
}

}  // namespace
}  // namespace quelvor
