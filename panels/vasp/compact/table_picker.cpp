// The wavetable picker: all 163 tables of one oscillator in category columns,
// with a preview card of the hovered (or used) table on wide panels.
// [main-thread] UI thread only.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/tables/table_info.h"
#include "hendrove/rig_widgets.h"
#include "param/labels.h"
#include "vasp/fxview/graph_cache.h"
#include "vasp/vasp_panel.h"
#include "widgets/value_text.h"
#include "widgets/scroll.h"

namespace quelvor::panel {

namespace {

// The order here is the order of the columns on screen. The picker counts to 13 in several places,
// so a new category means changing those numbers too.
constexpr std::string_view k_categories[13] = {"analog", "sync", "digital", "spectral", "evolving", "vocal", "fm",
                                               "growl",  "metallic", "organ", "noise", "chiptune", "user"};

// Numbers from builtin_table_count upwards are user tables. They must be sorted out first, because
// the built-in lookup is meant for built-in numbers only.
std::string_view category_of(std::size_t i) { return i >= builtin_table_count ? std::string_view("user") : builtin_table_info(i).category; }

}  // namespace

// Returns the table numbers in rising order, with both ends of the range included. The end is
// capped at 162, the last table, and a range that starts past its end gives an empty list.
std::vector<std::size_t> vasp_tables_in_category(std::string_view category, std::size_t first, std::size_t last) {
    std::vector<std::size_t> out;
    for (std::size_t i = first; i <= std::min<std::size_t>(last, 162); ++i)
        if (category_of(i) == category) out.push_back(i);
    return out;
}

// Lays the categories out in columns, notes a click in write and applies it after everything is
// drawn, so one frame shows one state throughout. Hovering only changes the description and the
// preview, not the sound.
void draw_vasp_table_picker(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, wx::Rect C) {
    const wx::Painter p = ui.painter();
    const std::size_t osc = std::min<std::size_t>(m.picker_oscillator, 2);
    const wx::Color K = vasp_colour::osc[osc];
    const wx::Rect I = draw_section_card(p, C, "01", fmt::format("WAVETABLE FOR OSCILLATOR {}", osc + 1), K);
    auto close = [&] {
        m.table_picker_open = false;
        m.picker_scroll = 0.0f;
    };
    const wx::Response done = draw_vasp_button(ui, {{C.max.x - 82.0f, C.min.y + 4.0f}, {C.max.x - 10.0f, C.min.y + 26.0f}}, "vasp_pclose", "Done", false);
    // Closing undoes nothing, because each pick was applied in the frame of its click. The return
    // leaves just the card and its button for this last frame.
    if (done.clicked || ui.take_key(wx::Key::escape)) {
        close();
        return;
    }
    const std::size_t table_row = vasp_row::osc(static_cast<int>(osc)) + vasp_row::osc_table;
    const std::size_t on_row = vasp_row::osc(static_cast<int>(osc)) + vasp_row::osc_on;
    // The parameter is a number that may lie between two tables, so it is rounded to the nearest.
    // Negative values and NaN become table 0.
    const double tv = widgets::round_half_away(param_value(ctx.view, vasp_row_key(table_row)));
    const std::size_t in_use = tv > 0 ? static_cast<std::size_t>(tv) : 0;
    const float iw = I.width();
    const bool preview = iw > 900.0f;
    const wx::Rect A{I.min, {preview ? I.max.x - 312.0f : I.max.x, I.max.y}};
    // Columns are about 150 px wide, between 3 and 13 of them. An inner width of 1000 leaves 688
    // beside the preview, so 4 columns of 170 px and 4 rows of categories. The lower limit of 0
    // comes before the cast, since a negative float cannot become an unsigned number.
    const std::size_t c = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0.0f, std::floor(A.width() / 150.0f))), 3, 13);
    const float w = (A.width() - 8.0f) / static_cast<float>(c);
    std::vector<std::vector<std::size_t>> lists;
    for (std::string_view cat : k_categories) lists.push_back(vasp_tables_in_category(cat, 0, 162));
    std::vector<float> row_heights;
    for (std::size_t r = 0; r * c < 13; ++r) {
        std::size_t most = 0;
        // A row is as tall as its longest category: 10 tables need 18 * 10 + 28 = 208 px.
        for (std::size_t i = r * c; i < std::min<std::size_t>(13, (r + 1) * c); ++i) most = std::max(most, lists[i].size());
        row_heights.push_back(18.0f * static_cast<float>(most) + 28.0f);
    }
    float total = 0.0f;
    for (float h : row_heights) total += h;
    // A NaN would survive further additions and put every row at an undefined place, so it is
    // cleared before the wheel is applied.
    if (std::isnan(m.picker_scroll)) m.picker_scroll = 0.0f;
    widgets::apply_wheel_scroll(ui, A, total, m.picker_scroll);
    const wx::Ui list = ui.child(A.intersect(ui.clip_rect()));
    const wx::Painter lp = list.painter();
    std::optional<std::size_t> hovered;
    json::Value write;
    bool close_after = false;
    for (std::size_t i = 0; i < 13; ++i) {
        const std::size_t r = i / c;
        // The top of a category is the height of the rows above it, less the scroll.
        float yr = A.min.y - m.picker_scroll;
        for (std::size_t k = 0; k < r; ++k) yr += row_heights[k];
        const float xc = A.min.x + w * static_cast<float>(i % c);
        lp.text({xc + 6.0f, yr + 8.0f}, wx::Align2::left_center(), upper_ascii(k_categories[i]), k_vasp_caps, vasp_scaled(K, 229.0f / 255.0f),
                k_vasp_caps_spacing);
        for (std::size_t k = 0; k < lists[i].size(); ++k) {
            const std::size_t t = lists[i][k];
            const wx::Rect e{{xc, yr + 18.0f + 18.0f * static_cast<float>(k)}, {xc + w - 8.0f, yr + 35.0f + 18.0f * static_cast<float>(k)}};
            // Tables scrolled wholly out of the area are neither drawn nor clickable. For those
            // cut by its edge, the intersection below limits the click area to the visible part.
            if (e.max.y < A.min.y || e.min.y > A.max.y) continue;
            const wx::Response er = list.interact(e.intersect(A), list.make_id("vasp_tab", static_cast<std::uint64_t>(t)), wx::Sense::click_only());
            if (t == in_use) lp.rect_filled(e, wx::CornerRadii::same(3.0f), vasp_scaled(K, 45.0f / 255.0f));
            else if (er.hovered) lp.rect_filled(e, wx::CornerRadii::same(3.0f), vasp_colour::body_hot);
            if (er.hovered) hovered = t;
            lp.text({xc + 6.0f, e.center().y}, wx::Align2::left_center(), vasp_table_name(m, t), {11.0f, wx::Family::proportional},
                    t == in_use ? vasp_colour::bright : vasp_colour::mid, 0.0f, std::max(w - 14.0f, 1.0f));
            if (er.clicked) {
                write = json::Value::object();
                write[std::string(vasp_row_key(table_row))] = t;
                // Choosing a table also switches its oscillator on, so the choice can be heard.
                write[std::string(vasp_row_key(on_row))] = 1.0;
                // A single click leaves the picker open for trying more tables, and a double click
                // also closes it.
                close_after = er.double_clicked;
            }
        }
    }
    // The table under the pointer takes precedence; without one, the description and preview show
    // the table in use.
    const std::size_t shown = hovered.value_or(in_use);
    const std::string about = shown < builtin_table_count ? std::string(builtin_table_info(shown).about)
                                                          : std::string("a table made with synth_wavetable_make, stored with this instrument");
    if (preview) {
        const float x = I.max.x - 300.0f;
        const wx::Rect well{{x, I.min.y}, {I.max.x, I.min.y + 170.0f}};
        paint_section_well(p, well);
        const TablePreviewPtr pv = vasp_table_preview(m, shown);
        if (pv) {
            // Painted once per table, well and scale, then taken from the shape cache.
            VaspGraphKey key("pickview");
            // The frame count is part of the key because a user table can keep its number and get
            // a different number of frames.
            key.add_u64(shown).add_u64(pv->frames).add_rect(well);
            paint_cached(p.with_clip(well), m.shape_cache, make_widget_id("pickview", 0), key.finish(ui.pixels_per_point()),
                         [&](Picture& shapes) { paint_table_preview(shapes, well.shrink(1.0f), *pv, 0, K, true); });
        }
        paint_section_outline(p, well);
        p.text({x, well.max.y + 18.0f}, wx::Align2::left_center(), vasp_table_name(m, shown), {15.0f, wx::Family::proportional}, vasp_colour::bright);
        p.text({x, well.max.y + 38.0f}, wx::Align2::left_center(),
               fmt::format("{}  \u00b7  {} FRAMES", upper_ascii(category_of(shown)), pv ? pv->frames : 1), k_vasp_caps,
               vasp_scaled(K, 0.9f), k_vasp_caps_spacing);
        paint_paragraph(p, {x, well.max.y + 52.0f}, about, 11.5f, vasp_colour::mid, 300.0f);
    } else {
        // Narrow panels put the description in the title bar. It starts at 330 px and ends 92 px
        // before the right edge, 10 px short of the Done button.
        p.text({C.min.x + 330.0f, C.min.y + 15.0f}, wx::Align2::left_center(), about, {11.0f, wx::Family::proportional}, vasp_colour::mid, 0.0f,
               std::max(C.width() - 422.0f, 1.0f));
    }
    // The value stays null unless a table was clicked, so frames without a click send nothing.
    if (!write.is_null()) {
        apply_params_json(ctx, write);
        if (close_after) close();
    }
}

}  // namespace quelvor::panel
