/*
 * Checks saving a sound as a user preset from the command down to the files on disk, and loading
 * it back by name. Most tests build a CommandContext, run commands through dispatch_command and
 * compare the reply, the context and what the preset store then lists or finds. TempSettings comes
 * first in the tests that reach the store, because the expected preset files lie under its path.
 * One test runs two saves at once through a hook inside the store, and one renders audio before
 * the save and after the load to compare samples. The last part drives the analog synth's save
 * with small services of its own.
 */
#include "commands/synth_preset_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "commands/dispatch.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/vasp_state.h"
#include "files/utf8_path.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"
#include "test_support/file_size_limit.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::TempSettings;

// Dereferences the result unchecked, so it is for literals known to be valid JSON.
json::Value parse(const char* text) { return *json::parse(text); }

// The third key belongs to no parameter of the synth. It shows that a save stores the map as
// given, and tests that load the preset again have to erase it first.
CommandContext vasp_context(std::optional<std::string> state = std::nullopt) {
    CommandContext ctx;
    ctx.builtin = "vasp";
    ctx.label = "vasp";
    ctx.state = std::move(state);
    ctx.params = {{"filter1_cutoff", 2400.0}, {"osc1_level", 0.9}, {"not_a_vasp_key", 1.0}};
    return ctx;
}

CommandOutcome save(const char* args, CommandContext& ctx) {
    return dispatch_command("synth_preset_save", parse(args), ctx);
}

TEST(SynthPresetSave, SavesAndSelects) {
    TempSettings settings;
    // The state holds an empty slot and a small user table besides the preset name, so the checks
    // can tell that a save changes the name and leaves the rest as it was.
    CommandContext ctx = vasp_context(R"({"preset":"Reese","user":[null,{"name":"T","about":"a","frames":1,"harm":1,"data":"AAAAAA=="}]})");
    CommandOutcome o = save(R"({"name": "  Night Bass ", "category": "Bass", "about": "deep",
                                "tags": ["warm", 3, "pad"]})", ctx);
    ASSERT_TRUE(o.is_reply()) << o.error_text();
    fs::path file = settings.path() / "presets" / "vasp" / "Night Bass.json";
    EXPECT_EQ(json::write(o.value()), json::write(json::Value{{"saved", "Night Bass"}, {"file", platform::path_to_utf8(file)}}));
    // Just the preset name differs from the state passed in; the null slot and the table come
    // through unchanged.
    EXPECT_EQ(*ctx.state,
              R"({"preset":"Night Bass","user":[null,{"name":"T","about":"a","frames":1,"harm":1,"data":"AAAAAA=="}]})");
    EXPECT_EQ(ctx.params, vasp_context().params);  // values are not changed

    // Looked up in lower case although saved as "Night Bass": the store finds names without regard
    // to case and gives back the saved spelling.
    auto stored = find_user_preset("vasp", "night bass");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Night Bass");
    EXPECT_EQ(stored->type, "vasp");
    EXPECT_EQ(stored->category, "bass");
    EXPECT_EQ(stored->about, "deep");
    EXPECT_EQ(stored->tags, (std::vector<std::string>{"warm", "pad"}));
    EXPECT_EQ(stored->params, vasp_context().params);  // every key of the context
    // The stored state is the sound's state as it was, under its old preset name.
    EXPECT_EQ(stored->state,
              R"({"preset":"Reese","user":[null,{"name":"T","about":"a","frames":1,"harm":1,"data":"AAAAAA=="}]})");
}

TEST(SynthPresetSave, WithoutStateText) {
    TempSettings settings;
    CommandContext ctx = vasp_context();
    // A number as category and a null as about are not errors; both fields end up empty, as
    // checked below.
    ASSERT_TRUE(save(R"({"name": "Plain", "category": 5, "about": null})", ctx).is_reply());
    EXPECT_EQ(*ctx.state, R"({"preset":"Plain","user":[]})");
    auto stored = find_user_preset("vasp", "Plain");
    ASSERT_TRUE(stored);
    // No state text went in, so none is stored, yet the context gains one because it has to carry
    // the new preset name.
    EXPECT_FALSE(stored->state);
    EXPECT_EQ(stored->category, "");
    EXPECT_EQ(stored->about, "");
    EXPECT_TRUE(stored->tags.empty());
}

