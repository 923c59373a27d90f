// The drum sampler's commands against a small kit written here: the state
// texts they leave, the parameters they store and every message text.
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "commands/dispatch.h"
#include "commands/gurnick/gurnick_commands.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/pack_index.h"
#include "dsp/gurnick/pack_install.h"
#include "dsp/gurnick/pack_maker.h"
#include "files/file_status.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/flac_writer.h"
#include "services/audio/wav_writer.h"
#include "services/paths/test_support/inside_save.h"
#include "services/text/unicode_text.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// 10 ms of silence, then a tone.
AudioChannels tone(std::size_t frames = 4800) {
    std::vector<float> x(frames, 0.0f);
    for (std::size_t i = 480; i < frames; ++i) x[i] = 0.5f;
    return {x};
}

// A library with the two-mix kit "Studio", a kit "Bare" with no mixes and a
// user kit. QUELVOR_KITS_DIR points at it.
struct Library {
    testing::TempDir root{"quelvor-kitcmd"};
    fs::path lib = root.path() / "kits";
    testing::EnvVar kits{"QUELVOR_KITS_DIR", lib.c_str()};
    testing::EnvVar packs{"QUELVOR_PACKS_URL", ("file://" + (root.path() / "packs").string()).c_str()};
    testing::EnvVar factory{"QUELVOR_FACTORY_DIR", ""};  // this library alone, not the build's own kits

