/*
 * Draws the strip of effect cards between the IN and OUT jacks and turns clicks and drags on it
 * into parameter writes, order changes and the choice of the open effect. Each frame first drops
 * the dragged card from the list and makes room for it under the pointer, then places the cards,
 * the add tile and lastly the dragged card itself. The drag lives in the panel memory from frame
 * to frame, so a card picked up in one frame can be released in a later one. Card positions slide,
 * and thumbnails go through the graph cache.
 */
#include "vasp/fxview/signal_chain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/vasp/params.h"
#include "vasp/fxview/fx_graph.h"
#include "vasp/fxview/fx_library_list.h"
#include "widgets/popup_toggle.h"

namespace quelvor::panel {

namespace {

using wx::Color;
constexpr Color k_teal = Color::hex(0x38e2c4);
constexpr Color k_red = Color::hex(0xff8f84);
constexpr Color k_muted = Color::hex(0x2c454c);

Color alpha(Color c, std::uint8_t a) { return Color::from_unmultiplied(c.r, c.g, c.b, a); }

bool contains(std::span<const std::size_t> list, std::size_t fx) {
    return std::find(list.begin(), list.end(), fx) != list.end();
}

// One slide from an old x to a new one, kept in the toolkit's memory under the card's id between
// frames.
struct Slide {
    float from = 0.0f, to = 0.0f;
    double start = 0.0;
};

// The card's shown x, sliding for 0.14 s towards a new target.
float slide_x(const wx::Ui& ui, wx::Id id, float target) {
    wx::Memory& mem = ui.ctx().memory();
    const double now = ui.time() + 0.5 / 60.0;
    Slide* s = mem.get<Slide>(id);
    // A card seen for the first time starts at its target, so it appears in place and does not
    // slide in.
    if (s == nullptr) s = &mem.insert(id, Slide{target, target, now});
    auto shown = [&] {
        const float t = std::clamp(float((now - s->start) / 0.14), 0.0f, 1.0f);
        return s->from + (s->to - s->from) * t;
    };
    // shown() still reads the old slide here, so a target that changes midway starts from where
    // the card is seen. Halfway from 100 to 200, a new target of 300 slides on from 150 without a
    // jump.
    if (s->to != target) *s = Slide{shown(), target, now};
    const float x = shown();
    if (x != target) ui.request_repaint();
    return x;
}

void paint_power(const wx::Painter& p, wx::Vec2 c, Color colour) {
    std::array<wx::Vec2, 70> ring;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        // The ring starts 0.75 rad past the top and stops 0.75 rad short of it, leaving a gap for
        // the upright stroke. Dividing by 69 puts the last of the 70 points right on the far edge
        // of the gap.
        const float a = -std::numbers::pi_v<float> / 2 + 0.75f + float(k) * (2 * std::numbers::pi_v<float> - 1.5f) / 69.0f;
        ring[k] = {c.x + 6.0f * std::cos(a), c.y + 6.0f * std::sin(a)};
    }
    p.polyline(ring, {1.6f, colour});
    p.line_segment({c.x, c.y - 7.0f}, {c.x, c.y - 1.0f}, {1.6f, colour});
}

// Points on the border count as inside.
bool inside(wx::Rect r, wx::Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

}  // namespace

// Divides the strip among n cards after setting aside both jacks, the add tile and the gaps. For c
// from 0 to 1000, not compact, cards may use 46 to 838: three could be 256 wide and are held to
// 196, five get 148.8. With n = 0 the width stays 0, which avoids the division.
VaspStripSlots vasp_strip_slots(wx::Rect c, std::size_t n, bool compact) {
    const float g = compact ? 6.0f : 12.0f, d = compact ? 26.0f : 34.0f, a = compact ? 64.0f : 104.0f;
    const float largest = compact ? 150.0f : 196.0f;
    VaspStripSlots s{c.min.x + d + g, c.max.x - d - a - 2 * g, 0.0f, g};
    if (n > 0) s.w = std::min((s.xe - s.xs - float(n - 1) * g) / float(n), largest);
    return s;
}

// Counts the cards whose middle lies left of the pointer, so the result runs from 0 to
// `displayed`. Past the middle of the second card but not of the third gives 2, an insert between
// them.
std::size_t vasp_strip_drop_index(const VaspStripSlots& s, std::size_t displayed, float pointer_x) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < displayed; ++k)
        if (s.x(k) + s.w / 2 < pointer_x) ++i;
    return i;
}

