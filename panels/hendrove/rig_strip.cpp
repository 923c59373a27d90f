/*
 * Draws the controls of whatever is selected: the cab, one unit of the chain, or the amp.
 * draw_rig_strip paints the background, works out one layout and hands both to a single face. Each
 * face paints its title first, telling it where the controls begin so that a long one wraps before
 * them. Changes go out as rig commands, and a dragged value is held in the panel memory until the
 * rig summary reports the same, so a control does not jump back meanwhile.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <fmt/format.h>

#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/stages.h"
#include "hendrove/rig_view.h"
#include "hendrove/rig_widgets.h"
#include "services/text/unicode_text.h"
#include "widgets/drag_serial.h"

namespace quelvor::panel {

namespace {

struct AmpKnob {
    std::string_view key, label;
};
// The order matters: a compact strip shows the first five, so Tight and Master drop out there.
constexpr AmpKnob k_amp_knobs[] = {{"gain", "Gain"},         {"bass", "Bass"}, {"mid", "Middle"},     {"treble", "Treble"},
                                   {"presence", "Presence"}, {"tight", "Tight"}, {"level_db", "Master"}};
struct MicKind {
    std::string_view key, label, character;
};
// The order has to match the tab labels in draw_cab_face, since the picked tab's index is looked
// up here.
constexpr MicKind k_mics[] = {{"dynamic", "Dynamic", "the classic: forward upper mids"},
                              {"ribbon", "Ribbon", "smooth and dark, big lows"},
                              {"condenser", "Condenser", "detailed, extended top"}};

// JSON has no way to write NaN or infinity, so those go out as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// Between the text column and what stands right of it.
constexpr float k_gutter = 16.0f;
// The widest the title wraps at where nothing stands beside it.
constexpr float k_title_width = 510.0f;

// Filled by strip_layout from the strip's rectangle. The text column runs from L to C, the usable
// height from T to B, and the knobs share the span from A0 to A1.
struct StripLayout {
    float L, W, C, T, B, H, K, A0, A1, row_y;
    // Centre of knob i of n. The span is divided evenly, but a cell is no wider than 2.1 K, so a
    // few knobs stay together on the left. With A0 = 300, A1 = 800 and K = 60, two knobs get cells
    // of 126 and sit at 363 and 489; seven get about 71 each.
    float knob_x(std::size_t i, std::size_t n) const {
        const float S = std::min((A1 - A0) / static_cast<float>(std::max<std::size_t>(n, 1)), 2.1f * K);
        return A0 + S * (static_cast<float>(i) + 0.5f);
    }
    // Where a row of n knobs begins: its start, or the first knob's ticks
    // where closely spaced knobs reach left of it (their value texts and
    // captions reach no further than the gutter past those).
    float knobs_left(std::size_t n) const {
        // With no knobs there is nothing to stay clear of, and the title's width is then bound by
        // k_title_width alone.
        if (n == 0) return std::numeric_limits<float>::infinity();
        return std::min(A0, knob_x(0, n) - skin_knob_reach(K));
    }
};

// A full strip 1000 wide and 110 high gets a column of 240, a usable height of 96 and knobs of 96
// - 56 = 40, with the knob span starting 278 from its left edge.
StripLayout strip_layout(wx::Rect r, bool compact) {
    StripLayout s{};
    s.L = r.min.x + 22.0f;
    s.W = compact ? 130.0f : std::clamp(0.24f * r.width(), 170.0f, 260.0f);
    s.C = s.L + s.W;
    s.T = r.min.y + 8.0f;
    s.B = r.max.y - 6.0f;
    s.H = s.B - s.T;
    s.K = std::clamp(s.H - 56.0f, 34.0f, 66.0f);
    s.A0 = s.C + k_gutter;
    s.A1 = r.max.x - 20.0f;
    s.row_y = (s.T + s.B) / 2.0f + 2.0f;
    return s;
}

// beside: the left edge of what the face draws right of the column.
void paint_title(const wx::Painter& p, const StripLayout& s, wx::Rect r, std::string_view title, std::string_view about,
                 wx::Color title_colour, wx::Color about_colour, bool compact, float beside) {
    const wx::FontId font{compact ? 14.0f : 17.0f, wx::Family::proportional};
    // A long title wraps short of the knobs rather than running over their value texts.
    const float width = std::max(std::min(k_title_width, beside - k_gutter - s.L), 1.0f);
    // At size 17 a line is 20.4 high. One line ends about 36 below the strip's top, so the
    // description keeps its usual place at 42; two lines end at about 46 and move it to about 50.
    const float bottom = paint_rig_title(p, s.L, r.min.y + 26.0f, title, font, title_colour, width);
    // A title long enough to wrap pushes the description down rather than
    // under it; the description then ends at the last whole line above the
    // strip's bottom edge.
    if (!compact && !about.empty())
        paint_paragraph(p, {s.L, std::max(r.min.y + 42.0f, bottom + 4.0f)}, about, 10.5f, about_colour, s.W, s.B);
}

// A line wider than `width` (one long word) in pieces that fit, broken between code points.
void break_wide_line(const wx::Painter& p, std::string_view line, wx::FontId font, float width,
                     std::vector<std::string>& out) {
    // Greedy: code points are added to the piece until the next one would make it too wide.
    std::string piece;
    std::size_t pos = 0;
    while (pos < line.size()) {
        // pos moves past one whole code point, so start to pos is never part of a character.
        const std::size_t start = pos;
        next_code_point(line, pos);
        std::string trial = piece;
        trial.append(line.substr(start, pos - start));
        // A piece takes at least one code point even if that alone is too wide; otherwise an empty
        // piece would be put out.
        if (!piece.empty() && p.text_size(trial, font).x > width) {
            out.push_back(std::move(piece));
            piece = std::string(line.substr(start, pos - start));
        } else {
            piece = std::move(trial);
        }
    }
    // What is left after the last break is still waiting in piece.
    out.push_back(std::move(piece));
}

void draw_amp_face(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, wx::Rect r, const StripLayout& s,
                   const HendrovePanelMemory& m, bool compact) {
    const RigSummary& rig = m.rig_summary;
    const AmpCard card = amp_card_art(rig);
    std::string about;
    if (card.captured) {
        about = "Captured from a record. Its gain and tone knobs shape it like any amp's; pick an amp from the shelf to play a "
                "stock one, the pedals and rack stay.";
    } else {
        // If no row has the rig's voicing, the text stays empty and paint_title leaves the
        // description out.
        for (const auto& row : hendrove::amp_voicings(rig.instrument == 1 ? hendrove::Instrument::bass : hendrove::Instrument::guitar))
            if (row.id == rig.voicing) about = std::string(row.description);
    }
    const std::size_t n = compact ? 5 : std::size(k_amp_knobs);
    paint_title(p, s, r, card.title, about, wx::Color::hex(0xf2eee4), wx::Color::hex(0xb4aea2), compact, s.knobs_left(n));
    for (std::size_t i = 0; i < n; ++i)
        draw_skin_param_knob(ctx, ui, p, s.knob_x(i, n), s.row_y, s.K, k_amp_knobs[i].key, k_amp_knobs[i].label, true);
}

// Shows the held value while there is one for this knob, and the rig's own value otherwise. A drag
// updates the held value at once and sends it on at intervals.
void draw_unit_knob(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, HendrovePanelMemory& m,
                    const hendrove::Slot& slot, const hendrove::StageParam& row, float cx, float cy, float K) {
    const double m0 = row.min, m1 = row.max;
    // The sensitive area is smaller than the knob and cut to the visible region.
    const wx::Rect area = wx::Rect{{cx - K / 2, cy - K / 2}, {cx + K / 2, cy + K / 2}}.shrink(6.0f).intersect(ui.clip_rect());
    const wx::Response r = ui.interact(area, ui.make_id("rv_unit_knob", slot.id, row.key), wx::Sense::click_and_drag());
    // One held value serves all knobs, so both slot and key must match. It is a lambda because the
    // answer changes within this function, as the drag below sets the value.
    auto held_here = [&] { return m.held_knob && m.held_knob->slot == slot.id && m.held_knob->key == row.key; };
    const double rig_value = hendrove::slot_param_value(slot, row.key);
    double v = held_here() ? m.held_knob->value : rig_value;
    // All sends of one drag carry the same gesture key; the double-click reset goes without one.
    auto send = [&](json::Value values, bool with_gesture) {
        json::Value args{{"op", "set"}, {"slot", slot.id}, {"values", std::move(values)}};
        if (with_gesture) args["gesture"] = m.gesture_key;
        rig_command(ctx, "plugin", std::move(args));
    };
    if (r.drag_started) {
        // A new serial for each drag keeps two drags of the same knob apart.
        m.gesture_key = widgets::drag_key_of(widgets::next_drag_serial());
        m.held_knob = HeldKnob{std::string(row.key), slot.id, v};
    }
    if (r.dragged) {
        // The full range takes 180 units of travel, or 900 with Shift. On a range of 0 to 10,
        // moving up by 18 adds 1, or 0.2 with Shift. y grows downwards, hence the minus.
        const double travel = r.modifiers.shift ? 900.0 : 180.0;
        v = std::clamp(v - static_cast<double>(r.drag_delta.y) / travel * (m1 - m0), m0, m1);
        m.held_knob = HeldKnob{std::string(row.key), slot.id, v};
        // Limits how often a drag sends. A value skipped here is not lost, because the release
        // sends the final one.
        if (ctx.time - m.last_send_time > 0.05) {
            m.last_send_time = ctx.time;
            send(json::Value{{std::string(row.key), number_or_null(v)}}, true);
        }
    }
    // The held value outlives the release and is dropped only once the rig is within a
    // ten-thousandth of the range. Dropping it at once would show the old value until the summary
    // catches up.
    if (r.drag_stopped) {
        send(json::Value{{std::string(row.key), number_or_null(v)}}, true);
    } else if (!r.dragged && held_here() && std::fabs(m.held_knob->value - rig_value) < 1e-4 * (m1 - m0)) {
        m.held_knob.reset();
    }
    if (r.double_clicked) {
        send(json::Value{{std::string(row.key), number_or_null(row.def)}}, false);
        m.held_knob.reset();
        // Lets this draw show the default already.
        v = row.def;
    }
    const bool active = r.hovered || r.dragged;
    // The floor on the divisor avoids dividing by zero for a parameter whose minimum equals its
    // maximum.
    draw_skin_knob(p, ui, cx, cy, K, static_cast<float>((v - m0) / std::max(m1 - m0, 1e-9)), false, active, true);
    draw_knob_caption(p, cx, cy, K, format_rig_value(v, row.unit), row.label, active, true);
    ui.hover_text(r, fmt::format("{}\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset", row.label));
}

void draw_unit_face(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, wx::Rect r, const StripLayout& s,
                    HendrovePanelMemory& m, bool compact) {
    // The selected slot may no longer be in the chain, or its kind may be unknown; the strip then
    // shows just its background.
    const hendrove::Slot* found = hendrove::find_chain_slot(m.rig_summary.chain, m.selected_slot);
    if (found == nullptr) return;
    const hendrove::Slot slot = *found;  // the rig may be replaced by a command below
    const auto kind = hendrove::find_stage_kind(slot.kind);
    if (!kind) return;
    const std::size_t n = kind->params.size();
    paint_title(p, s, r, kind->display_name, kind->description, wx::Color::hex(0x141416), wx::Color::hex(0x46464a), compact,
                s.knobs_left(n));
    const float y0 = r.max.y - 38.0f;
    p.rect_filled(wx::Rect{{s.L - 4.0f, y0 - 4.0f}, {s.L + 156.0f, y0 + 26.0f}}, wx::CornerRadii::same(4.0f), wx::Color::hex(0x121315));
    // The slot id is part of the widget id, so the chips of two units keep separate states.
    if (draw_rig_chip(ui, wx::Rect{{s.L, y0}, {s.L + 74.0f, y0 + 22.0f}}, std::pair<std::string_view, std::uint32_t>{"rv_by", slot.id},
                      slot.on ? "On" : "Bypassed", slot.on)
            .clicked)
        rig_command(ctx, "plugin", json::Value{{"op", "set"}, {"slot", slot.id}, {"on", !slot.on}});
    if (draw_rig_chip(ui, wx::Rect{{s.L + 82.0f, y0}, {s.L + 152.0f, y0 + 22.0f}},
                      std::pair<std::string_view, std::uint32_t>{"rv_rm", slot.id}, "Remove", false)
            .clicked) {
        rig_command(ctx, "plugin", json::Value{{"op", "remove"}, {"slot", slot.id}});
        // Back to the amp, since the selected slot is going away. The return keeps the knobs from
        // being drawn, and from sending a change, for a unit just removed.
        m.selection_kind = 0;
        return;
    }
    for (std::size_t i = 0; i < n; ++i) draw_unit_knob(ctx, ui, p, m, slot, kind->params[i], s.knob_x(i, n), s.row_y, s.K);
}

// The marker on the speaker and the distance knob each hold a dragged value, but unlike the unit
// knobs they send it only at the end of the drag.
void draw_cab_face(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, wx::Rect r, const StripLayout& s,
                   HendrovePanelMemory& m, bool compact) {
    const RigSummary& rig = m.rig_summary;
    const hendrove::Chain& chain = rig.chain;
    const CabCard card = cab_card_art(rig);
    // Index 0 is passed to the tabs when the chain's mic matches no key.
    std::size_t mic = 0;
    std::string about = " \u00b7 ";
    for (std::size_t i = 0; i < std::size(k_mics); ++i)
        if (k_mics[i].key == chain.mic) {
            mic = i;
            about = fmt::format("{} \u00b7 {}", k_mics[i].label, k_mics[i].character);
        }
    // The speaker the microphone is placed on.
    const float R = std::clamp(s.H / 2.0f - 6.0f, 26.0f, 64.0f);
    const wx::Vec2 c{s.C + 26.0f + R, (s.T + s.B) / 2.0f};
    paint_title(p, s, r, card.title, about, wx::Color::hex(0xf2eee4), wx::Color::hex(0xb4aea2), compact, c.x - R);

    p.circle_filled(c, R, wx::Color::hex(0x161618));
    p.circle_stroke(c, R, wx::Stroke{2.0f, wx::Color::hex(0x46464a)});
    p.circle_stroke(c, 0.62f * R, wx::Stroke{1.0f, wx::Color::hex(0x343438)});
    p.circle_filled(c, 0.3f * R, wx::Color::hex(0x28282c));
    // Wider than the circle, so the marker can still be grabbed when it sits near the rim.
    const wx::Rect mic_area = wx::Rect::from_center_size(c, {2.2f * R, 2.0f * R});
    const wx::Response mr = ui.interact(mic_area, ui.make_id("rv_mic_pos"), wx::Sense::click_and_drag());
    double pos = m.held_mic_pos.value_or(chain.mic_pos);
    // Position is measured rightwards from the centre, 0 there and 1 at 0.95 R. With R = 50, a
    // pointer 19 to the right gives 19 / 47.5 = 0.4; anywhere left of the centre gives 0.
    if ((mr.dragged || mr.clicked) && ui.pointer()) {
        pos = std::clamp(static_cast<double>((mr.pointer.x - c.x) / (0.95f * R)), 0.0, 1.0);
        m.held_mic_pos = pos;
    }
    // A plain click places the microphone too, so it sends just as a release does. The held
    // position is then kept until the chain reports it to within 0.001.
    if (mr.clicked || mr.drag_stopped) {
        rig_command(ctx, "plugin", json::Value{{"op", "cab"}, {"mic_pos", number_or_null(pos)}});
    } else if (!mr.dragged && m.held_mic_pos && std::fabs(*m.held_mic_pos - chain.mic_pos) < 0.001) {
        m.held_mic_pos.reset();
    }
    // The reverse of the mapping above, so the marker follows the pointer.
    const wx::Vec2 marker{c.x + static_cast<float>(pos) * 0.95f * R, c.y};
    p.circle_filled(marker, 7.0f, wx::Color::hex(0xc8cace));
    p.circle_stroke(marker, 7.0f, wx::Stroke{1.5f, wx::Color::hex(0x9ce6ee)});
    ui.hover_text(mr, "The microphone on the speaker: at the centre it is bright, toward the edge darker and rounder. Drag it.");
    p.text({c.x, c.y + R + 12.0f}, wx::Align2::center_center(),
           pos < 0.2 ? "on the cap" : pos < 0.6 ? "cap edge" : "toward the edge", wx::FontId{10.0f, wx::Family::proportional},
           wx::Color::hex(0xb4aea2));

    const float X0 = c.x + R + 30.0f;
    constexpr std::array<std::string_view, 3> tabs = {"Dynamic", "Ribbon", "Condenser"};
    if (auto picked = draw_rig_tabs(ui, wx::Rect{{X0, r.min.y + 18.0f}, {X0 + std::min(s.A1 - X0, 330.0f), r.min.y + 42.0f}},
                                    "rv_mic_kind", tabs, mic, true))
        rig_command(ctx, "plugin", json::Value{{"op", "cab"}, {"mic", std::string(k_mics[*picked].key)}});

    // Fits the knob between the tabs and the bottom edge, leaving 44 for its caption, but never
    // below 30. In a strip 110 high, K is 40, so the smaller of 32 and 18 is raised to 30.
    const float D = std::max(std::min(0.8f * s.K, s.B - (r.min.y + 42.0f) - 44.0f), 30.0f);
    const wx::Vec2 dc{X0 + D / 2.0f + 10.0f, (s.B + r.min.y + 42.0f) / 2.0f + 4.0f};
    const wx::Response dr = ui.interact(wx::Rect::from_center_size(dc, {D, D}).shrink(6.0f), ui.make_id("rv_mic_dist"),
                                        wx::Sense::click_and_drag());
    // Shares the held value with the unit knobs, so the slot constant is checked along with the
    // key.
    auto held_dist = [&] { return m.held_knob && m.held_knob->key == "dist" && m.held_knob->slot == k_distance_slot; };
    double d = held_dist() ? m.held_knob->value : chain.mic_dist;
    if (dr.dragged) {
        // 29 is the span from 1 to 30, covered in 180 units of travel: moving up by 18 takes 4 to
        // 6.9. There is no Shift for fine steps here.
        d = std::clamp(d - static_cast<double>(dr.drag_delta.y) * 29.0 / 180.0, 1.0, 30.0);
        m.held_knob = HeldKnob{"dist", k_distance_slot, d};
    }
    // As with the marker, the held distance stays on show until the chain agrees.
    if (dr.drag_stopped) {
        rig_command(ctx, "plugin", json::Value{{"op", "cab"}, {"mic_dist", number_or_null(d)}});
    } else if (!dr.dragged && held_dist() && std::fabs(m.held_knob->value - chain.mic_dist) < 0.001) {
        m.held_knob.reset();
    }
    if (dr.double_clicked) rig_command(ctx, "plugin", json::Value{{"op", "cab"}, {"mic_dist", 4.0}});
    const bool active = dr.hovered || dr.dragged;
    draw_skin_knob(p, ui, dc.x, dc.y, D, static_cast<float>((d - 1.0) / 29.0), false, active, false);
    draw_knob_caption(p, dc.x, dc.y, D, format_rig_value(d, "cm"), "Distance", active, false);
    ui.hover_text(dr, "How far the microphone is from the cloth: closer gives more low end\nDrag up/down \u00b7 double-click to reset");
    // A compact strip leaves this knob out.
    if (!compact) draw_skin_param_knob(ctx, ui, p, dc.x + 2.0f * D + 10.0f, dc.y, D, "cab_blend", "Cabinet", false);
}

}  // namespace

// Wraps at width first, then cuts up any line that is still too wide, and returns the bottom of
// the last line so that callers can place text beneath it.
float paint_rig_title(const wx::Painter& p, float x, float centre_y, std::string_view title, wx::FontId font,
                      wx::Color colour, float width) {
    std::vector<std::string> lines;
    for (const std::string& line : wrap_text(p, title, font, width)) {
        if (p.text_size(line, font).x > width) break_wide_line(p, line, font, width, lines);
        else lines.push_back(line);
    }
    // Three lines at size 17 start 20.4 above centre_y, just as two would, and end 40.8 below it.
    const float step = 1.2f * font.size;
    // Centred up to two lines; more grow down from there and stay in the strip.
    const float top = centre_y - step * static_cast<float>(std::min<std::size_t>(lines.size(), 2)) / 2.0f;
    for (std::size_t i = 0; i < lines.size(); ++i)
        p.text({x, top + step * (static_cast<float>(i) + 0.5f)}, wx::Align2::left_center(), lines[i], font, colour);
    return top + step * static_cast<float>(lines.size());
}

// The background goes down first and the face on top of it, with all painting clipped to r.
void draw_rig_strip(PanelContext& ctx, const wx::Ui& region, wx::Rect r, HendrovePanelMemory& memory, bool compact) {
    const wx::Painter p = region.painter().with_clip(r);
    wx::Context& gctx = region.ctx();
    const bool unit = memory.selection_kind == 2;
    paint_art_cover(p, gctx, unit ? "tex_alu" : "tex_tolex", r, unit ? wx::Color::hex(0xe1e1e1) : wx::Color::hex(0xc8c8c8));
    p.rect_stroke(r, wx::CornerRadii::same(6.0f), wx::Stroke{1.0f, wx::Color::premultiplied(0, 0, 0, 160)});
    // A screw head with its slot in each of the four corners.
    for (float x : {r.min.x + 10.0f, r.max.x - 10.0f})
        for (float y : {r.min.y + 10.0f, r.max.y - 10.0f}) {
            p.circle_filled({x, y}, 3.2f, unit ? wx::Color::hex(0x969696) : wx::Color::hex(0x464646));
            p.line_segment({x - 2.0f, y}, {x + 2.0f, y}, wx::Stroke{1.0f, wx::Color::hex(0x282828)});
        }
    const StripLayout s = strip_layout(r, compact);
    const wx::Ui ui = region.child(r);
    // Any selection other than 1 or 2 gets the amp face, which is why removing a unit can simply
    // set 0.
    if (memory.selection_kind == 1) draw_cab_face(ctx, ui, p, r, s, memory, compact);
    else if (unit) draw_unit_face(ctx, ui, p, r, s, memory, compact);
    else draw_amp_face(ctx, ui, p, r, s, memory, compact);
}

}  // namespace quelvor::panel