    Library() {
        const fs::path s = lib / "studio";
        EXPECT_TRUE(write_flac(s / "samples/kick.flac", tone(), 48000));
        EXPECT_TRUE(write_wav_file(s / "samples/snare.wav", tone(), 48000.0));
        EXPECT_TRUE(write_wav_file(s / "samples/shared.wav", tone(), 44100.0));
        write_text(s / "LICENSE.txt", "CC0");
        write_text(s / "kit.json", R"({"id": "studio", "name": "Studio", "category": "Acoustic", "tags": ["warm"],
          "about": "A room.", "license": "CC0-1.0", "credit": "us", "mics": ["close", "overhead", "over"],
          "pads": [
            {"note": 36, "name": "Kick", "group": "kick", "settings": {"tune_st": -1},
             "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "samples/kick.flac", "overhead": "samples/shared.wav"}}]}]},
            {"note": 38, "name": "Snare", "group": "snare",
             "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "samples/snare.wav", "over": "samples/shared.wav"}}]}]}],
          "mixes": [{"name": "Dry", "about": "as recorded"},
                    {"name": "Wet", "about": "glued", "bus": {"glue": 0.3, "level_db": -1}}]})");
        write_text(lib / "bare/kit.json", R"({"id": "bare", "name": "Bare", "pads": []})");
    }
    std::string studio_state(std::string_view extra = "") const {
        return R"({"kit":)" + json::write(json::Value(platform::path_to_utf8((lib / "studio")))) + R"(,"kit_id":"studio","pads":{},"mics":{},"samples":[])" +
               std::string(extra) + "}";
    }
};

struct Ran {
    CommandOutcome outcome;
    CommandContext ctx;
};

Ran run(std::string_view name, const std::string& args, std::optional<std::string> state,
        std::string_view builtin = "gurnick") {
    CommandContext ctx = make_command_context(builtin, default_param_map(builtin), std::move(state));
    CommandOutcome out = handle_gurnick_command(name, json::parse(args).value(), ctx);
    return {std::move(out), std::move(ctx)};
}

std::string error_of(std::string_view name, const std::string& args, std::optional<std::string> state) {
    Ran r = run(name, args, std::move(state));
    EXPECT_TRUE(r.outcome.is_error()) << name << " " << args;
    return r.outcome.error_text();
}

TEST(GurnickCommands, WhichNamesAndWhichBuiltIns) {
    Library l;
    for (const char* n : {"gurnick_foo", "gurnick_kit", "GURNICK_MIX", "vintrel_patch"})
        EXPECT_TRUE(run(n, "{}", std::nullopt).outcome.is_not_handled()) << n;
    for (const char* n : {"gurnick_kit_load", "gurnick_kit_save", "gurnick_mix", "gurnick_pad_set", "gurnick_mic_set",
                          "gurnick_sample_assign"})
        EXPECT_EQ(run(n, "{}", l.studio_state(), "vasp").outcome.error_text(), std::string(n) + " works on a Gurnick only");
    const Ran kits = run("gurnick_kits", "{}", std::nullopt, "vasp");
    ASSERT_TRUE(kits.outcome.is_reply());
    EXPECT_EQ(kits.outcome.value()["track"], "");
    // The chain's first row reaches the handler.
    CommandContext ctx = make_command_context("gurnick", default_param_map("gurnick"), std::nullopt);
    EXPECT_EQ(dispatch_command("gurnick_mix", json::Value::object(), ctx).error_text(),
              "this Gurnick has no kit loaded (gurnick_kit_load)");
}

TEST(GurnickCommands, KitLoad) {
    Library l;
    EXPECT_EQ(error_of("gurnick_kit_load", "{}", std::nullopt), "missing 'kit'");
    EXPECT_EQ(error_of("gurnick_kit_load", R"({"kit": "nope"})", std::nullopt), "no kit 'nope'");
    const std::string shaped = R"({"kit":"x","kit_id":"old","pads":{"36":{"tune_st":2.0}},"mics":{"close":{"mute":1.0}},"samples":[{"note":40,"file":"/a.wav","mode":"replace","layer":null,"vel":null,"mic":null,"name":null}],"mix":"Wet","raw":true})";
    Ran plain = run("gurnick_kit_load", R"({"kit": "STUDIO"})", shaped);
    ASSERT_TRUE(plain.outcome.is_reply()) << plain.outcome.error_text();
    EXPECT_EQ(json::write(plain.outcome.value()), R"({"id":"studio","kit":"Studio","track":""})");
    EXPECT_EQ(plain.ctx.state, l.studio_state());
    Ran keep = run("gurnick_kit_load", R"({"kit": "studio", "keep_shaping": true})", shaped);
    EXPECT_EQ(keep.ctx.state, R"({"kit":)" + json::write(json::Value(platform::path_to_utf8((l.lib / "studio")))) +
                                  R"(,"kit_id":"studio","pads":{"36":{"tune_st":2.0}},"mics":{"close":{"mute":1.0}},"samples":[],"raw":true})");

    // A kit saved raw comes up raw; kept shaping keeps the state's own flag.
    write_text(l.lib / "flat/kit.json", R"({"id": "flat", "pads": [], "raw": true})");
    EXPECT_TRUE(parse_kit_state(run("gurnick_kit_load", R"({"kit": "flat"})", l.studio_state()).ctx.state).raw);
    EXPECT_FALSE(parse_kit_state(run("gurnick_kit_load", R"({"kit": "flat", "keep_shaping": true})", l.studio_state()).ctx.state).raw);

    // A name with no ASCII letter is found by the name itself.
    write_text(l.lib / "udarnye/kit.json", R"({"id": "udarnye", "name": "Ударные", "pads": []})");
    Ran cyrillic = run("gurnick_kit_load", R"({"kit": "Ударные"})", std::nullopt);
    ASSERT_TRUE(cyrillic.outcome.is_reply()) << cyrillic.outcome.error_text();
    EXPECT_EQ(json::write(cyrillic.outcome.value()), R"({"id":"udarnye","kit":"Ударные","track":""})");
    EXPECT_EQ(error_of("gurnick_kit_load", R"({"kit": "  "})", std::nullopt), "no kit '  '");
}

TEST(GurnickCommands, MixAndBus) {
    Library l;
    EXPECT_EQ(error_of("gurnick_mix", "{}", std::nullopt), "this Gurnick has no kit loaded (gurnick_kit_load)");
    Ran same = run("gurnick_mix", "null", l.studio_state());
    ASSERT_TRUE(same.outcome.is_reply());
    EXPECT_EQ(same.ctx.state, l.studio_state());
    EXPECT_EQ(json::write(same.outcome.value()["mixes"]),
              R"([{"about":"as recorded","name":"Dry"},{"about":"glued","name":"Wet"}])");
    EXPECT_EQ(same.outcome.value()["mix"], "Dry");  // the default mix is active

    EXPECT_EQ(run("gurnick_mix", R"({"mix": " DRY "})", l.studio_state(R"(,"mix":"Wet","raw":true)")).ctx.state,
              l.studio_state());
    Ran wet = run("gurnick_mix", R"({"mix": "wet"})", l.studio_state());
    EXPECT_EQ(wet.ctx.state, l.studio_state(R"(,"mix":"Wet")"));
    EXPECT_EQ(wet.outcome.value()["mix"], "Wet");
    EXPECT_EQ(wet.outcome.value()["kit_settings"]["glue"], 0.3);
    EXPECT_EQ(wet.outcome.value()["kit_settings"]["level_db"], -1.0);  // -3 stored, -1 - 0 ... shifted from the default
    Ran raw = run("gurnick_mix", R"({"mix": "Dry", "raw": true})", l.studio_state());
    EXPECT_TRUE(raw.outcome.value()["raw"].get<bool>());
    EXPECT_TRUE(raw.outcome.value()["mix"].is_null());

    EXPECT_EQ(error_of("gurnick_mix", R"({"mix": "x"})", l.studio_state()), "Studio has no mix 'x'. Mixes: Dry, Wet");
    const std::string bare = R"({"kit":)" + json::write(json::Value(platform::path_to_utf8((l.lib / "bare")))) + R"(,"kit_id":"bare","pads":{},"mics":{},"samples":[]})";
    EXPECT_EQ(error_of("gurnick_mix", R"({"mix": "x"})", bare), "Bare has no mixes");

    Ran bus = run("gurnick_mix", R"({"bus": {"glue": 0.5, "level_db": "+2 dB"}})", l.studio_state(R"(,"mix":"Wet")"));
    ASSERT_TRUE(bus.outcome.is_reply()) << bus.outcome.error_text();
    EXPECT_NEAR(bus.ctx.params.at("glue"), 0.2, 1e-12);
    EXPECT_EQ(bus.outcome.value()["kit_settings"]["glue"], 0.5);
    EXPECT_EQ(bus.outcome.value()["kit_settings"]["level_db"], 1.0);  // effective -1, raised by 2
    EXPECT_EQ(bus.outcome.value()["track"], "");
    EXPECT_EQ(error_of("gurnick_mix", R"({"bus": {"level": 0}})", l.studio_state()),
              "the kit bus has no 'level'. Bus: level_db, glue, room, room_size, room_decay_s, humanize_ms, "
              "humanize_vel, layer_xfade, polyphony, rr_mode, bus_low_db, bus_mid_db, bus_presence_db, bus_air_db, "
              "parallel, bus_drive");
    EXPECT_EQ(error_of("gurnick_mix", R"({"bus": {"glue": null}})", l.studio_state()), "glue: give a number");

    ResolvedKitParams none;
    EXPECT_EQ(kit_param_stored_value(none, 0, 10.0), 6.0);
    none.bus["glue"] = 0.3;
    EXPECT_NEAR(kit_param_stored_value(none, 1, 0.5), 0.2, 1e-12);
    none.raw = true;
    EXPECT_EQ(kit_param_stored_value(none, 1, 0.5), 0.5);
}

TEST(GurnickCommands, SettingValues) {
    const struct {
        json::Value value;
        double current;
        const char* unit;
        double want;
    } ok[] = {{true, 5, "", 1},         {2, 5, "", 2},           {"+2", 5, "", 7},       {"-1.5", 5, "", 3.5},
              {" -2 st ", 5, "st", 3},  {"++2", 5, "", 7},       {"3 dB", 5, "dB", 3},   {"2kHz", 0, "Hz", 2000},
              {"+1 k", 500, "Hz", 1500}, {"2k", 0, "", 2},        {"1e3", 0, "", 1000}};
    for (const auto& c : ok) {
        auto got = parse_setting_value(c.value, c.current, "x", c.unit);
        ASSERT_TRUE(got) << c.value << " " << got.error();
        EXPECT_DOUBLE_EQ(*got, c.want) << c.value;
    }
    EXPECT_EQ(parse_setting_value(nullptr, 0, "level_db").error(), "level_db: give a number");
    EXPECT_EQ(parse_setting_value(json::Value::array(), 0, "k").error(), "k: give a number");
    EXPECT_EQ(parse_setting_value("1e999", 0, "k").error(), "k: give a number");
    EXPECT_EQ(parse_setting_value(" up", 0, "tune_st").error(),
              "tune_st: ' up' is not a number (use 3, \"+2\" or \"-1.5\")");
    EXPECT_FALSE(parse_setting_value("inf", 0, "k"));
}

TEST(GurnickCommands, PadSet) {
    Library l;
    const auto pad = [&](const std::string& args, const std::string& state) { return run("gurnick_pad_set", args, state); };
    Ran once = pad(R"({"pad": "kick", "set": {"tune_st": "+2"}})", l.studio_state());
    ASSERT_TRUE(once.outcome.is_reply()) << once.outcome.error_text();
    EXPECT_EQ(once.ctx.state, l.studio_state().replace(l.studio_state().find(R"("pads":{})"), 9, R"("pads":{"36":{"tune_st":1.0}})"));
    Ran twice = pad(R"({"pad": 36, "set": {"tune_st": "+2"}})", *once.ctx.state);
    EXPECT_EQ(json::write(twice.outcome.value()), R"({"pads":[{"note":36,"pad":"Kick","shape":{"tune_st":3.0}}],"track":""})");
    // Back to the kit's own value removes the override and the note.
    EXPECT_EQ(pad(R"({"pad": "kick", "set": {"tune_st": -1}})", *twice.ctx.state).ctx.state, l.studio_state());
    // The kit's own -1 is not stored, but the shape lists it.
    Ran base = pad(R"({"pad": "kick", "set": {"tune_st": "-2 st", "level_db": 40, "gated": 0.6, "q": 0.5, "sat_type": "TAPE", "lowpass_hz": "2kHz"}})",
                   l.studio_state());
    ASSERT_TRUE(base.outcome.is_reply()) << base.outcome.error_text();
    EXPECT_EQ(json::write(base.outcome.value()["pads"][0]["shape"]),
              R"({"gated":1.0,"level_db":12.0,"lowpass_hz":2000.0,"resonance":0.5,"sat_type":1.0,"tune_st":-3.0})");
    Ran all = pad(R"({"pads": ["ALL"], "reset": true})", *base.ctx.state);
    EXPECT_EQ(all.ctx.state, l.studio_state());
    EXPECT_EQ(all.outcome.value()["pads"].size(), 2u);

    const std::string names = [] {
        std::string out;
        for (const auto& row : pad_param_table()) out += (out.empty() ? "" : ", ") + std::string(row.key);
        return out;
    }();
    const std::pair<const char*, std::string> errors[] = {
        {R"({"set": {"tune_st": 1}})", "say which pad (pad) or pads"},
        {R"({"pad": "kick", "set": {}})", "nothing to set: set takes " + names},
        {R"({"pad": "60", "set": {"tune_st": 1}})", "no pad '60' in Studio. Pads: Kick (36), Snare (38)"},
        {R"({"pad": null, "set": {"tune_st": 1}})", "no pad 'null' in Studio. Pads: Kick (36), Snare (38)"},
        {R"({"pad": "kick", "set": {"wobble": 1}})", "pads have no control 'wobble'. Controls: " + names},
        {R"({"pad": "kick", "set": {"sat_type": "warm"}})", "sat_type is one of soft, tape, tube, hard"},
        {R"({"pad": "kick", "set": {"level_db": null}})", "level_db: give a number"},
        {R"({"pad": "kick", "set": {"tune_st": "up"}})", "tune_st: 'up' is not a number (use 3, \"+2\" or \"-1.5\")"},
    };
    for (const auto& [args, text] : errors) EXPECT_EQ(error_of("gurnick_pad_set", args, l.studio_state()), text) << args;
}

TEST(GurnickCommands, MicSet) {
    Library l;
    Ran over = run("gurnick_mic_set", R"({"mic": "over", "level_db": -80, "pan": "0.5"})", l.studio_state());
    ASSERT_TRUE(over.outcome.is_reply()) << over.outcome.error_text();
    EXPECT_EQ(over.ctx.state, l.studio_state().replace(l.studio_state().find(R"("mics":{})"), 9,
                                                       R"("mics":{"overhead":{"level_db":-60.0}})"));
    EXPECT_EQ(json::write(over.outcome.value()["mics"][1]), R"({"level_db":-60.0,"mic":"overhead","mute":false,"pan":0.0})");
    Ran all = run("gurnick_mic_set", R"({"mic": "All", "mute": true})", l.studio_state());
    for (const auto& m : all.outcome.value()["mics"]) EXPECT_TRUE(m["mute"].get<bool>());
    EXPECT_EQ(error_of("gurnick_mic_set", "{}", l.studio_state()), "missing 'mic'");
    EXPECT_EQ(error_of("gurnick_mic_set", R"({"mic": "room"})", l.studio_state()),
              "Studio has no mic 'room'. Mics: close, overhead, over");
}

TEST(GurnickCommands, SampleAssign) {
    Library l;
    const std::string file = platform::path_to_utf8((l.lib / "studio" / "samples" / "snare.wav"));
    const auto assign = [&](const std::string& args, const std::string& state) { return run("gurnick_sample_assign", args, state); };
    EXPECT_EQ(error_of("gurnick_sample_assign", R"({"remove": true})", std::nullopt),
              "this Gurnick has no kit loaded (gurnick_kit_load)");
    write_text(l.root.path() / "not-audio.wav", "hello");
    const std::string bad = platform::path_to_utf8((l.root.path() / "not-audio.wav"));
    EXPECT_TRUE(error_of("gurnick_sample_assign", R"({"pad": 36, "file": )" + json::write(json::Value(bad)) + R"(})", l.studio_state())
                    .starts_with("cannot use " + bad + ": "));
    EXPECT_EQ(error_of("gurnick_sample_assign", R"({"pad": 36})", l.studio_state()), "missing 'file'");
    for (const char* p : {"-1", "1.5", "true", "\"128\"", "\"-5\"", "\"00128\"", "\"++70\"", "\"4294967366\""})
        EXPECT_EQ(error_of("gurnick_sample_assign", std::string(R"({"file": )") + json::write(json::Value(file)) + R"(, "pad": )" + p + "}", l.studio_state()),
                  std::string("no pad '") + (p[0] == '"' ? std::string(p + 1, std::strlen(p) - 2) : "") +
                      "' in Studio: give a pad name, or a MIDI note number to add a new pad") << p;

    Ran a = assign(R"({"pad": "+70", "file": )" + json::write(json::Value(file)) + R"(, "mode": "rr", "vel": [0, 200], "layer": 2.7, "name": "Clap"})", l.studio_state());
    ASSERT_TRUE(a.outcome.is_reply()) << a.outcome.error_text();
    EXPECT_EQ(json::write(a.outcome.value()), R"({"layers":[{"round_robins":1,"vel":[1,127]}],"note":70,"pad":"Clap","track":""})");
    auto st = parse_kit_state(a.ctx.state);
    ASSERT_EQ(st.samples.size(), 1u);
    EXPECT_EQ(st.samples[0].vel, (std::array<std::uint8_t, 2>{0, 127}));
    EXPECT_EQ(st.samples[0].layer, 1u);
    EXPECT_EQ(st.samples[0].file, platform::path_to_utf8(fs::canonical(file)));
    Ran b = assign(R"({"pad": "70", "file": )" + json::write(json::Value(file)) + R"(, "mode": "rr", "vel": [40], "layer": 0})", *a.ctx.state);
    st = parse_kit_state(b.ctx.state);
    ASSERT_EQ(st.samples.size(), 2u);
    EXPECT_FALSE(st.samples[1].vel);
    EXPECT_EQ(st.samples[1].layer, 0u);
    Ran c = assign(R"({"pad": 70, "file": )" + json::write(json::Value(file)) + R"(, "mode": 3})", *b.ctx.state);
    EXPECT_EQ(parse_kit_state(c.ctx.state).samples.size(), 1u);  // "replace" took the two off first
    EXPECT_EQ(parse_kit_state(c.ctx.state).samples[0].mode, "replace");
    EXPECT_EQ(error_of("gurnick_sample_assign", R"({"pad": 70, "file": )" + json::write(json::Value(file)) + R"(, "mode": "Replace"})", *c.ctx.state),
              "mode is replace, layer, rr or add_layer");
    // A note number may carry leading zeros.
    Ran zeros = assign(R"({"pad": " +0070 ", "file": )" + json::write(json::Value(file)) + R"(})", l.studio_state());
    ASSERT_TRUE(zeros.outcome.is_reply()) << zeros.outcome.error_text();
    EXPECT_EQ(zeros.outcome.value()["note"], 70);
    EXPECT_EQ(parse_kit_state(zeros.ctx.state).samples.size(), 1u);
    Ran gone = assign(R"({"pad": 70, "remove": true})", *c.ctx.state);
    EXPECT_EQ(json::write(gone.outcome.value()), R"({"layers":null,"note":70,"pad":null,"track":""})");
    EXPECT_EQ(gone.ctx.state, l.studio_state());
    EXPECT_EQ(error_of("gurnick_sample_assign", R"({"pad": "kick", "remove": true})", l.studio_state()),
              "that pad has no user samples");
}

// A kit and a sample named by paths of another script, outside the library:
// the kit loads by its path, its pads answer from the state that names it,
// and the sample is taken and kept by its full path.
TEST(GurnickCommands, KitAndSampleByPathsOfAnotherScript) {
    Library l;
    const fs::path kit = l.root.path() / platform::path_from_utf8("Мои комплекты") / platform::path_from_utf8("Κρουστά");
    EXPECT_TRUE(write_flac(kit / "samples/kick.flac", tone(), 48000));
    write_text(kit / "kit.json", R"({"id": "krousta", "name": "Κρουστά", "pads": [{"note": 36, "name": "Kick",
      "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "samples/kick.flac"}}]}]}]})");
    const fs::path sample = l.root.path() / platform::path_from_utf8("Звуки") / platform::path_from_utf8("малый барабан.wav");
    EXPECT_TRUE(write_wav_file(sample, tone(), 48000.0));

    Ran loaded = run("gurnick_kit_load", R"({"kit": )" + json::write(json::Value(platform::path_to_utf8(kit))) + "}", std::nullopt);
    ASSERT_TRUE(loaded.outcome.is_reply()) << loaded.outcome.error_text();
    EXPECT_EQ(loaded.outcome.value()["kit"], "Κρουστά");
    Ran tuned = run("gurnick_pad_set", R"({"pad": "kick", "set": {"tune_st": 2}})", loaded.ctx.state);
    EXPECT_TRUE(tuned.outcome.is_reply()) << tuned.outcome.error_text();
    if (tuned.outcome.is_reply()) {
        EXPECT_EQ(tuned.outcome.value()["pads"][0]["shape"]["tune_st"], 2.0);
    }
    Ran assigned = run("gurnick_sample_assign",
                       R"({"pad": 36, "file": )" + json::write(json::Value(platform::path_to_utf8(sample))) + "}", loaded.ctx.state);
    ASSERT_TRUE(assigned.outcome.is_reply()) << assigned.outcome.error_text();
    const KitState st = parse_kit_state(assigned.ctx.state);
    ASSERT_EQ(st.samples.size(), 1u);
    EXPECT_EQ(st.samples[0].file, platform::path_to_utf8(fs::canonical(sample)));
}

// A library whose path passes 260 characters (where std::filesystem's
// listing stops under mingw): its kits and a kit saved there are listed and load.
TEST(GurnickCommands, KitsOfALibraryPastTheOldPathLimitAreListed) {
    std::string greek;
    for (int i = 0; i < 120; ++i) greek += "\u03A8";
    for (const std::string& folder : {std::string(250, 'k'), greek}) {
        SCOPED_TRACE(folder.size());
        testing::TempDir root{"quelvor-kitcmd"};
        const fs::path lib = root.path() / platform::path_from_utf8(folder) / "kits";
        testing::EnvVar kits_dir{"QUELVOR_KITS_DIR", lib};
        testing::EnvVar factory{"QUELVOR_FACTORY_DIR", ""};
        write_text(lib / "bare/kit.json", R"({"id": "bare", "name": "Bare", "pads": []})");
        ASSERT_TRUE(write_wav_file(lib / "small/samples/kick.wav", tone(), 48000.0));
        write_text(lib / "small/kit.json", R"({"id": "small", "name": "Small", "pads": [{"note": 36, "name": "Kick",
          "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/kick.wav"}}]}]}]})");
        const auto listed = [] {
            std::map<std::string, std::string> out;
            const Ran kits = run("gurnick_kits", "{}", std::nullopt);
            EXPECT_TRUE(kits.outcome.is_reply()) << kits.outcome.error_text();
            if (kits.outcome.is_reply())
                for (const auto& k : kits.outcome.value()["installed"]) out[k["id"].get<std::string>()] = k["name"].get<std::string>();
            return out;
        };
        EXPECT_EQ(listed(), (std::map<std::string, std::string>{{"bare", "Bare"}, {"small", "Small"}}));
        const Ran loaded = run("gurnick_kit_load", R"({"kit": "small"})", std::nullopt);
        ASSERT_TRUE(loaded.outcome.is_reply()) << loaded.outcome.error_text();
        const Ran saved = run("gurnick_kit_save", R"({"name": "Mine"})", loaded.ctx.state);
        ASSERT_TRUE(saved.outcome.is_reply()) << saved.outcome.error_text();
        EXPECT_EQ(listed(), (std::map<std::string, std::string>{{"bare", "Bare"}, {"mine", "Mine"}, {"small", "Small"}}));
        EXPECT_EQ(run("gurnick_kit_load", R"({"kit": "mine"})", std::nullopt).outcome.value()["id"], "mine");
    }
}