// Saves the wavetable synth's sound, its cutoff at `cutoff`, as `name`.
CommandOutcome save_vasp_as(const std::string& name, double cutoff) {
    CommandContext ctx = vasp_context();
    ctx.params.erase("not_a_vasp_key");  // so that a load takes the preset
    ctx.params["filter1_cutoff"] = cutoff;
    json::Value args = json::Value::object();
    args["name"] = name;
    return dispatch_command("synth_preset_save", args, ctx);
}

// Names whose files would share a stem, name a Windows device or pass the
// 255-byte limit with the temporary file's ending: each is kept, lists and
// loads back by its own name, and the same name again replaces its own.
TEST(SynthPresetSave, EveryNameKeepsItsOwnPreset) {
    TempSettings settings;
    std::string greek;
    // 127 letters of two bytes each make 254 bytes, to which the file ending is still to be added.
    // The last name below keeps 252 of these bytes, 126 letters, and ends in another letter, so
    // the two long names differ in their final letter alone.
    for (int i = 0; i < 127; ++i) greek += "\u03b1";
    const std::string names[] = {"Pad \U0001F3B9", "Pad \U0001F941", "a/b:c", "a:b/c", "Aux", "con", "nul.x",
                                 greek, greek.substr(0, 252) + "\u03b2"};
    // Returns the file named in the reply, or an empty string after a failed save, so that one bad
    // name is reported and the loop goes on to the rest.
    const auto save_as = [](const std::string& name, double cutoff) {
        CommandOutcome o = save_vasp_as(name, cutoff);
        EXPECT_TRUE(o.is_reply()) << name << ": " << o.error_text();
        return o.is_reply() ? o.value()["file"].get<std::string>() : std::string();
    };
    std::set<std::string> files;
    // The cutoff marks which name a file belongs to: the first gets 100, the second 101, and so on
    // to 108 for the ninth. A set drops repeated paths, so its size equals the number of names
    // just when no two shared a file.
    for (std::size_t i = 0; i < std::size(names); ++i) files.insert(save_as(names[i], 100.0 + i));
    EXPECT_EQ(files.size(), std::size(names));
    // Again, in other letter case: each replaces its own file, wherever it lies.
    for (std::size_t i = 0; i < std::size(names); ++i) save_as(unicode_uppercase(names[i]), 500.0 + i);
    // The second round must replace, not add: the count stays at nine in the list and on disk,
    // though eighteen saves were made.
    std::vector<std::string> listed;
    for (const auto& p : list_user_presets("vasp")) listed.push_back(p.name);
    ASSERT_EQ(listed.size(), std::size(names));
    std::size_t stored = 0;
    // Adds one for each .json file, so a leftover with another ending does not count as a preset.
    for (const auto& e : fs::directory_iterator(settings.path() / "presets" / "vasp")) stored += e.path().extension() == ".json";
    EXPECT_EQ(stored, std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // The second save's spelling is the one kept, so the list is searched for the upper-case
        // name, while the load below asks in the original case.
        const std::string name = unicode_uppercase(names[i]);
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
        CommandContext ctx = vasp_context();
        json::Value args = json::Value::object();
        args["preset"] = names[i];
        CommandOutcome o = dispatch_command("synth_patch", args, ctx);
        ASSERT_TRUE(o.is_reply()) << names[i] << ": " << o.error_text();
        EXPECT_EQ(parse_vasp_state(ctx.state).preset, name);
        // A cutoff from 500 up proves that the second save was loaded; a value near 100 would be
        // the first save, and a wrong offset another name's preset.
        EXPECT_EQ(ctx.params.at("filter1_cutoff"), 500.0 + i) << name;
    }
}

// Two engines saving names of one file stem at once: the second save, in a
// thread of its own, comes while the first is inside its save; whichever way
// it then goes (it waits, or runs to its end), the first goes on only after.
struct SavesAtOnce {
    std::mutex m;
    std::condition_variable cv;
    std::function<void()> start_second;  // once, inside the first save
    bool second_there = false;           // waiting for the first, or done

