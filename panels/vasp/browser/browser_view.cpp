// The PRESETS view: the library sidebar, search field, tag chips and the
// scrolling list with keyboard selection; the detail pane with audition and
// the save section; and the preview queue, one request at a time.
// [main-thread] UI thread only.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/presets/display_text.h"
#include "dsp/vasp/presets/preset_text.h"
#include "dsp/vasp/tables/table_info.h"
#include "hendrove/rig_widgets.h"
#include "param/labels.h"
#include "param/panel_jobs.h"
#include "services/hash/siphash.h"
#include "services/text/unicode_text.h"
#include "vasp/vasp_panel.h"
#include "widgets/dropdown.h"
#include "widgets/scroll.h"

namespace quelvor::panel {

namespace {

const wx::Color k_loaded = wx::Color::hex(0x77e4dc), k_star_idle = wx::Color::hex(0x2c454c);
// Premultiplied colours carry channels already scaled by alpha, so none of the first three may
// exceed the fourth, here 25.
const wx::Color k_top_line = wx::Color::premultiplied(5, 22, 19, 25);

// The highlight stops 6 points short of each side, where the rounded corners begin, and lies half
// a point down so that a stroke one point wide stays inside the frame.
void paint_frame(const wx::Painter& p, wx::Rect r) {
    p.rect(r, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
    p.line_segment({r.min.x + 6.0f, r.min.y + 0.5f}, {r.max.x - 6.0f, r.min.y + 0.5f}, {1.0f, k_top_line});
}

void caps(const wx::Painter& p, wx::Vec2 at, wx::Align2 a, std::string_view t, wx::Color c = vasp_colour::dim) {
    p.text(at, a, t, k_vasp_caps, c, k_vasp_caps_spacing);
}

// Centres the text vertically in r and passes the rect's width as the limit. The limit is at least
// 1, so a rect squeezed to zero or negative width by a small panel still gives a usable one.
void elided(const wx::Painter& p, wx::Rect r, std::string_view t, float size, wx::Color c) {
    p.text({r.min.x, r.center().y}, wx::Align2::left_center(), t, {size, wx::Family::proportional}, c, 0.0f,
           std::max(r.width(), 1.0f));
}

// Changes only a first letter from a to z; an empty key or any other first character comes back as
// it was.
std::string capitalised(std::string_view key) {
    std::string s(key);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Counts for the sidebar. They ignore the search words, so they stay put while the user types.
// Kinds 0 to 3 are all, favourites, recent and the user's own; any other kind counts one category,
// by index.
std::size_t filter_count(const VaspPanelMemory& m, std::uint8_t kind, std::size_t index) {
    switch (kind) {
        case 0: return m.entries.size();
        case 1: return m.favourites.size();
        case 2: return m.recent.size();
        case 3: return static_cast<std::size_t>(std::count_if(m.entries.begin(), m.entries.end(), [](const auto& e) { return e.user; }));
        default: {
            const auto& cats = VASP_PRESET_CATEGORIES;
            // An index past the category table counts as empty, so it is never used to read the
            // table.
            if (index >= cats.size()) return 0;
            // User presets are left out of the category counts even when their category matches;
            // they are counted under kind 3.
            return static_cast<std::size_t>(std::count_if(m.entries.begin(), m.entries.end(),
                                                          [&](const auto& e) { return !e.user && e.category == cats[index]; }));
        }
    }
}

// The selection is a position in m.filtered, not a preset, so it has to be dropped when the filter
// changes; otherwise it would point at some unrelated row of the new list.
void set_filter(VaspPanelMemory& m, VaspPresetFilter f) {
    m.filter = f;
    m.scroll = 0.0f;
    m.selection.reset();
}

// One row of the sidebar; advances y by h.
void category_row(const wx::Ui& ui, const wx::Painter& p, VaspPanelMemory& m, wx::Rect C, float h, float& y,
                  std::uint8_t kind, std::size_t index, std::string_view label) {
    // The box is 2 points shorter than the step h, which leaves a gap between neighbouring rows.
    const wx::Rect box{{C.min.x - 4.0f, y}, {C.max.x + 4.0f, y + h - 2.0f}};
    static constexpr std::string_view k_source_text[4] = {"All", "Fav", "Recent", "User"};
    // All category rows share kind 4, so the index goes into the id text; without it they would
    // share one id and react together.
    const std::string source = kind < 4 ? std::string(k_source_text[kind]) : fmt::format("Factory({})", index);
    const wx::Response r = ui.interact(box.intersect(ui.clip_rect()), ui.make_id("vasp_cat", source), wx::Sense::click_only());
    // The category index matters only for kind 4; the four source rows match on kind alone.
    const bool selected = m.filter.kind == kind && (kind != 4 || m.filter.category == index);
    if (selected) {
        p.rect_filled(box, wx::CornerRadii::same(4.0f), wx::Color::premultiplied(7, 27, 23, 30));
        p.rect_filled({box.min, {box.min.x + 2.0f, box.max.y}}, wx::CornerRadii::same(1.0f), vasp_colour::accent);
    } else if (r.hovered) {
        p.rect_filled(box, wx::CornerRadii::same(4.0f), vasp_colour::body);
    }
    const std::size_t count = filter_count(m, kind, index);
    p.text({C.min.x + 6.0f, box.center().y}, wx::Align2::left_center(), label, {11.5f, wx::Family::proportional},
           selected ? vasp_colour::bright : count > 0 ? vasp_colour::mid : vasp_colour::dim);
    p.text({C.max.x - 4.0f, box.center().y}, wx::Align2::right_center(), fmt::format("{}", count), {9.5f, wx::Family::monospace},
           vasp_colour::dim);
    // Applied after this row is painted, so its highlight appears on the next frame.
    if (r.clicked) set_filter(m, {kind, index});
    y += h;
}

// There is one slot, so a new request replaces a waiting one: stepping quickly through five
// presets while a preview is in flight leaves only the last to be sent. It is due at once.
void queue_audition(PanelContext& ctx, VaspPanelMemory& m, const std::string& name) { m.pending_preview = PendingPreview{name, ctx.time}; }

// Sends the waiting preview if it is due and no other is running. While preview_in_flight is set
// the request stays in its slot, and a newer choice can still overwrite it there.
void send_preview(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m) {
    if (!m.pending_preview) return;
    if (m.pending_preview->due > ctx.time || m.preview_in_flight) {
        ui.request_repaint();  // looked at again on the next frame
        return;
    }
    // The name is moved out before the slot is cleared, since clearing destroys the string it
    // held.
    const std::string name = std::move(m.pending_preview->name);
    m.pending_preview.reset();
    // Set before the command goes out, so a second request cannot start while this one is running.
    m.preview_in_flight = true;
    m.preview_playing = true;
    json::Value args = json::Value::object();
    args["id"] = "preset:vasp:" + name;
    args["level_db"] = -8;
    run_command_async(ctx, "vasp_audition", "sound_preview", args);
}

// Shows the selected row or, with no usable selection, the preset whose name matches the loaded
// one. If neither exists only the save section is drawn. Buttons are drawn first and their clicks
// acted on at the end of the block, after the last read through E.
void draw_detail_pane(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, wx::Rect R) {
    const wx::Painter p = ui.painter();
    const wx::Rect P{{R.max.x - 330.0f, R.min.y}, R.max};
    // B is the line between the preset part and the save section, which keeps the lowest 82
    // points. The pane is 330 wide, so w is 310 after a margin of 10 on each side.
    const float cx0 = P.min.x + 10.0f, cx1 = R.max.x - 10.0f, w = cx1 - cx0, y0 = R.min.y, B = R.max.y - 82.0f;
    paint_frame(p, P);
    caps(p, {P.min.x + 12.0f, y0 + 14.0f}, wx::Align2::left_center(), "PRESET");
    const VaspPresetEntry* E = nullptr;
    // Checked against the present size of m.filtered, because the list may have become shorter
    // since the selection was made.
    if (m.selection && *m.selection < m.filtered.size()) E = &m.entries[m.filtered[*m.selection]];
    if (E == nullptr)
        for (const auto& e : m.entries)
            if (e.name == m.preset_name) {
                E = &e;
                break;
            }
    if (E != nullptr) {
        const std::string name = E->name;  // the entries may be rebuilt by a command below
        // The name gives up 30 points so the star fits beside it: the star is centred 16 past the
        // painted text and reaches 11 further, 27 in all.
        const wx::Rect nr = p.text({cx0, y0 + 42.0f}, wx::Align2::left_center(), name, {18.0f, wx::Family::proportional},
                                   vasp_colour::bright, 0.0f, w - 30.0f);
        const wx::Rect star = wx::Rect::from_center_size({nr.max.x + 16.0f, y0 + 42.0f}, {22.0f, 22.0f});
        const wx::Response sr = ui.interact(star, ui.make_id("vasp_dstar"), wx::Sense::click_only());
        const bool fav = std::find(m.favourites.begin(), m.favourites.end(), name) != m.favourites.end();
        paint_star(p, star.center().x, star.center().y, 7.5f, fav, fav ? vasp_colour::cream : sr.hovered ? vasp_colour::mid : vasp_colour::dim);
        caps(p, {cx0, y0 + 60.0f}, wx::Align2::left_center(), unicode_uppercase(E->category), E->user ? vasp_colour::cream : vasp_colour::accent);
        const std::string about = E->about.empty() ? std::string("Your own preset.") : E->about;
        // The painted height comes back and pushes everything below down, so a longer description
        // moves the table picture instead of running under it.
        const float a = paint_paragraph(p, {cx0, y0 + 74.0f}, about, 12.0f, vasp_colour::mid, w);
        const float t0 = y0 + 74.0f + a + 10.0f;
        // About a third of the pane's upper part, within limits. With R 600 high, B is 518 below
        // the top, so (518 - 28) * 0.34 gives 166.6; a much taller pane stops at 170 and a low one
        // at 90.
        const float h = std::clamp((B - (y0 + 28.0f)) * 0.34f, 90.0f, 170.0f);
        const wx::Rect box{{cx0, t0}, {cx1, t0 + h}};
        paint_section_well(p, box);
        // Table numbers above 159 are shown as 159, so k stays within 0 to 159 for both the
        // picture and the name below.
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(E->table, 159));
        const TablePreviewPtr pv = builtin_table_preview(k);
        if (pv) {
            // Painted once per table, box and display scale, then taken from the shape cache.
            SipHasher<1, 3> kh;
            kh.write_text("pick");
            kh.write_u64(k);
            for (float e : {box.min.x, box.min.y, box.max.x, box.max.y}) {
                // Edges are keyed in whole points, so movement too small to change the rounding
                // reuses the picture. Going through a signed integer first keeps negative
                // coordinates well defined; converting a negative float straight to unsigned would
                // not be.
                const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(e)));
                // The bytes are fed lowest first by shifting, so the key does not depend on the
                // machine's byte order.
                for (int i = 0; i < 4; ++i) kh.write_u8(static_cast<std::uint8_t>(v >> (8 * i)));
            }
            paint_cached(p.with_clip(box), m.shape_cache, make_widget_id("pdetail", 0),
                         with_display_scale(kh.finish(), ui.pixels_per_point()),
                         [&](Picture& shapes) { paint_table_preview(shapes, box.shrink(1.0f), *pv, 0, vasp_colour::accent, true); });
        }
        paint_section_outline(p, box);
        // Without a preview the caption still reads 1 FRAMES; a frame count of zero is raised to 1
        // as well.
        caps(p, {cx0 + 8.0f, t0 + h - 10.0f}, wx::Align2::left_center(),
             fmt::format("OSC 1  \u00b7  {}  \u00b7  {} FRAMES", unicode_uppercase(builtin_table_info(k).name),
                         std::max<std::size_t>(pv ? pv->frames : 1, 1)));
        float y = t0 + h + 12.0f;
        // Macro labels come from the factory preset of the same name. When none matches, y does
        // not move and the tags follow directly under the picture.
        for (const VaspPreset& f : vasp_factory_presets()) {
            if (f.name != name) continue;
            caps(p, {cx0, y + 4.0f}, wx::Align2::left_center(), "MACROS");
            y += 14.0f;
            for (std::size_t mi = 0; mi < 4; ++mi) {
                std::string L = mod_sources_label(f.params, mi);
                // A macro with no label still takes its line, shown as a dash, so the numbers 1 to
                // 4 keep their places.
                if (L.empty()) L = "\u2014";
                p.text({cx0, y + 8.0f}, wx::Align2::left_center(), fmt::format("{}", mi + 1), {10.0f, wx::Family::monospace}, vasp_colour::cream);
                elided(p, {{cx0 + 16.0f, y}, {cx1, y + 16.0f}}, L, 11.0f, vasp_colour::mid);
                y += 17.0f;
            }
            y += 6.0f;
            break;
        }
        // Tags are dropped when they would come too close to the buttons, which start 30 points
        // above B.
        if (!E->tags.empty() && y + 18.0f < B - 40.0f) {
            std::string tags;
            for (std::string_view t : split_blanks(E->tags)) tags += (tags.empty() ? "#" : "  #") + std::string(t);
            elided(p, {{cx0, y}, {cx1, y + 16.0f}}, tags, 10.5f, vasp_colour::dim);
        }
        // The two buttons split the width around a gap of 8: (310 - 8) / 2 is 151 each.
        const wx::Response lr = draw_vasp_button(ui, {{cx0, B - 30.0f}, {cx0 + (w - 8.0f) / 2.0f, B - 2.0f}}, "vasp_dload", "Load", true);
        ui.hover_text(lr, "Put it on the track (Enter or double-click). One undo step.");
        const wx::Response ar = draw_vasp_button(ui, {{cx0 + (w - 8.0f) / 2.0f + 8.0f, B - 30.0f}, {cx1, B - 2.0f}}, "vasp_dplay",
                                                 "\u25b6  Audition", false);
        ui.hover_text(ar, "Hear it through the preview output; the track does not change");
        // fav was read before the star was painted, so the click reverses what the user saw. From
        // here on use name, not E, since these calls may rebuild the entries.
        if (sr.clicked) set_vasp_favourite(ctx, m, name, !fav);
        if (lr.clicked) load_vasp_preset(ctx, m, name);
        if (ar.clicked) queue_audition(ctx, m, name);
    }
    // Save section.
    const float g = std::round(B + 6.0f) + 0.5f;
    p.line_segment({cx0, g}, {cx1, g}, {1.0f, vasp_colour::outline});
    caps(p, {cx0, B + 18.0f}, wx::Align2::left_center(), "SAVE THIS SOUND");
    const wx::Rect nb{{cx0, B + 30.0f}, {cx1 - 78.0f, B + 56.0f}};
    p.rect(nb, wx::CornerRadii::same(5.0f), vasp_colour::well, {1.0f, vasp_colour::outline_hot});
    const wx::Rect field{{cx0 + 8.0f, B + 34.0f}, {cx1 - 86.0f, B + 52.0f}};
    const wx::TextEditResult te = ui.text_edit(ui.make_id("vasp_save_name"), field, m.save_name, {11.5f, wx::Family::proportional}, false);
    if (m.save_name.empty() && !te.has_focus)
        p.text({field.min.x, field.center().y}, wx::Align2::left_center(), "Name for your preset", {11.5f, wx::Family::proportional},
               vasp_colour::dim);
    // The trimmed text both enables the button and becomes the name, so a field holding only
    // blanks cannot be saved.
    const std::string trimmed(trim_unicode(m.save_name));
    const wx::Response sv = draw_vasp_button(ui, {{cx1 - 70.0f, B + 30.0f}, {cx1, B + 56.0f}}, "vasp_save", "Save", !trimmed.empty());
    ui.hover_text(sv, "Save the current sound as a user preset, available in every project");
    // The name is tested again here, so nothing is saved even if a disabled button reports a
    // click.
    if (sv.clicked && !trimmed.empty()) {
        json::Value args = json::Value::object();
        args["track"] = "plugin";
        args["name"] = trimmed;
        run_panel_command(ctx, "synth_preset_save", args);
        m.save_name.clear();
        // Makes the next draw rebuild the entries, and the filter below moves to the user's own
        // presets, where a new one belongs.
        m.entries_loaded = false;
        m.filter = {3, 0};
    }
}

}  // namespace

