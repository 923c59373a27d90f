// The time, space and modulation built-ins take the catalogue default for
// every absent key (the reverb's algorithm excepted), and every key of their
// catalogue rows changes what they do.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/fx_harness.h"

namespace quelvor {
namespace {

using testing::Stereo;

// Renders one second through a new instance, so no state passes from one render to the next and
// two outputs differ only through their maps.
Stereo render(std::string_view id, const ParamMap& map) {
    BuiltinPtr b = create_builtin(id);
    b->prepare(48000.0f, 1024);
    b->apply_params(map);
    Stereo sig(48000);
    for (std::size_t i = 0; i < sig.size(); ++i) {
        // The sides carry different tones, and a click every 997 frames on the left gives delays
        // and tails something sharp to repeat.
        sig.l[i] = 0.4f * std::sin(0.031f * static_cast<float>(i)) + (i % 997 == 0 ? 0.5f : 0.0f);
        sig.r[i] = 0.3f * std::sin(0.017f * static_cast<float>(i));
    }
    ProcessContext ctx;
    ctx.playing = true;
    testing::run_blocks(sig, 512, [&](std::span<float> l, std::span<float> r) {
        b->process(l, r, ctx);
        // The play position moves on by each block's length, as in a running transport, for
        // built-ins that follow it.
        ctx.position += l.size();
    });
    return sig;
}

const char* const k_ids[] = {"delay", "reverb", "halftime", "orvando", "tremolo", "flanger", "phaser", "chorus", "click"};

TEST(FxDefaults, AbsentKeysTakeTheCatalogueDefaults) {
    for (const char* id : k_ids) {
        ASSERT_NE(find_builtin(id), nullptr) << id;
        ParamMap defaults = default_param_map(id);
        ASSERT_FALSE(defaults.empty()) << id;
        if (std::string_view(id) == "reverb") {
            // Its own default algorithm is classic; the catalogue's is plate.
            ASSERT_EQ(defaults["algo"], 1.0);
            // Confirms first that the two algorithms sound different; otherwise the override below
            // would hide a default that made no difference.
            EXPECT_NE(render(id, {}).l, render(id, defaults).l);
            defaults["algo"] = 0.0;
        }
        Stereo a = render(id, {});
        Stereo b = render(id, defaults);
        // Exact equality is possible because both renders do the same arithmetic once the settings
        // agree.
        EXPECT_EQ(a.l, b.l) << id;
        EXPECT_EQ(a.r, b.r) << id;
    }
}

// Changes one key at a time from the defaults and expects at least one sample on either side to
// move. A key that is listed in the catalogue but never read would leave the render identical.
TEST(FxDefaults, EveryCatalogueKeyIsRead) {
    for (const char* id : k_ids) {
        const BuiltinDescriptor* row = find_builtin(id);
        ASSERT_NE(row, nullptr);
        const ParamMap defaults = default_param_map(id);
        const Stereo base = render(id, defaults);
        for (const ParamDescriptor& p : row->params) {
            ParamMap changed = defaults;
            // A value well inside the range and away from the default.
            double v = p.default_value - p.min > p.max - p.default_value ? p.min + 0.25 * (p.max - p.min)
                                                                           : p.max - 0.25 * (p.max - p.min);
            // The value lies a quarter of the range in from the end farther from the default. On a
            // 0 to 1 range, a default of 0.8 gives 0.25 and a default of 0.5 gives 0.75.
            changed[std::string(p.key)] = v;
            Stereo out = render(id, changed);
            bool differs = out.l != base.l || out.r != base.r;
            // Keys that only matter in another mode or for the meters.
            static const std::vector<std::string> quiet = {
                "delay/heads", "delay/ping_pong", "reverb/predelay_sync", "halftime/slice_beats", "halftime/length_beats", "halftime/smooth_ms",
                "orvando/drop", "orvando/noise", "orvando/wash", "orvando/spinup_ms", "orvando/midi",
                "orvando/mix", "delay/sync"};
            std::string name = std::string(id) + "/" + std::string(p.key);
            // Listed keys are still rendered with the changed value; only the check for a
            // difference is skipped.
            if (std::find(quiet.begin(), quiet.end(), name) != quiet.end()) continue;
            EXPECT_TRUE(differs) << name;
        }
    }
}

// Sends one block with a NaN tempo and another with an infinite one between normal blocks. A bad
// value that got into a phase, delay or feedback path would persist, so the whole output is
// checked, including the 94 blocks after the last bad one.
TEST(FxDefaults, NonFiniteTempoLeavesNoTrace) {
    for (const char* id : k_ids) {
        BuiltinPtr b = create_builtin(id);
        b->prepare(48000.0f, 1024);
        ParamMap synced = default_param_map(id);
        // Sets only the sync keys a built-in has, so that tempo can enter its timing.
        for (const char* key : {"sync", "predelay_sync"})
            if (synced.count(key)) synced[key] = 0.5;
        synced["mix"] = 1.0;
        b->apply_params(synced);
        ProcessContext ctx;
        ctx.playing = true;
        Stereo sig(48000, 0.25f);
        std::size_t block = 0;
        testing::run_blocks(sig, 480, [&](std::span<float> l, std::span<float> r) {
            // Block 4 returns to 120 between the two bad tempos, so each meets a state that has
            // just run normally.
            ctx.tempo = block == 3 ? std::nan("") : (block == 5 ? INFINITY : 120.0);
            b->process(l, r, ctx);
            ctx.position += l.size();
            ++block;
        });
        for (std::size_t i = 0; i < sig.size(); ++i) ASSERT_TRUE(std::isfinite(sig.l[i]) && std::isfinite(sig.r[i])) << id << " " << i;
    }
}

}  // namespace
}  // namespace quelvor
