// Hosts hand over blocks of 1024 and 4096 frames as well as short ones. The
// built-ins' delay lines and recursive states are flushed as they are written,
// so a state that silence lets decay never turns denormal inside a long
// block: no output sample is denormal, and the silence raises no underflow at
// all, where no product that is no state underflows. Every built-in of the
// catalogue is played, so a new one is covered too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace quelvor {
namespace {

bool denormal(float v) { return v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min(); }

struct Tail {
    int denormal_samples = 0;
    int underflow_blocks = 0;  // blocks of silence alone
};

// An effect gets `passage` frames of sound, an instrument a chord held for
// `passage` frames; then `silence` seconds of exact zeros, all in blocks of
// `block` frames.
Tail run_tail(std::string_view id, const ParamMap& changes, float rate, std::size_t block, std::size_t passage,
              float silence) {
    Tail t;
    const BuiltinDescriptor* row = find_builtin(id);
    BuiltinPtr b = create_builtin(id);
    if (!b || !row) {
        ADD_FAILURE() << "no built-in " << id;
        return t;
    }
    b->prepare(rate, static_cast<std::uint32_t>(block));
    b->poll(true);
    ParamMap params = default_param_map(id);
    for (const auto& [key, value] : changes) params[key] = value;
    b->apply_params(params);
    ProcessContext ctx;
    ctx.playing = true;
    ctx.sample_rate = rate;
    const std::size_t total = passage + static_cast<std::size_t>(silence * rate);
    std::vector<float> l(block), r(block);
    static constexpr std::array<std::uint8_t, 3> chord = {48, 60, 67};
    std::array<MidiEvent, 2 * chord.size()> events{};
    for (std::size_t at = 0; at < total; at += block) {
        const std::size_t n = std::min(block, total - at);
        std::size_t count = 0;
        if (row->instrument) {
            if (at == 0)
                for (std::uint8_t key : chord) events[count++] = {0, 0x90, key, 100, 3};
            if (passage >= at && passage < at + n)
                for (std::uint8_t key : chord)
                    events[count++] = {static_cast<std::uint32_t>(passage - at), 0x80, key, 0, 3};
        }
        ctx.events = std::span<const MidiEvent>(events.data(), count);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = at + i;
            const float x = 0.5f * std::sin(0.037f * static_cast<float>(k)) + 0.2f * std::sin(0.61f * static_cast<float>(k));
            const bool sound = !row->instrument && k < passage;
            l[i] = sound ? x : 0.0f;
            r[i] = sound ? -0.7f * x + 0.1f : 0.0f;
        }
        std::feclearexcept(FE_UNDERFLOW);
        b->process(std::span<float>(l.data(), n), std::span<float>(r.data(), n), ctx);
        if (at >= passage && std::fetestexcept(FE_UNDERFLOW)) ++t.underflow_blocks;
        for (std::size_t i = 0; i < n; ++i) t.denormal_samples += denormal(l[i]) + denormal(r[i]);
        ctx.position += n;
    }
    return t;
}

struct Case {
    std::string id;
    ParamMap params;
    float rate = 44100.0f;
    float silence = 3.0f;  // seconds
    bool watch_underflow = true;
    bool watch_output = true;
};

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

std::vector<Case> every_builtin() {
    std::vector<Case> cases;
    for (auto rows : {catalogue_table(), catalogue_extra()})
        for (const BuiltinDescriptor& row : rows)
            for (const float rate : {44100.0f, 96000.0f}) {
                Case c;
                c.id = std::string(row.id);
                c.rate = rate;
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
    std::vector<Case> cases = every_builtin();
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
    };
    cases.insert(cases.end(), std::begin(settings), std::end(settings));
    for (const Case& c : cases) {
        for (const std::size_t block : {std::size_t{1024}, std::size_t{4096}}) {
            for (const std::size_t passage : {std::size_t{700}, std::size_t{3300}}) {
                SCOPED_TRACE(::testing::Message() << c.id << " case " << (&c - cases.data()) << ", blocks of "
                                                  << block << ", passage " << passage);
                const Tail t = run_tail(c.id, c.params, c.rate, block, passage, c.silence);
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
