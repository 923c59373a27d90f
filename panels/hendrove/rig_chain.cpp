/*
 * Draws one row of effect units, pedals side by side or rack units stacked, and turns clicks,
 * drags and menu picks into "hendrove_rig" commands. The drag in progress and the selected unit
 * live in the panel memory, so they carry over from frame to frame. draw_chain_row moves the
 * dragged unit with the pointer and, on release, asks drop_index for its new place.
 */
#include <algorithm>

#include "dsp/hendrove/stages.h"
#include "hendrove/rig_view.h"

namespace quelvor::panel {

void rig_command(PanelContext& ctx, std::string_view track, json::Value args) {
    args["track"] = std::string(track);
    run_panel_command(ctx, "hendrove_rig", args);
}

// Counts the other units whose centre lies before the dropped one, which is the index in the row
// once the dragged unit is taken out. With pedal centres at 50, 150 and 250, dropping the first at
// 180 passes only the one at 150 and gives 1.
std::size_t drop_index(std::span<const UnitRect> rects, std::uint32_t dragged, float centre, RowKind kind) {
    std::size_t n = 0;
    for (const UnitRect& u : rects) {
        if (u.slot == dragged) continue;
        const float c = kind == RowKind::pedals ? u.rect.center().x : u.rect.center().y;
        if (c < centre) ++n;
    }
    return n;
}

void draw_slot_menu(PanelContext& ctx, const wx::Ui& menu, const hendrove::Slot& slot, std::string_view track) {
    // Both buttons are called before either result is used, so both entries are laid out even in
    // the frame of a click.
    const bool bypass = menu.menu_button(slot.on ? "Bypass" : "Turn on");
    const bool remove = menu.menu_button("Remove");
    if (bypass) {
        rig_command(ctx, track, json::Value{{"op", "set"}, {"slot", slot.id}, {"on", !slot.on}});
        menu.close_menu();
    } else if (remove) {
        rig_command(ctx, track, json::Value{{"op", "remove"}, {"slot", slot.id}});
        menu.close_menu();
    }
}

void draw_chain_row(PanelContext& ctx, const wx::Ui& region, const wx::Painter& p, HendrovePanelMemory& memory,
                    std::span<const hendrove::Slot> slots, std::span<const UnitRect> rects, RowKind kind) {
    const bool pedals = kind == RowKind::pedals;
    // A slot without a rectangle, or a rectangle without a slot, is left out.
    const std::size_t n = std::min(slots.size(), rects.size());
    // Footswitch presses and drops are only noted here and sent after the loop, so neither command
    // runs while the slots are still being walked.
    std::optional<std::pair<std::uint32_t, std::size_t>> move;
    std::optional<hendrove::Slot> toggle;
    wx::Context& gctx = region.ctx();
    for (std::size_t i = 0; i < n; ++i) {
        const hendrove::Slot& slot = slots[i];
        const wx::Rect base = rects[i].rect;
        const wx::Id id = region.make_id("rv_slot", slot.id);
        const wx::Response r = region.interact(base, id, wx::Sense::click_and_drag());
        SlotDrag& drag = memory.slot_drag;
        if (r.dragged) {
            const float d = pedals ? r.drag_delta.x : r.drag_delta.y;
            // drag_delta is added up over frames; a drag that starts on another slot begins at 0
            // instead of inheriting the old offset.
            const float start = drag.active == 1 && drag.slot == slot.id ? drag.offset : 0.0f;
            drag = SlotDrag{1, slot.id, start + d};
        }
        wx::Rect shown = base;
        const bool mine = drag.active == 1 && drag.slot == slot.id;
        if (mine) {
            // Units move only along their row's axis; a dragged pedal is also lifted by 6.
            const wx::Vec2 off = pedals ? wx::Vec2{drag.offset, -6.0f} : wx::Vec2{0.0f, drag.offset};
            shown = {base.min + off, base.max + off};
        }
        if (mine && r.drag_stopped) {
            const float centre = pedals ? shown.center().x : shown.center().y;
            const std::size_t to = drop_index(rects, slot.id, centre, kind);
            // An index equal to i means the unit was dropped back into its own gap, so no command
            // is sent.
            if (to != i) move = std::pair{slot.id, to};
            drag.active = 0;
        }
        // A click on the pedal's lower third presses the footswitch.
        const bool footswitch = pedals && r.clicked && region.button_released(wx::Button::primary) &&
                                r.pointer.y > base.min.y + 0.66f * base.height();

        if (pedals)
            p.rect_filled(wx::Rect{{shown.min.x + 3.0f, shown.max.y - 3.0f}, {shown.max.x - 3.0f, shown.max.y + 5.0f}},
                          wx::CornerRadii::same(6.0f), wx::Color::premultiplied(0, 0, 0, 120));
        paint_art(p, gctx, unit_art_name(slot.kind), shown, slot.on ? wx::Color::white() : wx::Color::hex(0x696969));
        const wx::Vec2 lamp = pedals ? wx::Vec2{shown.center().x, shown.min.y + 0.08f * shown.height()}
                                     : wx::Vec2{shown.min.x + 12.0f, shown.center().y};
        if (slot.on) {
            p.circle_filled(lamp, pedals ? 6.0f : 4.5f, wx::Color::premultiplied(60, 14, 9, 60));
            p.circle_filled(lamp, 2.6f, wx::Color::hex(0xff5c46));
        } else {
            p.circle_filled(lamp, 2.6f, wx::Color::hex(0x3c1412));
        }
        paint_unit_ring(p, shown, memory.selection_kind == 2 && memory.selected_slot == slot.id, r.hovered);

        const auto kind_row = hendrove::find_stage_kind(slot.kind);
        const std::string name = kind_row ? std::string(kind_row->display_name) : std::string("?");
        region.hover_text(r, name + (pedals ? "\nClick for its knobs \u00b7 click the footswitch to bypass \u00b7 drag to move"
                                            : "\nClick for its knobs \u00b7 drag to move"));
        // The footswitch test comes first, so bypassing a pedal leaves the selection alone.
        if (footswitch) {
            toggle = slot;
        } else if (r.clicked) {
            memory.selection_kind = 2;
            memory.selected_slot = slot.id;
        }
        region.context_menu(r, [&](wx::Ui& menu) { draw_slot_menu(ctx, menu, slot, "plugin"); });
    }
    if (toggle) rig_command(ctx, "plugin", json::Value{{"op", "set"}, {"slot", toggle->id}, {"on", !toggle->on}});
    if (move) rig_command(ctx, "plugin", json::Value{{"op", "move"}, {"slot", move->first}, {"to", move->second}});
}

}  // namespace quelvor::panel
