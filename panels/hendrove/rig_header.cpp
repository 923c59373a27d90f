/*
 * Draws the header strip of the rig panel: brand mark, arrows that step through the starting rigs,
 * the name with its browser menu, the Save chip, the instrument tabs and, when the rig has a
 * record, the switch between rig and record. Everything runs again each frame, so the naming state
 * sits in the panel memory and the focus and save flags in the toolkit's memory. Arrows and tabs
 * only note a rig to load, and one command at the end loads it; the browser menu sends its own.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "hendrove/rig_view.h"
#include "hendrove/rig_widgets.h"
#include "services/text/unicode_text.h"
#include "widgets/image.h"
#include "widgets/popup_toggle.h"

namespace quelvor::panel {

namespace {

// The last field is the family, 0 guitar and 1 bass. The name is what the user sees and also what
// goes out in the load command, so changing it changes the request too.
constexpr StartingRigRow k_starting[] = {
    {"Clean sparkle", "compressor and chorus into a clean amp, 2x12, hall", 0},
    {"Blues crunch", "overdrive into an amp on the edge, 1x12, slapback", 0},
    {"Classic rock", "a cranked crunch amp into a 4x12", 0},
    {"Modern high gain", "gate and a tight boost into high gain, 4x12", 0},
    {"Ambient swells", "compressor and tremolo, long echo, big hall", 0},
    {"Fuzz wall", "fuzz into a crunch amp, 4x12", 0},
    {"Bass grit", "compressor into a gritty bass amp, 8x10", 1},
    {"Bass clean", "clean bass amp, 4x10", 1},
};

constexpr wx::Color k_text = wx::Color::hex(0xe4e9ee);
constexpr wx::Color k_quiet = wx::Color::hex(0x585f69);

std::optional<std::size_t> position_of(std::span<const StartingRigRow> list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return i;
    return std::nullopt;
}

bool draw_rig_step_arrow(const wx::Ui& ui, wx::Rect r, std::string_view id_text, bool previous) {
    const wx::Response resp = ui.interact(r, ui.make_id(id_text), wx::Sense::click_only());
    const wx::Vec2 c = r.center();
    // The sign mirrors the chevron: at 1 its tip lies 2.5 left of the centre, at -1 as far to the
    // right.
    const float s = previous ? 1.0f : -1.0f;
    const std::array<wx::Vec2, 3> pts = {wx::Vec2{c.x + 2.5f * s, c.y - 5.0f}, wx::Vec2{c.x - 2.5f * s, c.y},
                                         wx::Vec2{c.x + 2.5f * s, c.y + 5.0f}};
    ui.painter().polyline(pts, wx::Stroke{1.3f, resp.hovered ? k_text : k_quiet});
    ui.hover_text(resp, previous ? "Previous rig" : "Next rig");
    return resp.clicked;
}

struct MarkEntry {
    widgets::TextureRef texture;  // null: the picture did not decode
};

void draw_rig_browser_menu(PanelContext& ctx, const wx::Ui& menu, std::span<const StartingRigRow> list,
                           std::optional<std::size_t> at, std::uint8_t instrument) {
    menu.menu_label("RIGS THAT SHIP", k_quiet, 10.0f);
    std::optional<std::string_view> load;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // When the current rig is not in the list, at is empty and equals no index, so no row is
        // marked.
        if (menu.menu_selectable(list[i].name, at == i, list[i].about)) load = list[i].name;
    }
    menu.menu_separator();
    menu.menu_label("START FROM AN AMP", k_quiet, 10.0f);
    for (const AmpChoice& c : amp_choices(instrument))
        if (menu.menu_selectable(c.title, false)) load = c.id;
    if (load) {
        load_rig_by_name("plugin", ctx, *load);
        menu.close_menu();
    }
}

// Saves the whole rig under the typed name, trimmed; a blank name saves nothing.
// The rig list of the capture page then reads the user's rigs again.
void save_rig_as(PanelContext& ctx, HendrovePanelMemory& m, std::string_view typed) {
    const std::string_view name = trim_unicode(typed);
    if (name.empty()) return;
    const std::string trimmed(name);
    // The list is fetched again only when the command came back with a reply.
    if (run_panel_command(ctx, "hendrove_save", json::Value{{"track", "plugin"}, {"name", trimmed}}).is_reply())
        refetch_rig_list(m);
    set_status(ctx, "Saved the rig as " + trimmed, false);
}

}  // namespace

std::span<const StartingRigRow> starting_rigs() { return k_starting; }

std::vector<StartingRigRow> starting_rigs_of(std::uint8_t instrument) {
    // Any instrument other than 1 counts as guitar.
    const std::uint8_t family = instrument == 1 ? 1 : 0;
    std::vector<StartingRigRow> out;
    for (const StartingRigRow& r : k_starting)
        if (r.instrument == family) out.push_back(r);
    return out;
}

std::optional<std::string_view> step_rig(std::span<const StartingRigRow> list, std::string_view name, bool previous) {
    if (list.empty()) return std::nullopt;
    const std::size_t n = list.size();
    const auto at = position_of(list, name);
    // Steps wrap at both ends; adding n before taking one off keeps the unsigned index from going
    // below zero. With six rigs, previous from 0 gives (0 + 6 - 1) % 6 = 5 and next from 5 gives
    // 0. A name outside the list, such as a user's own rig, steps back to the last row or forward
    // to the first.
    const std::size_t to = previous ? (at ? (*at + n - 1) % n : n - 1) : (at ? (*at + 1) % n : 0);
    return list[to].name;
}

std::string suggested_rig_name(std::string_view rig_name) {
    // A shipped rig gets a name of its own, "Blues crunch" becoming "My blues crunch"; any other
    // name is offered unchanged, so saving again starts from the same name.
    for (const StartingRigRow& r : k_starting)
        if (r.name == rig_name) {
            return "My " + unicode_lowercase(rig_name);
        }
    return std::string(rig_name);
}

void load_rig_by_name(std::string_view track, PanelContext& ctx, std::string_view name) {
    run_panel_command(ctx, "hendrove_load", json::Value{{"track", std::string(track)}, {"rig", std::string(name)}});
}

void draw_rig_brand_mark(const wx::Ui& region, const wx::Painter& p, wx::Rect rect) {
    wx::Context& gctx = region.ctx();
    const wx::Id id = wx::Ui::combine(wx::Id{0x68656e64726f7665ull}, "dravik-mark");
    const MarkEntry* e = gctx.memory().get<MarkEntry>(id);
    // The entry is stored even when decoding fails, with a null texture, so the picture is tried
    // once and not on every frame.
    if (e == nullptr) {
        widgets::TextureRef t;
        const std::string_view png = hendrove_mark_png();
        if (auto img = widgets::decode_panel_png(std::vector<std::uint8_t>(png.begin(), png.end()))) {
            std::vector<std::uint8_t> rgba = std::move(img->rgba);
            // Multiplies each colour by its alpha before upload, adding 127 to round to nearest:
            // 200 at alpha 128 gives (25600 + 127) / 255 = 100. The bound i + 3 keeps the loop
            // inside the buffer if its length is no multiple of four.
            for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
                for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
            t = std::make_shared<const widgets::PanelTexture>(gctx, gctx.load_texture("dravik-mark", img->width, img->height, std::move(rgba)));
        }
        e = &gctx.memory().insert(id, MarkEntry{t});
    }
    if (e->texture) {
        p.image(e->texture->id(), rect);
        return;
    }
    // Without a texture the mark is drawn by hand: a ring and a decaying wave of 29 points, 28
    // equal steps across 1.24 radii. The factor min(6t, 1) swells the wave over the first sixth,
    // the power of 1 - t fades it to nothing at the right end, and the sine runs through one and a
    // half periods.
    const wx::Vec2 c = rect.center();
    const float r = rect.width() / 2.0f - 0.5f;
    p.circle_stroke(c, r, wx::Stroke{1.0f, wx::Color::premultiplied(50, 73, 76, 81)});
    std::vector<wx::Vec2> wave(29);
    for (int i = 0; i < 29; ++i) {
        const float t = static_cast<float>(i) / 28.0f;
        wave[static_cast<std::size_t>(i)] = {c.x - 0.62f * r + 1.24f * r * t,
                                             c.y + 1.5f + 0.48f * r * std::min(6.0f * t, 1.0f) * std::pow(1.0f - t, 0.7f) *
                                                              std::sin(-3.0f * std::numbers::pi_v<float> * t)};
    }
    std::vector<wx::Vec2> up = wave;
    // A fainter copy, 3 higher, is painted first so that the bright wave lies over it.
    for (wx::Vec2& q : up) q.y -= 3.0f;
    p.polyline(up, wx::Stroke{1.0f, wx::Color::premultiplied(43, 64, 66, 71)});
    p.polyline(wave, wx::Stroke{1.3f, wx::Color::hex(0x9ce6ee)});
}

void draw_rig_header(PanelContext& ctx, const wx::Ui& region, wx::Rect strip, HendrovePanelMemory& m, bool compact) {
    const wx::Painter p = region.painter();
    const RigSummary& rig = m.rig_summary;
    const float L = strip.min.x, T = strip.min.y, R = strip.max.x, B = strip.max.y;
    const float pad = compact ? 11.0f : 14.0f, cy = (T + B) / 2.0f, W = compact ? 150.0f : 220.0f;
    const std::vector<StartingRigRow> list = starting_rigs_of(rig.instrument);
    const auto at = position_of(list, rig.rig_name);
    const std::string rig_name = rig.rig_name;  // a command below replaces the summary
    const std::uint8_t instrument = rig.instrument == 1 ? 1 : 0;
    // Copied like the name above, so that the tabs further down still go by the rig this frame
    // began with, even if a save in between replaces the summary.
    const bool has_record = rig.has_record;

    draw_rig_brand_mark(region, p, wx::Rect{{L, cy - pad}, {L + 2 * pad, cy + pad}});
    std::optional<std::string_view> load;
    if (draw_rig_step_arrow(region, {{L + 2 * pad + 12.0f, cy - 12.0f}, {L + 2 * pad + 30.0f, cy + 12.0f}}, "rv_prev", true))
        load = step_rig(list, rig_name, true);
    const wx::Rect name_box{{L + 2 * pad + 34.0f, T + 2.0f}, {L + 2 * pad + 34.0f + W, B - 2.0f}};
    const float N = name_box.max.x;
    const wx::Id box_id = region.make_id("rv_name_box");
    const wx::Id menu_id = region.make_id("rv_browser");
    bool pressed_away = false;  // naming ended on a press this frame (the press may be the Save chip's)
    // The field asks for the focus in every frame after one in which it neither had it nor lost it.
    const wx::Id edit_id = region.make_id("rv_name_edit");
    bool& wants_focus = region.ctx().memory().get_or<bool>(wx::Ui::combine(edit_id, "focus"), true);
    if (m.naming) {
        const wx::TextEditResult e =
            region.text_edit(edit_id, name_box, m.save_name, wx::FontId{13.0f, wx::Family::proportional}, wants_focus);
        // Stops asking once the field has the focus, and also in the frame it loses it, so that it
        // does not pull the focus straight back.
        wants_focus = !e.has_focus && !e.lost_focus;
        if (m.save_name.empty())
            p.text({name_box.min.x + 4.0f, name_box.center().y}, wx::Align2::left_center(), "Name this rig",
                   wx::FontId{13.0f, wx::Family::proportional}, k_quiet);
        if (e.lost_focus) {
            m.naming = false;
            // Naming can end in three ways: submitting saves, cancelling drops the text, and
            // losing the focus otherwise saves nothing yet but notes whether a primary press
            // caused it. The Save chip below needs that note.
            if (e.submitted) save_rig_as(ctx, m, m.save_name);
            else if (!e.cancelled) pressed_away = region.button_pressed(wx::Button::primary);
        }
    } else {
        const wx::Response r = region.interact(name_box, box_id, wx::Sense::click_only());
        p.text({name_box.min.x + 4.0f, name_box.center().y}, wx::Align2::left_center(), rig_name,
               wx::FontId{compact ? 13.0f : 14.5f, wx::Family::proportional}, r.hovered ? wx::Color::white() : k_text, 0.0f,
               name_box.width() - 8.0f);
        p.line_segment({name_box.min.x + 4.0f, name_box.max.y - 0.5f}, {name_box.max.x, name_box.max.y - 0.5f},
                       wx::Stroke{1.0f, r.hovered ? wx::Color::hex(0x2a2f37) : wx::Color::hex(0x1a1d22)});
        widgets::toggle_popup(region, menu_id, r);
        // The menu gets the rig list, the current position and the family worked out at the top of
        // this frame.
        region.popup_below(menu_id, name_box, 0.0f,
                           [&](wx::Ui& menu) { draw_rig_browser_menu(ctx, menu, list, at, instrument); });
    }
    if (draw_rig_step_arrow(region, {{N + 4.0f, cy - 12.0f}, {N + 22.0f, cy + 12.0f}}, "rv_next", false))
        load = step_rig(list, rig_name, false);
    const wx::Response save = draw_rig_chip(region, {{N + 34.0f, cy - 12.0f}, {N + 90.0f, cy + 12.0f}}, "rv_save", "Save", false);
    region.hover_text(save, "Save the whole rig (amp, pedals, cabinet and rack) to load in any project");
    // The field gives the focus up on the press, before the chip sees its click. The chip
    // is the naming's own button, so a click on it that ended naming saves what was typed.
    bool& confirming = region.ctx().memory().get_or<bool>(region.make_id("rv_save_confirm"), false);
    // The press and the click arrive in different frames, so the flag has to outlive this one. It
    // is set only if the press that ended naming also landed on the chip.
    if (pressed_away && save.held) confirming = true;
    if (save.clicked) {
        // The exchange clears the flag as it reads it, so one press confirms one save. Pressing
        // Save with "Lead" typed ends naming, and the release saves "Lead"; with the flag clear,
        // the same click opens the field with a suggested name instead.
        if (std::exchange(confirming, false)) {
            save_rig_as(ctx, m, m.save_name);
        } else {
            m.save_name = suggested_rig_name(rig_name);
            m.naming = true;
            wants_focus = true;  // not the last naming's answer: typing goes to the field at once
        }
    } else if (!save.held) {
        confirming = false;  // let go elsewhere: not a click on the chip
    }
    if (!compact) {
        constexpr std::array<std::string_view, 2> inst = {"Guitar", "Bass"};
        // Choosing an instrument loads a starting rig of that family, so it replaces the current
        // rig and does not merely filter the list.
        if (auto picked = draw_rig_tabs(region, {{N + 108.0f, cy - 12.0f}, {N + 228.0f, cy + 12.0f}}, "rv_inst", inst, instrument, true))
            load = *picked == 1 ? "Bass grit" : "Clean sparkle";
    }
    if (has_record) {
        const float A = compact ? 120.0f : 200.0f;
        const std::array<std::string_view, 2> full = {"Through the rig", "The record"};
        const std::array<std::string_view, 2> brief = {"Rig", "Record"};
        // The parameter is a number used as a switch: above 0.5 the record's tab is the current
        // one.
        const std::size_t current = param_value(ctx.view, "ab") > 0.5 ? 1 : 0;
        if (auto picked = draw_rig_tabs(region, {{R - A, cy - 12.0f}, {R, cy + 12.0f}}, "rv_ab", compact ? brief : full, current, true))
            run_panel_command(ctx, "hendrove_ab", json::Value{{"track", "plugin"}, {"target", *picked == 1}});
    }
    // Sent last, after all controls have been drawn. If more than one of them asked for a rig in
    // the same frame, the later one has overwritten the earlier and a single command goes out.
    if (load) load_rig_by_name("plugin", ctx, *load);
}

}  // namespace quelvor::panel
