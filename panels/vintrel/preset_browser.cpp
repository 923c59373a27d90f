// The analog synth's preset browser: search, categories with counts, tag
// chips, favourites, a scrolling card grid that loads (and auditions) a
// preset, and saving the current sound as a user preset.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>

#include "dsp/vintrel/presets.h"
#include "param/panel_jobs.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"
#include "vintrel/favourites.h"
#include "vintrel/kit.h"
#include "vintrel/sections.h"

namespace quelvor::panel {

namespace {

// Draws the browser and applies its clicks in one pass per frame. The search text is edited first,
// then user and factory presets are filtered into one list by search words, tag and favourites.
// That list supplies the category counts, and the chosen category narrows it to what the tag chips
// and the card grid show. Search, tag, scroll and toggles live in VintrelPanelMemory between
// frames, so a click made after the filtering may take full effect on the next frame. Loading,
// auditioning and saving go out as panel commands.
constexpr std::string_view k_categories[14] = {"all", "favourites", "user", "bass", "lead", "brass",  "keys",
                                               "pad", "sequence",   "arp",  "sync", "fx",   "perc",  "modern"};
const wx::Color k_green = wx::Color::hex(0x58b98a);
// Turns wheel lines into scroll distance, so one line moves the grid by a little less than one
// card row of 48.
constexpr float k_points_per_line = 40.0f;  // the toolkit counts the wheel in lines

// Common form for user and factory presets, rebuilt each frame, so that filtering and drawing need
// no separate paths.
struct PresetEntry {
    std::string name, about, category;
    std::vector<std::string> tags;
    bool user = false;
};

// The separator goes between parts, not after the last. Parts beyond the limit are dropped without
// a mark: five tags with a limit of 4 show the first four.
std::string joined(const std::vector<std::string>& parts, std::string_view sep, std::size_t limit = SIZE_MAX) {
    std::string out;
    for (std::size_t i = 0; i < parts.size() && i < limit; ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

bool has(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The hint also seeds the widget id, so two fields in the same Ui need different hints. It is
// painted over the field while that is empty and unfocused.
void text_field(const wx::Ui& ui, const Rect& r, std::string& text, std::string_view hint) {
    const wx::TextEditResult res = ui.text_edit(ui.make_id("qk_field", hint), to_wx(r), text, {11.5f, wx::Family::proportional}, false);
    if (text.empty() && !res.has_focus)
        ui.painter().text({r.left + 4.0f, r.centre_y()}, wx::Align2::left_center(), hint, {11.5f, wx::Family::proportional},
                          vcol::quiet);
}

// The last argument is the width available to the text, held at 1 or more for very narrow cards.
void one_line(const wx::Painter& p, const Rect& r, std::string_view text, float size, wx::Color c) {
    p.text({r.left, r.centre_y()}, wx::Align2::left_center(), text, {size, wx::Family::proportional}, c, 0.0f,
           std::max(r.width(), 1.0f));
}

}  // namespace

void draw_vintrel_preset_browser(PanelContext& ctx, const wx::Ui& ui, const Rect& R, VintrelPanelMemory& m,
                                 std::string_view current) {
    const wx::Painter p = ui.painter();
    const Rect C = draw_vintrel_section(p, R, "PRESETS", vcol::flame);
    // State 2 is folded into 1 before anything reads it, since the code below tests for exactly 1.
    if (m.audition == 2) m.audition = 1;
    // Kept to detect an edit in this frame; a changed search sends the grid back to the top
    // further down.
    const std::string search_before = m.browser_search;
    text_field(ui, {R.left + 96.0f, R.top + 4.0f, R.left + 336.0f, R.top + 24.0f}, m.browser_search, "Search names, tags, sounds");
    if (draw_vintrel_chip(ui, {R.right - 72.0f, R.top + 4.0f, R.right - 10.0f, R.top + 24.0f}, "qk_close", "Close", false, vcol::flame)
            .clicked)
        m.browser_open = false;
    const wx::Response aud =
        draw_vintrel_chip(ui, {R.right - 176.0f, R.top + 4.0f, R.right - 80.0f, R.top + 24.0f}, "qk_aud", "AUDITION", m.audition == 1, vcol::amber);
    ui.hover_text(aud, "Play a short phrase of each preset as you pick it");
    if (aud.clicked) m.audition = m.audition == 1 ? 0 : 1;
    if (draw_vintrel_chip(ui, {R.right - 274.0f, R.top + 4.0f, R.right - 184.0f, R.top + 24.0f}, "qk_onlyfav", "\u2605 ONLY",
                          m.favourites_only == 1, vcol::amber)
            .clicked)
        m.favourites_only = m.favourites_only == 1 ? 0 : 1;
    // At a width of 980 the name field starts 456 from the left edge, and the search field ends at
    // 336. A narrower panel would push it into the shown count between them, so saving is left out
    // there.
    if (R.width() > 980.0f) {
        text_field(ui, {R.right - 524.0f, R.top + 4.0f, R.right - 354.0f, R.top + 24.0f}, m.browser_save_name, "Name your sound");
        const wx::Response save = draw_vintrel_chip(ui, {R.right - 350.0f, R.top + 4.0f, R.right - 284.0f, R.top + 24.0f}, "qk_save", "SAVE",
                                                    false, k_green);
        ui.hover_text(save, "Save the current sound as a user preset, available in every project");
        if (save.clicked) {
            // A name made of blanks trims to nothing; the click is then ignored and the typed text
            // stays.
            const std::string name(trim_unicode(m.browser_save_name));
            if (!name.empty()) {
                json::Value args = json::Value::object();
                args["track"] = "plugin";
                args["name"] = name;
                run_panel_command(ctx, "vintrel_preset_save", args);
                m.browser_save_name.clear();
                m.browser_category = 1;
            }
        }
    }

    // Gathering, matching and the filters.
    const std::vector<std::string> favourites = load_vintrel_favourites(m.favourites);
    // The search is split at blanks and lowercased once here. An empty search yields no words, so
    // the word test passes for every preset.
    std::vector<std::string> words;
    for (std::string_view w : split_blanks(m.browser_search)) words.push_back(unicode_lowercase(w));
    std::vector<PresetEntry> entries;
    // An entry must pass all the filters. Each word may match anywhere in the text, even inside a
    // longer word, and in any order: "warm pad" needs both "warm" and "pad". The tag and the
    // favourite name must match exactly, including case.
    auto consider = [&](PresetEntry e, std::string haystack) {
        const std::string text = unicode_lowercase(haystack);
        for (const auto& w : words)
            if (text.find(w) == std::string::npos) return;
        if (m.browser_tag && !has(e.tags, *m.browser_tag)) return;
        if (m.favourites_only == 1 && !has(favourites, e.name)) return;
        entries.push_back(std::move(e));
    };
    for (UserPreset& u : list_user_presets("vintrel")) {
        // The search text has to be built before the next statement moves the strings out of u.
        std::string hay = u.name + " " + u.about + " " + joined(u.tags, " ");
        consider({std::move(u.name), std::move(u.about), "user", std::move(u.tags), true}, std::move(hay));
    }
    // A factory preset's search text includes its category, so typing "bass" finds the whole bass
    // group. These entries are copied, as the factory table must stay intact.
    for (const VintrelFactoryPreset& f : vintrel_factory_presets())
        consider({f.name, f.about, f.category, f.tags, false}, f.name + " " + f.about + " " + f.category + " " + joined(f.tags, " "));

    // Row numbers are positions in k_categories. Rows 0 and 1 are rules rather than categories;
    // the others compare names, and "user" works because the gathering above gives user presets
    // that category. The min keeps an oversized row within the table.
    auto in_row = [&](const PresetEntry& e, std::size_t row) {
        if (row == 0) return true;
        if (row == 1) return has(favourites, e.name);
        return e.category == k_categories[std::min<std::size_t>(row, 13)];
    };
    // Category column.
    const float rh = std::clamp((C.height() - 4.0f) / 14.0f, 16.0f, 28.0f);
    for (std::size_t i = 0; i < 14; ++i) {
        // Rows sit rh apart, and 3 of that is left as a gap.
        const Rect row{C.left, C.top + static_cast<float>(i) * rh, C.left + 150.0f, C.top + static_cast<float>(i) * rh + rh - 3.0f};
        // Counted after the search, tag and favourites filters but regardless of the selected
        // category, so each number tells how many cards that row would show under the present
        // filters.
        const auto count = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const PresetEntry& e) { return in_row(e, i); }));
        const wx::Response r = ui.interact(to_wx(row), ui.make_id("qk_cat", static_cast<std::uint64_t>(i)), wx::Sense::click_only());
        const bool selected = i == m.browser_category;
        if (selected) {
            p.rect_filled(to_wx(row), wx::CornerRadii::same(4.0f), wx::Color::hex(0x663122));
            p.rect_filled({{row.left, row.top}, {row.left + 3.0f, row.bottom}}, wx::CornerRadii::same(1.0f), vcol::flame);
        } else if (r.hovered) {
            p.rect_filled(to_wx(row), wx::CornerRadii::same(4.0f), vcol::hover);
        }
        paint_vintrel_caption(p, {C.left + 10.0f, row.centre_y()}, wx::Align2::left_center(), k_categories[i],
                              selected ? vcol::bright : count > 0 ? vcol::dim : vcol::quiet);
        p.text({C.left + 142.0f, row.centre_y()}, wx::Align2::right_center(), fmt::format("{}", count), {9.5f, wx::Family::monospace},
               vcol::quiet);
        // The old tag may not occur in the new category, so it is dropped along with the scroll
        // offset. The entries were already filtered by that tag, so the full category appears on
        // the next frame.
        if (r.clicked) {
            m.browser_category = i;
            m.browser_scroll = 0.0f;
            m.browser_tag.reset();
        }
    }
    if (m.browser_search != search_before) m.browser_scroll = 0.0f;
    // These pointers refer into entries, which must not grow or be reordered from here on.
    std::vector<const PresetEntry*> shown;
    for (const auto& e : entries)
        if (in_row(e, m.browser_category)) shown.push_back(&e);

