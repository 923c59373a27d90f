/*
 * Computes what a faceplate frame needs and runs the frame's sections in their fixed order. The
 * engine's state text is parsed into the panel memory, the memory yields the look, and the look
 * and the rectangle yield the palette and the geometry. All of this is bundled into one FaceFrame
 * that the draw functions share. The memory carries the parsed state, the looks and the previous
 * time from frame to frame, so the state must be taken in before the look is chosen.
 */
#include "pravolt/pravolt_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "fx/cards.h"
#include "param/midi_learn.h"
#include "param/panel_jobs.h"
#include "pravolt/art.h"
#include "pravolt/faceplate.h"
#include "widgets/drag_serial.h"

namespace quelvor::panel {

namespace {

float round_half_away(float v) { return v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(round_half_away(v), 0.0f, 255.0f)); }
wx::Color opaque(Rgb8 c) { return wx::Color::rgb(c.r, c.g, c.b); }

}  // namespace

FacePalette face_palette(const Theme& look) {
    FacePalette p;
    // A short colour list repeats over the pads, and an empty one falls back to the accent, which
    // also avoids a modulo by zero.
    for (std::size_t i = 0; i < 8; ++i)
        p.pads[i] = look.pads.empty() ? opaque(look.accent) : opaque(look.pads[i % look.pads.size()]);
    p.deck = opaque(look.deck);
    p.ink = opaque(look.ink);
    p.knob = opaque(look.knob);
    p.stick = opaque(look.stick);
    p.accent = opaque(look.accent);
    p.keys = opaque(look.keys);
    p.sharps = opaque(look.sharps);
    for (std::size_t i = 0; i < 5; ++i) p.sounds[i] = opaque(look.sounds[i]);
    const Rgb8 d = look.deck;
    // The brightness of the deck decides how far the shade goes towards black: 80 % on a light
    // deck, 45 % on a dark one.
    const float luma = ((0.587f * d.g + 0.299f * d.r) + 0.114f * d.b) / 255.0f;
    const float t = luma > 0.5f ? 0.8f : 0.45f;
    p.shade = wx::Color::rgb(channel(d.r + (0.0f - d.r) * t), channel(d.g + (0.0f - d.g) * t), channel(d.b + (0.0f - d.b) * t));
    const Rgb8 k = look.ink;
    p.dim = wx::Color::rgb(channel(k.r + (d.r - k.r) * 0.42f), channel(k.g + (d.g - k.g) * 0.42f), channel(k.b + (d.b - k.b) * 0.42f));
    return p;
}

// Fits the largest faceplate with a ratio of 1.7 to 1.9 into the area less 8 points a side,
// centred. The rows are then stacked upwards from the bottom edge: keys, strip, and the content
// takes what remains.
FaceGeometry face_geometry(const Rect& a) {
    FaceGeometry g;
    const Rect inner = a.inset(8.0f);
    const float iw = inner.width(), ih = inner.height();
    const float aspect = std::clamp(iw / std::max(ih, 1.0f), 1.7f, 1.9f);
    float fw = std::min(iw, aspect * ih), fh = std::min(ih, iw / aspect);
    if (std::isnan(fw)) fw = iw;
    if (std::isnan(fh)) fh = ih;
    const float cx = inner.centre_x(), cy = inner.centre_y();
    g.face = {cx - fw / 2.0f, cy - fh / 2.0f, cx + fw / 2.0f, cy + fh / 2.0f};
    const Rect& F = g.face;
    g.content_top = F.top + 16.0f;
    // The keys take 34 % of the height inside the 16-point margins, but never less than 96 or more
    // than 360 points.
    g.keys_top = F.bottom - 16.0f - std::clamp(0.34f * (F.height() - 32.0f), 96.0f, 360.0f);
    g.strip_bottom = g.keys_top - 14.0f;
    const float strip_h = std::clamp(0.17f * (g.strip_bottom - g.content_top), 34.0f, 52.0f);
    g.strip_top = g.strip_bottom - strip_h;
    g.content_bottom = g.strip_top - 12.0f;
    g.left = F.left + 20.0f;
    g.right = F.right - 20.0f;
    const float w = g.right - g.left - 66.0f;
    // The left edges add up the column widths (0.17, 0.37, 0.14 and 0.32 of w) plus 22 per gap.
    // Each right edge is derived from the next left one, so changing a share here moves both
    // neighbours.
    g.column_left = {g.left, g.left + 0.17f * w + 22.0f, g.left + 0.54f * w + 44.0f, g.left + 0.68f * w + 66.0f};
    for (int i = 0; i < 3; ++i) g.column_right[i] = g.column_left[i + 1] - 22.0f;
    g.column_right[3] = g.right;
    return g;
}

