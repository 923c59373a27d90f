#include "vintrel/vintrel_frame.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "commands/vintrel/vintrel_patch.h"
#include "dsp/vintrel/presets.h"
#include "dsp/vintrel/processor.h"
#include "fx/cards.h"
#include "fx/dispatch.h"
#include "fx/generic_panel.h"
#include "param/panel_jobs.h"
#include "widgets/paint.h"

namespace quelvor::panel {

namespace {

const wx::Color k_bg = wx::Color::hex(0x0f0c0b), k_bright = wx::Color::hex(0xf1e7dc), k_dim = wx::Color::hex(0xa8988a),
                k_quiet = wx::Color::hex(0x6f6359), k_accent = wx::Color::hex(0xff5c35), k_amber = wx::Color::hex(0xf6bd5a),
                k_red = wx::Color::hex(0xd93b4a), k_box = wx::Color::hex(0x1d1815), k_outline = wx::Color::hex(0x302721),
                k_inset = wx::Color::hex(0x0a0807), k_hover = wx::Color::hex(0x241e1a), k_open = wx::Color::hex(0x5b2e21),
                k_unlit = wx::Color::hex(0x3a302a), k_mark = wx::Color::hex(0xffa77e);

void glow_line(const wx::Painter& p, std::span<const wx::Vec2> pts, float width, bool closed) {
    p.polyline(pts, wx::Stroke{3.2f * width, wx::Color::premultiplied(0x18, 0x0c, 0x08, 0x18)}, closed);
    p.polyline(pts, wx::Stroke{1.8f * width, wx::Color::premultiplied(0x40, 0x26, 0x1c, 0x40)}, closed);
    p.polyline(pts, wx::Stroke{width, k_mark}, closed);
}

// The drawn brand mark: two rings, a pointer and seven dots.
void drawn_mark(const wx::Painter& p, wx::Vec2 c, float S) {
    const int n = std::clamp(static_cast<int>(S / 2.0f), 24, 96);
    auto ring = [&](wx::Vec2 at, float r, float w) {
        std::vector<wx::Vec2> pts;
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
            pts.push_back({at.x + r * std::cos(a), at.y + r * std::sin(a)});
        }
        glow_line(p, pts, w, true);
    };
    const float a = std::max(0.011f * S, 1.0f);
    ring(c, 0.455f * S, std::max(0.008f * S, 0.8f));
    ring({c.x, c.y + 0.015f * S}, 0.255f * S, a);
    const wx::Vec2 ptr[2] = {{c.x - 0.119f * S, c.y - 0.119f * S}, {c.x - 0.1749f * S, c.y - 0.1749f * S}};
    glow_line(p, ptr, 1.15f * a, false);
    const float d = 0.011f * S;
    const float angles[7] = {225, 180, 135, 90, 45, 0, -45};
    for (int i = 0; i < 7; ++i) {
        const float rad = angles[i] * std::numbers::pi_v<float> / 180.0f;
        const wx::Vec2 at{c.x + 0.33f * S * std::cos(rad), c.y - 0.33f * S * std::sin(rad)};
        const float k = i == 0 || i == 6 ? 1.0f : 0.8f;
        p.circle_filled(at, 2.2f * k * d, wx::Color::premultiplied(0x2d, 0x13, 0x07, 0x2d));
        p.circle_filled(at, std::max(k * d, 0.6f), k_mark);
    }
}

}  // namespace

float vintrel_smoothed_level(float previous, float peak) noexcept {
    const float decayed = 0.88f * previous;
    return decayed == decayed ? std::max(peak, decayed) : peak;
}

float vintrel_meter_fill(float level) noexcept {
    return std::clamp((20.0f * std::log10(std::max(level, 1e-7f)) + 48.0f) / 48.0f, 0.0f, 1.0f);
}

std::size_t vintrel_step_pick(std::optional<std::size_t> loaded, std::size_t n, int step) noexcept {
    if (!loaded || n == 0) return 0;
    return step < 0 ? (*loaded + n - 1) % n : (*loaded + 1) % n;
}

