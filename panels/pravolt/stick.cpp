// The first column: the stick (or the two wheels) that morphs between the
// scene's five sounds, and HOLD under it.
#include <algorithm>
#include <cmath>

#include "fx/cards.h"
#include "pravolt/faceplate.h"
#include "widgets/drag_serial.h"

namespace quelvor::panel {

namespace {

// Index of the stick in m.dragging; the two wheels use 0 and 1.
constexpr int k_stick = 2;

// Adds up the five colours by their morph weights, so 0.5 each of red 200 and red 100 gives 150.
// Each channel is clamped before the cast, because converting a float outside the byte range is
// undefined.
wx::Color weighted(const std::array<wx::Color, 5>& colours, const std::array<float, 5>& w) {
    float r = 0, g = 0, b = 0;
    for (int i = 0; i < 5; ++i) r += colours[i].r * w[i], g += colours[i].g * w[i], b += colours[i].b * w[i];
    auto ch = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
    return wx::Color::rgb(ch(r), ch(g), ch(b));
}

// Called on every frame of a drag but acts only on the first, so all parameter writes of one drag
// carry the same key and the next drag gets a new one.
void start_drag(PravoltPanelMemory& m, int which) {
    if (m.dragging[which]) return;
    m.dragging[which] = true;
    m.drag_key = widgets::drag_key_of(widgets::next_drag_serial());
}

}  // namespace

// Besides drawing, this fills f.weights and f.blended for the frame, which the stick, the wheels
// and the sound buttons use for their light.
void draw_stick_and_hold(FaceFrame& f) {
    PravoltPanelMemory& m = f.memory;
    const FaceGeometry& g = f.geometry;
    const wx::Painter& p = f.painter;
    const FacePalette& c = f.palette;
    // 1-4: shown position, morph weights, blended colour, HOLD.
    float tx, ty;
    // With a link the position comes from the live readouts, because an unheld drag goes through
    // the link and leaves the parameters alone. Without one the parameters are the position.
    if (f.link != nullptr && f.taps != nullptr) {
        tx = f.taps->readout(0);
        ty = f.taps->readout(1);
    } else {
        tx = static_cast<float>(param_value(f.ctx.view, "x"));
        ty = static_cast<float>(param_value(f.ctx.view, "y"));
    }
    // Eases towards the target at a speed that doesn't depend on the frame rate. At 60 frames a
    // second each frame covers about 49% of the remaining way; a long frame gets close to 100% but
    // can't overshoot.
    const float a = 1.0f - std::exp(-40.0f * f.dt);
    m.shown_x += (tx - m.shown_x) * a;
    m.shown_y += (ty - m.shown_y) * a;
    // The weights come from the eased position, so the lights move together with the drawn stick.
    f.weights = morph_weights(m.shown_x, m.shown_y);
    f.blended = weighted(c.sounds, f.weights);
    const bool hold = param_value(f.ctx.view, "hold") > 0.5;

    const float col_l = g.column_left[0], col_r = g.column_right[0];
    const float top = f.title_bottom + 22.0f;
    const float cw = col_r - col_l, h = g.content_bottom - top;
    const wx::Vec2 centre{(col_l + col_r) / 2.0f, (top + g.content_bottom) / 2.0f};
    const std::optional<wx::Vec2> pointer = f.ui.pointer();
    const bool primary = f.ui.button_down(wx::Button::primary);

    if (!f.wheels) {
        const float D = std::max(std::min(cw, h), 60.0f), R = D / 2.0f;
        const Rect well{centre.x - R, centre.y - R, centre.x + R, centre.y + R};
        p.circle_filled({centre.x, centre.y + 3.0f}, R, at_alpha(wx::Color::black(), 114));
        if (auto img = pravolt_texture(f.ui.ctx(), "pravolt-well")) {
            p.image(img->id, to_wx(well));
        } else {
            p.circle_filled(centre, R, wx::Color::hex(0x303238));
            p.circle_filled(centre, 0.8f * R, wx::Color::hex(0x0a0a0c));
        }
        // Directions are in screen terms, with y downwards, each paired with its slot index: {0,
        // -1} is the upper spot, slot 1.
        const std::pair<wx::Vec2, int> spots[4] = {{{0, -1}, 1}, {{1, 0}, 2}, {{0, 1}, 3}, {{-1, 0}, 4}};
        for (const auto& [dir, slot] : spots) {
            // Without a sound of its own the lower spot borrows the colour and weight of the upper
            // one.
            const int sound = slot == 3 && f.state.map.y_down == 0 ? 1 : slot;
            const wx::Vec2 at{centre.x + dir.x * 0.455f * D, centre.y + dir.y * 0.455f * D};
            const float w = f.weights[static_cast<std::size_t>(sound)];
            paint_sound_glow(p, at, 0.22f * D, c.sounds[sound], w);
            const wx::Color dark = towards(wx::Color::black(), c.sounds[sound], 0.45f);
            p.circle_filled(at, 3.5f, towards(dark, c.sounds[sound], std::min(0.3f + 0.7f * w, 1.0f)));
        }
        const wx::Response r = f.ui.interact(to_wx(well), f.ui.make_id("pv_stick"), wx::Sense::click_and_drag());
        if (r.held && primary && pointer) {
            start_drag(m, k_stick);
            // Full deflection is reached at 0.32 of the well's diameter: in a well 100 points
            // wide, 16 points to the right give 0.5 and 32 or more give 1. The axes are clamped
            // separately, so the corners can be reached, and y is negated to make up positive.
            const float x = std::clamp((pointer->x - centre.x) / (0.32f * D), -1.0f, 1.0f);
            const float y = -std::clamp((pointer->y - centre.y) / (0.32f * D), -1.0f, 1.0f);
            // With HOLD on the position has to last, so it is written to the parameters. Otherwise
            // it only goes through the link and the parameters keep their values.
            if (hold || f.link == nullptr) {
                set_params(f.ctx, {{"x", x}, {"y", y}}, std::string_view(m.drag_key));
            } else {
                f.link->panel_x.store(x, std::memory_order_relaxed);
                f.link->panel_y.store(y, std::memory_order_relaxed);
                // The flag is stored last and with release order, so a reader that loads it with
                // acquire and sees 1 also sees the x and y stored before it.
                f.link->panel_holds_stick.store(1, std::memory_order_release);
            }
        } else if ((!r.held || !primary) && m.dragging[k_stick]) {
            // Runs once, when a drag ends. With a link the flag is cleared whatever HOLD says,
            // which also covers HOLD being switched on during the drag. Without a link the spring
            // back is a write of 0, 0 under the drag's own key.
            m.dragging[k_stick] = false;
            if (f.link != nullptr) f.link->panel_holds_stick.store(0, std::memory_order_release);
            else if (!hold) set_params(f.ctx, {{"x", 0.0}, {"y", 0.0}}, std::string_view(m.drag_key));
        }
        if (r.double_clicked) set_params(f.ctx, {{"x", 0.0}, {"y", 0.0}});
        float vx = m.shown_x, vy = -m.shown_y;
        const float len = std::hypot(vx, vy);
        // Keeps the cap's travel inside a circle although the position may lie in a corner: (1, 1)
        // is drawn at about (0.71, 0.71).
        if (len > 1.0f) vx /= len, vy /= len;
        const wx::Vec2 k{centre.x + vx * 0.15f * D, centre.y + vy * 0.15f * D};
        p.circle_filled({k.x + 2.0f * vx, k.y + 0.05f * R + 2.0f * vy}, 0.52f * R, at_alpha(wx::Color::black(), 140));
        if (auto cap = pravolt_texture(f.ui.ctx(), "pravolt-stick"))
            p.image(cap->id, {{k.x - R / 2.0f, k.y - R / 2.0f}, {k.x + R / 2.0f, k.y + R / 2.0f}}, 0.0f, {{0, 0}, {1, 1}},
                    brightened(c.stick, 1.0f / 0.82f));
        else
            p.circle_filled(k, R / 2.0f, c.stick);
        // The ring shows the blended colour and fades in as the stick leaves home: a home weight
        // of 0.4 gives an alpha of 153. Near the centre it isn't drawn.
        if (f.weights[0] < 0.97f) {
            const auto alpha = static_cast<std::uint8_t>(std::clamp(1.0f - f.weights[0], 0.0f, 1.0f) * 255.0f);
            if (alpha > 0) p.circle_stroke(k, R / 2.0f + 1.0f, wx::Stroke{2.0f, at_alpha(f.blended, alpha)});
        }
        f.ui.hover_text(r, "The stick: drag to morph between the sounds. It springs home unless HOLD is on. Double-click to centre.");
    } else {
        const float ww = std::clamp(0.3f * cw, 28.0f, 64.0f), wh = std::max(h - 44.0f, 40.0f);
        const float spacing = std::min(cw / 2.0f, 2.6f * ww);
        for (int i = 0; i < 2; ++i) {
            const float x = centre.x + (static_cast<float>(i) - 0.5f) * spacing;
            const Rect wr{x - ww / 2.0f, centre.y - wh / 2.0f, x + ww / 2.0f, centre.y + wh / 2.0f};
            // Over a plate the marker keeps to a light grey whatever the lettering.
            const WheelColours wc{c.accent, c.knob, f.plate ? wx::Color::hex(0xe6e8ee) : c.ink};
            // The first wheel runs both ways, with slot 2 above and slot 4 below. The second holds
            // 0 to 1, which is stretched to the wheel's -1 to 1, so 0.25 is drawn at -0.5.
            if (i == 0)
                paint_wheel(p, wc, wr, m.shown_x, {c.sounds[2], f.weights[2]}, WheelLight{c.sounds[4], f.weights[4]});
            else
                paint_wheel(p, wc, wr, 2.0f * m.shown_y - 1.0f, {c.sounds[1], f.weights[1]}, std::nullopt);
            const char* key = i == 0 ? "x" : "y";
            // The hit area is 6 points wider than the wheel on each side, which makes a narrow
            // wheel easier to grab.
            const wx::Response r = f.ui.interact(to_wx(Rect{wr.left - 6.0f, wr.top, wr.right + 6.0f, wr.bottom}),
                                                 f.ui.make_id("pv_wheel", i), wx::Sense::click_and_drag());
            if (r.held && primary && pointer) {
                float v = std::clamp((wr.centre_y() - pointer->y) / (0.45f * wh), -1.0f, 1.0f);
                // The inverse of the stretch used for drawing: the middle of the second wheel
                // gives 0.5 and its lower end 0.
                if (i == 1) v = std::clamp(0.5f * v + 0.5f, 0.0f, 1.0f);
                start_drag(m, i);
                // Unlike the stick, the wheels write the parameter in every case, with or without
                // a link.
                set_param(f.ctx, key, v, std::string_view(m.drag_key));
            } else if ((!r.held || !primary) && m.dragging[i]) {
                m.dragging[i] = false;
                // Only the first wheel springs back, and only with HOLD off; the second keeps its
                // value on release.
                if (i == 0 && !hold) set_param(f.ctx, "x", 0.0, std::string_view(m.drag_key));
            }
            // Zero is the middle of the first wheel but the lower end of the second.
            if (r.double_clicked) set_param(f.ctx, key, 0.0);
            f.ui.hover_text(r, i == 0 ? "The first wheel: up finds one sound, down another, and it springs back (unless HOLD is on)."
                                      : "The second wheel: brings in the upper sound and stays where you leave it.");
        }
    }

    // HOLD.
    const Rect button{g.left, g.strip_top, g.column_right[0], g.strip_bottom};
    const wx::Response r = f.ui.interact(to_wx(button), f.ui.make_id("pv_hold"), wx::Sense::click_only());
    // The value in hold was read before this click, so the button is still drawn in its old state
    // on this frame.
    if (r.clicked) set_param(f.ctx, "hold", hold ? 0.0 : 1.0);
    if (hold) paint_sound_glow(p, {button.centre_x(), button.centre_y()}, 0.6f * cw, c.accent, 0.8f);
    draw_faceplate_button(p, c.shade, button, r.hovered, r.held, c.accent, hold ? 1.0f : 0.15f);
    paint_caption(p, button.centre_x(), button.centre_y(), wx::Align2::center_center(), "HOLD",
                  hold ? c.accent : wx::Color::hex(0xe6e8ee));
    f.ui.hover_text(r, "HOLD: the stick stays where you leave it");
}

}  // namespace quelvor::panel
