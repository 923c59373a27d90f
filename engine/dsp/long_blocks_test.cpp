// Hosts hand over blocks of 1024 and 4096 frames as well as short ones. The
// built-ins' delay lines and recursive states are flushed as they are written,
// so a state that silence lets decay never turns denormal inside a long
// block: no output sample is denormal, and the silence raises no underflow at
// all, where no product that is no state underflows. Every built-in of the
// catalogue is played, so a new one is covered too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/gurnick/kit_state.h"
#include "dsp/pelk/pelk_state.h"
#include "dsp/sampled/player.h"
#include "services/audio/wav_writer.h"
#include "services/paths/paths.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

bool denormal(float v) { return v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min(); }

struct Case {
    std::string id;
    ParamMap params;
    float rate = 44100.0f;
    float silence = 3.0f;  // seconds
    bool watch_underflow = true;
    bool watch_output = true;
    std::optional<std::string> state;  // what a sample player plays
    std::vector<std::uint8_t> keys = {48, 60, 67};  // an instrument's chord
};

struct Tail {
    int denormal_samples = 0;
    int underflow_blocks = 0;  // blocks of silence alone
};

// The built-in is made as the plug-in makes it (prepare, state, parameters,
// loads finished). After one block of silence an effect gets `passage`
// frames of sound, an instrument a chord held for `passage` frames; then
// `silence` seconds of exact zeros, all in blocks of `block` frames. (The
// first block leads in because Pravolt's sounds start in it and take only
// the keys held at its end.)
Tail run_tail(const Case& c, std::size_t block, std::size_t passage) {
    Tail t;
    const BuiltinDescriptor* row = find_builtin(c.id);
    BuiltinPtr b = create_builtin(c.id);
    if (!b || !row) {
        ADD_FAILURE() << "no built-in " << c.id;
        return t;
    }
    b->prepare(c.rate, static_cast<std::uint32_t>(block));
    b->set_state(c.state);
    ParamMap params = default_param_map(c.id);
    for (const auto& [key, value] : c.params) params[key] = value;
    b->apply_params(params);
    b->poll(true);
    ProcessContext ctx;
    ctx.playing = true;
    ctx.sample_rate = c.rate;
    const std::size_t start = block, end = start + passage;
    const std::size_t total = end + static_cast<std::size_t>(c.silence * c.rate);
    std::vector<float> l(block), r(block);
    std::vector<MidiEvent> events;
    for (std::size_t at = 0; at < total; at += block) {
        const std::size_t n = std::min(block, total - at);
        events.clear();
        if (row->instrument) {
            if (at == start)
                for (std::uint8_t key : c.keys) events.push_back({0, 0x90, key, 100, 3});
            if (end >= at && end < at + n)
                for (std::uint8_t key : c.keys) events.push_back({static_cast<std::uint32_t>(end - at), 0x80, key, 0, 3});
        }
        ctx.events = events;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = at + i;
            const float x = 0.5f * std::sin(0.037f * static_cast<float>(k)) + 0.2f * std::sin(0.61f * static_cast<float>(k));
            const bool sound = !row->instrument && k >= start && k < end;
            l[i] = sound ? x : 0.0f;
            r[i] = sound ? -0.7f * x + 0.1f : 0.0f;
        }
        std::feclearexcept(FE_UNDERFLOW);
        b->process(std::span<float>(l.data(), n), std::span<float>(r.data(), n), ctx);
        if (at >= end && std::fetestexcept(FE_UNDERFLOW)) ++t.underflow_blocks;
        for (std::size_t i = 0; i < n; ++i) t.denormal_samples += denormal(l[i]) + denormal(r[i]);
        ctx.position += n;
    }
    return t;
}

// Built-ins whose tail underflows in a value that is no state, so only
// their output is watched.
constexpr std::string_view k_products[] = {
    "limiter",  // the loudness filters' outputs squared into the energy sum
    "imager",   // the meter's two mean squares multiplied for the correlation
    "tubeeq",   // the 1e-20 offset through the filters, squared and cubed for the harmonics
    "bassenh",  // the 1e-20 offset of the harmonics, squared by the next polynomial
    "rider",    // the high-passed 1e-18 offset squared into the mean squares
    "pravolt",  // the echo's saturation of its flushed lines' reads
    "vocoder",  // its output stage's products
    "clipper",  // its filters' outermost taps times the lines' flushed values
};