// Draws and handles one frame. The order matters: keys are taken, then search and filter settle
// m.filtered, then arrows and Enter act on it, then the rows are drawn and their clicks applied,
// and last any queued preview is sent.
void draw_vasp_preset_browser(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, wx::Rect R, bool narrow) {
    if (!m.entries_loaded) build_vasp_preset_entries(m);
    request_vasp_favourites(ctx, m);
    const wx::Painter p = ui.painter();
    const float x0 = R.min.x, y0 = R.min.y, x1 = R.max.x, y1 = R.max.y;
    const float s = narrow ? 0.0f : 196.0f;
    // The detail pane needs more than 1080 points and the wide form. At 1200 the sidebar and pane
    // take 206 and 340 with their gaps, which leaves 654 for the list column.
    const float d = !narrow && x1 - x0 > 1080.0f ? 330.0f : 0.0f;
    const float left = x0 + (s > 0 ? s + 10.0f : 0.0f), right = x1 - (d > 0 ? d + 10.0f : 0.0f);
    const auto& cats = VASP_PRESET_CATEGORIES;
    if (s > 0) {
        const wx::Rect sb{{x0, y0}, {x0 + 196.0f, y1}};
        paint_frame(p, sb);
        caps(p, {x0 + 12.0f, y0 + 14.0f}, wx::Align2::left_center(), "LIBRARY");
        const wx::Rect C{{x0 + 10.0f, y0 + 28.0f}, {x0 + 186.0f, y1 - 8.0f}};
        // The height left after 30 points is divided by 27 and limited. A column 570 high gives
        // rows of 20; a shorter one stops at 17 and a taller one at 24.
        const float h = std::clamp((C.height() - 30.0f) / 27.0f, 17.0f, 24.0f);
        float y = C.min.y;
        category_row(ui, p, m, C, h, y, 0, 0, "All presets");
        category_row(ui, p, m, C, h, y, 1, 0, "Favourites");
        category_row(ui, p, m, C, h, y, 2, 0, "Recent");
        category_row(ui, p, m, C, h, y, 3, 0, "Yours");
        y += 8.0f;
        caps(p, {C.min.x, y + 4.0f}, wx::Align2::left_center(), "CATEGORIES");
        y += 14.0f;
        for (std::size_t i = 0; i < cats.size(); ++i) category_row(ui, p, m, C, h, y, 4, i, capitalised(cats[i]));
    }
    paint_frame(p, {{left, y0}, {right, y1}});
    // Keys, taken before the search field is drawn so it never sees them:
    // Escape would revert its words and Enter would end its focus.
    int step = 0;
    const bool down = ui.take_key(wx::Key::down), up = ui.take_key(wx::Key::up);
    // Up and Down in the same frame cancel out. The page keys add their ten rows on top, so Down
    // with Page Down moves eleven.
    if (down != up) step = down ? 1 : -1;
    if (ui.take_key(wx::Key::page_down)) step += 10;
    if (ui.take_key(wx::Key::page_up)) step -= 10;
    // Both keys are taken into variables of their own. Joined directly with ||, the second take
    // would be skipped whenever the first succeeded, and the search field would then see that key.
    const bool enter_main = ui.take_key(wx::Key::enter), enter_pad = ui.take_key(wx::Key::keypad_enter);
    const bool enter = enter_main || enter_pad;
    const bool escape = ui.take_key(wx::Key::escape);
    // Search box.
    const float sw = std::clamp(0.42f * (right - left), 160.0f, 360.0f);
    const float cy = y0 + 19.0f;
    p.rect({{left + 10.0f, y0 + 6.0f}, {left + 10.0f + sw, y0 + 32.0f}}, wx::CornerRadii::same(5.0f), vasp_colour::well,
           {1.0f, vasp_colour::outline_hot});
    p.circle_stroke({left + 22.0f, cy - 1.0f}, 4.5f, {1.2f, vasp_colour::dim});
    p.line_segment({left + 25.5f, cy + 2.5f}, {left + 29.0f, cy + 6.0f}, {1.2f, vasp_colour::dim});
    const wx::Rect sf{{left + 36.0f, y0 + 10.0f}, {left + 4.0f + sw, y0 + 29.0f}};
    const wx::TextEditResult te = ui.text_edit(ui.make_id("vasp_search"), sf, m.search, {12.0f, wx::Family::proportional}, m.focus_search);
    // A request for focus lasts one frame; left set, it would pull focus back to the search field
    // each time the view is drawn.
    m.focus_search = false;
    if (m.search.empty() && !te.has_focus)
        p.text({sf.min.x, sf.center().y}, wx::Align2::left_center(), "Search name, tag or sound\u2026", {12.0f, wx::Family::proportional},
               vasp_colour::dim);
    // New words give a new list, so the old position and scroll offset mean nothing in it.
    if (te.changed) {
        m.scroll = 0.0f;
        m.selection.reset();
    }
    // Run each frame, before anything below reads m.filtered, so the count, the keys and the rows
    // agree on one list.
    refilter_vasp_presets(m);
    float x = left + sw + 22.0f;
    if (narrow) {
        std::vector<std::string> options = {"All", "Favourites", "Recent", "Yours"};
        for (std::string_view c : cats) options.emplace_back(c);
        // The dropdown puts the four sources first and the categories after them, so category 2 is
        // option 6. The pick below undoes this by subtracting 4.
        const std::size_t chosen = m.filter.kind < 4 ? m.filter.kind : 4 + m.filter.category;
        const wx::Rect b{{x, y0 + 8.0f}, {x + 100.0f, y0 + 30.0f}};
        const wx::Id id = ui.make_id("vasp_filter_drop");
        const wx::Response r = ui.interact(b, id, wx::Sense::click_only());
        p.rect(b, wx::CornerRadii::same(4.0f), r.hovered ? vasp_colour::body_hot : vasp_colour::body,
               {1.0f, r.hovered ? vasp_colour::outline_hot : vasp_colour::outline});
        // A stored category beyond the options shows a dash, so the lookup never runs past the
        // end.
        elided(p, {{x + 7.0f, y0 + 8.0f}, {x + 85.0f, y0 + 30.0f}}, chosen < options.size() ? options[chosen] : "\u2014", 11.0f,
               vasp_colour::bright);
        const wx::Vec2 chev[3] = {{x + 89.0f, cy - 1.5f}, {x + 92.0f, cy + 1.5f}, {x + 95.0f, cy - 1.5f}};
        p.polyline(chev, {1.0f, r.hovered ? vasp_colour::bright : vasp_colour::dim});
        // ui is const here, so the dropdown is handed a mutable copy.
        wx::Ui u = ui;
        const std::optional<std::size_t> pick = widgets::run_dropdown_list(u, b, id, r, options, chosen, draw_option_list, b.width());
        if (pick) {
            set_filter(m, *pick < 4 ? VaspPresetFilter{static_cast<std::uint8_t>(*pick), 0} : VaspPresetFilter{4, *pick - 4});
            // The filter has just changed, so the list is rebuilt at once; otherwise the count and
            // rows of this frame would still belong to the old filter.
            refilter_vasp_presets(m);
        }
        x += 108.0f;
    }
    std::size_t n = m.filtered.size();
    caps(p, {x, cy}, wx::Align2::left_center(), fmt::format("{} SHOWN", n));
    // The switch needs a list column wider than 520 points; on a narrower one the stored setting
    // still applies but cannot be changed here.
    if (right - left > 520.0f) {
        const wx::Rect ar{{right - 122.0f, y0 + 8.0f}, {right - 10.0f, y0 + 30.0f}};
        const wx::Response r = ui.interact(ar, ui.make_id("vasp_audition"), wx::Sense::click_only());
        // The flag is stored as off, so its false state means that selecting a preset plays it.
        const bool lit = !m.audition_off;
        if (lit)
            p.rect(ar, wx::CornerRadii::same(4.0f), wx::Color::premultiplied(34, 36, 40, 40), {1.0f, wx::Color::premultiplied(128, 138, 153, 153)});
        else
            p.rect(ar, wx::CornerRadii::same(4.0f), r.hovered ? vasp_colour::body_hot : vasp_colour::body, {1.0f, vasp_colour::outline});
        p.text(ar.center(), wx::Align2::center_center(), "AUDITION", k_vasp_caps,
               lit ? vasp_colour::highlight : r.hovered ? vasp_colour::bright : vasp_colour::mid, 1.2f);
        ui.hover_text(r, "Play each preset as you select it (click or the arrow keys). Enter or double-click loads it.");
        if (r.clicked) m.audition_off = !m.audition_off;
    }
    bool done = escape;
    if (right - left > 620.0f) {
        const wx::Response dr = draw_vasp_button(ui, {{right - 202.0f, y0 + 8.0f}, {right - 130.0f, y0 + 30.0f}}, "vasp_bclose", "Done", false);
        ui.hover_text(dr, "Back to the instrument (Esc)");
        done = done || dr.clicked;
    }
    // Leaves before any row is touched. A preview still waiting is not sent in this frame, because
    // send_preview comes after this return.
    if (done) {
        leave_vasp_browser(ctx, m);
        return;
    }
    bool chips = false;
    if (!narrow && !m.tag_cloud.empty()) {
        chips = true;
        // The loop walks a copy, because a click refilters inside it and must not disturb the
        // sequence being read.
        const auto cloud = m.tag_cloud;
        float cx = left + 10.0f;
        for (const auto& [tag, count] : cloud) {
            const std::string cs = fmt::format("{}", count);
            // The extra 26 is padding: 9 before the tag, 8 after the count and 9 between them.
            const float cw = p.text_size(tag, {10.5f, wx::Family::proportional}).x + p.text_size(cs, {8.5f, wx::Family::proportional}).x + 26.0f;
            // There is one row of chips; the first that does not fit ends it, even if a later,
            // shorter one would.
            if (cx + cw > right - 10.0f) break;
            const wx::Rect chip{{cx, y0 + 40.0f}, {cx + cw, y0 + 60.0f}};
            const wx::Response r = ui.interact(chip, ui.make_id("vasp_tag", tag), wx::Sense::click_only());
            p.rect_filled(chip, wx::CornerRadii::same(10.0f), r.hovered ? vasp_colour::body_hot : vasp_colour::body);
            p.text({cx + 9.0f, y0 + 50.0f}, wx::Align2::left_center(), tag, {10.5f, wx::Family::proportional}, vasp_colour::mid);
            p.text({cx + cw - 8.0f, y0 + 50.0f}, wx::Align2::right_center(), cs, {8.5f, wx::Family::proportional}, vasp_colour::dim);
            ui.hover_text(r, "Add this tag to the search");
            if (r.clicked) {
                // A blank is added only when words are already there, so the tag becomes a further
                // word and does not run into the last one.
                if (!trim_unicode(m.search).empty()) m.search += ' ';
                m.search += tag;
                m.scroll = 0.0f;
                m.selection.reset();
                refilter_vasp_presets(m);
            }
            cx += cw + 6.0f;
        }
    }
    // A chip click may have changed the list since n was read, and everything below indexes by
    // this count.
    n = m.filtered.size();
    // Chips end 60 points down, so the list starts at 68 with them and at 42 without. H is the
    // step from row to row; the painted row is 3 points lower.
    const float T = chips ? y0 + 68.0f : y0 + 42.0f, H = narrow ? 38.0f : 44.0f;
    const float V = (y1 - 8.0f) - T;
    if (n > 0 && step != 0) {
        // With nothing selected, any movement picks the first row. Otherwise the sum is signed so
        // it can fall below zero before it is limited: row 3 with Page Up gives -7 and lands on
        // row 0, where unsigned arithmetic would wrap to a huge index.
        const std::size_t pos = !m.selection ? 0
                                             : static_cast<std::size_t>(std::clamp<long long>(static_cast<long long>(*m.selection) + step, 0,
                                                                                              static_cast<long long>(n) - 1));
        m.selection = pos;
        const float top = static_cast<float>(pos) * H;
        if (top < m.scroll) m.scroll = top;
        else if (top + H > m.scroll + V) m.scroll = top + H - V;
        if (!m.audition_off) queue_audition(ctx, m, m.entries[m.filtered[pos]].name);
    }
    // Comes after the arrow step, so an arrow and Enter in one frame load the row just reached.
    // Enter without a selection does nothing.
    if (enter && m.selection && *m.selection < n) load_vasp_preset(ctx, m, m.entries[m.filtered[*m.selection]].name);
    // The list.
    const wx::Rect area{{left + 8.0f, T}, {right - 8.0f, y1 - 8.0f}};
    const wx::Rect clip = area.intersect(ui.clip_rect());
    // NaN fails every comparison, so ordinary limits may let it through, and turning it into a row
    // index below would be undefined.
    if (std::isnan(m.scroll)) m.scroll = 0.0f;
    widgets::apply_wheel_scroll(ui, area, static_cast<float>(n) * H, m.scroll);
    // The largest scroll offset; zero means that all rows fit and no bar is drawn.
    const float M = std::max(0.0f, static_cast<float>(n) * H - V);
    const wx::Ui list = ui.child(clip);
    const wx::Painter lp = list.painter();
    const float c = narrow ? 0.0f : 90.0f;
    // Clicks are only noted during the loop and acted on after it, because E refers into m.entries
    // and a command may rebuild that list while rows are still being drawn.
    std::optional<std::string> star_request;
    bool star_on = false;
    std::optional<std::size_t> select_request, load_request;
    if (n > 0) {
        const auto first = static_cast<std::size_t>(std::floor(m.scroll / H));
        // Only rows in view are drawn. With H 44, V 440 and scroll 100, first is 2 and last is 12,
        // whose top at 528 lies before the view's end at 540. Subtracting 1 after rounding up
        // leaves out a row that starts exactly at the lower edge.
        const auto last = std::min(n - 1, static_cast<std::size_t>(std::max(0.0f, std::ceil((m.scroll + V) / H) - 1.0f)));
        for (std::size_t i = first; i <= last && i < n; ++i) {
            const VaspPresetEntry& E = m.entries[m.filtered[i]];
            const float y = T + static_cast<float>(i) * H - m.scroll;
            // Rows stop 16 points short of the right edge, which keeps them clear of the scroll
            // bar drawn from 12 to 8.
            const wx::Rect B{{left + 8.0f, y}, {right - 16.0f, y + H - 3.0f}};
            const float rcy = y + (H - 3.0f) / 2.0f;
            // The user flag is part of the id, so a user preset and a factory preset with the same
            // name remain separate rows. Intersecting with the clip stops a half-hidden row from
            // taking clicks outside the list.
            const wx::Response rr = list.interact(B.intersect(clip), list.make_id("vasp_pre", E.name, static_cast<std::uint64_t>(E.user)),
                                                  wx::Sense::click_only());
            const bool selected = m.selection && *m.selection == i;
            if (selected) lp.rect(B, wx::CornerRadii::same(5.0f), wx::Color::premultiplied(7, 29, 25, 33), {1.0f, wx::Color::premultiplied(31, 124, 108, 140)});
            else if (rr.hovered) lp.rect_filled(B, wx::CornerRadii::same(5.0f), vasp_colour::body_hot);
            else if (i % 2 == 0) lp.rect_filled(B, wx::CornerRadii::same(5.0f), wx::Color::premultiplied(9, 20, 25, 140));
            const wx::Rect star = wx::Rect{{left + 13.0f, rcy - 11.0f}, {left + 35.0f, rcy + 11.0f}}.intersect(clip);
            const wx::Response sr = list.interact(star, list.make_id("vasp_pstar", E.name), wx::Sense::click_only());
            const bool fav = std::find(m.favourites.begin(), m.favourites.end(), E.name) != m.favourites.end();
            paint_star(lp, left + 24.0f, rcy, 6.5f, fav, fav ? vasp_colour::cream : sr.hovered ? vasp_colour::mid : k_star_idle);
            const bool loaded = E.name == m.preset_name;
            elided(lp, {{left + 40.0f, y + 2.0f}, {right - 16.0f - c - 10.0f, y + (narrow ? 19.0f : 21.0f)}}, E.name, 12.5f,
                   loaded ? k_loaded : vasp_colour::bright);
            const wx::Rect second{{left + 40.0f, y + (narrow ? 18.0f : 21.0f)}, {right - 16.0f - c - 10.0f, y + H - 3.0f}};
            if (E.user && E.about.empty()) elided(lp, second, "your preset", 10.5f, vasp_colour::cream);
            else elided(lp, second, E.about, 10.5f, E.user ? vasp_colour::cream : vasp_colour::mid);
            if (!narrow) {
                caps(lp, {right - 26.0f, y + 12.0f}, wx::Align2::right_center(), unicode_uppercase(E.category),
                     E.user ? vasp_colour::cream : wx::Color::premultiplied(39, 158, 137, 178));
                if (loaded) caps(lp, {right - 26.0f, y + 29.0f}, wx::Align2::right_center(), "LOADED", vasp_colour::highlight);
            }
            // The star lies inside the row, so it is tested first and its click does not also
            // select the preset. A double click is tested before a single one, so that it loads.
            if (sr.clicked) {
                star_request = E.name;
                star_on = !fav;
            } else if (rr.double_clicked) {
                load_request = i;
                select_request.reset();
            } else if (rr.clicked) {
                select_request = i;
                load_request.reset();
            }
        }
    } else {
        // The wording depends on the filter alone, with the general text kept for all presets and
        // for categories.
        std::string_view text = "Nothing matches. Try fewer words.";
        if (m.filter.kind == 1) text = "No favourites yet: click the star on a preset.";
        else if (m.filter.kind == 2) text = "Presets you load show up here.";
        else if (m.filter.kind == 3) text = "Save a sound below to make it yours.";
        p.text({(left + right) / 2.0f, T + 40.0f}, wx::Align2::center_center(), text, {11.5f, wx::Family::proportional}, vasp_colour::dim);
    }
    if (M > 0.0f) {
        p.rect_filled({{right - 12.0f, T}, {right - 8.0f, y1 - 8.0f}}, wx::CornerRadii::same(2.0f), vasp_colour::well);
        // The thumb's share of the bar equals the visible share of the rows. With V 440 and 20
        // rows of 44, which is 880, it is 220 long, and at scroll 220 of 440 it starts 110 down.
        // Long lists stop at 24 so it stays easy to see.
        const float t = std::max(V * V / (static_cast<float>(n) * H), 24.0f);
        const float top = T + (V - t) * m.scroll / M;
        p.rect_filled({{right - 12.0f, top}, {right - 8.0f, top + t}}, wx::CornerRadii::same(2.0f), vasp_colour::outline_hot);
    }
    // At most one request is carried out per frame, with a star before a load and a load before a
    // selection.
    if (star_request) {
        set_vasp_favourite(ctx, m, *star_request, star_on);
    } else if (load_request) {
        // The selection is set first and the name is looked up through the same index, before the
        // load can change the list.
        m.selection = *load_request;
        load_vasp_preset(ctx, m, m.entries[m.filtered[*load_request]].name);
    } else if (select_request) {
        m.selection = *select_request;
        if (!m.audition_off) queue_audition(ctx, m, m.entries[m.filtered[*select_request]].name);
    }
    // Drawn after the row clicks are applied, so the pane shows the newly selected preset in this
    // same frame.
    if (d > 0) draw_detail_pane(ctx, ui, m, R);
    // Kept last, so a preset queued in this frame by key, row click or the pane's button can go
    // out without waiting for the next one.
    send_preview(ctx, ui, m);
}

}  // namespace quelvor::panel
