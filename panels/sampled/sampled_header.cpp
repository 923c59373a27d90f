// The sampled-instrument panel's header band, its instrument picker and the
// empty-library view.
#include <algorithm>
#include <cmath>

#include "param/labels.h"
#include "param/panel_jobs.h"
#include "sampled/sampled_panel.h"
#include "services/embedded.h"
#include "widgets/image.h"
#include "widgets/link.h"
#include "widgets/paint.h"
#include "widgets/popup_toggle.h"

namespace quelvor::panel {

namespace {

// Draws the header band from back to front: artwork with its veils, rule line, mark and label,
// title, subtitle, and last the picker. Positions are chained, since each drawn text returns the
// rectangle that places the next one, and the picker's box is fixed before the title because it
// limits the title's width. A pick is returned to the caller as an instrument path or the import
// entry, and nothing is loaded here. The empty-library view is separate and opens the file dialog
// itself. Artwork textures come through the cache in UlvanPanelState.
constexpr wx::Color k_light = wx::Color::hex(0xf2ece6);
constexpr wx::Color k_muted = wx::Color::hex(0xa89e96);
constexpr wx::Color k_rule = wx::Color::hex(0x2a2522);
constexpr wx::Color k_faint = wx::Color::hex(0x746a63);

// Lives in the UI context's memory, so it lasts across frames. tried is separate from texture so
// that a failed load is remembered as well.
struct UlvanMark {
    widgets::TextureRef texture;
    bool tried = false;
};

std::optional<wx::TextureId> ulvan_mark(wx::Ui& ui) {
    UlvanMark& mark = ui.ctx().memory().get_or<UlvanMark>(wx::Id{0x5a3b'91c0'0e11'7d42ull});
    if (!mark.tried) {
        // Set before loading, so missing or unreadable art is attempted once and not on every
        // frame.
        mark.tried = true;
        if (auto art = load_art_pixels({std::string_view("sampled/mark.png")}, 0)) {
            const wx::TextureId id = ui.ctx().load_texture("ulvan-mark", art->width, art->height, std::move(art->rgba));
            mark.texture = std::make_shared<const widgets::PanelTexture>(ui.ctx(), id);
        }
    }
    // Callers must cope with no mark; the header then leaves the space blank.
    if (!mark.texture) return std::nullopt;
    return mark.texture->id();
}

// Draws a plain square when there is no entry or its texture is not available yet, so the layout
// does not shift when the picture arrives. The outline goes on top in both cases.
void thumbnail(wx::Ui& ui, UlvanPanelState& state, const UlvanListEntry* entry, wx::Rect square) {
    const wx::Painter p = ui.painter();
    std::optional<ArtView> art;
    if (entry != nullptr)
        art = artwork_texture(ui.ctx(), state.artwork, entry->thumb_key, artwork_source(entry->thumb_file, entry->family).source,
                              192);
    if (art) p.image(art->texture, square);
    else p.rect_filled(square, wx::CornerRadii::same(2), wx::Color::hex(0x2a2e33));
    // Equal premultiplied channels of 28 amount to white at about 11% opacity.
    p.rect_stroke(square, wx::CornerRadii::same(2), {1.0f, wx::Color::premultiplied(28, 28, 28, 28)});
}

// Fills the band with the picture without distorting it, by cropping through the texture
// coordinates, then lays veils over it so the text stays legible.
void draw_artwork(wx::Ui& ui, const wx::Rect& header, UlvanPanelState& state) {
    if (!state.header_art) return;
    const UlvanHeaderArt& h = *state.header_art;
    const ArtSource source = h.hero_file ? ArtSource{*h.hero_file} : ArtSource{h.builtin_image};
    const auto art = artwork_texture(ui.ctx(), state.artwork, h.art_key, source, 1600);
    // The height check also protects the aspect division below.
    if (!art || art->size.y <= 0.0f) return;
    const wx::Painter p = ui.painter();
    const float a = art->size.x / art->size.y;
    const float b = header.width() / std::max(header.height(), 1.0f);
    wx::Rect uv{{0, 0}, {1, 1}};
    // The picture is narrower in proportion than the band: use its full width and a vertical slice
    // from the middle. With a = 2 and b = 8 the slice is 0.25 high and runs from 0.375 to 0.625.
    if (a <= b) {
        const float c = a / b;
        const float top = std::min(1.0f - c, std::max(0.5f - c / 2.0f, 0.0f));
        uv = {{0, top}, {1, top + c}};
    } else {
        // A wider picture keeps its full height and its right edge, losing the left part, which
        // lies under the text and veil. With a = 10 and b = 8 the left 0.2 is cut.
        uv = {{1.0f - b / a, 0}, {1, 1}};
    }
    p.image(art->texture, header, 0.0f, uv);
    const wx::Color none = wx::Color::transparent();
    const wx::Color veil = wx::Color::from_unmultiplied(13, 12, 11, 239);
    // Corner colours run clockwise from the top left, so this veil is dense at the left edge and
    // gone at 62% of the width.
    paint_gradient_rect(p, {header.min, {header.min.x + 0.62f * header.width(), header.max.y}}, veil, none, none, veil);
    p.rect_filled(header, {}, wx::Color::from_unmultiplied(1, 1, 1, 30));
    // The same colour as the panel's background (0x0e0d0c), so the picture melts into the body
    // below instead of ending in a hard edge.
    const wx::Color bottom = wx::Color::rgb(14, 13, 12);
    paint_gradient_rect(p, {{header.min.x, header.min.y + 0.42f * header.height()}, header.max}, none, none, bottom, bottom);
    const wx::Color shade = wx::Color::from_unmultiplied(7, 6, 6, 127);
    paint_gradient_rect(p, {header.min, {header.max.x, header.min.y + 0.18f * header.height()}}, shade, shade, none, none);
}

}  // namespace

// choice is overwritten on every call and is empty unless the user picked something in this frame.
void draw_ulvan_header(PanelContext& ctx, wx::Ui& ui, const Rect& panel, const UlvanLayout& l, UlvanPanelState& state,
                       std::optional<std::string>& choice) {
    (void)ctx;
    const wx::Painter p = ui.painter();
    const float x0 = panel.left, y0 = panel.top, h = l.header;
    const wx::Rect header{{x0, y0}, {panel.right, y0 + h}};
    const wx::Rect& inner = l.inner;
    // cy is the centre line of the mark, label and picker, ty that of the title. In the large
    // layout they are two rows, at 22 and 66 for a header 120 high; in the small one both fall on
    // the middle.
    const float cy = l.large ? y0 + 22.0f : y0 + h / 2.0f;
    const float ty = l.large ? y0 + h / 2.0f + 6.0f : y0 + h / 2.0f;

    draw_artwork(ui, header, state);

    // Rule line.
    const float ry = header.max.y + (l.large ? 2.0f : 3.0f);
    const float split = inner.min.x + 0.62f * inner.width();
    paint_gradient_rect(p, {{inner.min.x, ry}, {split, ry + 1.0f}}, k_ulvan_accent, k_rule, k_rule, k_ulvan_accent);
    // The half-pixel offset centres the one-pixel stroke on the same row as the gradient strip to
    // its left, so the two read as one line.
    p.line_segment({split, ry + 0.5f}, {inner.max.x, ry + 0.5f}, {1.0f, k_rule});

    // Mark and label.
    const float side = l.large ? 28.0f : 26.0f;
    if (auto mark = ulvan_mark(ui)) p.image(*mark, wx::Rect::from_min_size({inner.min.x, cy - side / 2.0f}, {side, side}));
    const float label_size = l.large ? 11.0f : 10.0f;
    // Placed from the mark's nominal size, so it stays put when the mark is missing. Its returned
    // rectangle positions the divider and the small layout's title.
    const wx::Rect label = p.text({inner.min.x + side + 9.0f, cy}, wx::Align2::left_center(), "ULVAN",
                                  {label_size, wx::Family::proportional}, k_light, 0.32f * label_size);
    if (!l.large)
        p.line_segment({label.max.x + 9.0f, ty - 9.0f}, {label.max.x + 9.0f, ty + 9.0f}, {1.0f, wx::Color::hex(0x403833)});

    // Picker place.
    const float pw = inner.width() >= 760.0f ? 236.0f : 168.0f;
    const wx::Rect picker{{inner.max.x - pw, cy - 13.0f}, {inner.max.x, cy + 13.0f}};

    // Title: the serif face, or until it is loaded (or when the system has
    // none) the proportional face at 0.9 the size and semibold. The face is
    // read on a thread of its own, started once, so no frame waits for it.
    if (!state.title_font) state.title_font = wx::Family::serif;
    const float title_size = l.large ? 34.0f : 20.0f;
    const bool serif = ui.ctx().has_family(*state.title_font);
    if (!serif && !state.font_requested) {
        // Never cleared here, so a system without the face does not start a new search on each
        // frame.
        state.font_requested = true;
        start_serif_font_load(*state.title_font, ui.ctx().shared_fonts());
    }
    const wx::FontId title_font = serif ? wx::FontId{title_size, *state.title_font, 560}
                                        : wx::FontId{0.9f * title_size, wx::Family::proportional, 600};
    const LoadedInstrument* inst = state.loaded.get();
    // Without an instrument, the title shows the load status if one is named, such as "Loading
    // 42%".
    const std::string title = inst ? inst->document.name : state.load_key != 0 ? state.load_status : "No instrument loaded";
    const float title_left = l.large ? inner.min.x + 2.0f : label.max.x + 20.0f;
    // At least 40 is kept, so a very narrow panel never yields a zero or negative text width.
    const float title_max = std::max(picker.min.x - title_left - 22.0f, 40.0f);
    const wx::Rect tr = p.text({title_left, ty}, wx::Align2::left_center(), title,
                               title_font, inst ? k_light : k_muted, 0.0f, title_max);

    // Subtitle.
    std::string sub;
    bool fits = true;
    if (inst) {
        sub = state.subtitle;
        // Only the small layout can run out of room, since there the subtitle shares the title's
        // row; the large one has a row of its own beneath.
        if (!l.large) {
            std::size_t chars = 0;
            // Counts characters rather than bytes by skipping UTF-8 continuation bytes, so the
            // two-byte middle dot counts once.
            for (unsigned char c : sub) chars += (c & 0xC0) != 0x80;
            // Estimates 7 per character instead of measuring: 30 characters need more than 210
            // beyond the margins of 12 and 14. If it does not fit, the subtitle is dropped whole,
            // not cut.
            fits = (picker.min.x - 12.0f - tr.max.x) - 14.0f > 7.0f * static_cast<float>(chars);
        }
    } else if (state.load_key != 0 && !state.load_status.empty()) {
        sub = upper_ascii(state.load_status);
    }
    if (!sub.empty() && fits) {
        const wx::FontId caps{9.5f, wx::Family::proportional};
        if (l.large) {
            const wx::Color to = state.header_art ? state.header_art->accent : k_faint;
            // Goes 35% of the way from the muted colour to the artwork's accent, or to the faint
            // grey without art.
            p.text({inner.min.x + 3.0f, tr.max.y + 9.0f}, wx::Align2::left_center(), sub, caps,
                   widgets::mix_colour(k_muted, to, 0.35f), 0.9f);
        } else {
            p.text({tr.max.x + 14.0f, tr.center().y}, wx::Align2::left_center(), sub, caps, k_muted, 0.9f);
        }
    }

    // Picker.
    std::optional<std::size_t> current;
    if (inst && state.instruments)
        for (std::size_t i = 0; i < state.instruments->size(); ++i)
            if ((*state.instruments)[i].name == inst->document.name) {
                current = i;
                break;
            }
    std::optional<std::string_view> shown;
    // Passed separately from current, so the name still shows when the list has no matching row.
    if (inst) shown = inst->document.name;
    choice = draw_instrument_picker(ui, state, picker, current, shown);
}

// Returns the chosen path or the import entry in the frame of the click, and nothing otherwise.
// Before the first list arrives it draws nothing at all.
std::optional<std::string> draw_instrument_picker(wx::Ui& ui, UlvanPanelState& state, wx::Rect box,
                                                  std::optional<std::size_t> current, std::optional<std::string_view> label) {
    if (!state.instruments) return std::nullopt;
    const wx::Painter p = ui.painter();
    const auto& list = *state.instruments;
    // With nothing to choose from, the whole box becomes a direct import link and no popup is
    // opened.
    if (list.empty()) {
        const wx::Response r = ui.interact(box, ui.make_id("sm_pick_import"), wx::Sense::click_only());
        p.text({box.max.x, box.center().y}, wx::Align2::right_center(), "No instruments installed \u00b7 Import SFZ\u2026",
               {11.0f, wx::Family::proportional}, r.hovered ? k_light : k_muted);
        if (r.clicked) return std::string(k_import_sfz_entry);
        return std::nullopt;
    }
    const wx::Id id = ui.make_id("sm_pick");
    const wx::Response r = ui.interact(box, id, wx::Sense::click_only());
    p.rect(box, wx::CornerRadii::same(3),
           (r.hovered ? wx::Color::hex(0x1a1715) : wx::Color::hex(0x0e0d0c)).gamma_multiply(0.84f),
           {1.0f, r.hovered ? wx::Color::hex(0x964f25) : wx::Color::hex(0x403833)});
    const float side = box.height() - 8.0f;
    // The index is checked against the current list; without a match the thumbnail is a blank
    // square.
    const UlvanListEntry* cur = current && *current < list.size() ? &list[*current] : nullptr;
    thumbnail(ui, state, cur, wx::Rect::from_min_size({box.min.x + 4.0f, box.min.y + 4.0f}, {side, side}));
    const float lx = box.min.x + 4.0f + side + 8.0f;
    // The text ends 18 short of the right edge to clear the arrow. In a box 236 by 26 the
    // thumbnail is 18 wide, the text starts at 30 and gets 188.
    p.text({lx, box.center().y}, wx::Align2::left_center(), label ? *label : std::string_view("Choose an instrument"),
           {11.5f, wx::Family::proportional}, k_light, 0.0f, std::max(box.max.x - 18.0f - lx, 1.0f));
    const float cx = box.max.x - 10.0f, cyy = box.center().y;
    const wx::Vec2 tri[3] = {{cx - 3.0f, cyy - 1.5f}, {cx + 3.0f, cyy - 1.5f}, {cx, cyy + 2.5f}};
    p.convex_polygon(tri, k_muted);
    ui.hover_text(r, "Choose the instrument Ulvan plays");
    // Must use the same id as popup_below, which is how the click on the box reaches the menu.
    widgets::toggle_popup(ui, id, r);
    std::optional<std::string> result;
    // The menu may be wider than the box, so names have room even below the 168-wide picker.
    const float row_w = std::max(box.width(), 260.0f);
    // The lambda writes to result by reference, and the row that was clicked also closes the menu.
    ui.popup_below(id, box, row_w + 16.0f, [&](wx::Ui& menu) {
        menu.set_item_spacing(2.0f);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const UlvanListEntry& e = list[i];
            const wx::Rect row = menu.allocate({row_w, 42.0f});
            const wx::Response rr = menu.interact(row, menu.make_id("sm_row", i), wx::Sense::click_only());
            const wx::Painter mp = menu.painter();
            if (rr.hovered) mp.rect_filled(row, wx::CornerRadii::same(3), wx::Color::hex(0x23262a));
            thumbnail(menu, state, &e, wx::Rect::from_min_size({row.min.x + 5.0f, row.min.y + 5.0f}, {32, 32}));
            // An empty current compares unequal to every index, so no row is marked when nothing
            // matches.
            if (current == i)
                mp.rect_filled({{row.min.x, row.min.y + 8.0f}, {row.min.x + 2.0f, row.max.y - 8.0f}}, wx::CornerRadii::same(1),
                               k_ulvan_accent);
            mp.text({row.min.x + 47.0f, row.min.y + 15.0f}, wx::Align2::left_center(), e.name,
                    {12.5f, wx::Family::proportional, 510}, wx::Color::hex(0xd9dce1));
            if (!e.family.empty())
                mp.text({row.min.x + 47.0f, row.min.y + 30.0f}, wx::Align2::left_center(), upper_ascii(e.family),
                        {9.5f, wx::Family::proportional}, wx::Color::hex(0x6e757f), 0.9f);
            if (rr.clicked) {
                result = e.path;
                menu.close_menu();
            }
        }
        menu.menu_separator();
        const wx::Rect row = menu.allocate({row_w, 30.0f});
        const wx::Response rr = menu.interact(row, menu.make_id("sm_row_import"), wx::Sense::click_only());
        const wx::Painter mp = menu.painter();
        if (rr.hovered) mp.rect_filled(row, wx::CornerRadii::same(3), wx::Color::hex(0x23262a));
        mp.text({row.min.x + 12.0f, row.center().y}, wx::Align2::left_center(), k_import_sfz_entry,
                {12.5f, wx::Family::proportional, 510}, wx::Color::hex(0x9aa0a9));
        if (rr.clicked) {
            // The visible label doubles as the marker: the frame compares the choice with this
            // same constant to tell an import from a path.
            result = std::string(k_import_sfz_entry);
            menu.close_menu();
        }
    });
    return result;
}

// Shown by the frame when no instrument is named and the installed list is known to be empty.
void draw_ulvan_empty_state(PanelContext& ctx, wx::Ui& ui, wx::Rect rect, bool import_running) {
    const wx::Painter p = ui.painter();
    const float cx = rect.center().x, cy = rect.center().y + 20.0f;
    p.text({cx, cy - 62.0f}, wx::Align2::center_center(), "No instruments installed yet", {20.0f, wx::Family::proportional, 600},
           k_light);
    p.text({cx, cy - 30.0f}, wx::Align2::center_center(),
           "Ulvan plays sampled instruments: SFZ libraries, and instruments recorded with Quelvor Cossiel.",
           {13.0f, wx::Family::proportional}, k_muted);
    // The texts and the button are placed around cy, and what follows hangs from the button's
    // lower edge, so moving the button carries the lines below it along.
    const wx::Rect button{{cx - 100.0f, cy - 3.0f}, {cx + 100.0f, cy + 31.0f}};
    const wx::Response r = ui.interact(button, ui.make_id("sm_empty_import"), wx::Sense::click_only());
    p.rect(button, wx::CornerRadii::same(3), r.hovered ? wx::Color::hex(0x532c15) : wx::Color::hex(0x1a1715),
           {1.0f, k_ulvan_accent});
    // During an import only the label changes; the button still takes clicks, and pick_sfz_file
    // ignores them.
    p.text(button.center(), wx::Align2::center_center(), import_running ? "Importing\u2026" : "Import SFZ\u2026",
           {13.0f, wx::Family::proportional, 600}, k_light);
    if (r.hovered) {
        ui.set_cursor(wx::CursorIcon::pointing_hand);
        ui.hover_text(r, "Pick an .sfz file: its samples stay where they are, and the instrument shows up here and in Quelvor");
    }
    if (r.clicked) pick_sfz_file(ctx, import_running);
    p.text({cx, button.max.y + 22.0f}, wx::Align2::center_center(),
           "Hundreds of free SFZ instruments are out there, from grand pianos to upright basses.",
           {11.5f, wx::Family::proportional}, k_faint);
    widgets::panel_link(ui, cx, button.max.y + 50.0f, wx::HAlign::center,
                        "Record your own instrument with Quelvor Cossiel \u2197", widgets::maker_url(widgets::page::sampled),
                        "sm_cossiel", k_muted, k_ulvan_accent);
}

}  // namespace quelvor::panel