    // Tag row.
    std::map<std::string, std::size_t> counts;
    // Tags are counted over the shown presets, so the chips offer tags that occur in the current
    // result.
    for (const PresetEntry* e : shown)
        for (const auto& t : e->tags) ++counts[t];
    std::vector<std::pair<std::string, std::size_t>> tags(counts.begin(), counts.end());
    // The map delivers tags sorted by name, and the stable sort keeps that order for equal counts:
    // bright 3, dark 5, warm 3 becomes dark, bright, warm. Chips therefore don't swap places
    // between frames.
    std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    float X = C.left + 162.0f;
    const wx::FontId tag_font{10.5f, wx::Family::proportional};
    // The active tag leads the row even when nothing matches it, so the filter can still be
    // removed. The extra 30 leaves room for the cross and padding.
    if (m.browser_tag) {
        const float w = p.text_size(*m.browser_tag, tag_font).x;
        if (draw_vintrel_chip(ui, {X, C.top, X + w + 30.0f, C.top + 20.0f}, "qk_tag_on", *m.browser_tag + "  \u00d7", true, vcol::flame).clicked)
            m.browser_tag.reset();
        X += w + 30.0f + 6.0f;
    }
    int chips = 0;
    for (const auto& [tag, count] : tags) {
        if (chips >= 24) break;
        // The active tag already has its own chip in front.
        if (m.browser_tag && tag == *m.browser_tag) continue;
        const float w = p.text_size(tag, tag_font).x + 16.0f;
        // Stops at the first chip that does not fit instead of trying shorter ones, so the row
        // remains the most frequent tags in order.
        if (X + w > C.right) break;
        const Rect chip{X, C.top, X + w, C.top + 20.0f};
        const wx::Response r = ui.interact(to_wx(chip), ui.make_id("qk_tag", tag), wx::Sense::click_only());
        p.rect(to_wx(chip), wx::CornerRadii::same(10.0f), r.hovered ? vcol::hover : vcol::field, {1.0f, vcol::inner});
        p.text({chip.centre_x(), chip.centre_y()}, wx::Align2::center_center(), tag, tag_font, r.hovered ? vcol::bright : vcol::dim);
        if (r.clicked) {
            // Filtering is already done for this frame, so the new tag narrows the grid on the
            // next one.
            m.browser_tag = tag;
            m.browser_scroll = 0.0f;
        }
        X += w + 5.0f;
        ++chips;
    }

