/*
 * Runs one graph handle for one frame, with its state in the parameters and the toolkit rather
 * than here. A single pointer response over the dot feeds everything: the learn menu, a parameter
 * drag for each bound axis, the double-click reset, the highlight and the hover text. The dot is
 * painted where the caller put it, so a changed value moves it once the caller passes a new
 * position.
 */
#include "vasp/fxview/fx_handle.h"

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "fx/param_handle.h"
#include "param/midi_learn.h"
#include "vasp/names/param_names.h"
#include "vasp/vasp_kit.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color k_hot = wx::Color::hex(0xd6e6ff);
constexpr wx::Color k_ring = wx::Color::hex(0x040c10);

std::string_view key_of(const HandleAxis& a) { return vasp_param_table()[a.row].key; }

// Every channel scaled by a/255 and given opacity a: the accent at that alpha.
wx::Color faded(wx::Color c, std::uint8_t a) { return wx::Color::from_unmultiplied(c.r, c.g, c.b, a); }

// The toolkit's travel is since the press; Shift rescales all of it at once.
HandleMapping along(const VaspAxisMapping& mapping, bool across) {
    // Holds the mapping by reference, so the result must not outlive the HandleAxis it came from.
    // With Shift, 50 points of travel count as 10.
    return [&mapping, across](double start, wx::Vec2 travel, bool shift) {
        const float d = (across ? travel.x : travel.y) * (shift ? 0.2f : 1.0f);
        return mapping(start, d);
    };
}

}  // namespace

std::string vasp_fx_handle_hover(const ParamView& view, const std::optional<HandleAxis>& across,
                                 const std::optional<HandleAxis>& up_down) {
    std::string text;
    for (const std::optional<HandleAxis>* axis : {&across, &up_down}) {
        if (!*axis) continue;
        const std::size_t row = (*axis)->row;
        text += vasp_param_full_name(row) + ": " + vasp_value_text(row, param_value(view, key_of(**axis))) + "\n";
    }
    text += across && up_down ? "Drag across and up/down" : up_down ? "Drag up/down" : "Drag across";
    text += " \u00b7 Shift for fine \u00b7 double-click to reset";
    return text;
}

void draw_vasp_fx_handle(PanelContext& ctx, const wx::Ui& ui, std::string_view name, std::uint64_t number, float x,
                         float y, wx::Color accent, std::uint64_t scope, const std::optional<HandleAxis>& across,
                         const std::optional<HandleAxis>& up_down, std::string_view caption) {
    const wx::Id id = ui.make_id("vasp_fxh", scope, name, number);
    // Both axes share one response, so the second drag needs an id of its own.
    const wx::Id ud_id = wx::Ui::combine(id, "up_down");
    const wx::Rect hit = wx::Rect{{x - 13.0f, y - 13.0f}, {x + 13.0f, y + 13.0f}}.intersect(ui.clip_rect());
    const wx::Response r = ui.interact(hit, id, wx::Sense::click_and_drag());

    // Learn: one menu with a section per bound parameter, across first.
    std::optional<LearnStatus> learn[2];
    // Index 0 is across and 1 is up/down, here and in learn and action; null marks an unbound
    // axis.
    const HandleAxis* axes[2] = {across ? &*across : nullptr, up_down ? &*up_down : nullptr};
    for (int i = 0; i < 2; ++i)
        if (axes[i]) learn[i] = learn_status_of(ctx.view, key_of(*axes[i]));
    if ((learn[0] && learn[0]->armed) || (learn[1] && learn[1]->armed)) paint_learn_pulse(ui, hit);
    // A plain click on the handle while its menu is open closes the menu.
    if (r.clicked && ui.is_popup_open(id)) {
        ui.context_menu(r, [](wx::Ui& menu) { menu.close_menu(); });
    } else {
        std::uint8_t action[2] = {nothing, nothing};
        ui.context_menu(r, [&](wx::Ui& menu) {
            for (int i = 0; i < 2; ++i) {
                if (!axes[i]) continue;
                if (axes[0] && axes[1]) menu.menu_label(vasp_param_full_name(axes[i]->row), vasp_colour::dim);
                action[i] = midi_learn_menu(menu, learn[i], true);
                // Stops at the first choice, so at most one action is carried out, after the menu
                // has been drawn.
                if (action[i] != nothing) break;
            }
        });
        for (int i = 0; i < 2; ++i)
            if (axes[i] && action[i] != nothing) midi_learn_action(ctx, key_of(*axes[i]), action[i]);
    }

    const wx::CursorIcon cursor = across && up_down ? wx::CursorIcon::resize_all
                                  : across          ? wx::CursorIcon::resize_ew
                                                    : wx::CursorIcon::resize_ns;
    bool dragged = false;
    // Both drags read the same press, so a diagonal move changes both parameters. The |= matters:
    // with || a drag across would skip the up/down call.
    if (across) dragged |= run_param_handle(ctx, ui, id, r, key_of(*across), along(across->mapping, true), cursor).dragged;
    if (up_down)
        dragged |= run_param_handle(ctx, ui, ud_id, r, key_of(*up_down), along(up_down->mapping, false), cursor).dragged;

    if (r.double_clicked)
        for (const HandleAxis* a : axes)
            if (a) set_vasp_param(ctx, a->row, vasp_param_table()[a->row].default_value);

    // Counting the drag keeps the dot lit when the pointer leaves the hit area with the button
    // held.
    const bool active = r.hovered || dragged;
    const wx::Painter p = ui.painter();
    const wx::Vec2 c{x, y};
    p.circle_filled(c, active ? 14.0f : 11.0f, faded(accent, active ? 56 : 30));
    const float dot = active ? 6.5f : 5.5f;
    p.circle_filled(c, dot, active ? k_hot : accent);
    p.circle_stroke(c, dot, {1.5f, k_ring});
    p.text({x, y - 18.0f}, wx::Align2::center_center(), caption, {7.5f, wx::Family::proportional},
           active ? k_hot : faded(accent, 216), 1.1f);

    ui.hover_text(r, vasp_fx_handle_hover(ctx.view, across, up_down));
}

}  // namespace quelvor::panel