    // The hook is a static function without an object of its own, so it reaches the running test's
    // instance through this pointer.
    static SavesAtOnce*& current() {
        static SavesAtOnce* at = nullptr;
        return at;
    }
    static void step(PresetSaveStep step) {
        SavesAtOnce* at = current();
        if (at == nullptr) return;
        std::unique_lock lock(at->m);
        // The second save reports that it is held up behind the first. That is enough to let the
        // first go on; waiting for the second to finish here would block both.
        if (step == PresetSaveStep::waiting) {
            at->second_there = true;
            at->cv.notify_all();
        } else if (at->start_second) {
            // The function is taken out before it is called, so later steps, the second save's own
            // among them, find it empty and start no further thread.
            std::exchange(at->start_second, nullptr)();
            // The wait gives up the mutex, which the second thread needs to report. The predicate
            // covers a report that arrives before the wait begins.
            at->cv.wait(lock, [&] { return at->second_there; });
        }
    }
};

// "a/b:c" and "a:b/c" are names whose files would share a stem. The save that comes second must
// see the first one's claim on the file and choose another, even though the first is not finished.
TEST(SynthPresetSave, NamesOfOneStemSavedAtOnceKeepTheirOwn) {
    TempSettings settings;
    const auto save_as = save_vasp_as;
    SavesAtOnce at;
    std::optional<CommandOutcome> second;
    std::thread other;
    // Runs on the first save's thread, from inside step. The new thread sets second_there again at
    // its end, which releases the first save if the second was not made to wait.
    at.start_second = [&] {
        other = std::thread([&] {
            second = save_as("a:b/c", 200.0);
            std::lock_guard lock(at.m);
            at.second_there = true;
            at.cv.notify_all();
        });
    };
    // The instance has to be in place before the hook is set, since the hook looks it up at the
    // first step.
    SavesAtOnce::current() = &at;
    set_preset_save_hook_for_testing(&SavesAtOnce::step);
    const CommandOutcome first = save_as("a/b:c", 100.0);
    set_preset_save_hook_for_testing(nullptr);
    SavesAtOnce::current() = nullptr;
    // Not joinable means the hook never started the second save, so nothing was tested.
    ASSERT_TRUE(other.joinable());
    // The join comes before the assertions on the results: the thread writes to second, and a
    // failing ASSERT leaves the function, where destroying a joinable thread would end the
    // process.
    other.join();
    ASSERT_TRUE(first.is_reply()) << first.error_text();
    ASSERT_TRUE(second && second->is_reply()) << (second ? second->error_text() : "never ran");
    EXPECT_NE(first.value()["file"], second->value()["file"]);
    std::multiset<std::string> listed;
    for (const auto& p : list_user_presets("vasp")) listed.insert(p.name);
    // A multiset keeps repeats, so a name listed twice fails the comparison where a set would hide
    // it.
    EXPECT_EQ(listed, (std::multiset<std::string>{"a/b:c", "a:b/c"}));
    // Different cutoffs show that neither save overwrote the other's content, beyond the two names
    // being listed.
    for (const auto& [name, cutoff] : {std::pair{"a/b:c", 100.0}, std::pair{"a:b/c", 200.0}}) {
        CommandContext ctx = vasp_context();
        json::Value args = json::Value::object();
        args["preset"] = name;
        ASSERT_TRUE(dispatch_command("synth_patch", args, ctx).is_reply()) << name;
        EXPECT_EQ(ctx.params.at("filter1_cutoff"), cutoff) << name;
    }
}