TEST(GurnickCommands, KitSaveWritesASelfContainedUserKit) {
    Library l;
    EXPECT_EQ(error_of("gurnick_kit_save", "{}", l.studio_state()), "missing 'name'");
    EXPECT_EQ(error_of("gurnick_kit_save", R"({"name": "x"})", std::nullopt), "this Gurnick has no kit to save");
    EXPECT_EQ(error_of("gurnick_kit_save", R"({"name": " !! "})", l.studio_state()), "give the kit a name");

    const std::string state = l.studio_state().replace(l.studio_state().find(R"("pads":{})"), 9, R"("pads":{"38":{"tune_st":2.0}})");
    Ran r = run("gurnick_kit_save", R"({"name": " My Kit ", "category": "MINE"})", state);
    ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
    const fs::path saved = l.lib / "user" / "my-kit";
    EXPECT_EQ(json::write(r.outcome.value()),
              R"({"id":"my-kit","pads":2,"path":)" + json::write(json::Value(platform::path_to_utf8(saved))) + R"(,"saved":"My Kit","track":""})");
    EXPECT_EQ(parse_kit_state(r.ctx.state).kit, platform::path_to_utf8(saved));
    auto kit = parse_kit_manifest(saved);
    ASSERT_TRUE(kit) << kit.error();
    EXPECT_EQ(kit->category, "mine");
    EXPECT_EQ(kit->about, "Made from Studio. A room.");
    EXPECT_EQ(kit->pads[0].settings, (NumberMap{{"tune_st", -1.0}}));  // the source kit's own settings stay
    EXPECT_EQ(kit->pads[1].settings, (NumberMap{{"tune_st", 2.0}}));     // with the state's over them
    EXPECT_EQ(kit->mixes.size(), 2u);
    // One stored file per source; the 48 kHz FLAC copied byte for byte, the rest re-encoded from 1 ms before the sound.
    const auto& kick = kit->pads[0].layers[0].rr[0].files;
    const auto& snare = kit->pads[1].layers[0].rr[0].files;
    EXPECT_EQ(kick.at("close"), "samples/36-kick-v1-a-close.flac");
    EXPECT_EQ(snare.at("over"), kick.at("overhead"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(saved / "samples")) ++files;
    EXPECT_EQ(files, 3u);
    {
        // (closed again before the save below: Windows removes no open file)
        std::ifstream a(l.lib / "studio/samples/kick.flac", std::ios::binary), b(saved / kick.at("close"), std::ios::binary);
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));
    }
    auto snare_audio = decode_audio_file(saved / snare.at("close"));
    ASSERT_TRUE(snare_audio);
    EXPECT_EQ(snare_audio->channels[0].size(), 4800u - 480u + 48u);
    EXPECT_TRUE(fs::exists(saved / "LICENSE.txt"));
    std::string text;
    {
        std::ifstream json_in(saved / "kit.json");
        text.assign(std::istreambuf_iterator<char>(json_in), {});
    }
    EXPECT_EQ(text.find("\n  \"level_db\""), std::string::npos);  // the kit's own trim is 0
    EXPECT_NE(text.find("\"choke\": null"), std::string::npos);  // no group is null, never 0 (group 100)
    EXPECT_EQ(text.find("\"choke\": 0"), std::string::npos);
    EXPECT_EQ(text.find("\"mix\""), std::string::npos);

    // Saving again over the loaded kit works: its samples are read before the old folder goes.
    Ran again = run("gurnick_kit_save", R"({"name": "my kit"})", *r.ctx.state);
    ASSERT_TRUE(again.outcome.is_reply()) << again.outcome.error_text();
    EXPECT_EQ(parse_kit_manifest(saved)->category, "mine");
    std::size_t leftovers = 0;
    for (const auto& e : fs::directory_iterator(l.lib / "user")) leftovers += e.path().filename() != "my-kit";
    EXPECT_EQ(leftovers, 0u);
}

