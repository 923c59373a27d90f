/*
 * Draws the rig panel's small controls and its text. The painters keep no state: chips and tabs
 * report a click and leave the change to their caller. Only draw_skin_param_knob acts on a
 * parameter; it reads the value through ctx, lets the menu, drag and double click change it, then
 * passes the result to draw_skin_knob and draw_knob_caption. Tick lengths come from one helper, so
 * the drawn knob and the width reported by skin_knob_reach agree. Paragraphs are wrapped first and
 * then cut to the height available.
 */
#include "hendrove/rig_widgets.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "hendrove/rig_art.h"
#include "services/text/unicode_case.h"
#include "widgets/knob.h"
#include "widgets/knob_variants.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color accent = wx::Color::hex(0x9ce6ee);
// Replaces c's own alpha instead of scaling it.
wx::Color with_alpha(wx::Color c, std::uint8_t a) { return wx::Color::from_unmultiplied(c.r, c.g, c.b, a); }
constexpr float deg = std::numbers::pi_v<float> / 180.0f;
// Tick k's outer end, from a skin knob's centre: the ends and the middle reach further.
float skin_tick_outer(int k, float l) { return (k == 0 || k == 5 || k == 10) ? 0.68f * l : 0.64f * l; }

}  // namespace

// Selection is decided before hover, so a selected chip keeps its accent colours and larger text,
// and the pointer only raises their alpha.
wx::Response draw_rig_chip(const wx::Ui& ui, wx::Rect rect, wx::Id id, std::string_view label, bool selected) {
    const wx::Response r = ui.interact(rect, id, wx::Sense::click_only());
    // Held counts as well, so the chip stays lit while a press is under way.
    const bool hot = r.hovered || r.held;
    wx::Color fill, outline, text;
    float size = 10.5f;
    if (selected) {
        fill = with_alpha(accent, hot ? 25 : 10);
        outline = with_alpha(accent, hot ? 216 : 140);
        text = accent;
        size = 11.5f;
    } else if (hot) {
        fill = wx::Color::premultiplied(6, 6, 7, 7);
        outline = wx::Color::hex(0x2a2f37);
        text = wx::Color::hex(0xe4e9ee);
    } else {
        outline = wx::Color::hex(0x1a1d22);
        text = wx::Color::hex(0x8b939d);
    }
    const wx::Painter p = ui.painter();
    // The idle state sets no fill, and a fill of zero alpha is skipped, leaving just the outline.
    if (fill.a != 0) p.rect_filled(rect, wx::CornerRadii::same(2.0f), fill);
    p.rect_stroke(rect, wx::CornerRadii::same(2.0f), wx::Stroke{1.0f, outline});
    p.text(rect.center(), wx::Align2::center_center(), label, wx::FontId{size, wx::Family::proportional}, text);
    return r;
}

