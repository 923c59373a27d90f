// A kit saved with gurnick_kit_save plays what the sampler played: a kit,
// shaped by the commands, rendered before the save and again from the kit
// the save wrote, loaded by the state the save gives back and chosen from
// the kit list on its own.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "commands/gurnick/gurnick_commands.h"
#include "dsp/gurnick/kit_generator.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/kit_load.h"
#include "dsp/gurnick/pad_params.h"
#include "dsp/gurnick/sampler.h"
#include "files/utf8_path.h"
#include "services/audio/decoded_audio.h"
#include "services/audio/wav_writer.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

// A hit that sounds from its first frame (so the save stores it whole): a
// decaying tone at `hz`.
AudioChannels hit(double hz, std::size_t frames = 12000, double rate = 48000.0) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        x[i] = static_cast<float>(0.6 * std::exp(-t * 12.0) * std::sin(6.283185307179586 * hz * t + 0.4));
    }
    return {x};
}

// The starter kit, a second one whose default mix shapes every pad, the
// "perc" group and two pads by name and sets the room mic, whose second
// mix shapes every pad and the "toms" group too, and the user's own samples
// at 48, 44.1 and 96 kHz.
// QUELVOR_KITS_DIR points at the library.
struct Fixture {
    testing::TempDir root{"quelvor-kitsound"};
    fs::path lib = root.path() / "kits";
    fs::path mine = root.path() / "mine";
    testing::EnvVar kits{"QUELVOR_KITS_DIR", lib};
    testing::EnvVar factory{"QUELVOR_FACTORY_DIR", ""};

    Fixture() {
        EXPECT_TRUE(generate_starter_kit(lib / "starter-kit"));
        EXPECT_TRUE(generate_starter_kit(lib / "shaped", "shaped"));
        auto shaped = parse_kit_manifest(lib / "shaped");
        EXPECT_TRUE(shaped) << shaped.error();
        if (shaped) {
            shaped->name = "Shaped";
            shaped->pads.front().settings = {{"volume", -2.0}};  // the kick's level, by another of its names
            shaped->mixes.front().pads = {{"all", {{"decay_ms", 240.0}}},
                                          {"group:perc", {{"tune_st", 3.0}}},
                                          {"Cowbell", {{"lowpass_hz", 3000.0}}},
                                          {"kick", {{"attack_ms", 6.0}}}};
            shaped->mixes.front().mics = {{"room", {{"level_db", -9.0}}}};
            shaped->mixes.back().pads.emplace("all", NumberMap{{"room", 0.15}});
            shaped->mixes.back().pads.emplace("group:toms", NumberMap{{"drive", 0.3}});
            std::ofstream(lib / "shaped/kit.json", std::ios::binary | std::ios::trunc)
                << write_kit_manifest(*shaped, true);
        }
        EXPECT_TRUE(write_wav_file(mine / "blip.wav", hit(700.0), 48000.0));
        EXPECT_TRUE(write_wav_file(mine / "thud.wav", hit(90.0), 48000.0));
        EXPECT_TRUE(write_wav_file(mine / "blip-44k.wav", hit(700.0, 11025, 44100.0), 44100.0));
        EXPECT_TRUE(write_wav_file(mine / "blip-96k.wav", hit(700.0, 24000, 96000.0), 96000.0));
    }
};

struct Step {
    std::string command;
    json::Value args;
};

CommandContext run_steps(const std::vector<Step>& steps, CommandContext ctx) {
    for (const Step& s : steps) {
        const CommandOutcome out = handle_gurnick_command(s.command, s.args, ctx);
        EXPECT_TRUE(out.is_reply()) << s.command << " " << json::write(s.args) << ": " << out.error_text();
    }
    return ctx;
}

