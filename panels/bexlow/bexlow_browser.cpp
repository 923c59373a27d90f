// The chord-set browser: moods, genres and search words over the embedded
// chord sets, each set a card; a click chooses it, a double-click also closes.
#include <algorithm>
#include <cmath>

#include "bexlow/bexlow_panel.h"
#include "dsp/bexlow/library.h"
#include "dsp/bexlow/progressions.h"
#include "param/labels.h"
#include "param/panel_jobs.h"
#include "services/text/unicode_text.h"
#include "widgets/choice.h"
#include "widgets/palette.h"

namespace quelvor::panel {

namespace pal = widgets::palette;
namespace b = quelvor::bexlow;

namespace {

// The position in this table is what state.mood_filter stores and what the chip loop uses as the
// widget id. The length 12 is repeated in mood_of and in that loop, so adding a mood means
// changing all three.
constexpr std::string_view k_moods[12] = {"happy",     "sad",    "dark",   "dreamy", "tense",    "uplifting",
                                          "romantic",  "nostalgic", "smooth", "warm", "euphoric", "hypnotic"};

// A search of nothing but blanks counts as no search. Trimming serves that test only: the view
// returned covers the text as typed. It points into state.browser_search, so it must be fetched
// again after the field is edited.
std::optional<std::string_view> search_of(const BexlowPanelState& state) {
    const bool words = !trim_unicode(state.browser_search).empty();
    return words ? std::optional<std::string_view>(state.browser_search) : std::nullopt;
}

// An index past the table is treated like no filter, so a stale value in the state can't read
// outside k_moods.
std::optional<std::string_view> mood_of(const BexlowPanelState& state) {
    if (!state.mood_filter || *state.mood_filter >= 12) return std::nullopt;
    return k_moods[*state.mood_filter];
}


}  // namespace

// The first row has to be "all": bexlow_browser_sets recognises it by that name, while the counts
// in the genre column recognise it as row 0. The list also must not be empty, since its first
// entry is the fallback for a row out of range.
std::vector<std::string> bexlow_browser_genres() { return bexlow_genre_rows(false); }

// Returns positions in chord_sets(), in ascending order, not copies of the sets. A set is listed
// when it passes the genre, the mood and the search together; an absent mood or search is passed
// on as nullopt.
std::vector<std::size_t> bexlow_browser_sets(const BexlowPanelState& state) {
    const std::vector<std::string> genres = bexlow_browser_genres();
    const std::string& genre = state.genre_row < genres.size() ? genres[state.genre_row] : genres.front();
    const auto mood = mood_of(state);
    const auto search = search_of(state);
    std::vector<std::size_t> out;
    const auto& sets = b::chord_sets();
    for (std::size_t i = 0; i < sets.size(); ++i)
        if ((genre == "all" || genre == sets[i].genre) && b::set_matches_filter(sets[i], mood, search)) out.push_back(i);
    return out;
}

// The order of the parts matters. The search field, mood chips and genre rows change the state
// first, and the list of cards is computed afterwards, so a click or a typed letter already shows
// in the grid of the same frame. Colours of chips and rows are chosen before their click is
// handled and follow one frame later.
void draw_bexlow_set_browser(PanelContext& ctx, wx::Ui& ui, wx::Rect rect, BexlowPanelState& state) {
    const wx::Painter p = ui.painter();
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    p.rect(rect, wx::CornerRadii::same(5), wx::Color::hex(0x202327), {1.0f, pal::outline});
    p.rect_filled(wx::Rect::from_min_size({x0 + 9.0f, y0 + 8.0f}, {3, 9}), wx::CornerRadii::same(1), pal::accent);
    paint_caps(p, {x0 + 17.0f, y0 + 12.5f}, wx::Align2::left_center(), "CHORD SETS", pal::dim_text);

    // Search field with its hint.
    const wx::Rect sr{{x0 + 110.0f, y0 + 3.0f}, {x0 + 330.0f, y0 + 21.0f}};
    const wx::TextEditResult te =
        ui.text_edit(ui.make_id("bxl_bsearch"), sr, state.browser_search, {11.0f, wx::Family::proportional}, false);
    // The hint gives way as soon as the field has focus, not only when there is text, so it never
    // lies under the cursor.
    if (state.browser_search.empty() && !te.has_focus)
        p.with_clip(sr).text({sr.min.x + 5.0f, sr.center().y}, wx::Align2::left_center(), "Search name, genre, mood",
                             {11.0f, wx::Family::proportional}, pal::faint_text);

    const wx::Rect close{{x1 - 66.0f, y0 + 3.0f}, {x1 - 8.0f, y0 + 21.0f}};
    const wx::Response cr = ui.interact(close, ui.make_id("bxl_close"), wx::Sense::click_only());
    widgets::paint_toggle_button(ui, close, cr, "Close", false, pal::accent);
    // Only the flag changes; the rest of the browser is still drawn this frame, and
    // draw_bexlow_panel shows the play area on the next.
    if (cr.clicked) state.browser_open = false;

    // Mood chips.
    const wx::FontId chip_font{10.0f, wx::Family::proportional};
    float x = x0 + 344.0f;
    for (std::uint32_t i = 0; i < 12; ++i) {
        const float w = p.text_size(k_moods[i], chip_font).x + 14.0f;
        // Stops at the first chip that would come within 10 points of the Close button, which
        // begins at x1 - 66. On a narrow panel the last moods of the table are therefore not
        // shown.
        if (x + w > x1 - 76.0f) break;
        const wx::Rect r{{x, y0 + 4.0f}, {x + w, y0 + 20.0f}};
        const wx::Response resp = ui.interact(r, ui.make_id("bxl_mood", i), wx::Sense::click_only());
        const bool chosen = state.mood_filter == i;
        p.rect_filled(r, wx::CornerRadii::same(8),
                      chosen ? wx::Color::hex(0x7d643b) : resp.hovered ? pal::hovered_fill : pal::control_fill);
        p.text(r.center(), wx::Align2::center_center(), k_moods[i], chip_font, chosen ? pal::text : pal::dim_text);
        if (resp.clicked) {
            // Clicking the chosen chip again clears the filter. The scroll goes back to the top
            // because the old offset belonged to a different list.
            state.mood_filter = chosen ? std::nullopt : std::optional<std::uint32_t>(i);
            state.browser_scroll = 0.0f;
        }
        x += w + 4.0f;
    }

    const float cx0 = x0 + 8.0f, cy0 = y0 + 24.0f, cx1 = x1 - 8.0f, cy1 = y1 - 6.0f;
    const auto& sets = b::chord_sets();
    // Read only now, after the field and the chips have had their say, so the genre counts use the
    // same filters as the grid.
    const auto mood = mood_of(state);
    const auto search = search_of(state);

    // Genre column.
    const std::vector<std::string> genres = bexlow_browser_genres();
    // Shares the column's height among the genres, within 14 to 22 points. With 400 points and 20
    // genres a row gets 396 / 20 = 19.8; each row is drawn 2 points shorter to leave a gap.
    const float h = std::clamp((cy1 - cy0 - 4.0f) / static_cast<float>(genres.size()), 14.0f, 22.0f);
    for (std::uint32_t i = 0; i < genres.size(); ++i) {
        const wx::Rect r{{cx0, cy0 + static_cast<float>(i) * h}, {cx0 + 120.0f, cy0 + static_cast<float>(i) * h + h - 2.0f}};
        std::size_t count = 0;
        // Counts with the mood and search applied but with this row's own genre, so the number
        // tells how many cards a click on the row would list.
        for (const b::ChordSet& s : sets)
            if ((i == 0 || s.genre == genres[i]) && b::set_matches_filter(s, mood, search)) ++count;
        const wx::Response resp = ui.interact(r, ui.make_id("bxl_gen", i), wx::Sense::click_only());
        const bool chosen = state.genre_row == i;
        if (chosen) p.rect_filled(r, wx::CornerRadii::same(3), wx::Color::hex(0x625238));
        else if (resp.hovered) p.rect_filled(r, wx::CornerRadii::same(3), pal::control_fill);
        paint_caps(p, {cx0 + 8.0f, r.center().y}, wx::Align2::left_center(), upper_ascii(genres[i]),
                   chosen ? pal::text : count == 0 ? pal::faint_text : pal::dim_text);
        p.text({cx0 + 112.0f, r.center().y}, wx::Align2::right_center(), std::to_string(count),
               {9.5f, wx::Family::monospace}, pal::faint_text);
        if (resp.clicked) {
            state.genre_row = i;
            state.browser_scroll = 0.0f;
        }
    }

    // Card grid.
    const std::vector<std::size_t> listed = bexlow_browser_sets(state);
    paint_caps(p, {x0 + 97.0f, y0 + 12.5f}, wx::Align2::right_center(), std::to_string(listed.size()), pal::faint_text);
    const wx::Rect L{{cx0 + 130.0f, cy0}, {cx1, cy1}};
    const float W = L.width();
    // One column for each full 300 points, and at least one. A width of 1118 gives 3 columns, each
    // (1118 - 12) / 3, about 368.7 points wide after the two gaps of 6.
    const int n = std::max(1, static_cast<int>(std::floor(W / 300.0f)));
    // Rounds up, so a part-filled last row counts: 10 sets in 3 columns make (10 + 2) / 3 = 4
    // rows, or 280 points of content.
    const std::size_t rows = (listed.size() + static_cast<std::size_t>(n) - 1) / static_cast<std::size_t>(n);
    // Has to run before the cards are placed. It also pulls the offset back when a filter has made
    // the list shorter.
    apply_wheel_scroll(ui, L, static_cast<float>(rows) * 70.0f, state.browser_scroll);
    const float w = (W - 6.0f * static_cast<float>(n - 1)) / static_cast<float>(n);
    const wx::Painter lp = p.with_clip(L);
    const wx::Ui grid = ui.child(L, ui.make_id("bxl_grid"));
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const b::ChordSet& set = sets[listed[k]];
        const float left = L.min.x + static_cast<float>(k % static_cast<std::size_t>(n)) * (w + 6.0f);
        const float top = cy0 + static_cast<float>(k / static_cast<std::size_t>(n)) * 70.0f - state.browser_scroll;
        // Rows are 70 points apart and cards 64 high. Cards wholly outside the list are skipped
        // before their chords and texts are worked out; cards partly outside are cut by the
        // clipped painter.
        if (top > cy1 || top + 64.0f < cy0) continue;
        const wx::Rect card{{left, top}, {left + w, top + 64.0f}};
        // The set's name is part of the id, so another set that moves to position k after a filter
        // change doesn't inherit this card's id.
        const wx::Response resp = grid.interact(card, grid.make_id("bxl_card", k, set.name), wx::Sense::click_only());
        const bool in_use = b::slugify(set.name) == state.set_id;
        lp.rect(card, wx::CornerRadii::same(4),
                in_use ? wx::Color::hex(0x584c38) : resp.hovered ? pal::hovered_fill : pal::control_fill,
                in_use ? wx::Stroke{1.0f, pal::accent} : wx::Stroke{});
        // The painted extent of the name decides where the genre, key and moods begin, 8 points to
        // its right.
        const wx::Rect nr = lp.text({left + 9.0f, top + 12.0f}, wx::Align2::left_center(), set.name,
                                    {12.5f, wx::Family::proportional, 510}, pal::text);
        std::string moods;
        for (std::size_t i = 0; i < set.moods.size(); ++i) moods += (i ? " " : "") + set.moods[i];
        paint_box_text(lp, {{nr.max.x + 8.0f, top + 4.0f}, {card.max.x - 6.0f, top + 20.0f}},
                       set.genre + "  \u00b7  " + b::key_name(set.key) + "  \u00b7  " + moods, 9.5f, pal::faint_text);
        paint_box_text(lp, {{left + 9.0f, top + 21.0f}, {card.max.x - 6.0f, top + 38.0f}}, set.about, 10.5f,
                       pal::dim_text);
        const b::SetChords chords = b::set_chords_in_key(set, nullptr);
        std::string line;
        for (const b::Chord& c : chords.main) line += (line.empty() ? "" : "  ") + b::chord_name_with_bass(c);
        paint_box_text(lp, {{left + 9.0f, top + 39.0f}, {card.max.x - 6.0f, std::min(top + 64.0f, cy1)}}, line, 11.0f,
                       wx::Color::hex(0x86c3d2));
        // A double-click also sends the command before it closes the browser. The set goes by
        // name, and state.set_id is not touched here; the in-use colour follows once that id
        // changes.
        if (resp.clicked || resp.double_clicked) {
            run_panel_command(ctx, "bexlow_set", json::Value{{"track", "plugin"}, {"set", set.name}});
            if (resp.double_clicked) state.browser_open = false;
        }
    }
}

}  // namespace quelvor::panel
