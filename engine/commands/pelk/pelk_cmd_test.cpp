// The slicer's commands on generated recordings: cutting, the argument
// readings and every failure, and that a failure changes nothing.
#include "commands/pelk/pelk_cmd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "dsp/pelk/pelk_state.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

// Every generated recording uses this rate, so 12000 samples are 0.25 s and 48000 samples are one
// second.
constexpr double k_rate = 48000;

// The result is dereferenced unchecked, so the text passed in has to be valid JSON.
json::Value parse(const char* text) { return *json::parse(text); }

// Writes one mono channel and returns the path as UTF-8, the form that goes into the JSON
// arguments. The write is checked with EXPECT because gtest's ASSERT macros only work in functions
// returning void.
std::string write_wav(const std::filesystem::path& path, std::vector<float> x) {
    EXPECT_TRUE(write_wav_file(path, AudioChannels{std::move(x)}, k_rate));
    return platform::path_to_utf8(path);
}

// A steady sine at half scale. The sample count is truncated to a whole number, so tone(1.5) holds
// 72000 samples.
std::vector<float> tone(double seconds, double hz = 330) {
    std::vector<float> x(static_cast<std::size_t>(seconds * k_rate));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / k_rate));
    return x;
}

// Decaying noise clicks every 0.25 s.
std::vector<float> clicks(int count) {
    // Each click starts on a multiple of 12000 samples and fills 6000, so the last one ends 6000
    // samples before count * 12000. With the extra 4800, six clicks give 76800 samples, of which
    // the last 10800 are silent.
    std::vector<float> x(static_cast<std::size_t>(0.25 * k_rate * count + 4800), 0.0f);
    // A fixed seed gives the same noise on every run. It must not be zero, since a xorshift
    // generator would then stay at zero.
    std::uint32_t s = 3;
    for (int c = 0; c < count; ++c)
        for (std::size_t i = 0; i < 6000; ++i) {
            s ^= s << 13; s ^= s >> 17; s ^= s << 5;
            // The remainder 0 to 2000 is mapped to -1 to 1. After 6000 samples the envelope is
            // exp(-8.6), about 0.0002, so a click has faded out before its stretch ends and the
            // next onset stands clear.
            x[static_cast<std::size_t>(c) * 12000 + i] =
                0.8f * std::exp(-static_cast<float>(i) / 700.0f) * (static_cast<float>(s % 2001) / 1000.0f - 1.0f);
        }
    return x;
}

// Builds a state by hand, without running the slicer: cut k starts at 0.25 * k seconds and lasts
// `len`, so the default leaves a gap of 0.05 s before the next cut. Pitch is unset, the edits are
// neutral and the name is empty. No source stands for a Pelk that has cuts but no recording.
PelkState cuts_state(std::optional<std::string> source, int count, double len = 0.2) {
    PelkState st;
    st.source = std::move(source);
    st.from = "take";
    st.how = "grid";
    for (int k = 0; k < count; ++k) st.slices.push_back({0.25 * k, 0.25 * k + len, std::nullopt, 0, 0, false, ""});
    return st;
}

// A context of the slicer with `slice` as the selected cut. The keymap is set to a known value so
// that a test can tell whether a command disturbed it.
CommandContext pelk_context(std::optional<std::string> state, double slice = 0) {
    CommandContext ctx;
    ctx.builtin = "pelk";
    ctx.state = std::move(state);
    ctx.params["slice"] = slice;
    ctx.params["keymap"] = 1;
    return ctx;
}

// Gives each test its own folder and points the recordings folder inside it. The members depend on
// their order: the path is made from the folder, and the variable from the path.
class PelkCommands : public ::testing::Test {
protected:
    testing::TempFolder dir_;
    std::filesystem::path pelks_ = dir_ / "pelks";
    testing::EnvVar env_{"QUELVOR_PELKS_DIR", pelks_.c_str()};

    // A folder that does not exist counts as 0, because the directory iterator would throw on it.
    // Every entry counts, so an exact number also shows that no temporary file was left behind.
    std::size_t stored_files() const {
        if (!std::filesystem::exists(pelks_)) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(pelks_), {}));
    }
};

