// The performance effect's panel: the deck card with its readouts and the
// speed strip, the STUTTER column, the BUILD bar, the knob strip and the
// drop flash. The three big controls are springs: they return to 0 on release.
#include "orvando/orvando_panel.h"

#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "pravolt/faceplate.h"
#include "widgets/drag_serial.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/learn_popup.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

namespace oc {
// Draws each frame from two sources: parameter values in ctx.view and live readouts from ctx.taps,
// which may be absent. Both feed smoothed values kept in the panel memory, and the deck, the strip
// and the bars are drawn from those, so they glide towards a new value. The springs write
// parameters inside a gesture, and the display catches up through the same smoothing. The
// smoothing therefore comes before the cards, whose accent colour depends on it, and the flash
// comes after them so that it lies on top. A repaint is requested at the end to keep the motion
// going.
constexpr wx::Color text = wx::Color::hex(0xece9e4), dim = wx::Color::hex(0x636366), tick = wx::Color::hex(0xa3a09a),
                    groove = wx::Color::hex(0x08090b), edge = wx::Color::hex(0x3a3e46), faint = wx::Color::hex(0x24272d),
                    red = wx::Color::hex(0xf04a3e), blue = wx::Color::hex(0x5cc8f2), amber = wx::Color::hex(0xf4a23c),
                    violet = wx::Color::hex(0xc97cff), gold = wx::Color::hex(0xffd27a);
}

// std::clamp lets NaN through and converting NaN to an integer is undefined, so NaN becomes 0,
// fully transparent. The result is truncated: 0.5 gives 127.
std::uint8_t alpha_of(float factor) {
    const float f = std::clamp(factor, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(255.0f * (std::isnan(f) ? 0.0f : f));
}
// At 255 the colour is returned untouched, so it has to be opaque itself for the result to be
// opaque.
wx::Color with_a(wx::Color c, std::uint8_t a) { return a == 0 ? wx::Color::transparent() : a == 255 ? c : wx::Color::from_unmultiplied(c.r, c.g, c.b, a); }
// Rounds halves up and clamps before narrowing, so a blend that runs past either end cannot wrap
// around: 219.5 gives 220.
std::uint8_t ch(float v) { return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f)); }

void card(const wx::Painter& p, const Rect& r) {
    p.rect(to_wx(r), wx::CornerRadii::same(12.0f), wx::Color::premultiplied(7, 8, 10, 183), {1.0f, wx::Color::premultiplied(17, 17, 17, 17)});
    // The highlight starts 14 in from each side, clear of the corner radius of 12, so it stays on
    // the straight part of the edge.
    p.line_segment({r.left + 14.0f, r.top + 0.5f}, {r.right - 14.0f, r.top + 0.5f}, {1.0f, wx::Color::premultiplied(25, 25, 25, 25)});
}

wx::Rect caption(const wx::Painter& p, wx::Vec2 at, wx::Align2 a, std::string_view t, wx::Color c) {
    return p.text(at, a, t, {9.5f, wx::Family::proportional}, c, 0.9f);
}

// One spring control's frame: the gesture opens on the press, follows the
// pointer, and writes 0 and closes when the button comes up.
wx::Response spring(PanelContext& ctx, wx::Ui& ui, const Rect& area, std::string_view id_text, std::string_view key, DragSlot& slot,
                    const std::function<double(wx::Vec2)>& law) {
    const wx::Response r = ui.interact(to_wx(area).intersect(ui.clip_rect()), ui.make_id(id_text, "plugin"), wx::Sense::click_and_drag());
    widgets::midi_learn_popup(ctx, ui, r, key);
    const auto pointer = ui.pointer();
    // While the button is held without a known pointer position nothing is sent, and an open
    // gesture stays open.
    if (r.held && ui.button_down(wx::Button::primary)) {
        if (pointer && !slot.open) {
            slot.open = true;
            // The key is drawn once per press and kept in the slot, so the writes of one drag,
            // including the closing 0, share it and the next drag gets another.
            slot.key = widgets::drag_key_of(widgets::next_drag_serial());
            // No comparison with NaN is true, so the negated test below lets the first value
            // through whatever it is.
            slot.last_sent = std::nan("");
            begin_gesture(ctx, key);
        }
        if (pointer && slot.open) {
            const double v = law(*pointer);
            // Changes smaller than 0.0001 are not sent, so a resting pointer doesn't write the
            // same value every frame.
            if (!(std::fabs(v - slot.last_sent) < 1e-4)) {
                set_params(ctx, {{key, v}}, slot.key);
                slot.last_sent = v;
            }
        }
    } else if (slot.open) {
        slot.open = false;
        // The 0 has to go out before end_gesture, so that the return to rest belongs to the same
        // gesture as the drag. With slot.open already cleared, later frames skip this branch.
        set_params(ctx, {{key, 0.0}}, slot.key);
        end_gesture(ctx, key);
    }
    return r;
}

}  // namespace