// What the sample players play: the kit and the instruments the build makes,
// and for the slicers a recording of four tone bursts cut in four.
const std::filesystem::path k_build = QUELVOR_BINARY_DIR;

std::string kit_state(const std::map<std::uint8_t, NumberMap>& pads = {}) {
    KitState s;
    s.kit = path_text(k_build / "kits" / "starter-kit");
    s.kit_id = "starter-kit";
    s.pads = pads;
    return write_gurnick_state(s).value_or("");
}

std::string instrument_state(const std::string& id) {
    return write_sampled_asset({path_text(k_build / "instruments" / id), id, std::nullopt}).value_or("");
}

std::string slices_state(const std::filesystem::path& folder) {
    const std::filesystem::path wav = folder / "bursts.wav";
    AudioChannels ch(1, std::vector<float>(48000));
    for (std::size_t i = 0; i < ch[0].size(); ++i)
        ch[0][i] = 0.5f * static_cast<float>(std::sin(0.02 * static_cast<double>(i) * static_cast<double>(1 + i / 12000)));
    EXPECT_TRUE(write_wav_file(wav, ch, 48000).has_value());
    PelkState st;
    st.source = path_text(wav);
    for (int c = 0; c < 4; ++c) st.slices.push_back({0.25 * c, 0.25 * c + 0.25, std::nullopt, 0, 0, false, ""});
    return pelk_state_json(st);
}

// A pad or two of each kind of sound, and the slicers' pads with two keys above the split.
const std::vector<std::uint8_t> k_hits = {36, 38, 42, 46, 49};
const std::vector<std::uint8_t> k_pads_and_keys = {36, 37, 38, 39, 60, 67};

std::vector<Case> every_builtin(const std::string& slices) {
    std::vector<Case> cases;
    for (auto rows : {catalogue_table(), catalogue_extra()})
        for (const BuiltinDescriptor& row : rows)
            for (const float rate : {44100.0f, 96000.0f}) {
                Case c;
                c.id = std::string(row.id);
                c.rate = rate;
                if (row.id == "gurnick") {
                    c.state = kit_state();
                    c.keys = k_hits;
                } else if (row.id == "sampled") {
                    c.state = instrument_state("tine-keys");
                } else if (row.id == "pelk" || row.id == "thessow") {
                    c.state = slices;
                    c.keys = k_pads_and_keys;
                }
                c.watch_underflow =
                    std::find(std::begin(k_products), std::end(k_products), row.id) == std::end(k_products);
                // The vocoder's output holds denormal products with no carrier
                // sounding; the plug-in writes them to the host as 0.
                c.watch_output = row.id != "vocoder";
                cases.push_back(c);
            }
    return cases;
}