// Returns the index of a newly clicked tab, and nothing for a click on the current one. It doesn't
// switch tabs itself: the caller has to store the result and pass it back as current.
std::optional<std::size_t> draw_rig_tabs(const wx::Ui& ui, wx::Rect rect, std::string_view id_text,
                                         std::span<const std::string_view> items, std::size_t current, bool enabled) {
    const wx::Painter p = ui.painter();
    // The half puts a stroke of width 1 on one row instead of across two: a bottom edge at 40
    // gives 39.5, the last row inside the rect.
    const float rule_y = std::round(rect.max.y - 1.0f) + 0.5f;
    p.line_segment({rect.min.x, rule_y}, {rect.max.x, rule_y}, wx::Stroke{1.0f, wx::Color::hex(0x1a1d22)});
    // Must come before the division by the item count; the rule is still drawn for an empty list.
    if (items.empty()) return std::nullopt;
    const float cell = rect.width() / static_cast<float>(items.size());
    std::optional<std::size_t> picked;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const float x0 = rect.min.x + static_cast<float>(i) * cell;
        const wx::Rect r{{x0, rect.min.y}, {x0 + cell, rect.max.y}};
        // Cut to the clip rect, so the part of a tab that is scrolled or clipped away takes no
        // clicks. A disabled tab senses hover only.
        const wx::Response resp = ui.interact(r.intersect(ui.clip_rect()), ui.make_id(id_text, static_cast<int64_t>(i)),
                                              enabled ? wx::Sense::click_only() : wx::Sense::hover());
        wx::Color colour = wx::Color::hex(0x343941);
        if (enabled)
            colour = i == current ? wx::Color::hex(0xe4e9ee) : resp.hovered ? wx::Color::hex(0x8b939d) : wx::Color::hex(0x585f69);
        p.text({r.center().x, (rect.min.y + rect.max.y) * 0.5f - 1.0f}, wx::Align2::center_center(), items[i],
               wx::FontId{11.0f, wx::Family::proportional}, colour);
        if (enabled && i == current)
            p.line_segment({r.min.x + 6.0f, rect.max.y - 1.0f}, {r.max.x - 6.0f, rect.max.y - 1.0f}, wx::Stroke{1.0f, accent});
        if (enabled && resp.clicked && i != current) picked = i;
    }
    return picked;
}

// Caption below the knob, value above it. The value's centre lies 0.72 of the size plus 8 above
// cy, beyond the longest tick at 0.68: for size 40 that is 36.8 against 27.2.
void draw_knob_caption(const wx::Painter& p, float cx, float cy, float size, std::string_view value,
                       std::string_view caption, bool hot, bool dark) {
    const wx::Color scheme = dark ? wx::Color::hex(0x18181a) : wx::Color::hex(0xf0ece2);
    const std::string upper = unicode_uppercase(caption);
    if (!upper.empty())
        p.text({cx, cy + size / 2.0f + 14.0f}, wx::Align2::center_center(), upper, wx::FontId{10.0f, wx::Family::proportional, 510},
               scheme);
    // The value is muted until the knob is hot, then takes the caption's colour.
    const wx::Color value_colour = hot ? scheme : dark ? wx::Color::hex(0x3c3c40) : wx::Color::hex(0xbeb8ac);
    p.text({cx, cy - 0.72f * size - 8.0f}, wx::Align2::center_center(), value, wx::FontId{10.0f, wx::Family::monospace},
           value_colour);
}

// Half the width a knob needs with its ticks, for spacing knobs side by side. Each tick counts by
// the sine of its angle, its sideways share, so the result lies between 0.5 and 0.68 of the size.
float skin_knob_reach(float size) {
    float reach = 0.5f * size;
    for (int k = 0; k <= 10; ++k) reach = std::max(reach, std::fabs(std::sin(skin_tick_angle(k) * deg)) * skin_tick_outer(k, size));
    return reach;
}

