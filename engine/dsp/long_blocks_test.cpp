// Hosts hand over blocks of 1024 and 4096 frames as well as short ones. The
// effects' recursive states are flushed as they are written, so a state that
// silence lets decay never turns denormal inside a long block: no output
// sample is denormal, and where the states never reach the output (a loop
// filter whose line writes are flushed) the tail raises no underflow at all.
#include <gtest/gtest.h>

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
    int underflow_blocks = 0;  // blocks of the silence after its first second
};

// `passage` frames of sound, then `silence` seconds of exact zeros, all in
// blocks of `block` frames.
Tail run_tail(std::string_view id, const ParamMap& changes, float rate, std::size_t block, std::size_t passage,
              float silence) {
    Tail t;
    BuiltinPtr b = create_builtin(id);
    if (!b) {
        ADD_FAILURE() << "no built-in " << id;
        return t;
    }
    b->prepare(rate, static_cast<std::uint32_t>(block));
    ParamMap params = default_param_map(id);
    for (const auto& [key, value] : changes) params[key] = value;
    b->apply_params(params);
    ProcessContext ctx;
    ctx.playing = true;
    const std::size_t total = passage + static_cast<std::size_t>(silence * rate);
    const std::size_t quiet_from = passage + static_cast<std::size_t>(rate);
    std::vector<float> l(block), r(block);
    for (std::size_t at = 0; at < total; at += block) {
        const std::size_t n = std::min(block, total - at);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = at + i;
            const float x = 0.5f * std::sin(0.037f * static_cast<float>(k)) + 0.2f * std::sin(0.61f * static_cast<float>(k));
            l[i] = k < passage ? x : 0.0f;
            r[i] = k < passage ? -0.7f * x + 0.1f : 0.0f;
        }
        std::feclearexcept(FE_UNDERFLOW);
        b->process(std::span<float>(l.data(), n), std::span<float>(r.data(), n), ctx);
        if (at >= quiet_from && std::fetestexcept(FE_UNDERFLOW)) ++t.underflow_blocks;
        for (std::size_t i = 0; i < n; ++i) t.denormal_samples += denormal(l[i]) + denormal(r[i]);
        ctx.position += n;
    }
    return t;
}

TEST(LongBlocks, SilenceAfterAPassageLeavesNoDenormals) {
    struct Case {
        const char* id;
        ParamMap params;
        float rate;
        float silence;         // seconds
        bool watch_underflow;  // the states never reach the output
    };
    const Case cases[] = {
        {"deesser", {}, 44100.0f, 2.0f, false},
        {"deesser", {{"freq", 2000.0}}, 48000.0f, 2.0f, false},
        {"imager", {{"mono_below", 500.0}}, 44100.0f, 2.0f, false},
        {"multiband", {{"attack_ms", 100.0}}, 44100.0f, 2.0f, false},
        {"compressor", {{"key_listen", 1.0}, {"key_hpf_hz", 2000.0}}, 44100.0f, 2.0f, false},
        {"delay", {}, 44100.0f, 4.0f, true},
        {"delay", {{"low_cut", 1000.0}}, 44100.0f, 4.0f, true},
        {"delay", {{"style", 3.0}}, 44100.0f, 4.0f, true},
        {"delay", {{"ping_pong", 1.0}}, 44100.0f, 4.0f, true},
        // The tape's tone at a quarter of the rate: its poles lie at 0.
        {"delay", {{"style", 1.0}}, 20800.0f, 4.0f, true},
        {"delay", {{"style", 1.0}, {"ping_pong", 1.0}}, 20800.0f, 4.0f, true},
        {"reverb", {}, 44100.0f, 20.0f, true},
        {"reverb", {{"algo", 0.0}}, 44100.0f, 20.0f, true},
        {"orvando", {{"build", 1.0}, {"noise", 0.0}}, 44100.0f, 4.0f, false},
        {"orvando", {{"build", 0.6}, {"noise", 0.0}, {"wash", 1.0}}, 22050.0f, 4.0f, true},
        {"amp", {}, 22050.0f, 2.0f, true},
        {"amp", {{"treble", 1.0}, {"cab", 1.0}}, 16000.0f, 2.0f, true},
        {"hendrove", {}, 22050.0f, 2.0f, true},
        // A sound's first and last frames reach the clipper's lines through
        // its filters' outermost taps alone.
        {"clipper", {}, 44100.0f, 1.0f, false},
        {"clipper", {{"shape", 0.0}, {"input_db", 12.0}, {"delta", 1.0}}, 48000.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        for (const std::size_t block : {std::size_t{1024}, std::size_t{4096}}) {
            for (std::size_t passage = 700; passage < 7000; passage += 1300) {
                SCOPED_TRACE(::testing::Message() << c.id << " case " << (&c - cases) << ", blocks of " << block
                                                  << ", passage " << passage);
                const Tail t = run_tail(c.id, c.params, c.rate, block, passage, c.silence);
                EXPECT_EQ(t.denormal_samples, 0);
                if (c.watch_underflow) {
                    EXPECT_EQ(t.underflow_blocks, 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quelvor