// Blends from red at 0 to amber at 1 for forward rates, and from amber towards blue for negative
// ones. The factor of 2 makes the blue complete at -0.5; -0.25 gives (168, 181, 151), and rates
// past 1 stay amber.
wx::Color orvando_accent(float r) noexcept {
    if (r < 0.0f) {
        const float u = std::min(-2.0f * r, 1.0f);
        return wx::Color::rgb(ch(244.0f - 152.0f * u), ch(162.0f + 38.0f * u), ch(60.0f + 182.0f * u));
    }
    const float w = std::min(r, 1.0f);
    return wx::Color::rgb(ch(240.0f + 4.0f * w), ch(74.0f + 88.0f * w), ch(62.0f - 2.0f * w));
}

std::string orvando_rate_text(float rate) {
    // The negated test catches NaN as well as tiny rates, which would otherwise print as "-0.00"
    // when slightly negative.
    if (!(std::fabs(rate) >= 0.005f)) return "0.00\u00d7";
    return widgets::fixed(rate, 2) + "\u00d7";
}

void draw_orvando_panel(PanelContext& ctx, const wx::Ui& ui_in, const Rect& P, const CommandContext& /*command*/,
                        OrvandoPanelMemory& m) {
    // The parameter is const while spring takes a mutable Ui, so the controls work on a copy.
    wx::Ui ui = ui_in;
    const wx::Painter p = ui.painter();
    DelayBank* taps = ctx.taps.get();
    // Without a readout bank each slot reads 0, which also makes active false, so the display then
    // falls back to the parameters.
    auto slot = [taps](std::size_t k) { return taps != nullptr ? taps->readout(k) : 0.0f; };
    const double now = ui.time();
    // Limited to 0.1 s, so a long pause between frames doesn't make the smoothing jump all the
    // way, and a clock that steps back counts as no time.
    const float dt = static_cast<float>(std::clamp(now - m.last_time, 0.0, 0.1));
    m.last_time = now;
    const bool active = taps != nullptr && (slot(0) != 0.0f || slot(1) > 0.0f || slot(4) > 0.0f);
    // Exponential form keeps the easing speed independent of the frame rate: at 60 frames a second
    // f30 closes about 39% of the remaining gap per frame, f25 about 34%.
    const float f30 = 1.0f - std::exp(-30.0f * dt), f25 = 1.0f - std::exp(-25.0f * dt);
    const float speed = static_cast<float>(param_value(ctx.view, "speed"));
    const float stutter = static_cast<float>(param_value(ctx.view, "stutter"));
    // Without live readouts the rate is estimated from the control: a speed of -0.4 shows 0.6, and
    // positive speeds leave it at 1.
    m.rate_shown += ((active ? slot(0) : 1.0f + std::min(speed, 0.0f)) - m.rate_shown) * f30;
    m.build_shown += ((active ? slot(4) : static_cast<float>(param_value(ctx.view, "build"))) - m.build_shown) * f25;
    // The larger of readout and parameter wins, so either one can light the column. A NaN
    // parameter is left out of the comparison.
    const float st_target = active ? (std::isnan(stutter) ? slot(8) : std::max(slot(8), stutter)) : stutter;
    m.stutter_shown += (st_target - m.stutter_shown) * f30;
    m.speed_shown += ((active ? slot(7) : speed) - m.speed_shown) * f30;
    const float level = slot(5);
    // Compares with the previous frame, so a jump triggers the flash and a slow rise doesn't: 0.1
    // to 0.35 fires, while steps of 0.1 never do.
    if (level > m.last_drop_level + 0.2f) m.drop_flash = 1.0f;
    m.last_drop_level = level;
    // From 1 this takes about 1.3 s to fall to the 0.01 at which the flash stops being drawn.
    m.drop_flash *= std::exp(-3.5f * dt);
    const wx::Color accent = orvando_accent(m.rate_shown);

    const float L = P.left + 12.0f, T = P.top + 12.0f, R = P.right - 12.0f, B = P.bottom - 12.0f, W = R - L;
    // K is the knob strip's height and C the bottom of the cards above it, with a gap of 10
    // between them.
    const float K = std::min(0.32f * (B - T), 104.0f), C = B - K - 10.0f;
    // S is the width of the STUTTER and BUILD columns and D the deck's right edge, which leaves
    // room for two columns and their gaps. With W = 800, S is 136 and D lies 292 left of R.
    const float S = std::clamp(0.17f * W, 96.0f, 170.0f), D = R - 2.0f * (S + 10.0f);
    p.rect_filled(to_wx(P), {}, wx::Color::hex(0x0d0e11));
    paint_deck_backdrop(p, ui.ctx(), P, accent);

    // Deck card.
    card(p, {L, T, D, C});
    caption(p, {L + 14.0f, T + 14.0f}, wx::Align2::left_center(), "ORVANDO", oc::text);
    // The speed is tested first, so SPINNING UP appears when the control is back near the centre
    // but the rate hasn't recovered to 0.99.
    const char* state = m.speed_shown < -0.02f ? "BRAKING" : m.speed_shown > 0.02f ? "SPINNING BACK" : m.rate_shown < 0.99f ? "SPINNING UP" : "AT SPEED";
    caption(p, {D - 14.0f, T + 14.0f}, wx::Align2::right_center(), state, accent);
    paint_tape_deck(p, ui.ctx(), {L, T, D, C}, accent, m.rate_shown, m.build_shown, slot(6));
    const wx::Rect readout = p.text({(L + D) / 2.0f, T + 16.0f}, wx::Align2::center_center(), orvando_rate_text(m.rate_shown),
                                    {22.0f, wx::Family::monospace}, oc::text);
    // Below 0.005 the two decimals would read 0.00, so LIVE is shown instead.
    if (taps != nullptr && slot(1) > 0.005f)
        caption(p, {readout.max.x + 10.0f, T + 17.0f}, wx::Align2::left_center(), widgets::fixed(slot(1), 2) + " S BEHIND", accent);
    else
        caption(p, {readout.max.x + 10.0f, T + 17.0f}, wx::Align2::left_center(), "LIVE", oc::dim);

    // Speed strip.
    {
        const float a = L + 14.0f, b = D - 14.0f, t = C - 64.0f, u = C - 12.0f, mid = (t + u) / 2.0f, mm = (a + b) / 2.0f, h = (b - a) / 2.0f;
        const wx::Response r = spring(ctx, ui, {a, t, b, u}, "ovd_speed", "speed", m.speed_drag,
                                      [&](wx::Vec2 ptr) { return std::clamp(static_cast<double>((ptr.x - mm) / h), -1.0, 1.0); });
        // The fill and the handle use the smoothed value, so they trail the pointer slightly and
        // glide back after release.
        const float s = m.speed_shown;
        p.rect_filled({{a, t}, {b, u}}, wx::CornerRadii::same(8.0f), oc::groove);
        if (-std::min(s, 0.0f) * h > 0.5f)
            p.rect_filled({{mm + std::min(s, 0.0f) * h, t + 3.0f}, {mm, u - 3.0f}}, wx::CornerRadii::same(6.0f), wx::Color::premultiplied(132, 41, 34, 140));
        if (std::max(s, 0.0f) * h > 0.5f)
            p.rect_filled({{mm, t + 3.0f}, {mm + std::max(s, 0.0f) * h, u - 3.0f}}, wx::CornerRadii::same(6.0f), wx::Color::premultiplied(51, 110, 133, 140));
        // Seventeen ticks in steps of an eighth, with longer ones at -1, -0.5, 0, 0.5 and 1.
        for (int i = -8; i <= 8; ++i) {
            const float x = mm + static_cast<float>(i) / 8.0f * h, len = i % 4 == 0 ? 14.0f : 8.0f;
            p.line_segment({x, u - len}, {x, u - 3.0f}, {1.0f, i == 0 ? oc::tick : oc::edge});
        }
        caption(p, {a + 10.0f, t + 13.0f}, wx::Align2::left_center(), "\u25c0 BRAKE", s < -0.02f ? oc::red : oc::dim);
        caption(p, {b - 10.0f, t + 13.0f}, wx::Align2::right_center(), "SPIN BACK \u25b6", s > 0.02f ? oc::blue : oc::dim);
        const wx::Vec2 handle{mm + s * h, mid};
        paint_glow(p, handle, 10.0f, accent, m.speed_drag.open ? 1.0f : 0.5f);
        p.circle(handle, 9.0f, m.speed_drag.open ? wx::Color::white() : oc::text, {2.0f, accent});
        p.rect_stroke({{a, t}, {b, u}}, wx::CornerRadii::same(8.0f), {1.0f, m.speed_drag.open || r.hovered ? oc::edge : oc::faint});
    }

    // STUTTER column.
    const float x0 = D + 10.0f, x1 = x0 + S;
    {
        card(p, {x0, T, x1, C});
        caption(p, {(x0 + x1) / 2.0f, T + 14.0f}, wx::Align2::center_center(), "STUTTER", oc::text);
        const float top = T + 28.0f, bottom = C - 26.0f, H = bottom - top;
        const Rect area{x0 + 12.0f, top, x1 - 12.0f, bottom};
        const wx::Response r = spring(ctx, ui, area, "ovd_stutter", "stutter", m.stutter_drag,
                                      [&](wx::Vec2 ptr) { return std::clamp(static_cast<double>((bottom - ptr.y) / H), 0.0, 1.0); });
        // Five cells and four gaps of 6 fill the height exactly.
        const float h = (H - 24.0f) / 5.0f, st = m.stutter_shown;
        // Maps 0.06 to 1 onto 0 to 5 cells: at 0.53 it gives 2.5, and since a cell lights when its
        // index is below that, three are lit.
        const float lit = std::min(5.0f * std::max(st - 0.06f, 0.0f) / 0.94f, 5.0f);
        const float s2 = slot(2);
        // Counts cells from 1, with 0 for none, which is why the loop compares with j + 1: a
        // readout of 3 marks "1/16".
        const int playing_cell = taps != nullptr && s2 > 0.0f ? static_cast<int>(s2) : 0;
        // The cell's wash dims from 0.78 to 0.28 as readout 3 goes from 0 to 1, while the fill
        // drawn over it widens by the same readout.
        const std::uint8_t fade = alpha_of(0.28f + 0.5f * (1.0f - slot(3)));
        const char* labels[5] = {"1/4", "1/8", "1/16", "1/32", "1/64"};
        for (int j = 0; j < 5; ++j) {
            // Cells stack upwards from the bottom, matching the drag direction, so "1/4" is
            // reached first.
            const float cb = bottom - static_cast<float>(j) * (h + 6.0f);
            const Rect cell{area.left, cb - h, area.right, cb};
            const bool is_lit = static_cast<float>(j) < lit && st > 0.06f;
            const bool playing = playing_cell == j + 1;
            if (playing) {
                if (fade > 0) p.rect_filled(to_wx(cell), wx::CornerRadii::same(6.0f), with_a(oc::violet, fade));
                p.rect_filled({{cell.left, cell.top}, {cell.left + cell.width() * slot(3), cell.bottom}}, wx::CornerRadii::same(6.0f),
                              wx::Color::premultiplied(90, 55, 114, 114));
                paint_glow(p, {cell.centre_x(), cell.centre_y()}, 0.6f * h, oc::violet, 0.6f);
            } else {
                p.rect_filled(to_wx(cell), wx::CornerRadii::same(6.0f), is_lit ? wx::Color::premultiplied(28, 17, 35, 35) : oc::groove);
            }
            p.rect_stroke(to_wx(cell), wx::CornerRadii::same(6.0f), {1.0f, playing ? oc::violet : oc::faint});
            p.text({cell.centre_x(), cell.centre_y()}, wx::Align2::center_center(), labels[j], {13.0f, wx::Family::monospace},
                   playing ? wx::Color::white() : is_lit ? oc::tick : oc::dim);
        }
        caption(p, {(x0 + x1) / 2.0f, C - 13.0f}, wx::Align2::center_center(), st > 0.06f ? "ROLLING" : "MOD WHEEL", st > 0.06f ? oc::violet : oc::dim);
        if (r.hovered || m.stutter_drag.open) p.rect_stroke(to_wx(area).expand(3.0f), wx::CornerRadii::same(8.0f), {1.0f, oc::edge});
    }

    // BUILD bar.
    const float x2 = x1 + 10.0f;
    // These sit outside the block because the flash at the end centres its ring on the bar.
    const float top = T + 28.0f, bottom = C - 26.0f, H = bottom - top;
    const float cx = (x2 + R) / 2.0f, hw = std::min(0.24f * (R - x2), 34.0f), bl = cx - hw, br = cx + hw;
    {
        card(p, {x2, T, R, C});
        caption(p, {cx, T + 14.0f}, wx::Align2::center_center(), "BUILD", oc::text);
        // The grab area is wider and taller than the bar, while the value is measured against the
        // bar itself, so the margins above and below give 1 and 0.
        const wx::Response r = spring(ctx, ui, {x2 + 4.0f, T + 24.0f, R - 4.0f, C - 24.0f}, "ovd_build", "build", m.build_drag,
                                      [&](wx::Vec2 ptr) { return std::clamp(static_cast<double>((bottom - ptr.y) / H), 0.0, 1.0); });
        p.rect_filled({{bl, top}, {br, bottom}}, wx::CornerRadii::same(12.0f), oc::groove);
        const float b = m.build_shown;
        if (b > 0.003f) {
            const float yf = bottom - b * H, c = std::min(b, 1.0f);
            const wx::Color bright = wx::Color::rgb(ch(184.0f + 71.0f * c), ch(45.0f + 165.0f * c), ch(31.0f + 91.0f * c));
            paint_vertical_gradient(p, {bl + 3.0f, yf, br - 3.0f, bottom - 3.0f}, bright, wx::Color::premultiplied(110, 27, 19, 153));
            // The particle count follows the level: 0.5 gives 20.
            const int count = static_cast<int>(std::floor(40.0f * b));
            const auto t32 = static_cast<float>(now);
            for (int k = 0; k < count; ++k) {
                // The index is hashed into two fixed fractions, so each particle keeps its column
                // and speed from frame to frame without stored state.
                const double hh = std::sin(12.9898 * k) * 43758.5453;
                const auto frac = [](double v) { return v - std::trunc(v); };
                const auto f1 = static_cast<float>(std::fabs(frac(hh))), f2 = static_cast<float>(std::fabs(frac(7.0 * hh)));
                const float x = bl + 6.0f + f1 * (br - bl - 12.0f);
                // A position from 0 at the bottom to 1 at the fill line that wraps round. f2
                // varies the speed, a higher level quickens it, and the f1 term staggers the
                // starts.
                const float pp = static_cast<float>(frac((0.3f + 0.9f * f2) * t32 * (0.5f + b) + 3.0f * f1));
                const float y = (bottom - 3.0f) - pp * ((bottom - 3.0f) - yf);
                p.circle_filled({x, y}, 1.2f + b, with_a(wx::Color::white(), alpha_of((1.0f - 0.6f * pp) * (0.25f + 0.6f * b))));
            }
            paint_glow(p, {(bl + br) / 2.0f, yf}, 0.6f * (br - bl), bright, b);
            p.line_segment({bl + 3.0f, yf}, {br - 3.0f, yf}, {2.0f, wx::Color::white()});
        }
        const float yh = bottom - H / 2.0f;
        // The mark at half height turns gold once the shown level passes it.
        const wx::Color mark = b > 0.5f ? oc::gold : oc::dim;
        for (int i = 0; i < 6; ++i) {
            const float dx = bl - 10.0f + static_cast<float>(i) * (br - bl + 20.0f) / 6.0f;
            p.line_segment({dx, yh}, {dx + 6.0f, yh}, {1.0f, mark});
        }
        caption(p, {br + 8.0f, yh}, wx::Align2::left_center(), "DROP", mark);
        p.rect_stroke({{bl, top}, {br, bottom}}, wx::CornerRadii::same(12.0f), {1.0f, r.hovered || m.build_drag.open ? oc::edge : oc::faint});
        // The frequency needs a raised bar as well as a positive readout; otherwise the caption
        // names the control source.
        if (taps != nullptr && b > 0.02f && slot(11) > 0.0f)
            caption(p, {cx, C - 13.0f}, wx::Align2::center_center(), "HP " + widgets::format_hz(slot(11)), oc::gold);
        else
            caption(p, {cx, C - 13.0f}, wx::Align2::center_center(), "PRESSURE", b > 0.02f ? oc::gold : oc::dim);
    }

    // Knob strip.
    {
        const float kt = C + 10.0f;
        card(p, {L, kt, R, B});
        const float M = std::min(0.22f * W, 150.0f), xk = R - M;
        // The knob size follows from the strip's height less margins and 34 for the rest: a strip
        // of 80 gives 34, and the full 104 is capped at 46.
        const float d = std::clamp((B - 4.0f) - (kt + 8.0f) - 34.0f, 26.0f, 46.0f);
        const float c = std::min(((xk - 8.0f) - (L + 8.0f)) / 5.0f, d + 62.0f);
        // Half of the five cells lies on each side of the free area's middle, so the row stays
        // centred when the cell width hits its cap.
        const float xs = ((L + 8.0f) + (xk - 8.0f)) / 2.0f - 2.5f * c;
        const std::pair<const char*, const char*> knobs[5] = {{"drop", "DROP"}, {"noise", "NOISE"}, {"wash", "WASH"}, {"spinup_ms", "SPIN-UP"}, {"mix", "MIX"}};
        for (int i = 0; i < 5; ++i)
            widgets::draw_param_knob(ctx, ui, xs + (static_cast<float>(i) + 0.5f) * c, kt + 10.0f + d / 2.0f, d, knobs[i].first, knobs[i].second, oc::amber);
        widgets::draw_param_toggle(ctx, ui, {{xk, kt + 12.0f}, {R - 12.0f, kt + 38.0f}}, "midi", "MIDI CONTROL", oc::amber);
        const float ym = kt + 54.0f;
        // The lamp needs both the readout and the MIDI switch, so turning the switch off shows
        // WAITING even while readout 10 is still up.
        if (taps != nullptr && slot(10) > 0.5f && param_value(ctx.view, "midi") > 0.5) {
            paint_glow(p, {xk + 8.0f, ym}, 5.0f, oc::amber, 1.0f);
            p.circle_filled({xk + 8.0f, ym}, 4.0f, oc::amber);
            caption(p, {xk + 18.0f, ym}, wx::Align2::left_center(), "CONTROLLER", oc::amber);
        } else {
            p.circle_filled({xk + 8.0f, ym}, 4.0f, oc::edge);
            caption(p, {xk + 18.0f, ym}, wx::Align2::left_center(), "WAITING", oc::dim);
        }
        p.text({xk, ym + 16.0f}, wx::Align2::left_center(), "Bend \u00b7 Mod \u00b7 Pressure", {10.0f, wx::Family::proportional}, oc::dim);
    }

    // As f falls from 1 to 0 the ring grows and thins while everything fades: at 0.5 its radius is
    // 0.45 of the panel width, its stroke 4 and the white wash 0.11.
    if (m.drop_flash > 0.01f) {
        const float f = m.drop_flash;
        p.rect_filled(to_wx(P), {}, with_a(wx::Color::white(), alpha_of(std::min(0.22f * f, 1.0f))));
        const std::uint8_t g = alpha_of(std::min(f, 1.0f));
        p.circle_stroke({(bl + br) / 2.0f, (top + bottom) / 2.0f}, 0.9f * P.width() * (1.0f - f), {6.0f * f + 1.0f, with_a(oc::gold, g)});
        p.text({(L + R) / 2.0f, (T + C) / 2.0f}, wx::Align2::center_center(), "DROP", {64.0f, wx::Family::monospace}, with_a(wx::Color::white(), g));
    }
    // The smoothing, the particles and the flash advance once per draw, so without this request
    // they would stall until something else caused a repaint.
    ui.request_repaint();
}

}  // namespace quelvor::panel