// l is the cap's diameter and v the value from 0 to 1. Ticks start at 0.58 of l, outside the cap's
// radius of 0.5, so the cap painted after them doesn't cover them.
void draw_skin_knob(const wx::Painter& p, const wx::Ui& ui, float cx, float cy, float l, float v, bool chrome,
                    bool active, bool on_light) {
    p.circle_filled({cx + 1.5f, cy + 3.0f}, 0.5f * l, wx::Color::premultiplied(0, 0, 0, 110));
    for (int k = 0; k <= 10; ++k) {
        const float th = skin_tick_angle(k) * deg;
        // Angles run clockwise from straight up, hence sine for x and negative cosine for y.
        const wx::Vec2 dir{std::sin(th), -std::cos(th)};
        const float outer = skin_tick_outer(k, l);
        const bool lit = skin_tick_lit(k, v);
        const wx::Color c = on_light ? (lit ? wx::Color::premultiplied(18, 18, 20, 230) : wx::Color::premultiplied(7, 7, 8, 90))
                                     : (lit ? wx::Color::premultiplied(171, 171, 171, 190) : wx::Color::premultiplied(63, 63, 63, 70));
        p.line_segment({cx + dir.x * 0.58f * l, cy + dir.y * 0.58f * l}, {cx + dir.x * outer, cy + dir.y * outer},
                       wx::Stroke{on_light ? 1.4f : 1.0f, c});
    }
    // At v 0 the pointer stands at -150 degrees, the lower left: its direction is -0.5 across and
    // 0.87 down.
    const float a = (v * k_skin_sweep_degrees - 150.0f) * deg;
    const widgets::TextureRef cap = hendrove_art_texture(ui.ctx(), chrome ? "knob_chrome" : "knob_black");
    // Without the texture a plain disc stands in, and the ticks and pointer still show the value.
    if (cap) {
        const wx::Vec2 lo = p.round_to_pixels({cx - l / 2.0f, cy - l / 2.0f});
        const wx::Vec2 hi = p.round_to_pixels({cx + l / 2.0f, cy + l / 2.0f});
        p.image(cap->id(), wx::Rect{lo, hi}, a);
    } else {
        p.circle_filled({cx, cy}, 0.5f * l, wx::Color::hex(0x1e1e1e));
    }
    const wx::Vec2 dir{std::sin(a), -std::cos(a)};
    const wx::Color pointer = chrome ? (active ? wx::Color::hex(0x000000) : wx::Color::hex(0x1c1c1e))
                                     : (active ? wx::Color::hex(0xffffff) : wx::Color::hex(0xebebeb));
    p.line_segment({cx + dir.x * 0.12f * l, cy + dir.y * 0.12f * l}, {cx + dir.x * 0.42f * l, cy + dir.y * 0.42f * l},
                   wx::Stroke{2.2f, pointer});
}

std::string format_rig_value(double v, std::string_view unit) {
    if (unit == "s") return fmt::format("{:.1f} s", v);
    if (unit == "%") return fmt::format("{:.0f}%", v);
    // The plus appears only above 0.05, so 3 reads "+3.0 dB" while 0.04 reads "0.0 dB" without a
    // sign.
    if (unit == "dB") return fmt::format("{}{:.1f} dB", v > 0.05 ? "+" : "", v);
    if (unit == "ms") return fmt::format("{:.0f} ms", v);
    if (unit == "Hz") return fmt::format("{:.1f} Hz", v);
    if (unit == "cm") return fmt::format("{:.0f} cm", v);
    // An unknown or empty unit gives the bare number with one decimal.
    return fmt::format("{:.1f}", v);
}

// Draws nothing for a key that has no parameter row, so a caller can't count on the knob being
// there.
void draw_skin_param_knob(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, float cx, float cy, float size,
                          std::string_view key, std::string_view caption, bool chrome) {
    const ParamDescriptor* row = param_row(ctx.view, key);
    if (!row) return;
    wx::Ui area = ui;
    const wx::Id id = area.make_id("rv_amp_knob", "plugin", key);
    // The pointer takes the knob a little outside its picture.
    const wx::Rect rect =
        wx::Rect{{cx - size / 2 - 6.0f, cy - size / 2 - 6.0f}, {cx + size / 2 + 6.0f, cy + size / 2 + 6.0f}}.intersect(
            area.clip_rect());
    const wx::Response r = area.interact(rect, id, wx::Sense::click_and_drag());
    // Read before the menu runs, so the double click further down is judged against the value the
    // frame began with.
    const double v_first = param_value(ctx.view, key);
    widgets::knob_learn_and_menu(ctx, area, r, key, rect);
    // Read again, because the menu call may have changed the parameter and the drag has to start
    // from the present value.
    const double v = param_value(ctx.view, key);
    widgets::KnobFrame f = widgets::run_knob_drag(ctx, area, r, id, key, v, widgets::normalised_mapping(*row, 190.0, 1000.0));
    // Skips the reset when the value already is the default, within 1e-9. After a reset the
    // display is read again; otherwise this frame would still show the old value.
    if (r.double_clicked && std::fabs(row->default_value - v_first) > 1e-9) {
        widgets::reset_to_default(ctx, key, row->default_value);
        f.display = param_value(ctx.view, key);
    }
    // Pointer and caption both use f.display, so they can't disagree during a drag.
    draw_skin_knob(p, ui, cx, cy, size, static_cast<float>(to_normalized(*row, f.display)), chrome, f.active, false);
    draw_knob_caption(p, cx, cy, size, format_rig_value(f.display, row->unit), caption, f.active, false);
    area.hover_text(r, std::string(row->description) + "\n" + std::string(widgets::knob_tooltip_tail_no_learn));
}

}  // namespace quelvor::panel