// Names of any script save, and a name whose id another user kit has keeps
// that kit: one after another, each save with its own tune on the snare, the
// id each takes (a name saved again replaces its own kit, in any case).
// Windows device names and names near the systems' 255-byte limit save on
// both systems and load back by name.
TEST(GurnickCommands, KitSaveUnderAnotherKitsIdKeepsThatKit) {
    Library l;
    // 248 and 255 characters: the id is cut so that ".old-" + id + "-XXXXXX" fits.
    const std::string long_a = "Kit " + std::string(244, 'x');
    const std::string long_b = std::string(127, 'a') + " " + std::string(127, 'b');
    const std::string long_c = std::string(127, 'a') + " " + std::string(126, 'b') + "c";  // long_b's first 243 bytes
    const struct {
        std::string name;
        std::string id;
    } saves[] = {
        {"Κρουστά", "kit"},  // no ASCII letter or digit
        {"Κρουστά Жук 1", "1"},
        {"Ήχος 1", "1-2"},
        {" ήχος 1 ", "1-2"},  // the same name again
        {"Ρυθμός 1", "1-3"},
        {"Kit", "kit-2"},
        {"Drums!", "drums"},
        {"drums?", "drums-2"},
        {"DRUMS!", "drums"},
        {"My Kit", "my-kit"},  // a Latin name keeps its slug
        {"CON", "con-1"},
        {"aux", "aux-1"},
        {"nul", "nul-1"},
        {"com1", "com1-1"},
        {"LPT1", "lpt1-1"},
        {"con", "con-1"},  // the same name again
        {long_a, "kit-" + std::string(239, 'x')},
        {long_b, std::string(127, 'a') + "-" + std::string(115, 'b')},
        {long_c, std::string(127, 'a') + "-" + std::string(113, 'b') + "-2"},
        {long_b, std::string(127, 'a') + "-" + std::string(115, 'b')},
    };
    std::map<std::string, std::pair<std::string, double>> kept;  // id → name, snare tune
    double tune = 0;
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        tune += 1;
        std::string state = l.studio_state();
        state.replace(state.find(R"("pads":{})"), 9, R"("pads":{"38":{"tune_st":)" + std::to_string(tune) + "}}");
        Ran r = run("gurnick_kit_save", json::write(json::Value{{"name", save.name}}), state);
        ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
        EXPECT_EQ(r.outcome.value()["id"], save.id);
        kept[save.id] = {std::string(trim_unicode(save.name)), tune};
    }
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(l.lib / "user"))
        folders += !platform::path_to_utf8(e.path().filename()).starts_with(".");
    EXPECT_EQ(folders, kept.size());
    for (const auto& [id, held] : kept) {
        SCOPED_TRACE(id);
        Ran load = run("gurnick_kit_load", json::write(json::Value{{"kit", id}}), std::nullopt);
        ASSERT_TRUE(load.outcome.is_reply()) << load.outcome.error_text();
        EXPECT_EQ(load.outcome.value()["kit"], held.first);
        auto kit = parse_kit_manifest(*resolve_kit_folder(parse_kit_state(load.ctx.state)));
        ASSERT_TRUE(kit) << kit.error();
        EXPECT_EQ(kit->id, id);
        ASSERT_EQ(kit->pads.size(), 2u);
        EXPECT_EQ(kit->pads[1].settings.at("tune_st"), held.second);
    }
    // Each loads back by its name, never by another kit whose id is only its
    // slug; an id equal to the reference goes first.
    const struct {
        std::string reference;
        std::string id;  // empty: no kit
    } by_name[] = {
        {"Κρουστά", "kit"},   {"Κρουστά Жук 1", "1"}, {"Ήχος 1", "1-2"},  {" ήχος 1", "1-2"},
        {"Ρυθμός 1", "1-3"},  {"drums?", "drums-2"},  {"Drums!", "drums"}, {"drums", "drums"},
        {"my kit", "my-kit"}, {"Kit", "kit"},         {"1", "1"},          {"Ζωή", ""},
        {"Con", "con-1"},     {"AUX", "aux-1"},       {"nul", "nul-1"},    {"COM1", "com1-1"},
        {"lpt1", "lpt1-1"},   {long_a, saves[16].id}, {long_b, saves[17].id}, {long_c, saves[18].id},
    };
    for (const auto& want : by_name) {
        SCOPED_TRACE(want.reference);
        Ran load = run("gurnick_kit_load", json::write(json::Value{{"kit", want.reference}}), std::nullopt);
        if (want.id.empty()) {
            EXPECT_EQ(load.outcome.error_text(), "no kit '" + want.reference + "'");
            continue;
        }
        ASSERT_TRUE(load.outcome.is_reply()) << load.outcome.error_text();
        EXPECT_EQ(load.outcome.value()["id"], want.id);
        EXPECT_EQ(load.outcome.value()["kit"], kept.at(want.id).first);
    }
    // Nothing a save built in is left behind.
    for (const auto& e : fs::directory_iterator(l.lib / "user"))
        EXPECT_FALSE(platform::path_to_utf8(e.path().filename()).starts_with(".")) << e.path();
    // The listing holds every one of them under its own name.
    Ran listed = run("gurnick_kits", "{}", std::nullopt);
    ASSERT_TRUE(listed.outcome.is_reply()) << listed.outcome.error_text();
    std::map<std::string, std::string> users;
    for (const auto& k : listed.outcome.value()["installed"])
        if (k["id"] != "studio" && k["id"] != "bare") users[k["id"].get<std::string>()] = k["name"].get<std::string>();
    std::map<std::string, std::string> names;
    for (const auto& [id, held] : kept) names[id] = held.first;
    EXPECT_EQ(users, names);
}