void draw_vintrel_frame(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command,
                        VintrelPanelMemory& memory, float& level) {
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(rect), {}, k_bg);
    DelayBank* taps = ctx.taps.get();
    bool live = false;
    float cpu = 0.0f;
    if (taps != nullptr) {
        live = taps->readout(vslot_quiet) < 0.5f;
        const float peak = taps->readouts[vslot_peak].exchange(0.0f, std::memory_order_acq_rel);
        level = vintrel_smoothed_level(level, peak);
        cpu = 100.0f * taps->readout(vslot_load);
    } else {
        level = std::max(0.0f, 0.88f * level);
    }
    const float x = rect.left, y = rect.top, R = rect.right - 10.0f, W = R - (x + 10.0f), mid = y + 27.0f;
    drawn_mark(p, {x + 26.0f, y + 27.0f}, 32.0f);
    const wx::Rect title = p.text({x + 52.0f, mid}, wx::Align2::left_center(), "V I N T R E L", {13.0f, wx::Family::proportional}, k_bright);
    const std::string loaded = parse_vintrel_asset(command.state).value_or("Init");
    const auto presets = vintrel_factory_presets();
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == loaded) index = i;
    for (int b = 0; b < 2; ++b) {
        const float bx = title.max.x + 18.0f + 26.0f * static_cast<float>(b);
        const Rect r{bx, y + 14.0f, bx + 24.0f, y + 40.0f};
        const wx::Response resp = ui.interact(to_wx(r), ui.make_id("qk_step", b), wx::Sense::click_only());
        p.rect_filled(to_wx(r), wx::CornerRadii::same(4.0f), resp.hovered ? k_hover : k_box);
        p.text({r.centre_x(), r.centre_y()}, wx::Align2::center_center(), b == 0 ? "\u2039" : "\u203a",
               {15.0f, wx::Family::proportional}, resp.hovered ? k_bright : k_dim);
        ui.hover_text(resp, b == 0 ? "Previous preset" : "Next preset");
        if (resp.clicked && !presets.empty()) {
            json::Value args = json::Value::object();
            args["track"] = "plugin";
            args["preset"] = presets[vintrel_step_pick(index, presets.size(), b == 0 ? -1 : 1)].name;
            args["from"] = "panel";
            run_panel_command(ctx, "vintrel_patch", args);
        }
    }
    const float box_left = title.max.x + 18.0f + 26.0f + 24.0f + 4.0f;
    const Rect box{box_left, y + 14.0f, box_left + std::min(0.26f * W, 250.0f), y + 40.0f};
    const wx::Response br = ui.interact(to_wx(box), ui.make_id("qk_presets"), wx::Sense::click_only());
    p.rect(to_wx(box), wx::CornerRadii::same(5.0f), memory.browser_open ? k_open : br.hovered ? k_hover : k_inset,
           wx::Stroke{1.0f, memory.browser_open ? k_accent : k_outline});
    p.text({box.left + 10.0f, box.centre_y()}, wx::Align2::left_center(), loaded, {13.0f, wx::Family::proportional}, k_bright,
           0.0f, std::max(box.width() - 32.0f, 1.0f));
    const wx::Vec2 tri[3] = {{box.right - 16.0f, box.centre_y() - 2.0f}, {box.right - 8.0f, box.centre_y() - 2.0f},
                             {box.right - 12.0f, box.centre_y() + 3.0f}};
    p.convex_polygon(tri, k_dim);
    ui.hover_text(br, "Browse presets: categories, tags, search, favourites");
    if (br.clicked) memory.browser_open = !memory.browser_open;
    if (W >= 760.0f && index) {
        const wx::Rect cat = paint_caption(p, box.right + 12.0f, mid, wx::Align2::left_center(),
                                           upper_ascii(presets[*index].category), k_accent);
        if (W > 1100.0f)
            p.text({cat.max.x + 10.0f, mid}, wx::Align2::left_center(), presets[*index].about, {11.0f, wx::Family::proportional},
                   k_dim, 0.0f, std::max(R - 430.0f - (cat.max.x + 10.0f), 1.0f));
    }
    // Output meter and CPU.
    const Rect meter{R - 70.0f, mid - 4.0f, R, mid + 4.0f};
    p.rect_filled(to_wx(meter), wx::CornerRadii::same(3.0f), k_inset);
    const float v = vintrel_meter_fill(level);
    if (v > 0.0f)
        p.rect_filled(to_wx(Rect{meter.left, meter.top, meter.left + 70.0f * v, meter.bottom}), wx::CornerRadii::same(3.0f),
                      level > 0.7f ? k_red : widgets::mix_colour(k_accent, k_amber, v));
    const wx::Rect cpu_box = p.text({meter.left - 12.0f, mid}, wx::Align2::right_center(), fmt::format("{:.1f}%", cpu),
                                    {10.0f, wx::Family::monospace}, k_dim);
    const wx::Rect cpu_label = paint_caption(p, cpu_box.min.x - 5.0f, mid, wx::Align2::right_center(), "CPU", k_quiet);
    if (W >= 760.0f) {
        const Rect sw{cpu_label.min.x - 14.0f - 120.0f, y + 16.0f, cpu_label.min.x - 14.0f, y + 38.0f};
        const std::size_t voicing = param_value(ctx.view, "voicing") > 0.5 ? 1 : 0;
        for (std::size_t s = 0; s < 2; ++s) {
            const Rect seg{sw.left + s * 60.0f, sw.top, sw.left + s * 60.0f + 60.0f, sw.bottom};
            const wx::Response sr = ui.interact(to_wx(seg), ui.make_id("qk_voicing", static_cast<std::uint64_t>(s)), wx::Sense::click_only());
            p.rect(to_wx(seg), wx::CornerRadii::same(4.0f), s == voicing ? widgets::mix_colour(k_box, k_accent, 0.35f) : k_box,
                   wx::Stroke{1.0f, s == voicing ? k_accent : k_outline});
            p.text({seg.centre_x(), seg.centre_y()}, wx::Align2::center_center(), s == 0 ? "Mono" : "Duo",
                   {11.0f, wx::Family::proportional}, s == voicing ? k_bright : k_dim);
            if (sr.clicked) set_param(ctx, "voicing", static_cast<double>(s));
        }
        const float voices = taps != nullptr ? taps->readout(vslot_voices) : 0.0f;
        for (int i = 0; i < 2; ++i) {
            const wx::Vec2 at{sw.left - (i == 0 ? 22.0f : 12.0f), mid};
            if (voices > static_cast<float>(i)) {
                p.circle_filled(at, 6.0f, wx::Color::premultiplied(0x3f, 0x17, 0x0d, 0x3f));
                p.circle_filled(at, 3.0f, wx::Color::hex(0xff8f3f));
            } else {
                p.circle_filled(at, 3.0f, k_unlit);
            }
        }
    }
    // The page: the synth's own sections belong to its panel; until they are in the
    // build the page shows the built-in's generic parameter panel.
    const Rect page{x + 10.0f, y + 52.0f, R, rect.bottom - 10.0f};
    if (memory.page_memory != nullptr) {
        EffectPanelContext fx{ctx.time, ctx, nullptr, *memory.page_memory, 0.0, live};
        draw_generic_panel(fx, ui, {page.left - 10.0f, page.top - 10.0f, page.right + 10.0f, page.bottom + 10.0f}, command);
    }
    ui.request_repaint();
}

}  // namespace quelvor::panel