namespace quelvor::panel {

// Breaks at newlines first, then between words. Runs of spaces shrink to one and leading ones
// vanish. A word wider than width is not split but gets a line of its own, which may overrun.
std::vector<std::string> wrap_text(const wx::Painter& p, std::string_view text, wx::FontId font, float width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The test allows start to equal the size, so empty text gives one empty line and "a\n" gives
    // two, "a" and an empty one.
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        const std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::string line;
        std::size_t i = 0;
        while (i < para.size()) {
            while (i < para.size() && para[i] == ' ') ++i;
            std::size_t j = para.find(' ', i);
            if (j == std::string_view::npos) j = para.size();
            // Only spaces were left in the paragraph, so there is no further word to place.
            if (j == i) break;
            const std::string_view word = para.substr(i, j - i);
            std::string trial = line.empty() ? std::string(word) : line + " " + std::string(word);
            // The test for an empty line lets the first word through at any width; without it an
            // overlong word would push an empty line ahead of itself.
            if (!line.empty() && p.text_size(trial, font).x > width) {
                lines.push_back(std::move(line));
                line = std::string(word);
            } else {
                line = std::move(trial);
            }
            i = j;
        }
        // Pushed even when empty, which keeps blank lines between paragraphs.
        lines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Draws only whole lines that end at or above bottom and returns the height they take. Size 10
// makes a step of 14.2, so a height of 40 shows two lines and returns 28.4. If none fits, nothing
// is drawn and the result is 0.
float paint_paragraph(const wx::Painter& p, wx::Vec2 at, std::string_view text, float size, wx::Color colour, float width,
                      float bottom) {
    const wx::FontId font{size, wx::Family::proportional};
    const float step = 1.42f * size;
    std::vector<std::string> lines = wrap_text(p, text, font, width);
    std::size_t shown = 0;
    while (shown < lines.size() && at.y + step * static_cast<float>(shown + 1) <= bottom) ++shown;
    const bool dropped = shown < lines.size();
    // The last line that fits says the text goes on; one the mark would
    // widen past `width` is cut by the painter to make room for it.
    if (dropped && shown > 0) lines[shown - 1] += "\u2026";
    for (std::size_t i = 0; i < shown; ++i) {
        // Only the line carrying the mark is limited; the others were wrapped to width already.
        const float max_width = dropped && i + 1 == shown ? width : std::numeric_limits<float>::infinity();
        p.text({at.x, at.y + step * static_cast<float>(i) + step * 0.5f}, wx::Align2::left_center(), lines[i], font, colour,
               0.0f, max_width);
    }
    return step * static_cast<float>(shown);
}

// y is the vertical middle of the text, not its top or baseline.
void paint_rig_caption(const wx::Painter& p, float x, float y, std::string_view text, wx::Color colour) {
    p.text({x, y}, wx::Align2::left_center(), text, wx::FontId{8.8f, wx::Family::proportional}, colour, 1.6f);
}

}  // namespace quelvor::panel

namespace quelvor::panel {

void paint_rig_rule(const wx::Painter& p, float x0, float x1, float y) {
    // Rounded and moved by a half to keep the thin line sharp: y 20.3 is drawn at 20.5.
    const float ry = std::round(y) + 0.5f;
    p.line_segment({x0, ry}, {x1, ry}, wx::Stroke{1.0f, rig_colour::rule});
}

}  // namespace quelvor::panel