// A name saved again replaces its own kit wherever it lies in its id's
// series, also after a kit before it in the series was deleted.
TEST(GurnickCommands, KitSaveOfANameAgainReplacesItWhereverItLies) {
    Library l;
    for (const char* name : {"Drums!", "drums?", "drums."})
        ASSERT_TRUE(run("gurnick_kit_save", json::write(json::Value{{"name", name}}), l.studio_state()).outcome.is_reply());
    fs::remove_all(l.lib / "user" / "drums-2");
    Ran again = run("gurnick_kit_save", R"({"name": "Drums."})", l.studio_state());
    ASSERT_TRUE(again.outcome.is_reply()) << again.outcome.error_text();
    EXPECT_EQ(again.outcome.value()["id"], "drums-3");
    std::map<std::string, std::string> listed;
    const Ran kits = run("gurnick_kits", "{}", std::nullopt);
    for (const auto& k : kits.outcome.value()["installed"])
        if (k["id"] != "studio" && k["id"] != "bare") listed[k["id"].get<std::string>()] = k["name"].get<std::string>();
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{"drums", "Drums!"}, {"drums-3", "Drums."}}));
    EXPECT_EQ(run("gurnick_kit_load", R"({"kit": "drums."})", std::nullopt).outcome.value()["id"], "drums-3");
}

// The kits a listing gives (gurnick_kits): id → name of every kit, counted
// per id, so that two kits under one id show.
std::map<std::string, std::vector<std::string>> listed_kits() {
    const Ran kits = run("gurnick_kits", "{}", std::nullopt);
    EXPECT_TRUE(kits.outcome.is_reply()) << kits.outcome.error_text();
    std::map<std::string, std::vector<std::string>> out;
    if (kits.outcome.is_reply())
        for (const auto& k : kits.outcome.value()["installed"])
            out[k["id"].get<std::string>()].push_back(k["name"].get<std::string>());
    return out;
}

// A factory content folder beside the library, with the kit "Starter Kit".
struct FactoryKits {
    fs::path root;
    testing::EnvVar env;
    explicit FactoryKits(const Library& l)
        : root(l.root.path() / "factory"), env("QUELVOR_FACTORY_DIR", root) {
        write_text(root / "kits/starter-kit/kit.json", R"({"id": "starter-kit", "name": "Starter Kit", "pads": []})");
    }
};

// An item lying in a folder before a save: the name it holds, and whether
// the save is to replace it.
struct Held {
    std::string folder, name;
    bool replaced = false;
};