// Files an earlier build wrote for one name (a device stem on Linux, a stem
// longer than a save now gives, copies under several stems): the name saved
// again keeps one preset, the new one, and loads it.
TEST(SynthPresetSave, TheSameNameReplacesItsPresetsUnderEarlierStems) {
    // With ".json" this stem makes a file name of exactly 255 bytes.
    const std::string long_name(250, 'x');
    const struct {
        std::string name;
        // The "Lead" case has gaps: no plain "Lead" and no "Lead-3". Copies must be found by the
        // name inside the file, not by counting up from the first stem until one is missing.
        std::vector<std::string> stems;  // files of the name before the save
        bool linux_only;                 // Windows opens these stems as devices, or one file for both
    } cases[] = {
        {"CON", {"CON"}, true},
        {"con", {"con", "CON"}, true},
        {"Pad", {"Pad", "Pad-2", "Pad-3"}, false},
        {"Lead", {"Lead-2", "Lead-4"}, false},
        {long_name, {long_name}, false},
    };
    for (const auto& c : cases) {
        if (c.linux_only && testing::on_windows) continue;
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the files of one do not show up in the counts of the next.
        TempSettings settings;
        const fs::path dir = settings.path() / "presets" / "vasp";
        fs::create_directories(dir);
        for (const std::string& stem : c.stems) {
            json::Value old = json::Value::object();
            old["name"] = c.name;
            old["type"] = "vasp";
            old["params"] = json::Value{{"filter1_cutoff", 1.0}};
            std::ofstream(dir / platform::path_from_utf8(stem + ".json"), std::ios::binary) << json::write(old);
        }
        // A preset of another name, which the clean-up of old copies must leave alone.
        std::ofstream(dir / "Other.json", std::ios::binary) << R"({"name": "Other", "type": "vasp", "params": {}})";
        // Shows that the planted files are really read as presets: for "Pad", three copies and
        // "Other" make four.
        ASSERT_EQ(list_user_presets("vasp").size(), c.stems.size() + 1);
        CommandContext ctx = vasp_context();
        ctx.params.erase("not_a_vasp_key");
        ctx.params["filter1_cutoff"] = 777.0;
        json::Value args = json::Value::object();
        args["name"] = c.name;
        ASSERT_TRUE(dispatch_command("synth_preset_save", args, ctx).is_reply());
        std::multiset<std::string> listed;
        for (const auto& p : list_user_presets("vasp")) listed.insert(p.name);
        EXPECT_EQ(listed, (std::multiset<std::string>{c.name, "Other"}));
        std::size_t stored = 0;
        for (const auto& e : fs::directory_iterator(dir)) stored += e.path().extension() == ".json";
        // One file for the saved name and one for "Other", however many copies there were.
        EXPECT_EQ(stored, 2u);
        CommandContext load = vasp_context();
        args = json::Value::object();
        args["preset"] = c.name;
        ASSERT_TRUE(dispatch_command("synth_patch", args, load).is_reply());
        // The planted files hold a cutoff of 1, so 777 can come just from the new save.
        EXPECT_EQ(load.params.at("filter1_cutoff"), 777.0);
    }
}

TEST(SynthPresetSave, Refusals) {
    TempSettings settings;
    // The cases below rely on factory names; with an empty table they would fail for a misleading
    // reason.
    ASSERT_FALSE(vasp_factory_presets().empty());
    // A name that is not text counts as missing. The factory message quotes the name as given,
    // with its blanks and letter case, although the comparison uses the trimmed name.
    struct Case { const char* args; const char* error; } cases[] = {
        {R"({})", "missing 'name'"},
        {R"({"name": 7})", "missing 'name'"},
        {R"({"name": "   "})", "the preset needs a name"},
        {R"({"name": " SUB SINE "})", "' SUB SINE ' is a factory preset; save yours under another name"},
        {R"({"name": "reese"})", "'reese' is a factory preset; save yours under another name"},
    };
    for (const auto& c : cases) {
        CommandContext ctx = vasp_context("{\"preset\":\"Reese\"}");
        // Copied before the call to show that a refusal changes neither the values nor the state.
        CommandContext before = ctx;
        CommandOutcome o = save(c.args, ctx);
        ASSERT_TRUE(o.is_error()) << c.args;
        EXPECT_EQ(o.error_text(), c.error);
        EXPECT_EQ(ctx, before);
    }
    EXPECT_TRUE(list_user_presets("vasp").empty());
    // Only ASCII letters fold: an accent makes it another name.
    CommandContext ctx = vasp_context();
    EXPECT_TRUE(save(R"({"name": "R\u00e9ese"})", ctx).is_reply());
}