TEST_F(PelkCommands, FailuresLeaveTheContextAsItWas) {
    const std::string silent = write_wav(dir_ / "silent.wav", std::vector<float>(48000, 0.0f));
    const std::string short_tone = write_wav(dir_ / "short.wav", tone(1.0));
    const std::string three = pelk_state_json(cuts_state(short_tone, 3));
    // A recording with an empty list of cuts, for the message given when there is no valid index
    // at all.
    const std::string none = pelk_state_json(cuts_state(short_tone, 0));
    const std::string folder = platform::path_to_utf8(dir_.path());
    // An empty `error` marks a command that must be passed on as not handled, either because the
    // built-in is another one or because the name does not match exactly ("Pelk"). The other rows
    // want the exact text. Arguments that are an array count as having no members, a state that is
    // not JSON counts as having no recording, and "0005" reads as cut 5. The row with "{}" and the
    // silent state shows that cutting again can fail like a first cut.
    struct Case { const char* builtin; const char* name; std::string args; std::optional<std::string> state; std::string error; } cases[] = {
        {"thessow", "pelk", R"({"source": )" + json::write(json::Value(short_tone)) + R"(})", three, ""},
        {"thessow", "pelk_slice", R"({"slice": 0, "remove": true})", three, ""},
        {"pelk", "pelk_describe", "{}", three, ""},
        {"pelk", "Pelk", "{}", three, ""},
        {"pelk", "pelk", "{}", std::nullopt, "this Pelk has no recording yet: open or drop an audio file"},
        {"pelk", "pelk", "[1]", "not json", "this Pelk has no recording yet: open or drop an audio file"},
        {"pelk", "pelk", R"({"how": "Grid"})", three, "unknown how 'Grid': notes, transients, grid"},
        {"pelk", "pelk", R"({"source": )" + json::write(json::Value(silent)) + R"(})", three, "found nothing to cut in that audio (silent?)"},
        {"pelk", "pelk", R"({"source": )" + json::write(json::Value(folder)) + R"(})", three, "cannot open " + folder + ": not a regular file"},
        {"pelk", "pelk", R"({"source": )" + json::write(json::Value(short_tone)) + R"(, "start": 5})", three, "that range of the file is empty"},
        {"pelk", "pelk", "{}", pelk_state_json(cuts_state(silent, 2)), "found nothing to cut in that audio (silent?)"},
        {"pelk", "pelk_slice", R"({"gain_db": 3})", three, "missing 'slice'"},
        {"pelk", "pelk_slice", "[0]", three, "missing 'slice'"},
        {"pelk", "pelk_slice", R"({"slice": 5})", three, "no cut 5: this Pelk has 3 (0 to 2)"},
        {"pelk", "pelk_slice", R"({"slice": "0005"})", three, "no cut 5: this Pelk has 3 (0 to 2)"},
        {"pelk", "pelk_slice", R"({"slice": 0})", none, "no cut 0: this Pelk has 0 (0 to 0)"},
        {"pelk", "pelk_slice", R"({"slice": 0})", std::nullopt, "no cut 0: this Pelk has 0 (0 to 0)"},
    };
    for (const auto& c : cases) {
        // Selection 2 is the last of three cuts, and lies out of range where the state has none,
        // so a failure that clamped or reset it would show.
        CommandContext ctx = pelk_context(c.state, 2);
        ctx.builtin = c.builtin;
        const CommandContext before = ctx;
        CommandOutcome o = run_pelk_command(c.name, parse(c.args.c_str()), ctx);
        if (c.error.empty()) EXPECT_TRUE(o.is_not_handled()) << c.name << " " << c.args;
        else {
            ASSERT_TRUE(o.is_error()) << c.args;
            EXPECT_EQ(o.error_text(), c.error) << c.args;
        }
        // Holds for the commands passed on as well as for the errors.
        EXPECT_EQ(ctx, before) << c.args;
    }
    // Each entry is put into the arguments as raw JSON, so "-1" is tried both as a string and as a
    // number. A float is refused even when whole, as are a leading space and a doubled plus sign.
    // A null is a bad value here and not an absent one, so its message differs from "missing
    // 'slice'".
    for (const char* bad : {R"("-1")", R"(" 2")", "2.0", "-1", "true", "null", "[0]", R"("two")", R"("")", R"("++2")"}) {
        CommandContext ctx = pelk_context(three);
        const CommandContext before = ctx;
        CommandOutcome o = run_pelk_command("pelk_slice", parse((std::string(R"({"slice": )") + bad + "}").c_str()), ctx);
        ASSERT_TRUE(o.is_error()) << bad;
        EXPECT_EQ(o.error_text(), "slice: a number from 0, or \"all\"") << bad;
        EXPECT_EQ(ctx, before);
    }
    EXPECT_EQ(stored_files(), 0u);  // nothing stored when nothing was cut
}