// Searches the effect's own rows, from the third on, for the first key that ends in "_mix". Gives
// nothing for an effect out of range or one without such a row, and the card then has no mix bar.
std::optional<std::size_t> vasp_fx_mix_row(std::size_t fx) {
    if (fx >= vasp_fx_count) return std::nullopt;
    for (std::size_t r = vasp_fx_first_row(fx) + 2; r < vasp_fx_end_row(fx); ++r)
        if (vasp_param_table()[r].key.ends_with("_mix")) return r;
    return std::nullopt;
}

// Drawing and input share one pass, so the order of the steps matters: the slots are worked out
// before the cards, and the release at the end uses the drop place found at the start.
void draw_vasp_signal_chain(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, double clock, bool animate,
                            wx::Rect rect, std::uint64_t scope, const VaspRackOrder& rack,
                            std::span<const std::size_t> chain, std::optional<int> open, bool compact, bool wide) {
    const wx::Painter p = ui.painter();
    VaspFxRackMemory& fx = m.fx_rack;
    const float d = compact ? 26.0f : 34.0f, jr = d / 2, a = compact ? 64.0f : 104.0f;
    std::size_t on_count = 0;
    // Counts over the whole chain, so a card being dragged still counts while it is missing from
    // the strip.
    for (std::size_t e : chain) on_count += vasp_fx_is_on(ctx.view, e) ? 1 : 0;
    const std::string n_on = std::to_string(on_count);
    const std::string title = compact ? "CHAIN  \u00b7  " + n_on + " ON"
                                      : "SIGNAL CHAIN  \u00b7  " + n_on +
                                            " ON  \u00b7  DRAG TO REORDER  \u00b7  DRAG IN FROM THE LIBRARY TO ADD";
    const wx::Rect c = draw_section_card(p, rect, "", title, k_teal);
    const float ym = (c.min.y + c.max.y) / 2;

    // Flow line, dots, jacks.
    p.line_segment({c.min.x + 8, ym}, {c.max.x - 8, ym}, {1.5f, alpha(k_teal, 71)});
    if (animate)
        for (int i = 0; i < 4; ++i) {
            // The four dots run a quarter of the line apart, and the whole part is cut off so each
            // starts over at the left. At clock 2 they stand at 0.7, 0.95, 0.2 and 0.45 of the
            // way.
            const double ph = 0.35 * clock + 0.25 * i;
            const float x = c.min.x + 8 + float(ph - std::trunc(ph)) * (c.width() - 16);
            p.circle_filled({x, ym}, 5.0f, alpha(k_teal, 25));
            p.circle_filled({x, ym}, 2.0f, alpha(k_teal, 204));
        }
    const wx::FontId jack_font{compact ? 7.5f : 8.5f, wx::Family::proportional};
    auto jack = [&](wx::Vec2 at, std::string_view label, bool lit) {
        p.circle_filled(at, jr, lit ? alpha(vasp_colour::highlight, 40) : vasp_colour::well);
        p.circle_stroke(at, jr, {1.0f, lit ? vasp_colour::highlight : vasp_colour::outline_hot});
        p.text(at, wx::Align2::center_center(), label, jack_font, lit ? vasp_colour::highlight : vasp_colour::mid, 1.0f);
    };
    jack({c.min.x + jr, ym}, "IN", false);
    const wx::Vec2 out_at{c.max.x - jr, ym};
    // An open value of -1 stands for the output and voice card, next to effect numbers from 0 up.
    // In the wide form the jack is neither lit nor clickable.
    jack(out_at, "OUT", !wide && open && *open == -1);
    if (!wide) {
        const wx::Response o = ui.interact({out_at - wx::Vec2{jr, jr}, out_at + wx::Vec2{jr, jr}}, ui.make_id("vasp_fxout"),
                                           wx::Sense::click_only());
        ui.hover_text(o, "Output and voice: level, glide, pitch, voices");
        if (o.clicked) fx.open = -1;
    }

    // Slots: the chain without the dragged card, plus the drop slot under a dragging pointer.
    const std::optional<wx::Vec2> pointer = ui.pointer();
    std::vector<std::size_t> shown;
    for (std::size_t e : chain)
        if (!m.effect_drag || *m.effect_drag != e) shown.push_back(e);
    // Tested against the whole section, title included, so a drop need not hit the row of cards
    // exactly.
    const bool drop_slot = m.effect_drag && pointer && inside(rect, *pointer);
    // The drop slot counts as a card here, so the others narrow to make room for it before
    // anything is drawn.
    const VaspStripSlots slots = vasp_strip_slots(c, shown.size() + (drop_slot ? 1 : 0), compact);
    const float T = c.min.y, B = c.max.y, w = slots.w;
    const std::size_t drop_at = drop_slot ? vasp_strip_drop_index(slots, shown.size(), pointer->x) : shown.size();
    if (drop_slot) {
        const float x = slots.x(drop_at);
        p.rect({{x, T}, {x + w, B}}, wx::CornerRadii::same(8.0f), alpha(k_teal, 17), {1.5f, alpha(k_teal, 178)});
        p.text({x + w / 2, (T + B) / 2}, wx::Align2::center_center(), "drop here", {10.5f, wx::Family::proportional},
               alpha(k_teal, 229));
    }

    // Cards.
    const wx::FontId name_font{compact ? 11.0f : 12.5f, wx::Family::proportional};
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const std::size_t e = shown[k];
        // Cards at or after the drop place move one slot on: with a drop at 1, three cards take
        // slots 0, 2 and 3.
        const std::size_t slot = drop_slot && k >= drop_at ? k + 1 : k;
        // The id is made from the effect and not from its place, so after a change of order each
        // card slides from its own old position.
        const float L = slide_x(ui, ui.make_id("vasp_fxslide", scope, std::uint64_t(e)), slots.x(slot)), R = L + w;
        const wx::Response resp = ui.interact({{L, T}, {R, B}}, ui.make_id("vasp_fxcard", scope, std::uint64_t(e)),
                                              wx::Sense::click_and_drag());
        const Color accent = vasp_fx_colour(e);
        const bool on = vasp_fx_is_on(ctx.view, e), is_open = open && *open == int(e);
        // Looked up in the full chain, so the numbers on the cards do not change while another
        // card is held.
        const std::size_t position = std::size_t(std::find(chain.begin(), chain.end(), e) - chain.begin()) + 1;
        // Moves a base channel a tenth of the way to the accent: base 16 with accent 255 gives
        // 39.9, rounded to 40.
        auto mixed = [&](std::uint8_t base, std::uint8_t ch) {
            return std::uint8_t(std::clamp(std::lround(base + 0.1 * (ch - base)), 0L, 255L));
        };
        const Color body = is_open ? Color::rgb(mixed(16, accent.r), mixed(37, accent.g), mixed(46, accent.b))
                           : resp.hovered ? vasp_colour::body_hot
                                          : vasp_colour::body;
        p.rect({{L, T}, {R, B}}, wx::CornerRadii::same(8.0f), body);
        if (is_open) p.rect_stroke({{L - 3, T - 3}, {R + 3, B + 3}}, wx::CornerRadii::same(10.0f), {3.0f, alpha(accent, 30)});
        p.rect_stroke({{L, T}, {R, B}}, wx::CornerRadii::same(8.0f),
                      is_open ? wx::Stroke{1.5f, alpha(accent, 229)}
                              : wx::Stroke{1.0f, resp.hovered ? vasp_colour::outline_hot : vasp_colour::outline});
        p.rect_filled({{L + 10, T}, {R - 10, T + 2}}, wx::CornerRadii::same(1.0f), on ? accent : k_muted);
        // The lit area is 2 points smaller on each side than the one that takes the click further
        // down.
        const wx::Rect power_hover{{L + 4, T + 5}, {L + 26, T + 27}};
        const bool over_power = pointer && inside(power_hover, *pointer);
        if (on) p.circle_filled({L + 15, T + 16}, 10.0f, alpha(accent, 35));
        paint_power(p, {L + 15, T + 16}, on ? accent : over_power ? vasp_colour::mid : vasp_colour::dim);
        // The last argument ends the name 22 points short of the right edge, clear of the number
        // or cross, and cannot go below zero on a narrow card.
        p.text({L + 29, T + 16}, wx::Align2::left_center(), vasp_fx_name(e), name_font,
               on ? vasp_colour::bright : vasp_colour::dim, 0.0f, std::max(0.0f, (R - 22) - (L + 29)));
        const wx::Rect cross{{R - 20, T + 8}, {R - 4, T + 24}};
        if (resp.hovered) {
            const Color cc = pointer && inside(cross, *pointer) ? k_red : vasp_colour::mid;
            p.line_segment({R - 16, T + 12}, {R - 8, T + 20}, {1.3f, cc});
            p.line_segment({R - 8, T + 12}, {R - 16, T + 20}, {1.3f, cc});
        } else {
            p.text({R - 10, T + 16}, wx::Align2::right_center(), std::to_string(position),
                   {9.5f, wx::Family::monospace}, k_muted);
        }
        if (!compact && B - T > 70) {
            const wx::Rect box{{L + 8, T + 31}, {R - 8, B - 14}};
            p.rect_filled(box, wx::CornerRadii::same(4.0f), alpha(vasp_colour::well, 204));
            const Color graph = on ? accent : vasp_colour::dim;
            VaspGraphKey key("fxthumb");
            // Effect and on state settle the graph's colour, and the graph's rectangle is a fixed
            // inset of the box, so neither needs an entry of its own. The box is in panel
            // coordinates: a sliding card gets a new key whenever its rounded edges change.
            key.add_rect(box).add_u64(e).add_u64(on ? 1 : 0);
            for (std::size_t row = vasp_fx_first_row(e) + 2; row < vasp_fx_end_row(e); ++row)
                key.add_f32(float(param_value(ctx.view, vasp_param_table()[row].key)));
            const wx::Rect graph_rect{{L + 13, T + 35}, {R - 13, B - 18}};
            const std::size_t first = vasp_fx_first_row(e);
            // The slot is named after the effect, so a card moved to another place replaces its
            // own mesh and does not leave the old one behind.
            draw_cached_fx_graph(fx.graphs, m.shape_cache.misses, m.shape_cache.hits, p, make_widget_id("fxthumb", e), key, box,
                                 [&](const wx::Painter& gp) {
                                     draw_vasp_fx_graph(gp, e, graph_rect, [&](std::size_t n) {
                                         return float(param_value(ctx.view, vasp_param_table()[first + n].key));
                                     }, graph, true);
                                 });
            if (!on)
                p.text(box.center(), wx::Align2::center_center(), "BYPASSED", {8.5f, wx::Family::proportional},
                       vasp_colour::mid, 1.4f);
            if (const auto mix = vasp_fx_mix_row(e)) {
                // The clamp keeps the bar within its track: at 0.5 on a card 196 wide it runs from
                // L + 10 to L + 98.
                const float v = std::clamp(float(param_value(ctx.view, vasp_param_table()[*mix].key)), 0.0f, 1.0f);
                p.line_segment({L + 10, B - 7}, {R - 10, B - 7}, {2.0f, vasp_colour::well});
                p.line_segment({L + 10, B - 7}, {L + 10 + v * (w - 20), B - 7}, {2.0f, alpha(graph, 191)});
            }
        }
        // The list of shown cards is already made at this point, so the card leaves the strip from
        // the next frame on.
        if (resp.drag_started) m.effect_drag = e;
        bool removed = false;
        if (resp.clicked) {
            // A click without a pointer position counts as one on the card's middle, which on a
            // card 196 wide lies clear of both buttons and opens the effect.
            const wx::Vec2 at = pointer ? *pointer : wx::Vec2{(L + R) / 2, (T + B) / 2};
            if (inside({{L + 2, T + 3}, {L + 28, T + 29}}, at)) {
                if (on) {
                    // An effect being switched off is noted in `kept`, at most once; switching on
                    // leaves that list as it is. Either way the effect is opened too.
                    if (!contains(fx.kept, e)) fx.kept.push_back(e);
                    set_vasp_param(ctx, vasp_fx_first_row(e), 0.0);
                } else {
                    set_vasp_param(ctx, vasp_fx_first_row(e), 1.0);
                }
                fx.open = int(e);
            } else if (resp.hovered && inside({{R - 23, T + 5}, {R - 1, T + 27}}, at)) {
                vasp_fx_take_out(ctx, fx.kept, fx.open, e);
                removed = true;
            } else {
                fx.open = int(e);
            }
        }
        // A card that was just removed asks for no hover text.
        if (!removed)
            ui.hover_text(resp, std::string(vasp_fx_description(e)) +
                                    "\nClick to open \u00b7 the power button bypasses \u00b7 \u00d7 removes \u00b7 drag to move");
    }

    // ADD EFFECT tile and its menu.
    const std::size_t n = shown.size() + (drop_slot ? 1 : 0);
    // The tile follows the last card but stops where its right edge is one gap short of the OUT
    // jack. For c from 0 to 1000, three cards of 196 put it at 670, and it can go no further than
    // 850, ending at 954 with the jack at 966.
    const float tx = std::min(std::max(slots.xs + float(n) * (w + slots.gap), slots.xs), slots.xe + slots.gap);
    const wx::Rect tile{{tx, T}, {tx + a, B}};
    const wx::Id tile_id = ui.make_id("vasp_fxadd", scope);
    const wx::Response add = ui.interact(tile, tile_id, wx::Sense::click_only());
    const Color tc = add.hovered ? k_teal : vasp_colour::mid;
    p.rect_filled(tile, wx::CornerRadii::same(8.0f), add.hovered ? alpha(k_teal, 20) : alpha(vasp_colour::well, 178));
    {
        const wx::Rect in = tile.shrink(1.0f);
        const wx::Stroke dash{1.2f, add.hovered ? alpha(k_teal, 204) : vasp_colour::outline_hot};
        auto dashes = [&](wx::Vec2 from, wx::Vec2 to) {
            const float len = (to - from).length();
            const wx::Vec2 dir = (to - from) * (1.0f / len);
            // Dashes of 5 with gaps of 4, the last one cut at the corner. A side of length zero
            // draws nothing, as the loop never starts.
            for (float s = 0.0f; s < len; s += 9.0f) p.line_segment(from + dir * s, from + dir * std::min(s + 5.0f, len), dash);
        };
        dashes(in.min, {in.max.x, in.min.y});
        dashes({in.max.x, in.min.y}, in.max);
        dashes(in.max, {in.min.x, in.max.y});
        dashes({in.min.x, in.max.y}, in.min);
    }
    const wx::Vec2 plus{tx + a / 2, (T + B) / 2 - (compact ? 0.0f : 9.0f)};
    p.line_segment({plus.x - 7, plus.y}, {plus.x + 7, plus.y}, {1.6f, tc});
    p.line_segment({plus.x, plus.y - 7}, {plus.x, plus.y + 7}, {1.6f, tc});
    if (!compact)
        p.text({tx + a / 2, (T + B) / 2 + 14}, wx::Align2::center_center(), "ADD EFFECT", {8.5f, wx::Family::proportional},
               tc, 1.1f);
    widgets::toggle_popup(ui, tile_id, add);
    // The library list works with 64-bit effect numbers, so it is given a copy of the chain in
    // that type.
    std::vector<std::uint64_t> chain64(chain.begin(), chain.end());
    std::optional<std::uint64_t> picked;
    ui.popup_below(tile_id, tile, 190.0f, [&](wx::Ui& menu) {
        draw_vasp_fx_library_list(menu, chain64, picked);
        if (picked) menu.close_menu();
    });
    // The range is tested before the number is narrowed and used. A picked effect goes to the end
    // of the chain and is opened at once.
    if (picked && *picked < vasp_fx_count) {
        std::vector<std::size_t> next(chain.begin(), chain.end());
        next.push_back(std::size_t(*picked));
        vasp_fx_send_order(ctx, next, rack, std::size_t(*picked));
        fx.open = int(*picked);
    }

    // The dragged card follows the pointer; its release drops, reorders or removes.
    if (m.effect_drag && pointer) {
        const std::size_t e = *m.effect_drag;
        // False for an effect that comes from outside the chain; its release can add it but has
        // nothing to remove.
        const bool in_chain = contains(chain, e);
        // The card width is 0 when the strip has no cards and no drop slot, so the ghost falls
        // back to 150 wide.
        const float hw = w > 0 ? w / 2 : 75.0f;
        const wx::Rect ghost{{pointer->x - hw, pointer->y - (B - T) / 2}, {pointer->x + hw, pointer->y + (B - T) / 2}};
        // Above the shelf and the cards drawn after the strip; the ghost keeps
        // the card's id so the drag lives on while the card is not shown.
        const wx::Painter top = ui.top_painter();
        (void)ui.interact(ghost, ui.make_id("vasp_fxcard", scope, std::uint64_t(e)), wx::Sense::click_and_drag());
        top.rect_filled({ghost.min + wx::Vec2{0, 6}, ghost.max + wx::Vec2{0, 6}}, wx::CornerRadii::same(9.0f),
                        Color::from_unmultiplied(0, 0, 0, 114));
        top.rect(ghost, wx::CornerRadii::same(8.0f), vasp_colour::body_hot, {1.5f, vasp_fx_colour(e)});
        top.text({ghost.min.x + 12, ghost.min.y + 18}, wx::Align2::left_center(), vasp_fx_name(e),
                 {13.0f, wx::Family::proportional}, vasp_colour::bright);
        if (!inside(rect, *pointer) && in_chain)
            top.text({pointer->x, ghost.max.y - 12}, wx::Align2::center_center(), "RELEASE TO REMOVE",
                     {8.0f, wx::Family::proportional}, k_red, 1.0f);
        // Letting go of any of the three buttons ends the drag, whichever one began it.
        const bool released = ui.button_released(wx::Button::primary) || ui.button_released(wx::Button::secondary) ||
                              ui.button_released(wx::Button::middle);
        if (released) {
            if (inside(rect, *pointer)) {
                std::vector<std::size_t> next = shown;
                // `shown` has the other cards in order, so inserting at the drop place gives the
                // full new chain. The min keeps the position within the list.
                next.insert(next.begin() + std::ptrdiff_t(std::min(drop_at, next.size())), e);
                // Dropping a card back where it was gives the same chain, and no order is sent.
                // The effect is passed along as new when it was not in the chain before.
                if (!std::equal(next.begin(), next.end(), chain.begin(), chain.end()))
                    vasp_fx_send_order(ctx, next, rack, in_chain ? std::nullopt : std::optional<std::size_t>(e));
                fx.open = int(e);
            } else if (in_chain && pointer->y > rect.max.y + 30.0f) {
                vasp_fx_take_out(ctx, fx.kept, fx.open, e);
            }
            // Cleared after each of these outcomes, so the card is back among the shown ones on
            // the next frame if it is still in the chain.
            m.effect_drag.reset();
        }
    }
}

}  // namespace quelvor::panel
