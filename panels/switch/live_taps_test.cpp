// Every built-in's panel drawn over the taps of an engine that has played:
// the panels read value slots and rings as the engines really publish them
// (an index past a record stops the program, so a wrong slot shows here).
#include <gtest/gtest.h>

#include <cmath>

#include "builtin/builtin.h"
#include "desc.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

TEST(PanelSwitch, EveryPanelDrawsOverAPlayingEnginesTaps) {
    wx::Harness ui({1200, 760});
    for (const auto& row : clap::plugin_rows()) {
        BuiltinPtr engine = create_builtin(row.id);
        ASSERT_TRUE(engine) << row.id;
        engine->prepare(48000.0f, 256);
        std::vector<float> l(256), r(256);
        ProcessContext pc;
        pc.playing = true;
        const MidiEvent notes[3] = {{0, 0x90, 60, 100, 3}, {10, 0x90, 64, 90, 3}, {20, 0x90, 67, 80, 3}};
        for (int b = 0; b < 40; ++b) {
            for (std::size_t i = 0; i < 256; ++i) {
                const float t = static_cast<float>(b * 256 + static_cast<int>(i)) / 48000.0f;
                l[i] = 0.3f * std::sin(6.2831853f * 220.0f * t);
                r[i] = 0.3f * std::sin(6.2831853f * 331.0f * t);
            }
            pc.events = b == 2 ? std::span<const MidiEvent>(notes) : std::span<const MidiEvent>();
            engine->process(l, r, pc);
            pc.position += 256;
        }
        testing::PanelHost h(row.id);
        ASSERT_TRUE(h.ok()) << row.id;
        h.ctx().taps = engine->taps();
        PanelMemory memory = make_panel_memory(row.id);
        wx::FrameOutput out;
        for (int f = 0; f < 3; ++f)
            out = ui.frame([&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); });
        EXPECT_FALSE(out.draw.lists.empty()) << row.id;
    }
}

}  // namespace
}  // namespace quelvor::panel