// Every pad of the layout the state plays, at five velocities, 60 ms apart
// (tails, chokes and round robins overlapping as in a groove), then a
// second of tail. Both channels, interleaved.
std::vector<float> render(const CommandContext& ctx) {
    const KitState state = parse_kit_state(ctx.state);
    const auto folder = resolve_kit_folder(state);
    EXPECT_TRUE(folder);
    if (!folder) return {};
    auto kit = parse_kit_manifest(*folder);
    EXPECT_TRUE(kit) << kit.error();
    if (!kit) return {};
    const KitManifest layout = build_kit_layout(*kit, state.samples);
    GurnickProcessor p;
    constexpr std::uint32_t block = 480;
    p.prepare(48000.0f, block);
    p.set_state(ctx.state);
    p.apply_params(ctx.params);
    p.poll(true);
    std::vector<MidiEvent> hits;
    std::uint32_t at = 0;
    for (const PadDef& pad : layout.pads)
        for (std::uint8_t vel : {1, 37, 64, 101, 127}) {
            hits.push_back({at, 0x90, pad.note, vel});
            at += 2880;
        }
    const std::size_t blocks = (at + 48000) / block + 1;
    std::vector<float> l(block), r(block), out;
    std::size_t next = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        ProcessContext pc;
        std::vector<MidiEvent> events;
        while (next < hits.size() && hits[next].offset < (b + 1) * block) {
            MidiEvent e = hits[next++];
            e.offset -= static_cast<std::uint32_t>(b * block);
            events.push_back(e);
        }
        pc.events = events;
        p.process(l, r, pc);
        for (std::uint32_t i = 0; i < block; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    EXPECT_TRUE(p.current_kit()) << "the kit never loaded";
    return out;
}

double db_of(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

struct Heard {
    double residual_db;  // the difference's power against the sound's
    double level_db;     // the second render's power against the first's
};

Heard compare(const std::vector<float>& before, const std::vector<float>& after) {
    double e = 0, d = 0, a = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const double x = before[i], y = i < after.size() ? after[i] : 0.0;
        e += x * x;
        a += y * y;
        d += (x - y) * (x - y);
    }
    return {db_of(d) - db_of(e), db_of(a) - db_of(e)};
}

struct Case {
    const char* name;
    const char* kit;
    std::function<std::vector<Step>(const Fixture&)> steps;
    // A sample below 48 kHz is stored at 48 kHz: the saved kit reads it at
    // whole frames where the sampler interpolated the original. One above
    // it is stored converted, to 24 bits: a mix's bus compression brings
    // that rounding up.
    double residual_below_db = -100.0;
};

json::Value file_arg(const fs::path& p) { return json::Value(platform::path_to_utf8(p)); }

const Case k_cases[] = {
    {"the starter kit as loaded", "starter-kit", [](const Fixture&) { return std::vector<Step>{}; }},
    {"the close mic 6 dB down", "starter-kit",
     [](const Fixture&) { return std::vector<Step>{{"gurnick_mic_set", {{"mic", "close"}, {"level_db", -6.0}}}}; }},
    {"the room mic muted, the close mic panned", "starter-kit",
     [](const Fixture&) {
         return std::vector<Step>{{"gurnick_mic_set", {{"mic", "room"}, {"mute", true}}},
                                  {"gurnick_mic_set", {{"mic", "close"}, {"pan", 0.4}, {"level_db", 2.0}}}};
     }},
    {"pads retuned, panned, choked and reshaped", "starter-kit",
     [](const Fixture&) {
         return std::vector<Step>{
             {"gurnick_pad_set", {{"pad", "kick"}, {"set", {{"tune_st", -2.0}, {"level_db", -3.0}, {"vel_sens", 1.0}}}}},
             {"gurnick_pad_set", {{"pad", "Closed Hat"}, {"set", {{"pan", 0.5}, {"decay_ms", 120.0}}}}},
             {"gurnick_pad_set", {{"pad", "snare"}, {"set", {{"choke", 3.0}, {"eq_high_db", 4.0}, {"hit", 2.0}}}}},
             {"gurnick_pad_set", {{"pad", "clap"}, {"set", {{"choke", 3.0}, {"comp_ratio", 4.0}}}}},
             {"gurnick_pad_set", {{"pad", "ride"}, {"set", {{"reverse", true}, {"room", 0.2}}}}}};
     }},
    {"the second mix, its bus moved, a mic set over it", "starter-kit",
     [](const Fixture&) {
         return std::vector<Step>{
             {"gurnick_mix", {{"mix", "Punchy"}, {"bus", {{"glue", 0.6}, {"room", 0.25}, {"rr_mode", 1.0}}}}},
             {"gurnick_mic_set", {{"mic", "room"}, {"level_db", -3.0}}}};
     }},
    {"the raw samples, the level and humanising moved", "starter-kit",
     [](const Fixture&) {
         return std::vector<Step>{{"gurnick_mix", {{"raw", true}, {"bus", {{"level_db", -4.0}, {"layer_xfade", 0.4}}}}},
                                  {"gurnick_pad_set", {{"pad", "all"}, {"set", {{"drive", 0.3}}}}}};
     }},
    {"the second mix, the room mic muted, the kick's attack and tune", "starter-kit",
     [](const Fixture&) {
         return std::vector<Step>{{"gurnick_mix", {{"mix", "Punchy"}}},
                                  {"gurnick_mic_set", {{"mic", "room"}, {"mute", true}}},
                                  {"gurnick_pad_set", {{"pad", "kick"}, {"set", {{"attack", 8.0}, {"tune", -3.0}}}}}};
     }},
    {"a kit whose first mix shapes pads, raw", "shaped",
     [](const Fixture&) {
         return std::vector<Step>{{"gurnick_mix", {{"raw", true}}},
                                  {"gurnick_pad_set", {{"pad", "snare"}, {"set", {{"decay_ms", 300.0}}}}}};
     }},
    {"that first mix, with the user's values on rows it sets for all, a group, a pad and a mic", "shaped",
     [](const Fixture&) {
         return std::vector<Step>{
             {"gurnick_pad_set", {{"pad", "kick"}, {"set", {{"attack_ms", 1.0}}}}},
             {"gurnick_pad_set", {{"pad", "Closed Hat"}, {"set", {{"decay_ms", 90.0}}}}},
             {"gurnick_pad_set", {{"pad", "cowbell"}, {"set", {{"tune_st", -1.0}, {"lowpass_hz", 9000.0}}}}},
             {"gurnick_mic_set", {{"mic", "room"}, {"level_db", -2.0}}}};
     }},
    {"the second mix of that kit, with the user's values on rows it sets", "shaped",
     [](const Fixture&) {
         return std::vector<Step>{
             {"gurnick_mix", {{"mix", "punchy"}, {"bus", {{"glue", 0.2}}}}},
             {"gurnick_pad_set", {{"pad", "snare"}, {"set", {{"trans_attack_db", -4.0}, {"room", 0.5}}}}},
             {"gurnick_pad_set", {{"pad", "Low Tom"}, {"set", {{"drive", 0.0}}}}},
             {"gurnick_mic_set", {{"mic", "room"}, {"level_db", 1.0}}}};
     }},
    {"the user's samples: a new pad, a round robin, a layer, a renamed pad", "starter-kit",
     [](const Fixture& f) {
         return std::vector<Step>{
             {"gurnick_sample_assign", {{"pad", 60}, {"file", file_arg(f.mine / "blip.wav")}, {"name", "Blip"}}},
             {"gurnick_sample_assign", {{"pad", "kick"}, {"file", file_arg(f.mine / "thud.wav")}, {"mode", "rr"}}},
             {"gurnick_sample_assign",
              {{"pad", "snare"}, {"file", file_arg(f.mine / "blip.wav")}, {"mode", "add_layer"}, {"vel", {60, 90}},
               {"mic", "room"}}},
             {"gurnick_sample_assign", {{"pad", "cowbell"}, {"file", file_arg(f.mine / "thud.wav")}}},
             {"gurnick_pad_set", {{"pad", "60"}, {"set", {{"pan", -0.6}}}}}};
     }},
    {"a mix that shapes every pad and a group, with pads added and renamed", "shaped",
     [](const Fixture& f) {
         return std::vector<Step>{
             {"gurnick_sample_assign", {{"pad", 60}, {"file", file_arg(f.mine / "blip.wav")}}},
             {"gurnick_sample_assign", {{"pad", 58}, {"file", file_arg(f.mine / "thud.wav")}, {"name", "Cowbell 2"}}},
             {"gurnick_sample_assign", {{"pad", "cowbell"}, {"file", file_arg(f.mine / "thud.wav")}}},
             {"gurnick_pad_set", {{"pad", "kick"}, {"set", {{"level_db", -5.0}}}}}};
     }},
    {"a 44.1 kHz sample on a new pad", "starter-kit",
     [](const Fixture& f) {
         return std::vector<Step>{{"gurnick_sample_assign", {{"pad", 60}, {"file", file_arg(f.mine / "blip-44k.wav")}}}};
     },
     -65.0},
    {"a 96 kHz sample on a new pad", "starter-kit",
     [](const Fixture& f) {
         return std::vector<Step>{{"gurnick_sample_assign", {{"pad", 60}, {"file", file_arg(f.mine / "blip-96k.wav")}}}};
     },
     -90.0},
};

// The source kit's mixes other than the one in play (all of them when raw).
std::vector<std::string> other_mixes(const CommandContext& ctx) {
    const KitState state = parse_kit_state(ctx.state);
    const auto folder = resolve_kit_folder(state);
    auto kit = folder ? parse_kit_manifest(*folder) : Result<KitManifest>(fail("no kit"));
    EXPECT_TRUE(kit) << kit.error();
    std::vector<std::string> out;
    if (!kit) return out;
    const std::optional<std::string> playing = resolve_kit_pad_params(state, *kit).mix;
    for (const MixDef& m : kit->mixes)
        if (m.name != playing) out.push_back(m.name);
    return out;
}

CommandContext with_mix(const std::string& mix, CommandContext ctx) {
    return run_steps({{"gurnick_mix", {{"mix", mix}}}}, std::move(ctx));
}

// Each case is rendered three ways after the save: by the state the save
// gives back, by the saved kit chosen from the list on its own (a new
// project), and, for each other mix of the source kit, that kit switched to
// the mix against the source at the same mix with the user's settings.
// (A save that wrote only the user's mic settings as the kit's balance, and
// only the user's pad settings, played the starter kit's room mic at 0 dB
// and lost its pads' pans: 1.14 dB louder here, 8.7 dB of residual. One that
// kept the source kit's mixes in their order, wrote no raw flag and put the
// user's settings only under the mixes: on its own, the starter kit's second
// mix with the room muted came up 3.6 dB quieter, residual -8.5 dB; the
// shaped kit saved raw 9.3 dB quieter, residual -1.3 dB; its first mix with
// the user's values on rows it sets, residual -9.5 dB.)
TEST(GurnickKitSave, TheSavedKitRendersWhatTheSamplerPlayed) {
    Fixture f;
    int n = 0;
    for (const Case& c : k_cases) {
        SCOPED_TRACE(c.name);
        CommandContext ctx = make_command_context("gurnick", default_param_map("gurnick"), std::nullopt);
        ctx = run_steps({{"gurnick_kit_load", {{"kit", c.kit}}}}, std::move(ctx));
        ctx = run_steps(c.steps(f), std::move(ctx));
        const std::vector<float> before = render(ctx);
        const std::vector<std::string> mixes = other_mixes(ctx);
        std::vector<std::vector<float>> before_at;
        for (const std::string& m : mixes) before_at.push_back(render(with_mix(m, ctx)));

        const std::string name = "Heard " + std::to_string(++n);
        const CommandContext saved = run_steps({{"gurnick_kit_save", {{"name", name}}}}, ctx);
        EXPECT_EQ(parse_kit_state(saved.state).kit, platform::path_to_utf8(f.lib / "user" / ("heard-" + std::to_string(n))));
        // The user's files are in the kit now: with them away it sounds the same.
        fs::rename(f.mine, f.root.path() / "away");
        const std::vector<float> after = render(saved);
        const CommandContext chosen = run_steps({{"gurnick_kit_load", {{"kit", name}}}}, saved);
        const std::vector<float> alone = render(chosen);
        std::vector<std::vector<float>> alone_at;
        for (const std::string& m : mixes) alone_at.push_back(render(with_mix(m, chosen)));
        fs::rename(f.root.path() / "away", f.mine);

        ASSERT_EQ(before.size(), after.size());
        ASSERT_EQ(before.size(), alone.size());
        const Heard h = compare(before, after), a = compare(before, alone);
        std::vector<Heard> at;
        for (std::size_t k = 0; k < mixes.size(); ++k) at.push_back(compare(before_at[k], alone_at[k]));
        std::printf("  %s: residual %.1f dB, level %+.2f dB; on its own %.1f dB, %+.2f dB", c.name, h.residual_db,
                    h.level_db, a.residual_db, a.level_db);
        for (std::size_t k = 0; k < mixes.size(); ++k)
            std::printf("; at %s %.1f dB, %+.2f dB", mixes[k].c_str(), at[k].residual_db, at[k].level_db);
        std::printf("\n");
        EXPECT_LT(h.residual_db, c.residual_below_db) << "level " << h.level_db << " dB";
        EXPECT_LT(a.residual_db, c.residual_below_db) << "on its own: level " << a.level_db << " dB";
        for (std::size_t k = 0; k < mixes.size(); ++k)
            EXPECT_LT(at[k].residual_db, c.residual_below_db) << "on its own at " << mixes[k] << ": level " << at[k].level_db << " dB";
    }
}

}  // namespace
}  // namespace quelvor