// Kits an earlier build saved for a name under an id the rules no longer give
// it (a device id on Linux, an id past the length a save now gives, one the
// factory's kit holds, copies in the series): the name saved again keeps one
// kit, the new one, and the name and its id load it.
TEST(GurnickCommands, KitSaveOfANameAgainReplacesItsKitUnderAnEarlierId) {
    const std::string long_name(250, 'x');
    const struct {
        std::string name;
        std::vector<Held> before;
        std::string id;
        bool linux_only;  // Windows opens "con" as a device
    } cases[] = {
        {"CON", {{"con", "CON", true}}, "con-1", true},
        {"con", {{"con", "CON", true}, {"con-1", "Con", false}}, "con-1", true},
        {"Con!", {{"con", "CON", false}, {"con-2", "Con!", true}}, "con-1", true},
        {long_name, {{long_name, long_name, true}}, std::string(243, 'x'), false},
        {"drums?", {{"drums", "Drums!", false}, {"drums-2", "drums?", false}, {"drums-3", "DRUMS?", true}}, "drums-2", false},
        {"drums?", {{"drums", "Drums!", false}, {"drums-3", "drums?", false}, {"drums-5", "drums?", true}}, "drums-3", false},
        {"Starter Kit", {{"starter-kit", "Starter Kit", true}}, "starter-kit-2", false},
        {"Mine", {{"my-old-copy", "Mine", false}}, "mine", false},  // put there by hand: it stays
    };
    for (const auto& c : cases) {
        if (c.linux_only && testing::on_windows) continue;
        SCOPED_TRACE(c.name + " over " + c.before.front().folder);
        Library l;
        FactoryKits factory(l);
        std::map<std::string, std::vector<std::string>> want = {
            {"studio", {"Studio"}}, {"bare", {"Bare"}}, {"starter-kit", {"Starter Kit"}}};
        for (const Held& h : c.before) {
            write_text(l.lib / "user" / platform::path_from_utf8(h.folder) / "kit.json",
                       json::write(json::Value{{"id", h.folder}, {"name", h.name}, {"pads", json::Value::array()}}));
            if (!h.replaced && h.folder != c.id) want[h.folder] = {h.name};
        }
        want[c.id] = {c.name};
        Ran saved = run("gurnick_kit_save", json::write(json::Value{{"name", c.name}, {"category", "new"}}), l.studio_state());
        ASSERT_TRUE(saved.outcome.is_reply()) << saved.outcome.error_text();
        EXPECT_EQ(saved.outcome.value()["id"], c.id);
        EXPECT_EQ(listed_kits(), want);
        for (const Held& h : c.before)
            EXPECT_EQ(fs::exists(l.lib / "user" / platform::path_from_utf8(h.folder)), !h.replaced) << h.folder;
        for (const std::string& reference : {c.name, c.id}) {
            Ran load = run("gurnick_kit_load", json::write(json::Value{{"kit", reference}}), std::nullopt);
            ASSERT_TRUE(load.outcome.is_reply()) << load.outcome.error_text();
            EXPECT_EQ(load.outcome.value()["id"], c.id);
            auto kit = parse_kit_manifest(*resolve_kit_folder(parse_kit_state(load.ctx.state)));
            ASSERT_TRUE(kit) << kit.error();
            EXPECT_EQ(kit->category, "new");
        }
    }
}

// Two engines saving names of one slug at once: the save that runs while the
// other holds "drums" (still building, so no kit is there yet) takes the next
// id of the series, as it would after the other finished; one that chose
// "drums" just before the other's kit came in moves on as well. Each kit is
// listed and loads under its own name. The same name twice at once is
// refused, naming that kit.
TEST(GurnickCommands, KitSavesAtOnceOfNamesOfOneSlugTakeIdsOfTheirOwn) {
    const struct {
        ClaimStep held_at;
        std::string outer, inner, outer_id, inner_id;
    } cases[] = {
        {ClaimStep::held, "Drums!", "drums?", "drums", "drums-2"},
        {ClaimStep::chosen, "drums?", "Drums!", "drums-2", "drums"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outer + " held, " + c.inner + " saved");
        Library l;
        std::optional<Ran> inner;
        Ran outer = [&] {
            testing::InsideSave inside(c.held_at, [&] {
                inner = run("gurnick_kit_save", json::write(json::Value{{"name", c.inner}}), l.studio_state());
            });
            return run("gurnick_kit_save", json::write(json::Value{{"name", c.outer}}), l.studio_state());
        }();
        ASSERT_TRUE(inner.has_value());
        ASSERT_TRUE(inner->outcome.is_reply()) << inner->outcome.error_text();
        ASSERT_TRUE(outer.outcome.is_reply()) << outer.outcome.error_text();
        EXPECT_EQ(outer.outcome.value()["id"], c.outer_id);
        EXPECT_EQ(inner->outcome.value()["id"], c.inner_id);
        EXPECT_EQ(listed_kits(), (std::map<std::string, std::vector<std::string>>{
                                     {"studio", {"Studio"}}, {"bare", {"Bare"}}, {c.outer_id, {c.outer}}, {c.inner_id, {c.inner}}}));
        for (const auto& [name, id] : {std::pair{c.outer, c.outer_id}, std::pair{c.inner, c.inner_id}}) {
            Ran load = run("gurnick_kit_load", json::write(json::Value{{"kit", name}}), std::nullopt);
            ASSERT_TRUE(load.outcome.is_reply()) << load.outcome.error_text();
            EXPECT_EQ(load.outcome.value()["id"], id);
            EXPECT_EQ(load.outcome.value()["kit"], name);
        }
    }
    Library l;
    std::optional<std::string> again;
    {
        testing::InsideSave inside(ClaimStep::held, [&] {
            again = error_of("gurnick_kit_save", R"({"name": " DRUMS! "})", l.studio_state());
        });
        ASSERT_TRUE(run("gurnick_kit_save", R"({"name": "Drums!"})", l.studio_state()).outcome.is_reply());
    }
    EXPECT_EQ(again, "another save of the kit 'DRUMS!' is under way");
    EXPECT_EQ(listed_kits().at("drums"), std::vector<std::string>{"Drums!"});
}

// A user's kit never takes the id of another kit the library lists (a pack's
// kit lying in the library folder, the factory's): each kit is listed, and
// loads, by its own id, and the factory's kit stays in the listing.
TEST(GurnickCommands, KitSaveNeverTakesAnIdAnotherListedKitHolds) {
    Library l;
    FactoryKits factory(l);
    write_text(l.lib / "loud-pack/kit.json", R"({"id": "Loud", "name": "Loud Pack", "pads": []})");
    const struct {
        std::string name;
        std::string id;
    } saves[] = {
        {"Studio", "studio-2"}, {"STUDIO", "studio-2"},  // the same name again
        {"Bare", "bare-2"},     {"Starter Kit", "starter-kit-2"},
        {"Loud", "loud-2"},     {"Bare!", "bare-3"},
    };
    std::map<std::string, std::vector<std::string>> want = {
        {"studio", {"Studio"}}, {"bare", {"Bare"}}, {"starter-kit", {"Starter Kit"}}, {"Loud", {"Loud Pack"}}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        Ran r = run("gurnick_kit_save", json::write(json::Value{{"name", save.name}}), l.studio_state());
        ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
        EXPECT_EQ(r.outcome.value()["id"], save.id);
        want[save.id] = {save.name};
    }
    EXPECT_EQ(listed_kits(), want);
    for (const auto& [id, names] : want) {
        SCOPED_TRACE(id);
        Ran load = run("gurnick_kit_load", json::write(json::Value{{"kit", id}}), std::nullopt);
        ASSERT_TRUE(load.outcome.is_reply()) << load.outcome.error_text();
        EXPECT_EQ(load.outcome.value()["id"], id);
        EXPECT_EQ(load.outcome.value()["kit"], names.front());
    }
}

