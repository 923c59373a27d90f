/*
 * Draws the kit browser and turns its clicks into load, install and save commands. The panel
 * memory carries the cached kit list, tab, category, search, scroll and selection from frame to
 * frame. On each call the tab, search and category are handled first, the cached list is filtered
 * by them, and the rows and details are drawn from the result. Row double-clicks and the action
 * button only note which entry to act on; the command is sent once, after both have been drawn.
 * List requests go through one pending flag, so a second one is dropped while the first is open.
 */
#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "gurnick/gurnick_paint.h"
#include "gurnick/gurnick_panel.h"
#include "param/panel_jobs.h"
#include "services/text/unicode_text.h"
#include "widgets/choice.h"

namespace quelvor::panel {

namespace {

using kit_colour::amber;
constexpr wx::Color k_failed = wx::Color::hex(0xe06a5e);

// The label is what the user sees; the key is compared with an entry's lowercased category, except
// "all" and "user", which the filter treats specially.
struct Category {
    const char* label;
    const char* key;
};
// The position here is the number kept in m.kit_category. The filter's upper bound of 6 and the
// drawing loop's 7 both depend on this length and must change with it.
constexpr Category k_categories[] = {{"All kits", "all"}, {"Acoustic", "acoustic"}, {"Electronic", "electronic"},
                                     {"Percussion", "percussion"}, {"Lo-fi", "lofi"}, {"Hybrid", "hybrid"},
                                     {"Yours", "user"}};

// A non-object, a missing key or a value of another type gives an empty string, so callers can
// read incomplete entries without checking them first.
std::string text_of(const json::Value& o, std::string_view key) {
    if (!o.is_object()) return {};
    auto it = o.find(std::string(key));
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// Gives 0 under the same conditions, so callers that divide by the result have to guard against
// zero themselves.
double number_of(const json::Value& o, std::string_view key) {
    if (!o.is_object()) return 0.0;
    auto it = o.find(std::string(key));
    return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string lower(std::string_view s) { return unicode_lowercase(s); }

// Elements that are not strings are skipped, so one odd tag doesn't lose the others.
std::vector<std::string> tags_of(const json::Value& o) {
    std::vector<std::string> out;
    if (!o.is_object()) return out;
    auto it = o.find("tags");
    if (it == o.end() || !it->is_array()) return out;
    for (const auto& t : *it)
        if (t.is_string()) out.push_back(t.get<std::string>());
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Returns a reference, so the empty fallback is static and outlives the call. A found array lives
// inside the list itself, and the reference is valid only until that list is reset or replaced.
const json::Value& array_member(const std::optional<json::Value>& list, const char* key) {
    static const json::Value k_empty = json::Value::array();
    if (!list || !list->is_object()) return k_empty;
    auto it = list->find(key);
    return it != list->end() && it->is_array() ? *it : k_empty;
}

// The result points into the given array and is null when no install has this id; the first match
// wins.
const json::Value* install_of(const json::Value& installing, std::string_view id) {
    for (const auto& e : installing)
        if (text_of(e, "id") == id) return &e;
    return nullptr;
}

// A failed install stays listed with its error; it can be started again.
bool install_failed(const json::Value& install) {
    // Any one of the three signs is enough, so an install with an error text counts as failed
    // whatever its stage or state says.
    return text_of(install, "stage") == "failed" || text_of(install, "state") == "failed" ||
           !text_of(install, "error").empty();
}

// The lens sits up and to the left of m and the handle runs down to the right. Sizes grow with s,
// but the line width stays between 1.2 and 2.2, so a small icon keeps a visible stroke.
void stroke_magnifier(const wx::Painter& p, wx::Vec2 m, float s, wx::Color c) {
    const float w = std::clamp(1.5f * s, 1.2f, 2.2f);
    p.circle_stroke({m.x - 1.2f * s, m.y - 1.2f * s}, 4.3f * s, {w, c});
    p.line_segment({m.x + 2.0f * s, m.y + 2.0f * s}, {m.x + 6.0f * s, m.y + 6.0f * s}, {w, c});
}

}  // namespace

std::vector<std::string> kit_search_terms(std::string_view search) {
    std::vector<std::string> terms;
    for (std::string_view word : split_blanks(search)) terms.push_back(lower(word));
    return terms;
}

// An entry must pass the category and contain every term. With no terms, all_of is true and the
// category alone decides.
bool kit_entry_kept(const json::Value& entry, std::uint32_t category, std::span<const std::string> terms) {
    const std::string cat = lower(text_of(entry, "category"));
    // An index beyond the table is held at the last row, "user", instead of reading past the end.
    const std::string_view key = k_categories[std::min<std::uint32_t>(category, 6)].key;
    if (key == "user") {
        // This category goes by the entry's boolean "user" flag, not its category text; a missing
        // flag or one of another type counts as not the user's.
        auto it = entry.is_object() ? entry.find("user") : entry.end();
        if (!entry.is_object() || it == entry.end() || !it->is_boolean() || !it->get<bool>()) return false;
    } else if (key != "all" && cat != key) {
        return false;
    }
    // Each term may match in a different field and anywhere within a word. The spaces between
    // fields keep a term without blanks from matching across two of them.
    const std::string hay = lower(text_of(entry, "name") + " " + cat + " " + joined(tags_of(entry), " ") + " " +
                                  text_of(entry, "about"));
    return std::all_of(terms.begin(), terms.end(), [&](const std::string& t) { return hay.find(t) != std::string::npos; });
}

// The pad count is left out unless it is an unsigned number, while a missing size reads as 0 MB.
// An entry with 16 pads and 120.4 MB gives "16 pads", the separator dot and "120 MB".
std::string kit_size_text(const json::Value& entry, bool download_tab) {
    std::string out;
    if (entry.is_object())
        if (auto it = entry.find("pads"); it != entry.end() && it->is_number_unsigned()) {
            const auto n = it->get<std::uint64_t>();
            out = fmt::format("{} pad{}  \u00b7  ", n, n == 1 ? "" : "s");
        }
    return out + fmt::format("{:.0f} MB", number_of(entry, download_tab ? "download_mb" : "disk_mb"));
}

// An empty credit is taken to mean a kit made for Quelvor, and the licence is added only when
// there is one, which gives four possible lines.
std::string kit_credits_line(const json::Value& entry) {
    const std::string credit = text_of(entry, "credit"), license = text_of(entry, "license");
    if (!credit.empty()) return license.empty() ? credit : credit + "  \u00b7  Licence " + license;
    return license.empty() ? std::string("Made for Quelvor") : "Licence " + license + "  \u00b7  made for Quelvor";
}

// Does nothing while a request is open, so a caller whose request must go out has to clear
// kit_list_pending first. The stored time paces the polling in draw_kit_browser.
void request_kit_list(PanelContext& ctx, GurnickPanelMemory& m, bool online) {
    if (m.kit_list_pending) return;
    m.kit_list_pending = true;
    m.kit_list_requested_at = ctx.time;
    run_command_async(ctx, "gq_kits", "gurnick_kits", {{"online", online}});
}

// Drops the cached list but starts no request itself. An answer already on its way may predate the
// change that led here, so it is marked as outdated.
void refetch_kit_list(GurnickPanelMemory& m) {
    m.kit_list.reset();
    if (m.kit_list_pending) m.kit_list_outdated = true;
}

// An empty loaded_id means no kit is loaded: Close then has no effect, and the save controls are
// not drawn.
void draw_kit_browser(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, wx::Rect R, std::string_view loaded_id) {
    const wx::Painter p = ui.painter();
    const wx::Rect C = paint_titled_card(p, R, "KITS");
    const json::Value& installing = array_member(m.kit_list, "installing");
    if (!installing.empty()) {
        // While installs are listed, the list is fetched again offline once more than 0.5 has
        // passed on ctx.time, to update the progress bars. The repaint request below keeps frames
        // coming without user input, so this check runs again.
        if (ctx.time - m.kit_list_requested_at > 0.5) request_kit_list(ctx, m, false);
        ui.request_repaint();
    }
    {
        const wx::Rect b{{R.max.x - 64.0f, R.min.y + 4.0f}, {R.max.x - 8.0f, R.min.y + 22.0f}};
        const wx::Response r = ui.interact(b, ui.make_id("gq_close"), wx::Sense::click_only());
        widgets::paint_toggle_button(ui, b, r, "Close", false, amber);
        if (r.clicked && !loaded_id.empty()) m.browser_open = false;
    }
    static const std::string k_tabs[] = {"Installed", "Download"};
    if (auto pick = widgets::draw_segmented_choice(ui, {{C.min.x + 150.0f, C.min.y}, {C.min.x + 370.0f, C.min.y + 22.0f}},
                                                   ui.make_id("gq_tabs"), k_tabs, m.browser_tab, amber)) {
        m.browser_tab = std::uint8_t(*pick);
        // The id was picked in the other tab's list and could otherwise select an entry in this
        // one.
        m.selected_kit_id.reset();
        // The online list is asked for on the first visit to Download only; later visits use what
        // is cached.
        if (m.browser_tab == 1 && !m.online_list_requested) {
            m.online_list_requested = true;
            // An offline request still in flight would swallow this one: the online one goes out regardless.
            m.kit_list_pending = false;
            request_kit_list(ctx, m, true);
        }
    }
    const bool download = m.browser_tab == 1;
    // Search.
    const wx::Rect S{{C.min.x + 380.0f, C.min.y}, {C.max.x, C.min.y + 22.0f}};
    p.rect(S, wx::CornerRadii::same(3), wx::Color::hex(0x121315), {1.0f, kit_colour::well_outline});
    const float sy = S.center().y;
    stroke_magnifier(p, {S.min.x + 13.0f, sy}, 0.8f, kit_colour::muted);
    const wx::TextEditResult edit = ui.text_edit(ui.make_id("gq_search"), {{S.min.x + 24.0f, S.min.y}, {S.max.x - 22.0f, S.max.y}},
                                                 m.kit_search, kit_prop(12.0f), false);
    if (m.kit_search.empty() && !edit.has_focus)
        p.text({S.min.x + 24.0f, sy}, wx::Align2::left_center(), "Search kits, tags\u2026", kit_prop(12.0f), kit_colour::muted);
    if (edit.has_focus) p.rect_stroke(S, wx::CornerRadii::same(3), {1.0f, wx::Color::premultiplied(0x9e, 0x73, 0x30, 0xb2)});
    if (!m.kit_search.empty()) {
        const wx::Rect x = wx::Rect::from_center_size({S.max.x - 11.0f, sy}, {16, 16});
        const wx::Response r = ui.interact(x, ui.make_id("gq_search_clear"), wx::Sense::click_only());
        const wx::Color c = r.hovered ? kit_colour::bright : kit_colour::muted;
        const float s = 0.8f, w = std::clamp(1.5f * s, 1.2f, 2.2f);
        const wx::Vec2 o = x.center();
        p.line_segment({o.x - 4 * s, o.y - 4 * s}, {o.x + 4 * s, o.y + 4 * s}, {w, c});
        p.line_segment({o.x - 4 * s, o.y + 4 * s}, {o.x + 4 * s, o.y - 4 * s}, {w, c});
        // The terms are computed further down, so the list is already unfiltered in this same
        // frame.
        if (r.clicked) m.kit_search.clear();
    }
    // Categories.
    for (std::uint32_t i = 0; i < 7; ++i) {
        // Rows are 24 high at a pitch of 26, leaving a gap of 2: row 2 spans 82 to 106 below the
        // top of the card's content.
        const wx::Rect row{{C.min.x, C.min.y + 30.0f + 26.0f * float(i)}, {C.min.x + 140.0f, C.min.y + 54.0f + 26.0f * float(i)}};
        const wx::Response r = ui.interact(row, ui.make_id("gq_cat", int(i)), wx::Sense::click_only());
        const bool sel = m.kit_category == i;
        if (sel) p.rect_filled(row, wx::CornerRadii::same(3), wx::Color::hex(0x332c1f));
        else if (r.hovered) p.rect_filled(row, wx::CornerRadii::same(3), wx::Color::hex(0x23262a));
        if (sel) p.rect_filled({row.min, {row.min.x + 2.0f, row.max.y}}, {}, amber);
        p.text({C.min.x + 10.0f, row.center().y}, wx::Align2::left_center(), k_categories[i].label, kit_prop(11.5f),
               sel ? kit_colour::bright : kit_colour::secondary);
        // The highlight for this row has been painted by now and follows on the next frame, while
        // the list below uses the new category at once.
        if (r.clicked) m.kit_category = i;
    }
    // The list.
    const wx::Rect W{{C.min.x + 150.0f, C.min.y + 30.0f}, {C.max.x, C.max.y - 74.0f}};
    p.rect_filled(W, wx::CornerRadii::same(4), kit_colour::well);
    const json::Value& entries = array_member(m.kit_list, download ? "downloadable" : "installed");
    const std::vector<std::string> terms = kit_search_terms(m.kit_search);
    // These pointers, and run_action and shown taken from them, point into m.kit_list. Nothing may
    // reset or replace that list before the command at the end has read its entry.
    std::vector<const json::Value*> kept;
    for (const auto& e : entries)
        if (kit_entry_kept(e, m.kit_category, terms)) kept.push_back(&e);
    if (auto ptr = ui.pointer(); ptr && W.contains(*ptr)) m.kit_list_scroll -= ui.scroll_delta().y * 40.0f;  // lines to points
    const float h = W.height();
    // Rows are 44 high, so 20 of them in a view of 300 can scroll by 580. Clamping on each frame
    // also pulls the offset back when a filter shortens the list.
    const float max_scroll = std::max(0.0f, 44.0f * float(kept.size()) - h);
    m.kit_list_scroll = std::clamp(m.kit_list_scroll, 0.0f, max_scroll);
    const std::string tab = download ? "download" : "installed";
    const json::Value* run_action = nullptr;
    if (kept.empty()) {
        // An open request takes precedence over the tab texts, so the list isn't declared empty
        // while an answer may still come.
        p.text(W.center(), wx::Align2::center_center(),
               m.kit_list_pending ? "Looking\u2026"
               : download         ? "Nothing to download right now. Packs appear here when the library is online."
                                  : "No kits here yet. The Download tab lists packs.",
               kit_prop(11.5f), kit_colour::muted);
    }
    const wx::Ui list = ui.child(W);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const float y0 = W.min.y + 44.0f * float(k) - m.kit_list_scroll;
        // Only rows wholly outside the view are skipped. With a scroll of 100, rows 0 and 1 are
        // left out and row 2, starting 12 above the view, is still drawn.
        if (y0 + 44.0f <= W.min.y || y0 >= W.max.y) continue;
        const json::Value& e = *kept[k];
        const std::string id = text_of(e, "id");
        const float x0 = W.min.x + 1.0f, x1 = W.max.x - 1.0f;
        const wx::Rect row{{x0, y0}, {x1, y0 + 44.0f}};
        // The tab is part of the id, so a kit present in both tabs has separate interaction state
        // in each.
        const wx::Response r = list.interact(row, ui.make_id("gq_row", id, tab), wx::Sense::click_only());
        const wx::Painter lp = list.painter();
        const bool loaded = !download && !loaded_id.empty() && id == loaded_id;
        if (m.selected_kit_id && *m.selected_kit_id == id) lp.rect_filled(row, {}, wx::Color::hex(0x332c1f));
        else if (r.hovered) lp.rect_filled(row, {}, wx::Color::hex(0x23262a));
        lp.line_segment({x0, y0 + 43.5f}, {x1, y0 + 43.5f}, {1.0f, kit_colour::card});
        lp.rect_filled({{x0 + 8.0f, y0 + 10.0f}, {x0 + 11.0f, y0 + 34.0f}}, wx::CornerRadii::same(1), amber);
        const wx::Rect name = lp.text({x0 + 20.0f, y0 + 14.0f}, wx::Align2::left_center(), text_of(e, "name"), kit_prop(12.5f),
                                      kit_colour::bright);
        const std::string cat = unicode_uppercase(text_of(e, "category"));
        const wx::Rect cr = paint_kit_caption(lp, {name.max.x + 10.0f, y0 + 14.0f}, wx::Align2::left_center(), cat, amber);
        if (loaded) paint_kit_caption(lp, {cr.max.x + 10.0f, y0 + 14.0f}, wx::Align2::left_center(), "LOADED", amber);
        const std::vector<std::string> tags = tags_of(e);
        // This line's width ends 130 short of the row's right edge, leaving 8 before the progress
        // bar that starts at 122.
        const std::string second = tags.empty() ? text_of(e, "about") : joined(tags, " \u00b7 ") + "  \u2014  " + text_of(e, "about");
        lp.text({x0 + 20.0f, y0 + 32.0f}, wx::Align2::left_center(), second, kit_prop(10.5f), kit_colour::secondary, 0.0f,
                std::max(x1 - 130.0f - (x0 + 20.0f), 0.0f));
        paint_kit_caption(lp, {x1 - 12.0f, y0 + 14.0f}, wx::Align2::right_center(), kit_size_text(e, download), kit_colour::muted);
        const json::Value* install = install_of(installing, id);
        if (install) {
            lp.rect_filled({{x1 - 122.0f, y0 + 26.0f}, {x1 - 12.0f, y0 + 31.0f}}, wx::CornerRadii::same(2), wx::Color::hex(0x17191d));
            const double total = number_of(*install, "total");
            // A total of 1 or less counts as 1, which avoids dividing by zero. With 30 of 120
            // million bytes the fraction is 0.25, filling 27.5 of the bar's 110.
            const double f = std::clamp(number_of(*install, "bytes") / (total > 1.0 ? total : 1.0), 0.0, 1.0);
            if (f > 0.0)
                lp.rect_filled({{x1 - 122.0f, y0 + 26.0f}, {x1 - 122.0f + 110.0f * float(f), y0 + 31.0f}},
                               wx::CornerRadii::same(2), install_failed(*install) ? k_failed : amber);
        }
        if (r.clicked) m.selected_kit_id = id;
        // A running install blocks the double-click, while a failed one lets it through as a
        // retry.
        if (r.double_clicked && (!install || install_failed(*install))) run_action = &e;
    }
    if (max_scroll > 0.0f) {
        // The thumb's share of the track equals the visible share of the rows: 300 of 880 gives
        // about 102, and never less than 24. At full scroll its lower end meets the bottom of the
        // view.
        const float t = std::max(24.0f, h * h / (44.0f * float(kept.size())));
        const float top = W.min.y + (h - t) * m.kit_list_scroll / max_scroll;
        p.rect_filled({{W.max.x - 4.0f, top}, {W.max.x, top + t}}, wx::CornerRadii::same(2), wx::Color::hex(0x212429));
    }
    p.rect_stroke(W, wx::CornerRadii::same(4), {1.0f, kit_colour::well_outline});
    p.rect_stroke(W.expand(1.0f), wx::CornerRadii::same(5), {1.0f, kit_colour::ring});
    // Details and the action.
    const float D = C.max.y - 66.0f;
    const json::Value* shown = nullptr;
    // The search covers only the filtered rows, so a selection hidden by the filter shows no
    // details; on the Installed tab the loaded kit then takes its place, if it is listed.
    for (const json::Value* e : kept)
        if (m.selected_kit_id && text_of(*e, "id") == *m.selected_kit_id) shown = e;
    if (!shown && !download && !loaded_id.empty())
        for (const json::Value* e : kept)
            if (text_of(*e, "id") == loaded_id) shown = e;
    if (shown) {
        const std::string id = text_of(*shown, "id");
        const float tw = C.max.x - 140.0f - W.min.x;
        const json::Value* install = install_of(installing, id);
        // A failed install is not busy, which is what turns the button into "Retry download" and
        // keeps it clickable.
        const bool failed = install && install_failed(*install);
        const bool busy = install && !failed;
        p.text({W.min.x, D + 9.0f}, wx::Align2::left_center(), text_of(*shown, "name"), kit_prop(12.5f), kit_colour::bright);
        p.text({W.min.x, D + 28.0f}, wx::Align2::left_center(), text_of(*shown, "about"), kit_prop(11.0f), kit_colour::secondary,
               0.0f, tw);
        if (failed)
            p.text({W.min.x, D + 47.0f}, wx::Align2::left_center(), "Download failed: " + text_of(*install, "error"),
                   kit_prop(10.5f), k_failed, 0.0f, tw);
        else
            p.text({W.min.x, D + 47.0f}, wx::Align2::left_center(), kit_credits_line(*shown), kit_prop(10.5f),
                   kit_colour::muted, 0.0f, tw);
        const std::string label = download ? (failed ? "Retry download" : busy ? "Downloading\u2026" : "Download")
                                           : (id == loaded_id ? "Reload kit" : "Load kit");
        const wx::Rect b{{C.max.x - 126.0f, D + 14.0f}, {C.max.x, D + 42.0f}};
        // The kit's id is part of the button's id, so interaction state isn't shared between kits.
        // A busy button senses hover only.
        const wx::Response r = ui.interact(b, ui.make_id("gq_action", id), busy ? wx::Sense::hover() : wx::Sense::click_only());
        const wx::Color c = paint_button_background(ui, b, r, true, !busy);
        p.text(b.center(), wx::Align2::center_center(), label, {11.5f, wx::Family::proportional, 600}, c);
        if (r.clicked && !busy) run_action = shown;
    } else {
        p.text({W.min.x, D + 14.0f}, wx::Align2::left_center(), "Double-click a kit to load it. Credits and licences show here.",
               kit_prop(11.0f), kit_colour::muted);
    }
    // Double-click and button meet here, so one frame sends at most one of these commands.
    if (run_action) {
        if (download) {
            run_panel_command(ctx, "gurnick_pack_install", {{"id", text_of(*run_action, "id")}, {"wait", false}});
            // Asks for a fresh list so that the new install can appear; once "installing" has an
            // entry, the polling at the top takes over.
            request_kit_list(ctx, m, false);
        } else {
            // Loading goes by the entry's path, while installing goes by its id.
            run_panel_command(ctx, "gurnick_kit_load", {{"track", "plugin"}, {"kit", text_of(*run_action, "path")}});
            m.browser_open = false;
        }
    }
    // Save as a kit.
    if (!download && !loaded_id.empty()) {
        paint_kit_caption(p, {C.min.x + 2.0f, C.max.y - 61.0f}, wx::Align2::left_center(), "SAVE AS A KIT", kit_colour::muted);
        const wx::Rect field{{C.min.x, C.max.y - 54.0f}, {C.min.x + 140.0f, C.max.y - 32.0f}};
        p.rect(field, wx::CornerRadii::same(3), wx::Color::hex(0x121315), {1.0f, kit_colour::well_outline});
        const wx::TextEditResult e = ui.text_edit(ui.make_id("gq_kitname_field"), field, m.new_kit_name, kit_prop(11.0f), false);
        if (m.new_kit_name.empty() && !e.has_focus)
            p.text({field.min.x + 6.0f, field.center().y}, wx::Align2::left_center(), "Name", kit_prop(11.0f), kit_colour::muted);
        // Trimming into a separate string lets the field be cleared below without losing the name
        // to send, and a name made only of blanks leaves the button disabled.
        const std::string trimmed(trim_unicode(m.new_kit_name));
        if (draw_text_button(ui, {{C.min.x, C.max.y - 26.0f}, {C.min.x + 140.0f, C.max.y - 4.0f}}, "gq_save", "Save kit", true,
                             !trimmed.empty())
                .clicked &&
            !trimmed.empty()) {
            m.new_kit_name.clear();
            run_command_async(ctx, "gq_save", "gurnick_kit_save", {{"track", "plugin"}, {"name", trimmed}});
        }
    }
}

}  // namespace quelvor::panel