// Follows a recording from the first cut through the stored copy to a second cut of that copy.
// Selection 9 is out of range on purpose, so that clamping it to the last of six cuts can be seen.
TEST_F(PelkCommands, CutsANewSourceAndStoresIt) {
    const std::string wav = write_wav(dir_ / "drum take.wav", clicks(6));
    CommandContext ctx = pelk_context(std::nullopt, 9);
    // The singular "transient" is accepted, and the state keeps it as "transients".
    CommandOutcome o = run_pelk_command("pelk", parse((R"({"how": "transient", "source": )" + json::write(json::Value(wav)) + R"(})").c_str()), ctx);
    ASSERT_TRUE(o.is_reply()) << o.error_text();
    EXPECT_EQ(o.value(), parse(R"({"cuts": 6, "from": "drum take"})"));
    const PelkState st = parse_pelk_state(ctx.state);
    ASSERT_EQ(st.slices.size(), 6u);
    EXPECT_EQ(st.how, "transients");
    EXPECT_EQ(st.from, "drum take");
    // 0.004 s is 192 samples, the distance allowed between a found onset and the start of its
    // click.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(st.slices[k].s, 0.25 * static_cast<double>(k), 0.004) << k;
    ASSERT_TRUE(st.source);
    // The state points at the copy in the recordings folder, no longer at the file that was given.
    EXPECT_EQ(std::filesystem::path(*st.source).parent_path(), pelks_);
    // The space becomes an underscore in the file name only; `from` above keeps it.
    EXPECT_TRUE(platform::path_to_utf8(std::filesystem::path(*st.source).filename()).starts_with("drum_take"));
    EXPECT_EQ(stored_files(), 1u);
    EXPECT_EQ(ctx.params["slice"], 5.0);  // the selection stays within the cuts
    EXPECT_EQ(ctx.params["keymap"], 1.0);

    // Cutting the stored recording again keeps source and from; the notes
    // method falls back to transients on a drum take.
    ctx.state = pelk_state_json([&] { auto s = st; s.from = "elsewhere"; return s; }());
    // With no arguments the recording comes from the state, and the method is the default one, not
    // the "transients" stored there.
    o = run_pelk_command("pelk", parse("{}"), ctx);
    ASSERT_TRUE(o.is_reply()) << o.error_text();
    EXPECT_EQ(o.value(), parse(R"({"cuts": 6, "from": "elsewhere"})"));
    const PelkState again = parse_pelk_state(ctx.state);
    EXPECT_EQ(again.source, st.source);
    // The state records the method that was asked for, even though the cuts came from the
    // fallback.
    EXPECT_EQ(again.how, "notes");
    // Still one file: cutting the stored recording again makes no second copy.
    EXPECT_EQ(stored_files(), 1u);
}