// A save that fails on the way (a sample that cannot be read) leaves no
// folder of its own behind, and the kit it would have replaced stays.
TEST(GurnickCommands, KitSaveThatFailsLeavesNothingBehind) {
    Library l;
    ASSERT_TRUE(run("gurnick_kit_save", R"({"name": "Holey"})", l.studio_state()).outcome.is_reply());
    const fs::path holey = l.lib / "holey";
    write_text(holey / "samples/kick.wav", "not a sound");
    write_text(holey / "kit.json", R"({"id": "holey", "name": "Holey", "mics": ["close"], "pads": [
      {"note": 36, "name": "Kick", "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "samples/kick.wav"}}]}]}]})");
    const std::string state = R"({"kit":)" + json::write(json::Value(platform::path_to_utf8(holey))) +
                              R"(,"kit_id":"holey","pads":{},"mics":{},"samples":[]})";
    EXPECT_TRUE(run("gurnick_kit_save", R"({"name": "Holey"})", state).outcome.is_error());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(l.lib / "user")) left.push_back(platform::path_to_utf8(e.path().filename()));
    EXPECT_EQ(left, std::vector<std::string>{"holey"});
    EXPECT_EQ(parse_kit_manifest(l.lib / "user" / "holey")->pads.size(), 2u);  // the Studio copy saved first
}

// A sample that cannot be written stops the save with the writer's own text,
// which names the file once. (What stands in its way is a folder deeper than
// a save's clean-up goes, so it outlives the clean-up before the save.)
TEST(GurnickCommands, KitSaveOfASampleThatCannotBeWrittenGivesTheWritersText) {
#ifdef _WIN32
    GTEST_SKIP() << "the folder in the way is past MAX_PATH there";
#else
    Library l;
    const fs::path temp = l.lib / "user" / ".saving-my-kit";
    const fs::path blocked = temp / "samples/36-kick-v1-a-overhead.flac";  // the kick's 44.1 kHz overhead, re-encoded
    fs::path deep = blocked;
    for (int i = 0; i < 70; ++i) deep /= "d";
    fs::create_directories(deep);
    const auto written = write_flac(blocked, tone(), 48000);
    ASSERT_FALSE(written);
    EXPECT_EQ(error_of("gurnick_kit_save", R"({"name": "My Kit"})", l.studio_state()), written.error());
    EXPECT_FALSE(fs::exists(l.lib / "user" / "my-kit"));
#endif
}

// Entries of a kit file that leave its folder are never played, so a save
// neither copies the files they name nor keeps them.
TEST(GurnickCommands, KitSaveLeavesOutEntriesOutsideTheKitFolder) {
    Library l;
    const fs::path leaky = l.lib / "leaky";
    EXPECT_TRUE(write_flac(leaky / "samples/kick.flac", tone(), 48000));
    const std::string outside = platform::path_to_utf8(l.lib / "studio" / "samples" / "snare.wav");
    write_text(leaky / "kit.json", R"({"id": "leaky", "name": "Leaky", "mics": ["close"], "pads": [
        {"note": 36, "name": "Kick", "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "samples/kick.flac"}},
                                                                  {"files": {"close": "../studio/samples/snare.wav"}}]}]},
        {"note": 38, "name": "Snare", "layers": [{"vel": [1, 127], "rr": [{"files": {"close": )" +
                                json::write(json::Value(outside)) + R"(}}]}]}]})");
    const std::string state = R"({"kit":)" + json::write(json::Value(platform::path_to_utf8(leaky))) + R"(,"kit_id":"leaky","pads":{},"mics":{},"samples":[]})";
    Ran r = run("gurnick_kit_save", R"({"name": "Sealed"})", state);
    ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
    auto kit = parse_kit_manifest(l.lib / "user" / "sealed");
    ASSERT_TRUE(kit) << kit.error();
    ASSERT_EQ(kit->pads.size(), 2u);
    ASSERT_EQ(kit->pads[0].layers.size(), 1u);
    EXPECT_EQ(kit->pads[0].layers[0].rr.size(), 1u);
    EXPECT_TRUE(kit->pads[1].layers.empty());
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(l.lib / "user" / "sealed" / "samples")) ++files;
    EXPECT_EQ(files, 1u);
}

// Replacing a user kit whose old folder cannot go at once (on Windows a
// sample in it may still be open, which a failing removal stands for here):
// the hidden folder left aside never shows in the listing and goes at the
// library's next listing once it can; nothing else in the folder is touched.
TEST(GurnickCommands, KitSaveOverAFolderThatCannotGoYetLeavesNothingForGood) {
    enum class Hold { failing_removal, open_sample };
    for (Hold hold : {Hold::failing_removal, Hold::open_sample}) {
        SCOPED_TRACE(hold == Hold::failing_removal ? "failing removal" : "open sample");
        Library l;
        Ran first = run("gurnick_kit_save", R"({"name": "My Kit"})", l.studio_state());
        ASSERT_TRUE(first.outcome.is_reply()) << first.outcome.error_text();
        const fs::path user = l.lib / "user";
        const fs::path saved = user / "my-kit";
        // Folders of the same look that are not a replace's leftovers stay.
        const std::vector<fs::path> others = {user / ".old-gone-kit-abcdef",  // its kit is not in place
                                              user / ".old-my-kit-ABCDEF", user / ".old-my-kit-abc", user / ".installing-x",
                                              user / ".old-my-kit-"};
        for (const fs::path& o : others) write_text(o / "keep.txt", "keep");
        write_text(user / ".old-my-kit-bcdefg.txt", "a file, not a folder");

        std::optional<platform::InputFile> sample;
        const fs::path sample_path = saved / "samples/36-kick-v1-a-close.flac";
        if (hold == Hold::failing_removal) {
            set_kit_folder_remover_for_testing([](const fs::path&) { return false; });
        } else {
            sample = platform::InputFile::open(sample_path, nullptr);
            ASSERT_TRUE(sample);
        }
        Ran again = run("gurnick_kit_save", R"({"name": "My Kit", "category": "second"})", l.studio_state());
        ASSERT_TRUE(again.outcome.is_reply()) << again.outcome.error_text();
        EXPECT_EQ(parse_kit_manifest(saved)->category, "second");
        auto leftovers = [&] {
            std::vector<fs::path> out;
            for (const auto& e : fs::directory_iterator(user)) {
                const std::string name = platform::path_to_utf8(e.path().filename());
                if (name.starts_with(".old-") && fs::is_directory(e.path()) &&
                    std::find(others.begin(), others.end(), e.path()) == others.end())
                    out.push_back(e.path());
            }
            return out;
        };
        if (hold == Hold::failing_removal) {
            EXPECT_EQ(leftovers().size(), 1u);
        }
        // The listing shows the kit once and never the folder left aside.
        auto listed = [&] {
            int mine = 0, hidden = 0;
            for (const KitEntry& k : list_library_kits()) {
                mine += k.id == "my-kit";
                hidden += platform::path_to_utf8(k.folder.filename()).starts_with(".");
            }
            EXPECT_EQ(mine, 1);
            EXPECT_EQ(hidden, 0);
        };
        listed();
        if (hold == Hold::failing_removal) {
            EXPECT_EQ(leftovers().size(), 1u);  // still cannot go
            set_kit_folder_remover_for_testing(nullptr);
        } else {
            sample.reset();
        }
        listed();
        EXPECT_TRUE(leftovers().empty());
        for (const fs::path& o : others) EXPECT_TRUE(fs::exists(o / "keep.txt")) << o;
        EXPECT_TRUE(fs::is_regular_file(user / ".old-my-kit-bcdefg.txt"));
        EXPECT_TRUE(fs::exists(sample_path));
    }
}

// A leftover from an earlier replace that could not go then is removed by the
// next replace in the same library too, without any listing between.
TEST(GurnickCommands, NextKitSaveRemovesEarlierLeftovers) {
    Library l;
    ASSERT_TRUE(run("gurnick_kit_save", R"({"name": "My Kit"})", l.studio_state()).outcome.is_reply());
    ASSERT_TRUE(run("gurnick_kit_save", R"({"name": "Other"})", l.studio_state()).outcome.is_reply());
    set_kit_folder_remover_for_testing([](const fs::path&) { return false; });
    ASSERT_TRUE(run("gurnick_kit_save", R"({"name": "My Kit"})", l.studio_state()).outcome.is_reply());
    set_kit_folder_remover_for_testing(nullptr);
    auto hidden = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(l.lib / "user"))
            n += platform::path_to_utf8(e.path().filename()).starts_with(".old-");
        return n;
    };
    EXPECT_EQ(hidden(), 1u);
    ASSERT_TRUE(run("gurnick_kit_save", R"({"name": "Other"})", l.studio_state()).outcome.is_reply());
    EXPECT_EQ(hidden(), 0u);
}

