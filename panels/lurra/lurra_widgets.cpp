// The audio-to-MIDI panel's own controls and rules: record and bar buttons,
// hint text, value texts, the progress fill, note colours, rows and the range pick.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "lurra/lurra_parts.h"
#include "param/panel_jobs.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

using wx::Color;

wx::Rect draw_caps_label(const wx::Painter& p, wx::Vec2 at, wx::Align2 align, std::string_view text, Color colour) {
    return p.text(at, align, text, wx::FontId{8.8f}, colour, 1.5f);
}

// Without an engine link nothing is sent; the press only leaves an error status, so callers can
// wire the button up before the engine runs.
void toggle_arm(PanelContext& ctx, const LurraFrame& f) {
    if (!f.link) {
        set_status(ctx, "Lurra is not running yet: start the audio engine", true);
        return;
    }
    lurra::lurra_toggle_arm(f.link);
}

void pick_lurra_file(PanelContext& ctx) {
    pick_file(ctx.jobs, "lurra_open", "Audio to turn into notes", "Audio", {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"});
}

// Maps the sine to 0..1, then to 0.55..1, so the alpha swings between about 140 and 255 and the
// dot never fades out. At time 0 it is 0.775 * 255, cut to 197; one pulse takes 2 pi / 4, about
// 1.57 seconds.
std::uint8_t record_pulse_alpha(double time) {
    const double a = ((std::sin(4.0 * time) * 0.5 + 0.5) * 0.45 + 0.55) * 255.0;
    return static_cast<std::uint8_t>(std::clamp(a, 0.0, 255.0));
}

// The hit area is the square around the circle, cut to the clip rectangle so a part scrolled out
// of view takes no clicks. The salt keeps the ids of several such buttons apart. Only the click is
// reported; changing the armed state is left to the caller.
bool draw_record_button(wx::Ui& ui, float x, float y, float r, bool armed, bool recording, double time, std::string_view salt) {
    const wx::Rect square{{x - r, y - r}, {x + r, y + r}};
    const wx::Response resp = ui.interact(square.intersect(ui.clip_rect()), ui.make_id("lurra_rec", salt), wx::Sense::click_only());
    const wx::Painter p = ui.painter();
    p.circle_filled({x, y}, r, resp.hovered ? Color::hex(0x2a1a1e) : Color::hex(0x1e1519));
    p.circle_stroke({x, y}, r - 1.0f, wx::Stroke{2.0f, armed || recording ? k_lurra_red : Color::premultiplied(0xa8, 0x34, 0x34, 0xb2)});
    // Recording wins over armed: when both are set the steady square shows, not the pulsing dot.
    if (recording) {
        const float h = 0.21f * r;
        p.rect_filled({{x - h, y - h}, {x + h, y + h}}, wx::CornerRadii::same(2.0f), k_lurra_red);
    } else if (armed) {
        const unsigned a = record_pulse_alpha(time);
        // Integer c * a / 255 with rounding, since a premultiplied colour needs its channels
        // scaled by the same alpha. For c = 255 and a = 197, v is 50363 and the result is 197, so
        // full scale gives back the alpha itself.
        auto scale = [a](unsigned c) { const unsigned v = c * a + 128; return static_cast<std::uint8_t>((v + (v >> 8)) >> 8); };
        p.circle_filled({x, y}, 0.42f * r, Color::premultiplied(scale(k_lurra_red.r), scale(k_lurra_red.g), scale(k_lurra_red.b), scale(255)));
    } else {
        p.circle_filled({x, y}, 0.42f * r, k_lurra_red);
    }
    if (resp.hovered) ui.set_cursor(wx::CursorIcon::pointing_hand);
    return resp.clicked;
}

bool draw_bar_button(wx::Ui& ui, wx::Rect r, std::string_view id, std::string_view label, bool active, bool enabled) {
    const wx::Response resp = ui.interact(r, ui.make_id(id), enabled ? wx::Sense::click_only() : wx::Sense::hover());
    const bool hot = enabled && resp.hovered;
    // These starting colours are the disabled look; a button that is active but not enabled keeps
    // them.
    Color fill = Color::hex(0x12161f), outline = Color::hex(0x212733), text = k_lurra_dim;
    if (enabled && active) {
        fill = hot ? Color::hex(0x618dff) : k_lurra_accent;
        outline = k_lurra_accent;
        text = Color::hex(0xffffff);
    } else if (enabled) {
        fill = hot ? Color::hex(0x212733) : Color::hex(0x12161f);
        outline = hot ? k_lurra_accent : Color::hex(0x333c4c);
        text = hot ? k_lurra_bright : k_lurra_text;
    }
    const wx::Painter p = ui.painter();
    p.rect(r, wx::CornerRadii::same(6.0f), fill, wx::Stroke{1.0f, outline});
    p.text(r.center(), wx::Align2::center_center(), label, wx::FontId{12.0f}, text, 0.0f, r.width() - 8.0f);
    if (hot) ui.set_cursor(wx::CursorIcon::pointing_hand);
    return enabled && resp.clicked;
}

void paint_hint_text(const wx::Painter& p, wx::Rect r, std::string_view text) {
    const wx::FontId font{11.0f};
    const std::vector<std::string> lines = widgets::wrap_words(p, text, font, r.width());
    if (lines.empty()) return;
    float w = 0.0f, h = 0.0f;
    for (const std::string& l : lines) {
        const wx::Vec2 s = p.text_size(l, font);
        w = std::max(w, s.x);
        h += s.y;
    }
    // The mean line height spaces the lines evenly and keeps the block exactly h tall. The early
    // return on no lines protects this division.
    const float line_h = h / static_cast<float>(lines.size());
    float y = r.center().y - h / 2.0f;
    for (const std::string& l : lines) {
        // Lines share one left edge, set by the widest line, so the block is centred but its text
        // is not.
        p.text({r.center().x - w / 2.0f, y}, wx::Align2::left_top(), l, font, k_lurra_text);
        y += line_h;
    }
}

std::string format_ms_value(std::string_view key, double v) {
    // Anything below 0.5 would print as "0 ms", which for this key means no joining.
    if (key == "join_ms" && v < 0.5) return "off";
    return fmt::format("{} ms", widgets::fixed(v, 0));
}

float listen_progress_fill(std::uint64_t done, std::uint64_t total, double now, double started_at) {
    double f = 0.0;
    if (total != 0) {
        f = static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(total, 1));
    } else {
        // With no known total the bar runs as a sawtooth from 0 to 0.2 about every 3.3 seconds:
        // after 5 seconds x is 1.5 and f is 0.1.
        const double x = 0.3 * (now - started_at);
        f = 0.2 * (x - std::floor(x));
    }
    return static_cast<float>(std::clamp(f, 0.02, 1.0));
}

Color lurra_note_colour(float velocity) {
    const float r = std::floor(velocity * 127.0f + 0.5f);
    // NaN has to be replaced before the clamp, which would let it through to the byte conversion.
    const float v = std::clamp(std::isnan(r) ? 1.0f : r, 1.0f, 127.0f) / 127.0f;
    auto ch = [](float c) { return static_cast<std::uint8_t>(std::clamp(std::round(c), 0.0f, 255.0f)); };
    if (v < 0.6f) {
        const float u = v / 0.6f;
        return Color::rgb(ch(36 + 40 * u), ch(63 + 62 * u), ch(168 + 87 * u));
    }
    // Both ramps give (76, 125, 255) at v = 0.6, so the colour has no jump there; change one end
    // and the other must follow.
    const float u = (v - 0.6f) / 0.4f;
    return Color::rgb(ch(76 + 80 * u), ch(125 + 63 * u), 255);
}

std::pair<int, int> lurra_pitch_rows(const std::vector<PanelNote>& notes) {
    if (notes.empty()) return {45, 75};
    int lo = 127, hi = 0;
    for (const PanelNote& n : notes) {
        lo = std::min<int>(lo, n.pitch);
        hi = std::max<int>(hi, n.pitch);
    }
    // Three rows of margin, held inside 0..127. A lone note 60 starts as 57..63 and the loop
    // widens it to 48..72; at the top, note 127 can only grow downwards and ends as 103..127.
    int top = hi >= 124 ? 127 : hi + 3, bottom = lo < 3 ? 0 : lo - 3;
    while (top - bottom < 24 && (top < 127 || bottom > 0)) {
        top = std::min(top + 1, 127);
        bottom = std::max(bottom - 1, 0);
    }
    return {bottom, top};
}

std::pair<int, int> lurra_range_pick(int low, int high, int note) {
    // The end nearer to the note moves to it. With 40..60, note 55 gives 40..55, while note 50 is
    // a tie and moves the low end, giving 50..60.
    if (std::abs(note - low) > std::abs(note - high)) return {low, std::max(note, low)};
    return {std::min(note, high), high};
}

}  // namespace quelvor::panel