// A source of a long name is copied under a name cut at a character
// boundary before its ending, so that the copy and the temporary name its
// writer puts it under first fit 255 bytes; "from" keeps the whole name.
TEST_F(PelkCommands, ASourceOfALongNameIsCopiedUnderANameThatFits) {
    const auto times = [](std::string_view text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    const std::string letter = "\U00010428";  // a letter of four bytes
    // The ending "_pelk_XXXXXX.wav" takes 16 bytes and ".tmp" 4 more, which leaves 235 of 255 for
    // the stem. Letters of four bytes fit 58 times (232), since 59 would need 236; with "xyz" in
    // front, 3 + 232 fills the 235 exactly. Letters of two bytes fit 117 times (234). In the last
    // row the cut at 235 leaves five underscores at the end, and these are dropped too, down to
    // 230.
    struct Case { std::string stem; std::string copy_stem; } cases[] = {
        {std::string(240, 'a'), std::string(235, 'a')},
        {std::string(236, 'b'), std::string(235, 'b')},
        {std::string(235, 'c'), std::string(235, 'c')},
        {times(letter, 60), times(letter, 58)},
        {"x" + times(letter, 60), "x" + times(letter, 58)},
        {"xy" + times(letter, 60), "xy" + times(letter, 58)},
        {"xyz" + times(letter, 60), "xyz" + times(letter, 58)},
        {times("\u03A8", 120), times("\u03A8", 117)},  // two bytes each
        {std::string(230, 'd') + "______e", std::string(230, 'd')},  // no "_" left at the cut
    };
    for (const auto& c : cases) {
        const std::string wav = write_wav(dir_ / platform::path_from_utf8(c.stem + ".wav"), clicks(2));
        CommandContext ctx = pelk_context(std::nullopt);
        const CommandOutcome o = run_pelk_command("pelk", parse((R"({"how": "transient", "source": )" + json::write(json::Value(wav)) + "}").c_str()), ctx);
        ASSERT_TRUE(o.is_reply()) << c.stem.size() << ": " << o.error_text();
        const PelkState st = parse_pelk_state(ctx.state);
        EXPECT_EQ(st.from, c.stem);
        ASSERT_TRUE(st.source);
        const std::string copy = platform::path_to_utf8(platform::path_from_utf8(*st.source).filename());
        EXPECT_LE(copy.size() + std::string_view(".tmp").size(), 255u) << copy;
        // The 6 is the length of "_pelk_", so this compares the shortened stem and the marker
        // after it.
        EXPECT_EQ(copy.substr(0, c.copy_stem.size() + 6), c.copy_stem + "_pelk_") << c.stem.size();
        // The exact size also pins the six characters after the marker and the ending: a stem of
        // 235 bytes gives 251, and 255 with ".tmp".
        EXPECT_EQ(copy.size(), c.copy_stem.size() + std::string_view("_pelk_XXXXXX.wav").size()) << copy;
        EXPECT_TRUE(std::filesystem::is_regular_file(platform::path_from_utf8(*st.source))) << copy;
    }
    // One file for each case, so no copy replaced another and no temporary file stayed.
    EXPECT_EQ(stored_files(), std::size(cases));
}

TEST_F(PelkCommands, CapAndGridReadings) {
    // 4 s of tone: a grid of 1/4 beat at 120 bpm is 32 cells of 125 ms.
    const std::string state = pelk_state_json(cuts_state(write_wav(dir_ / "tone.wav", tone(4.0)), 0));
    // A cap of 0 is raised to 1, while -3 and 2.5 are not read as counts and leave the default cap
    // of 16. The rows with a cap of 48 test the cell length instead: 0.5 beats at 120 bpm and 0.25
    // beats at 60 bpm are both 250 ms, so 4 s gives 16 cells, well below the cap. In the last rows
    // "syllables" reads as notes, "onsets" as transients, and a `how` that is no string as the
    // default.
    struct Case { const char* args; std::size_t cuts; const char* how; } cases[] = {
        {R"({"how": "grid", "grid": 0.25, "slices": 100})", 32, "grid"},
        {R"({"how": "grid", "grid": 0.25, "slices": 20})", 20, "grid"},
        {R"({"how": "grid", "grid": 0.25, "slices": 0})", 1, "grid"},
        {R"({"how": "grid", "grid": 0.25, "slices": -3})", 16, "grid"},
        {R"({"how": "grid", "grid": 0.25, "slices": 2.5})", 16, "grid"},
        {R"({"how": "grid", "grid": "1/4", "slices": 48})", 16, "grid"},  // not a number: 0.5 beats
        {R"({"how": "grid", "grid": 0.5, "bpm": "fast", "slices": 48})", 16, "grid"},
        {R"({"how": "grid", "grid": 0.25, "bpm": 60, "slices": 48})", 16, "grid"},
        {R"({"how": "grid", "grid": 1e400, "slices": 48})", 16, "grid"},  // infinity counts as no number
        {R"({"how": "syllables", "slices": 48})", 1, "notes"},  // one steady tone: transients, one cut
        {R"({"how": "onsets", "slices": 48})", 1, "transients"},
        {R"({"how": 3, "slices": 48})", 1, "notes"},
    };
    for (const auto& c : cases) {
        auto args = json::parse(c.args);
        if (!args) continue;  // a reader that refuses 1e400 leaves nothing to test
        CommandContext ctx = pelk_context(state);
        CommandOutcome o = run_pelk_command("pelk", *args, ctx);
        ASSERT_TRUE(o.is_reply()) << c.args << o.error_text();
        const PelkState st = parse_pelk_state(ctx.state);
        EXPECT_EQ(st.slices.size(), c.cuts) << c.args;
        EXPECT_EQ(st.how, c.how) << c.args;
        // The reply has to agree with the state it was stored with.
        EXPECT_EQ(o.value()["cuts"], c.cuts);
    }
}

TEST_F(PelkCommands, SliceEdits) {
    const std::string wav = write_wav(dir_ / "t.wav", tone(1.5));
    PelkState six = cuts_state(wav, 6);
    // The recording is 1.5 s long, so this cut starts just inside it and ends 0.1 s beyond. Its
    // pitch and name let the rows below recognise it.
    six.slices[5] = {1.49, 1.6, 60.0f, 0, 0, false, "past the end"};
    const std::string base = pelk_state_json(six);
    // `start_ms` and `end_ms` shift an edge, and a cut keeps at least 20 ms. The start moves
    // first, to at most 0.45 - 0.02 = 0.43, then the end to at least 0.45. For cut 5 that minimum
    // wins over the recording's end, giving 1.51. Gain stops at 12 and tune at -24, and values of
    // the wrong type are ignored without an error. Removing cuts leaves the selected index alone
    // unless it passes the last cut: removing cut 1 keeps selection 3, and removing the last of
    // six turns 5 into 4.
    struct Case { const char* args; double slice_before; std::size_t cuts; double slice_after;
                  std::function<void(const std::vector<Slice>&)> check; } cases[] = {
        {R"({"slice": "all", "gain_db": 40})", 0, 6, 0, [](auto& s) { for (auto& c : s) EXPECT_EQ(c.gain_db, 12.0f); }},
        {R"({"slice": 0, "tune": -30, "gain_db": -3.5, "reverse": true, "name": "ah"})", 0, 6, 0, [](auto& s) {
             EXPECT_EQ(s[0].tune, -24.0f); EXPECT_EQ(s[0].gain_db, -3.5f); EXPECT_TRUE(s[0].rev); EXPECT_EQ(s[0].name, "ah");
             EXPECT_EQ(s[1].tune, 0.0f); }},
        {R"({"slice": "+2", "gain_db": "3", "reverse": 1, "name": 5, "tune": null})", 0, 6, 0, [](auto& s) {
             EXPECT_EQ(s[2].gain_db, 0.0f); EXPECT_FALSE(s[2].rev); EXPECT_EQ(s[2].name, ""); }},
        {R"({"slice": 0, "start_ms": -100000})", 0, 6, 0, [](auto& s) { EXPECT_EQ(s[0].s, 0.0); }},
        {R"({"slice": 0, "end_ms": 100000})", 0, 6, 0, [](auto& s) { EXPECT_NEAR(s[0].e, 1.5, 1e-9); }},
        {R"({"slice": 1, "start_ms": 100000, "end_ms": -100000})", 0, 6, 0, [](auto& s) {
             EXPECT_NEAR(s[1].s, 0.25 + 0.2 - 0.02, 1e-9); EXPECT_NEAR(s[1].e, s[1].s + 0.02, 1e-9); }},
        // A cut past the recording's end stays well formed.
        {R"({"slice": 5, "end_ms": 0, "start_ms": 0})", 0, 6, 0, [](auto& s) {
             EXPECT_NEAR(s[5].s, 1.49, 1e-9); EXPECT_NEAR(s[5].e, 1.51, 1e-9); EXPECT_EQ(s[5].pitch, 60.0f); }},
        {R"({"slice": "ALL", "select": true})", 3, 6, 0, nullptr},
        {R"({"slice": 2, "select": true})", 0, 6, 2, nullptr},
        {R"({"slice": "all", "remove": true})", 3, 0, 0, nullptr},
        {R"({"slice": 4, "select": true, "remove": true})", 0, 5, 4, [](auto& s) { EXPECT_EQ(s[4].name, "past the end"); }},
        {R"({"slice": 5, "select": true, "remove": true})", 0, 5, 4, nullptr},
        {R"({"slice": 1, "remove": true})", 3, 5, 3, [](auto& s) { EXPECT_EQ(s[1].s, 0.5); }},
    };
    for (const auto& c : cases) {
        CommandContext ctx = pelk_context(base, c.slice_before);
        CommandOutcome o = run_pelk_command("pelk_slice", parse(c.args), ctx);
        ASSERT_TRUE(o.is_reply()) << c.args << o.error_text();
        // The count in the reply is the one after the edit.
        EXPECT_EQ(o.value(), json::Value({{"cuts", c.cuts}})) << c.args;
        const PelkState st = parse_pelk_state(ctx.state);
        EXPECT_EQ(st.source, six.source);
        EXPECT_EQ(st.how, "grid");
        ASSERT_EQ(st.slices.size(), c.cuts) << c.args;
        EXPECT_EQ(ctx.params["slice"], c.slice_after) << c.args;
        // Rows without a check are only about the number of cuts and the selection.
        if (c.check) c.check(st.slices);
    }
    // Without a readable recording the end has no upper limit.
    CommandContext ctx = pelk_context(pelk_state_json(cuts_state(std::nullopt, 1)));
    ASSERT_TRUE(run_pelk_command("pelk_slice", parse(R"({"slice": 0, "end_ms": 100000})"), ctx).is_reply());
    // The end moves from 0.2 by 100 s, and nothing clamps it.
    EXPECT_NEAR(parse_pelk_state(ctx.state).slices[0].e, 100.2, 1e-9);
}

// Cuts 0 and 2 last 0.2 s, cut 1 is shortened to 0.02 s and cut 3 stretched to 10 s, so the length
// returned tells which cut was picked: 0.1 and 4.0 are the limits that short and long cuts are
// held to. The state has no source, so no recording is needed.
TEST(PelkAudition, SelectedSliceInfo) {
    PelkState st = cuts_state(std::nullopt, 4);
    st.slices[1].e = st.slices[1].s + 0.02;
    st.slices[3].e = st.slices[3].s + 10;
    const std::string text = pelk_state_json(st);
    // A `slice` argument picks the cut and plays note 36 + index: cut 2 gives 38, and 200 gives
    // note 127 with the last cut. A readable `note` comes first and takes the cut from the
    // selection parameter, so `slice` 1 beside note 60 is ignored. That parameter is truncated and
    // clamped: 1.7 is cut 1, -4 is cut 0 and 9 is cut 3. A note of -1 is unreadable, so `slice`
    // decides.
    struct Case { const char* args; double param; std::optional<std::pair<int, double>> want; } cases[] = {
        {R"({"slice": 2})", 0, {{38, 0.2}}},
        {R"({"slice": 1})", 0, {{37, 0.1}}},
        {R"({"slice": 3})", 0, {{39, 4.0}}},
        {R"({"slice": 200})", 0, {{127, 4.0}}},
        {R"({"note": 60, "slice": 1})", 2, {{60, 0.2}}},
        {R"({"note": 300})", -4, {{127, 0.2}}},
        {R"({"note": 61})", 1.7, {{61, 0.1}}},
        {R"({"note": 61})", 9, {{61, 4.0}}},
        {R"({"note": -1, "slice": 2})", 0, {{38, 0.2}}},
        {R"({"note": 2.5})", 0, std::nullopt},
        {"{}", 0, std::nullopt},
        {"[2]", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        CommandContext ctx = pelk_context(text, c.param);
        ctx.builtin = "thessow";  // the audition does not look at the built-in
        auto got = selected_slice_info(ctx, parse(c.args));
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.args;
        if (!got) continue;
        EXPECT_EQ(got->first, c.want->first) << c.args;
        EXPECT_NEAR(got->second, c.want->second, 1e-9) << c.args;
    }
    // Without a state there are no cuts, so even a valid index gives nothing.
    EXPECT_FALSE(selected_slice_info(pelk_context(std::nullopt), parse(R"({"slice": 0})")));
}

}  // namespace
}  // namespace quelvor