TEST(SynthPresetSave, FailedSaveLeavesContext) {
    if (!platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    TempSettings settings;
    CommandContext ctx = vasp_context();
    CommandContext before = ctx;
    // A full disk: the preset file cannot be written.
    std::optional<CommandOutcome> failed;
    {
        // The limit lasts to the end of the inner block, so it is lifted before the checks run.
        // The outcome is kept in an optional declared outside to outlive it.
        platform::testing::FileSizeLimit full(16);
        failed = save(R"({"name": "Busy"})", ctx);
    }
    const CommandOutcome& o = *failed;
    ASSERT_TRUE(o.is_error());
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test; the rest of the message depends on the file path.
    EXPECT_EQ(o.error_text().rfind("could not write ", 0), 0u);
    EXPECT_EQ(ctx, before);
}

// A chord, a short line and a held top note at several velocities, then two
// seconds of tail; both channels, interleaved.
std::vector<float> render(const CommandContext& ctx) {
    // Without a synth the result is empty. Two empty renders would have equal sizes, which is why
    // the caller also demands a sound that is not silent.
    BuiltinPtr synth = create_builtin(ctx.builtin);
    EXPECT_TRUE(synth);
    if (!synth) return {};
    constexpr std::uint32_t block = 480;
    synth->prepare(48000.0f, block);
    synth->set_state(ctx.state);
    synth->apply_params(ctx.params);
    // Offsets count samples from the start of the render and must ascend, because the loop below
    // walks the list once with a single index.
    const std::vector<MidiEvent> notes = {
        {0, 0x90, 48, 100},     {0, 0x90, 55, 90},     {36000, 0x80, 48, 64}, {36000, 0x80, 55, 64},
        {48000, 0x90, 60, 110}, {60000, 0x80, 60, 64}, {60000, 0x90, 63, 70}, {72000, 0x80, 63, 64},
        {72000, 0x90, 67, 127}, {96000, 0x80, 67, 64}};
    std::vector<float> l(block), r(block), out;
    std::size_t next = 0;
    // 192000 samples at 48000 a second are four seconds, in 400 blocks of 480. The last note ends
    // at 96000, which leaves the two seconds of tail.
    for (std::uint32_t b = 0; b < 192000 / block; ++b) {
        std::vector<MidiEvent> events;
        while (next < notes.size() && notes[next].offset < (b + 1) * block) {
            MidiEvent e = notes[next++];
            // Turns the offset into one within the block: the event at 36000 falls in block 75,
            // which starts at 36000, so it becomes 0.
            e.offset -= b * block;
            events.push_back(e);
        }
        ProcessContext pc;
        pc.events = events;
        pc.playing = true;
        pc.position = std::uint64_t{b} * block;
        synth->process(l, r, pc);
        for (std::uint32_t i = 0; i < block; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    return out;
}

// The floor keeps the logarithm finite: a power of zero, as from two identical renders, gives -300
// dB instead of minus infinity.
double db_of(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

// A user's sound, saved and then chosen by name in a new project (default
// parameters, no state), plays what was heard at the save: the preset keeps
// everything the sound depends on, and the load takes all of it back.
TEST(SynthPresetSave, SavedSoundChosenOnItsOwnPlaysAsHeard) {
    struct Case {
        const char* builtin;
        const char* load;  // the command that loads a preset by name
        const char* factory;
        const char* edits;  // a command edit after the factory preset
        ParamMap knobs;     // then knobs turned through the host
        const char* save;
        const char* name;
    };
    // The edits cover what a value map could easily lose: mod routes, options given by name and
    // the effects order. Knob values with many digits would show rounding on the way through the
    // file.
    const Case cases[] = {
        {"vasp", "synth_patch", "Gnash", R"({"mods": [{"from": "lfo2", "to": "osc1_pos", "amount": 0.3}]})",
         {{"macro1", 0.6180339887}, {"filter1_cutoff", 1234.5678901}, {"level_db", -7.77777}, {"osc1_pos", 0.3333333333}},
         "synth_preset_save", "Gnash Of Mine"},
        {"vasp", "synth_patch", "Trance Gate", R"({"params": {"mode": "mono"}, "fx_order": ["reverb", "delay"]})",
         {{"macro3", 0.8}, {"osc1_unison", 7.0}, {"glide_ms", 123.456}}, "synth_preset_save", "Gate Of Mine"},
        {"vintrel", "vintrel_patch", "Acid Wire",
         R"({"params": {"arp_on": 1, "arp_mode": "updown", "voicing": "duo"}, "mods": [{"from": "lfo2", "to": "cutoff", "amount": 0.4, "wheel": true}]})",
         {{"cutoff", 777.777777}, {"resonance", 0.6180339887}, {"glide_ms", 33.3333}, {"modwheel", 0.4}, {"tune", 0.3}},
         "vintrel_preset_save", "Wire Of Mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempSettings settings;
        CommandContext ctx = make_command_context(c.builtin, default_param_map(c.builtin), std::nullopt);
        json::Value factory = json::Value::object();
        factory["preset"] = c.factory;
        ASSERT_TRUE(dispatch_command(c.load, factory, ctx).is_reply());
        CommandOutcome edited = dispatch_command(c.load, parse(c.edits), ctx);
        ASSERT_TRUE(edited.is_reply()) << edited.error_text();
        // Written straight into the map, past the load command, as a change made outside the
        // commands would be.
        for (const auto& [key, value] : c.knobs) ctx.params[key] = value;
        // Rendered before the save, because the save itself rewrites the context's state.
        const std::vector<float> before = render(ctx);

        json::Value named = json::Value::object();
        named["name"] = c.name;
        CommandOutcome saved = dispatch_command(c.save, named, ctx);
        ASSERT_TRUE(saved.is_reply()) << saved.error_text();
        // A second context from defaults, so nothing of the edited sound can reach the second
        // render except through the preset file.
        CommandContext fresh = make_command_context(c.builtin, default_param_map(c.builtin), std::nullopt);
        json::Value chosen = json::Value::object();
        chosen["preset"] = c.name;
        CommandOutcome loaded = dispatch_command(c.load, chosen, fresh);
        ASSERT_TRUE(loaded.is_reply()) << loaded.error_text();
        const std::vector<float> after = render(fresh);

        ASSERT_EQ(after.size(), before.size());
        // Energy of the first render, of the second and of their difference.
        double e = 0, a = 0, d = 0;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const double x = before[i], y = after[i];
            e += x * x;
            a += y * y;
            d += (y - x) * (y - x);
            differ += after[i] != before[i];
        }
        // Two silent renders would agree in every later check, so silence has to fail here.
        ASSERT_GT(e, 0.0) << "the sound is heard";
        EXPECT_NEAR(db_of(a) - db_of(e), 0.0, 0.25) << "level difference in dB";
        // -30 dB means that the difference holds less than a thousandth of the energy. The two dB
        // checks tell how far off a mismatch is; the count of differing samples below is the
        // strict one.
        EXPECT_LT(db_of(d) - db_of(e), -30.0) << "residual in dB";
        EXPECT_EQ(differ, 0u) << "the same numbers give the same samples";
    }
}

TEST(PresetSaveArgs, FactoryNamesGiven) {
    const std::string_view names[] = {"Warm Pad"};
    EXPECT_FALSE(read_preset_save_args(parse(R"({"name": "WARM PAD"})"), names));
    // The escapes are read by the JSON parser: a no-break space in front and a tab behind are
    // trimmed too, and the accented capital is lowered. One letter more than the factory name is
    // enough to be accepted.
    auto ok = read_preset_save_args(parse("{\"name\": \"\\u00a0Warm Pads\\t\", \"category\": \"\\u00c9TUDE\"}"), names);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->name, "Warm Pads");
    EXPECT_EQ(ok->category, "\u00e9tude");
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

// Serves as known_params: of the three values in vasp_context it lets osc1_level alone through.
ParamMap only_osc(const ParamMap& values) {
    ParamMap out;
    for (const auto& [k, v] : values)
        if (k.starts_with("osc")) out.emplace(k, v);
    return out;
}

std::optional<std::string> asset(const std::optional<std::string>& preset) {
    if (!preset) return std::nullopt;
    return json::write(json::Value{{"preset", *preset}});
}

TEST(VintrelPresetSave, OwnParamsNoStateAndTypedReply) {
    TempSettings settings;
    const std::string_view factory[] = {"Hearth Organ"};
    VintrelPresetServices services{factory, only_osc, asset};
    // Starts with foreign state text to show that the save replaces it and stores none in the
    // preset.
    CommandContext ctx = vasp_context("{\"old\":1}");
    ctx.builtin = "vintrel";
    CommandOutcome o = save_vintrel_preset(parse(R"({"name": " Soft Keys "})"), ctx, services);
    ASSERT_TRUE(o.is_reply()) << o.error_text();
    fs::path file = settings.path() / "presets" / "vintrel" / "Soft Keys.json";
    EXPECT_EQ(json::write(o.value()),
              json::write(json::Value{{"saved", "Soft Keys"}, {"type", "vintrel"}, {"file", platform::path_to_utf8(file)}}));
    EXPECT_EQ(ctx.state, R"({"preset":"Soft Keys"})");
    auto stored = find_user_preset("vintrel", "soft keys");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->params, (ParamMap{{"osc1_level", 0.9}}));
    EXPECT_FALSE(stored->state);
    // The factory names come from the services here, so this refusal does not depend on the real
    // preset tables.
    CommandOutcome refused = save_vintrel_preset(parse(R"({"name": "HEARTH organ"})"), ctx, services);
    EXPECT_EQ(refused.error_text(), "'HEARTH organ' is a factory preset; save yours under another name");
}

}  // namespace
}  // namespace quelvor