    // Card grid.
    const Rect G{C.left + 162.0f, C.top + 28.0f, C.right, C.bottom};
    const float W = G.width();
    // Columns are at least 250 wide, except that one column remains when space is short. The inner
    // max stops a negative width from reaching the unsigned cast, and the outer one prevents
    // division by zero below. W = 780 gives 3 columns, a pitch of 258 and cards 252 wide.
    const std::size_t n = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0.0f, std::floor(W / 250.0f))));
    const float pitch = (W - 6.0f) / static_cast<float>(n);
    // Rounds up so that a partly filled last row counts: 7 cards in 3 columns make 3 rows.
    const std::size_t rows = (shown.size() + n - 1) / n;
    const wx::Rect gclip = to_wx(G).intersect(ui.clip_rect());
    // The wheel moves the grid while the pointer is over its visible part, leaving it alone
    // elsewhere.
    if (const auto at = ui.pointer(); at && gclip.contains(*at)) m.browser_scroll -= ui.scroll_delta().y * k_points_per_line;
    const float overflow = static_cast<float>(rows) * 48.0f - (C.bottom - G.top);
    // Ten rows need 480, so in a grid 400 high the offset can reach 80. Clamping each frame pulls
    // the offset back when a filter shortens the list.
    m.browser_scroll = std::clamp(m.browser_scroll, std::min(overflow, 0.0f), std::max(overflow, 0.0f));
    const wx::Ui grid = ui.child(gclip);
    const wx::Painter gp = grid.painter();
    // A star click is noted here and applied after the loop, so one frame's cards are all drawn
    // from the same favourites.
    std::optional<std::string> toggle;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const PresetEntry& e = *shown[k];
        // The remainder picks the column and the quotient the row: card 7 in 3 columns is in
        // column 1, row 2, which starts 96 below the top before scrolling.
        const float x = G.left + static_cast<float>(k % n) * pitch;
        const float y = G.top + static_cast<float>(k / n) * 48.0f - m.browser_scroll;
        // Cards wholly above or below the grid are skipped, neither drawn nor given a click area.
        if (y > C.bottom || y + 43.0f < G.top) continue;
        const float x1 = x + pitch - 6.0f;
        const Rect card{x, y, x1, y + 43.0f};
        // The user flag is part of the id, so a user preset and a factory preset of the same name
        // keep separate card responses.
        const wx::Response cr = grid.interact(to_wx(card), grid.make_id(std::string_view(e.name), e.user ? 1 : 0), wx::Sense::click_only());
        const Rect star{x1 - 24.0f, y + 4.0f, x1 - 4.0f, y + 22.0f};
        const wx::Response sr = grid.interact(to_wx(star), grid.make_id("qk_star", std::string_view(e.name)), wx::Sense::click_only());
        const bool now = e.name == current;
        if (now) gp.rect(to_wx(card), wx::CornerRadii::same(5.0f), wx::Color::hex(0x592d20), {1.0f, vcol::flame});
        else gp.rect(to_wx(card), wx::CornerRadii::same(5.0f), cr.hovered || sr.hovered ? vcol::hover : vcol::field, {1.0f, vcol::inner});
        const bool fav = has(favourites, e.name);
        gp.text({star.centre_x(), star.centre_y()}, wx::Align2::center_center(), fav ? "\u2605" : "\u2606",
                {12.0f, wx::Family::proportional}, fav ? vcol::amber : sr.hovered ? vcol::dim : vcol::quiet);
        if (sr.clicked) toggle = e.name;
        // Ends 28 short of the card's right edge to leave room for the star.
        one_line(gp, {x + 10.0f, y + 3.0f, x1 - 28.0f, y + 20.0f}, e.name, 12.0f, vcol::bright);
        one_line(gp, {x + 10.0f, y + 19.0f, x1 - 8.0f, y + 32.0f}, e.user && e.about.empty() ? std::string("your preset") : e.about, 9.5f,
                 e.user ? k_green : vcol::dim);
        one_line(gp, {x + 10.0f, y + 31.0f, x1 - 8.0f, y + 43.0f}, e.category + "  \u00b7  " + joined(e.tags, " \u00b7 ", 4), 8.5f,
                 vcol::quiet);
        // The star lies inside the card, so its click is excluded here; marking a favourite must
        // not also load the preset.
        if (cr.clicked && !sr.clicked) {
            json::Value args = json::Value::object();
            args["track"] = "plugin";
            args["preset"] = e.name;
            args["from"] = "panel";
            run_panel_command(ctx, "vintrel_patch", args);
            // Requested after the load command, so that the phrase belongs to the preset just
            // picked.
            if (m.audition == 1) {
                json::Value a = json::Value::object();
                a["preset"] = e.name;
                run_panel_command(ctx, "vintrel_audition", a);
            }
            // A double click both loads the preset and closes the browser.
            if (cr.double_clicked) m.browser_open = false;
        }
    }
    if (toggle) {
        // Taken by reference, unlike the copy used for drawing, so the change lands in the panel's
        // memory before it is saved. A listed name is removed, another is added at the end.
        std::vector<std::string>& list = load_vintrel_favourites(m.favourites);
        if (auto it = std::find(list.begin(), list.end(), *toggle); it != list.end()) list.erase(it);
        else list.push_back(*toggle);
        save_vintrel_favourites(m.favourites);
    }
    // Painted last because the number is known after search, filters and category have been
    // applied.
    paint_vintrel_caption(p, {R.left + 348.0f, R.top + 14.0f}, wx::Align2::left_center(), fmt::format("{} SHOWN", shown.size()),
                          vcol::quiet);
}

}  // namespace quelvor::panel