// What the save writes, the load reads: gains at the ends of the float range
// come back as they were, and a kit whose gain cannot be held is refused
// before anything is written.
TEST(GurnickCommands, KitSaveOfExtremeGainsLoadsAgain) {
    Library l;
    const fs::path loud = l.lib / "loud";
    EXPECT_TRUE(write_wav_file(loud / "samples/hit.wav", tone(), 48000.0));
    write_text(loud / "kit.json", R"({"id": "loud", "level_db": -3.4e38, "pads": [{"note": 36, "name": "Hit",
        "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/hit.wav"}, "gain_db": 3.4e38},
                                            {"files": {"main": "samples/hit.wav"}, "gain_db": 1000}]}]}]})");
    const std::string state = R"({"kit":)" + json::write(json::Value(platform::path_to_utf8(loud))) + R"(,"kit_id":"loud","pads":{},"mics":{},"samples":[]})";
    Ran r = run("gurnick_kit_save", R"({"name": "Loud Again"})", state);
    ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
    auto saved = parse_kit_manifest(l.lib / "user/loud-again");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->level_db, -3.4e38f);
    ASSERT_EQ(saved->pads.at(0).layers.at(0).rr.size(), 2u);
    EXPECT_EQ(saved->pads[0].layers[0].rr[0].gain_db, 3.4e38f);
    EXPECT_EQ(saved->pads[0].layers[0].rr[1].gain_db, 1000.0f);
    Ran load = run("gurnick_kit_load", R"({"kit": "loud-again"})", state);
    EXPECT_TRUE(load.outcome.is_reply()) << load.outcome.error_text();

    write_text(loud / "kit.json", R"({"id": "loud", "pads": [{"note": 36, "name": "Hit",
        "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/hit.wav"}, "gain_db": 1e39}]}]}]})");
    const std::string refused = error_of("gurnick_kit_save", R"({"name": "Too Loud"})", state);
    EXPECT_NE(refused.find("is not a valid kit: invalid value: floating point `1e+39`, expected f32"), std::string::npos)
        << refused;
    EXPECT_FALSE(fs::exists(l.lib / "user/too-loud"));
}

TEST(GurnickCommands, CatalogueAndAvailability) {
    Library l;
    write_text(l.lib / "user/mine/kit.json", R"({"id": "mine", "name": "Mine Deep 808", "category": "electronic", "pads": []})");
    std::vector<std::uint8_t> one(1572864, 0);
    std::ofstream(l.lib / "studio/samples/pad.bin", std::ios::binary).write(reinterpret_cast<const char*>(one.data()), 1572864);
    PackInfo p1, p2;
    p1.id = "studio";  // installed
    p2.id = "far-kit";
    p2.name = "Far";
    p2.bytes = 1572864;
    p2.category = "User";
    write_text(l.root.path() / "packs/index.json", write_pack_index({p1, p2}));

    Ran all = run("gurnick_kits", R"({"online": true})", std::nullopt);
    const json::Value& v = all.outcome.value();
    ASSERT_EQ(v["installed"].size(), 3u);
    EXPECT_FALSE(v.contains("note"));
    ASSERT_EQ(v["downloadable"].size(), 1u);
    EXPECT_EQ(v["downloadable"][0]["id"], "far-kit");
    EXPECT_EQ(v["downloadable"][0]["download_mb"], 1.5);
    EXPECT_EQ(v["folder"], platform::path_to_utf8(l.lib));
    for (const auto& k : v["installed"])
        if (k["id"] == "studio") { EXPECT_EQ(k["disk_mb"], 1.5); }  // 1.5 MiB and a few small files

    Ran query = run("gurnick_kits", R"({"query": "Deep  808"})", std::nullopt);
    ASSERT_EQ(query.outcome.value()["installed"].size(), 1u);
    EXPECT_EQ(query.outcome.value()["installed"][0]["id"], "mine");
    Ran user = run("gurnick_kits", R"({"category": "User"})", std::nullopt);
    EXPECT_EQ(user.outcome.value()["installed"].size(), 1u);
    EXPECT_EQ(user.outcome.value()["downloadable"].size(), 1u);  // its own category is "user"

    // A failed fetch gives the note and the cached list.
    fs::remove(l.root.path() / "packs/index.json");
    Ran offline = run("gurnick_kits", R"({"online": true})", std::nullopt);
    EXPECT_TRUE(offline.outcome.value()["note"].get<std::string>().starts_with("could not fetch the pack list: "));
    EXPECT_EQ(offline.outcome.value()["downloadable"].size(), 1u);

    KitState missing;
    missing.kit_id = "tarn-loft";
    auto a = kit_availability(missing);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->state, "waiting");
    EXPECT_EQ(a->name, "Tarn Loft");
    missing.kit_id = std::string(default_kit_id());
    EXPECT_TRUE(kit_availability(missing)->is_default);
    // Without an id, the kit path's last folder names the pack, a closing separator or not.
    for (const char* path : {"/gone/kits/tarn-loft", "/gone/kits/tarn-loft/"}) {
        KitState by_path;
        by_path.kit = path;
        auto p = kit_availability(by_path);
        ASSERT_TRUE(p) << path;
        EXPECT_EQ(p->id, "tarn-loft") << path;
        EXPECT_EQ(p->state, "waiting") << path;
    }
    EXPECT_FALSE(kit_availability(parse_kit_state(l.studio_state())));

    // An install that fails shows under "installing" with its error.
    Ran start = run("gurnick_pack_install", R"({"id": "ghost-kit"})", std::nullopt, "vasp");
    EXPECT_EQ(json::write(start.outcome.value()), R"({"installing":"ghost-kit","track":""})");
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    Ran after = run("gurnick_kits", "{}", std::nullopt);
    bool seen = false;
    for (const auto& row : after.outcome.value()["installing"])
        if (row["id"] == "ghost-kit") {
            seen = true;
            EXPECT_EQ(row["state"], "failed");
            EXPECT_FALSE(row["error"].is_null());
        }
    EXPECT_TRUE(seen);
    missing.kit_id = "ghost-kit";
    EXPECT_EQ(kit_availability(missing)->state, "failed");
}

}  // namespace
}  // namespace quelvor
