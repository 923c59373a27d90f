// Each dynamics, synth and stereo built-in of Quelvor-all.clap opens its own
// panel in the X window, and one drag on a graph handle (a knob where the
// panel has no handle) reaches the host as exactly one gesture with values.
// Coordinates come from the panels' own layout functions at the default sizes.
#include <gtest/gtest.h>


#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fx/dynamics_panels.h"
#include "files/utf8_path.h"
#include "os/process.h"
#include "support/run_tool.h"

namespace {

namespace fs = std::filesystem;
using quelvor::panel::Rect;
namespace qp = quelvor::panel;
// The build must define QUELVOR_BINARY_DIR as a string literal, since it is joined to the next one
// at compile time.
const std::string k_plugin = QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap";

// One press, move and release in window pixels, with y growing downwards, and the number of
// gestures the host must see for it.
struct Drag {
    std::string id;
    float x0, y0, x1, y1;
    int gestures = 1;
};

// The editor's panel rect above its 22 px footer.
Rect panel(float w, float h) { return {0, 0, w, h - 22.0f}; }

// Each start point must lie on the handle at its default value; a changed default or layout makes
// the press miss.
std::vector<Drag> drags() {
    std::vector<Drag> out;
    {
        const auto l = qp::compressor_layout(panel(1040, 640));
        // The plot starts 21 px below the top of the history area; the handle is looked up inside
        // this smaller rect.
        const Rect plot{l.history.left, l.history.top + 21.0f, l.history.right, l.content_bottom};
        const float y = qp::history_threshold_y(plot, -18.0f);
        out.push_back({"compressor", plot.centre_x(), y, plot.centre_x(), y - 40.0f});
    }
    {
        const auto l = qp::gate_layout(panel(1040, 640));
        const float y = qp::gate_threshold_y(l.plot, -45.0f);
        out.push_back({"gate", l.plot.centre_x(), y, l.plot.centre_x(), y - 30.0f});
    }
    {
        const auto l = qp::limiter_layout(panel(1040, 640));
        const float y = qp::ceiling_y(l.plot, -1.0f);
        out.push_back({"limiter", l.plot.centre_x(), y, l.plot.centre_x(), y + 30.0f});
    }
    {
        const Rect p = panel(1040, 640);
        // The panel is 618 px high without the footer, so the plot ends at 618 - 12 - 86 - 8 =
        // 512.
        const float gb = p.bottom - 12.0f - 86.0f - 8.0f;
        const Rect plot{12.0f, 12.0f, p.right - 12.0f - 42.0f, gb};
        const float x = qp::deesser_x(plot, 6000.0);
        out.push_back({"deesser", x, plot.centre_y(), x + 30.0f, plot.centre_y()});
    }
    {
        const auto l = qp::multiband_layout(panel(1040, 640));
        // A band edge moves sideways, so the height only has to lie within the graph.
        const float x = qp::multiband_x(l.graph, 150.0);
        out.push_back({"multiband", x, l.graph.bottom - 60.0f, x + 30.0f, l.graph.bottom - 60.0f});
    }
    {
        // The filter point: one press, cutoff and resonance each in a gesture.
        const Rect p = panel(1280, 800);
        // Three cards with 8 px gaps and 12 px margins: (1280 - 24 - 16) / 3 is about 413.3, so
        // the third card starts near 854.7.
        const float w = (p.width() - 24.0f - 16.0f) / 3.0f;
        const Rect card{12.0f + 2.0f * (w + 8.0f), 12.0f, 12.0f + 2.0f * (w + 8.0f) + w, p.bottom - 12.0f - 86.0f - 8.0f};
        const float hx = qp::cutoff_handle_x(card.left, w, 6000.0);
        // The card runs from 12 to 672, which puts the 0 dB line at 12 + 0.4 * 660 = 276. 0.8 is
        // about -1.94 dB, and at 0.3 * 660 / 24 = 8.25 px per dB the point lies 16 px lower, near
        // 292.
        const float hy = card.top + 0.4f * card.height() - 20.0f * std::log10(0.8f) * 0.3f * card.height() / 24.0f;
        // Moves on both axes, so that both parameters change.
        out.push_back({"synth", hx, hy, hx - 40.0f, hy - 30.0f, 2});
    }
    // Panels without a graph handle: the first knob of the footer.
    const auto knob_y = [](const Rect& p) { return p.bottom - 12.0f - 86.0f + 8.0f + 22.0f + 2.0f; };
    {
        const Rect p = panel(1040, 640);
        // Five cells of 203.2 px would fit, so the cap of 106 applies; the first cell's centre is
        // then 520 - 265 + 53 = 308.
        const float cell = std::min((p.width() - 24.0f) / 5.0f, 106.0f);
        const float x = p.centre_x() - 2.5f * cell + 0.5f * cell;
        out.push_back({"chorus", x, knob_y(p), x, knob_y(p) - 40.0f});
    }
    {
        const Rect p = panel(1040, 640);
        const float cell = std::min((p.width() - 24.0f) / 3.0f, 104.0f);
        const float x = p.centre_x() - 1.5f * cell + 0.5f * cell;
        out.push_back({"imager", x, knob_y(p), x, knob_y(p) - 40.0f});
    }
    {
        const Rect p = panel(1040, 640);
        const float d = std::min((p.width() - 24.0f) / 2.0f, 134.0f);
        // The middle of the first of two 134 px cells: 520 - 67 = 453.
        const float x = p.centre_x() - d / 2.0f;
        out.push_back({"transient", x, knob_y(p), x, knob_y(p) - 40.0f});
    }
    {
        const auto l = qp::drums_layout(panel(1280, 800));
        const float step = std::min(l.card.width() / 5.0f, 62.0f + l.row1);
        // Two steps left of the centre is the first of five columns.
        const float x = l.card.centre_x() - 2.0f * step, y = l.card.bottom + 12.0f + l.row1 / 2.0f + 2.0f;
        out.push_back({"drums", x, y, x, y - 40.0f});
    }
    return out;
}

TEST(DynamicsPanelsWindow, EachBuiltinOpensItsPanelAndOneDragIsOneGesture) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("dynamics-panels-" + std::to_string(quelvor::platform::process_id()));
    fs::create_directories(dir);
    for (const Drag& d : drags()) {
        const std::string png = quelvor::platform::path_to_utf8((dir / (d.id + ".png")));
        // Coordinates are rounded to whole pixels. The grab comes last, so the picture shows the
        // panel after the drag.
        const std::string steps = fmt::format("frames 4; drag {:.0f} {:.0f} {:.0f} {:.0f} 8; frames 3; grab {}", d.x0,
                                              d.y0, d.x1, d.y1, png);
        auto r = quelvor::testing::run_tool("quelvor-gui-host", {k_plugin, "--id", "com.quelvor." + d.id, "--do", steps});
        // The output is only parsed after a clean exit; the tool's text goes into the failure
        // message.
        ASSERT_EQ(r.exit_code, 0) << d.id << ": " << r.out;
        // The whole captured output must be one JSON document, or the parse throws.
        const auto report = nlohmann::json::parse(r.out);
        int begins = 0, ends = 0, values = 0;
        for (const auto& e : report["log"]) {
            if (e["event"] == "gesture_begin") ++begins;
            if (e["event"] == "gesture_end") ++ends;
            if (e["event"] == "value") ++values;
        }
        // One for most drags, two for the synth, whose point moves two parameters.
        EXPECT_EQ(begins, d.gestures) << d.id;
        EXPECT_EQ(ends, d.gestures) << d.id;
        EXPECT_GT(values, 0) << d.id;
        // A window left in one colour compresses to far less than this, so the size shows that
        // something was drawn.
        EXPECT_GT(fs::file_size(png), 10000u) << d.id;
    }
    fs::remove_all(dir);
}

}  // namespace