TEST(LongBlocks, SilenceAfterAPassageLeavesNoDenormals) {
    testing::TempFolder recordings;
    const std::string slices = slices_state(recordings.path());
    std::vector<Case> cases = every_builtin(slices);
    // Settings that reach filters the defaults leave out.
    const Case settings[] = {
        {"deesser", {{"freq", 2000.0}}, 48000.0f, 2.0f},
        {"imager", {{"mono_below", 500.0}}, 44100.0f, 2.0f, false},
        {"multiband", {{"attack_ms", 100.0}}, 44100.0f, 2.0f},
        {"compressor", {{"key_listen", 1.0}, {"key_hpf_hz", 2000.0}}, 44100.0f, 2.0f},
        {"buscomp", {{"sc_hpf_hz", 500.0}}, 44100.0f, 2.0f},
        {"buscomp", {{"sc_hpf_hz", 150.0}}, 22050.0f, 2.0f},
        {"delay", {{"low_cut", 1000.0}}, 44100.0f, 4.0f},
        {"delay", {{"style", 3.0}}, 44100.0f, 4.0f},
        {"delay", {{"ping_pong", 1.0}}, 44100.0f, 4.0f},
        // The tape's tone at a quarter of the rate: its poles lie at 0.
        {"delay", {{"style", 1.0}}, 20800.0f, 4.0f},
        {"delay", {{"style", 1.0}, {"ping_pong", 1.0}}, 20800.0f, 4.0f},
        {"reverb", {}, 44100.0f, 20.0f},
        {"reverb", {{"algo", 0.0}}, 44100.0f, 20.0f},
        {"orvando", {{"build", 1.0}, {"noise", 0.0}}, 44100.0f, 4.0f},
        {"orvando", {{"build", 0.6}, {"noise", 0.0}, {"wash", 1.0}}, 22050.0f, 4.0f},
        {"amp", {}, 22050.0f, 2.0f},
        {"amp", {{"treble", 1.0}, {"cab", 1.0}}, 16000.0f, 2.0f},
        {"hendrove", {}, 22050.0f, 2.0f},
        {"clipper", {{"shape", 0.0}, {"input_db", 12.0}, {"delta", 1.0}}, 48000.0f, 1.0f, false},
        // Pravolt without its echo: the tone filters and the rest of the
        // chain, which the echo's products hide in the rows above.
        {"pravolt", {{"echo", 0.0}}, 48000.0f, 3.0f},
        {"pravolt", {{"echo", 0.0}}, 96000.0f, 3.0f},
        {"pravolt", {{"echo", 0.0}, {"tone", -0.5}}, 44100.0f, 3.0f},
    };
    cases.insert(cases.end(), std::begin(settings), std::end(settings));
    // The sample players' chains and buses.
    const ParamMap kit_bus = {{"glue", 0.6},       {"room", 0.5},       {"parallel", 0.5},        {"bus_low_db", 4.0},
                              {"bus_mid_db", -3.0}, {"bus_air_db", 2.0}, {"bus_presence_db", 3.0}};
    const std::map<std::uint8_t, NumberMap> pad_chains = {
        {36, {{"lowpass_hz", 2000.0}, {"resonance", 0.6}, {"eq_low_db", 6.0}, {"comp_ratio", 4.0},
              {"trans_attack_db", 4.0}, {"drive", 0.5}}},
        {38, {{"highpass_hz", 300.0}, {"eq_mid1_db", 5.0}, {"eq_mid2_db", -4.0}, {"eq_high_db", 3.0},
              {"trans_sustain_db", -4.0}, {"sat_type", 2.0}, {"drive", 0.3}}},
        {42, {{"lowpass_hz", 6000.0}, {"highpass_hz", 800.0}, {"resonance", 0.8}, {"comp_ratio", 8.0},
              {"comp_threshold_db", -30.0}, {"sat_type", 1.0}, {"drive", 0.6}}},
    };
    const ParamMap slicer_bus = {{"wobble", 0.5}, {"drive", 0.5}, {"crush", 0.3},  {"squash", 0.6},
                                 {"delay", 0.5},  {"reverb", 0.5}, {"stutter", 2.0}, {"reverse", 1.0}};
    for (const float rate : {22050.0f, 48000.0f}) {
        cases.push_back({"gurnick", kit_bus, rate, 4.0f, true, true, kit_state(pad_chains), k_hits});
        // The bus drive keeps its oversampling filters off 0 with 1e-20
        // offsets, whose tanh underflows: its output alone is watched.
        cases.push_back({"gurnick", {{"bus_drive", 0.4}}, rate, 2.0f, false, true, kit_state(), k_hits});
        for (const double filter : {1.0, 2.0, 3.0}) {
            ParamMap p = slicer_bus;
            p["filter"] = filter;
            cases.push_back({"pelk", p, rate, 4.0f, true, true, slices, k_pads_and_keys});
        }
        for (const double tone : {-1.0, 1.0})
            cases.push_back({"sampled", {{"tone", tone}}, rate, 3.0f, true, true, instrument_state("wire-bass")});
    }
    for (const Case& c : cases) {
        for (const std::size_t block : {std::size_t{1024}, std::size_t{4096}}) {
            for (const std::size_t passage : {std::size_t{700}, std::size_t{3300}}) {
                SCOPED_TRACE(::testing::Message() << c.id << " case " << (&c - cases.data()) << ", blocks of "
                                                  << block << ", passage " << passage);
                const Tail t = run_tail(c, block, passage);
                if (c.watch_output) {
                    EXPECT_EQ(t.denormal_samples, 0);
                }
                if (c.watch_underflow) {
                    EXPECT_EQ(t.underflow_blocks, 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quelvor