// The tighter of width and height sets the side: a column 430 wide allows 100, a content height of
// 190 allows 90, so the squares are 90 and the block is centred.
std::array<Rect, 8> pad_squares(const FaceGeometry& g) {
    const float cw = g.column_right[1] - g.column_left[1];
    const float s = std::min((cw - 30.0f) / 4.0f, (g.content_bottom - g.content_top - 10.0f) / 2.0f);
    const float pitch = s + 10.0f;
    const float left = (g.column_left[1] + g.column_right[1]) / 2.0f - (4.0f * s + 30.0f) / 2.0f;
    const float top = (g.content_top + g.content_bottom) / 2.0f - (2.0f * s + 10.0f) / 2.0f;
    std::array<Rect, 8> out;
    for (int i = 0; i < 8; ++i) {
        const float x = left + static_cast<float>(i % 4) * pitch, y = top + (i < 4 ? 1.0f : 0.0f) * pitch;
        out[i] = {x, y, x + s, y + s};
    }
    return out;
}

Theme frame_look(const PravoltPanelMemory& m) {
    if (m.pending_look) return *m.pending_look;
    if (m.instance_look) return *m.instance_look;
    if (m.saved_look && *m.saved_look) return **m.saved_look;
    return default_look();
}

// Layout names must match exactly; any other name leaves the choice to readout 29, where 2 up to
// but not including 3 means wheels.
bool wheels_shown(const Theme& look, const DelayBank* taps) {
    if (look.layout == "wheels") return true;
    if (look.layout == "stick") return false;
    if (taps == nullptr) return false;
    const float family = taps->readout(29);
    return family >= 2.0f && family < 3.0f;
}

// Home fades with the larger of the two deflections. At (0.5, 0.25) the raw weights are 0.5 home,
// 0.25 up and 0.5 right; dividing by their sum 1.25 gives 0.4, 0.2 and 0.4.
std::array<float, 5> morph_weights(float x, float y) noexcept {
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);
    std::array<float, 5> w{1.0f - std::max(std::fabs(x), std::fabs(y)), std::max(y, 0.0f), std::max(x, 0.0f),
                           std::max(-y, 0.0f), std::max(-x, 0.0f)};
    float sum = 0.0f;
    for (float v : w) sum += v;
    sum = std::max(sum, 0.000001f);
    for (float& v : w) v /= sum;
    return w;
}

// Unchanged text returns early, so parsing costs nothing on most frames; an absent text is
// remembered too. The instance look is cleared before the theme is tried, so a state without a
// readable theme falls back to the saved or default look.
void take_state(PravoltPanelMemory& m, const std::optional<std::string>& text) {
    if (m.cached_state && m.last_state_text && *m.last_state_text == text) return;
    m.last_state_text = text;
    PravoltState state = parse_pravolt_state(text ? std::optional<std::string_view>(*text) : std::nullopt);
    m.instance_look.reset();
    if (state.theme) {
        auto look = look_from_value(json::Value::parse(json::write(*state.theme)));
        if (look) m.instance_look = std::move(*look);
    }
    m.cached_state = std::move(state);
}

void draw_pravolt_panel(PanelContext& ctx, const wx::Ui& region, const Rect& rect, std::string_view target,
                        CommandContext& command, PravoltPanelMemory& memory) {
    const wx::Ui ui = region.child(to_wx(rect), region.make_id("pv_panel"));
    std::shared_ptr<DelayBank> taps = ctx.taps;
    LiveLinkPtr link = taps ? find_live_link(taps) : nullptr;
    const double now = ui.time();
    // previous_time starts at 0, so the first difference can be huge; the clamp keeps decays from
    // jumping then or after a pause.
    const float dt = std::clamp(static_cast<float>(now - memory.previous_time), 0.0f, 0.1f);
    memory.previous_time = now;
    take_state(memory, command.state);
    if (!memory.saved_look) memory.saved_look = load_saved_look();
    // State and look are copied, so the whole frame draws from one version even when a section
    // changes the memory.
    const PravoltState state = *memory.cached_state;
    const Theme look = frame_look(memory);
    FacePalette palette = face_palette(look);
    const auto plate = plate_texture(ui.ctx(), look.plate);
    // Over a plate picture the look's own ink could be unreadable, so fixed light text and a dark
    // shade replace it.
    if (plate) {
        palette.ink = wx::Color::hex(0xe6e8ee);
        palette.dim = wx::Color::hex(0x96979b);
        palette.shade = wx::Color::hex(0x121216);
    }
    FaceFrame frame{ctx, ui, ui.painter(), rect, target, command, memory, state, look, palette,
                    face_geometry(rect), plate, wheels_shown(look, taps.get()), taps.get(), link.get(), now, dt};
    draw_faceplate(frame);
    frame.painter.end_static_layer();  // the backdrop follows only the size and the look
    draw_stick_and_hold(frame);
    // The summary is stored in the frame before the later sections run, so they can show what the
    // pads are doing.
    frame.pads = draw_pads(frame);
    draw_sounds_and_scenes(frame);
    // The look editor takes the place of the knobs and the controller; only one of the two sets is
    // drawn.
    if (draw_look_button(frame)) {
        draw_look_editor(frame);
    } else {
        draw_knobs(frame);
        draw_controller(frame);
    }
    draw_keys(frame);
    ui.request_repaint();
}

}  // namespace quelvor::panel
