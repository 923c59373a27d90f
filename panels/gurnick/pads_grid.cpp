/*
 * Draws one bank of pads as a four by four grid and turns clicks and dropped files on it into
 * actions. Each cell is painted from the pad's effective parameters and the glow levels in the
 * panel memory. A click selects the pad and auditions it at a velocity taken from the click
 * height. While files hover or have just been dropped, the loop remembers the cell under the
 * pointer, and the drop is handled after the loop, once that cell is known. The bank, the
 * selection and the grid's area are kept in the panel memory.
 */
#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "gurnick/gurnick_paint.h"
#include "gurnick/gurnick_panel.h"
#include "gurnick/gurnick_texts.h"
#include "param/panel_jobs.h"
#include "widgets/choice.h"
#include "widgets/paint.h"

namespace quelvor::panel {

// Maps the height of a click to a whole velocity from 40 at the bottom edge to 127 at the top. In
// a cell from 100 to 200, a click at 150 gives f = 0.5, so 40 + 43.5 is rounded to 84. Without a
// pointer position it returns 110. A cell with no height gives 40, which avoids a division by
// zero.
double pad_click_velocity(float top, float bottom, std::optional<float> y) {
    if (!y) return 110.0;
    const float h = bottom - top;
    const double f = h > 0.0f ? std::clamp((bottom - *y) / h, 0.0f, 1.0f) : 0.0;
    return std::round(40.0 + 87.0 * f);
}

namespace {

std::uint8_t channel_toward(std::uint8_t c, std::uint8_t target, float u) {
    return static_cast<std::uint8_t>(std::clamp(std::round(c + (target - c) * u), 0.0f, 255.0f));
}

}  // namespace

void draw_pads_grid(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, wx::Rect card, std::span<const PadDef> pads,
                    std::uint8_t selected) {
    const wx::Painter p = ui.painter();
    const wx::Rect c = paint_titled_card(p, card, fmt::format("PADS  \u00b7  {}", pads.size()));
    // Rounds up to banks of 16: 16 pads make one bank and 17 make two. No pads at all still count
    // as one bank, so bank 0 stays valid.
    const std::uint32_t banks = std::max<std::uint32_t>(1, std::uint32_t((pads.size() + 15) / 16));
    // The stored bank can lie past the end when there are fewer pads than before, so it is
    // corrected before it is used as an index.
    if (m.pad_bank >= banks) m.pad_bank = 0;
    if (banks > 1) {
        std::vector<std::string> labels;
        for (std::uint32_t b = 0; b < banks; ++b) labels.push_back(std::string(1, char('A' + b)));
        const wx::Rect r{{card.max.x - 10.0f - 26.0f * float(banks), card.min.y + 4.0f}, {card.max.x - 10.0f, card.min.y + 22.0f}};
        if (auto pick = widgets::draw_segmented_choice(ui, r, ui.make_id("gq_bank"), labels, m.pad_bank, kit_colour::amber))
            m.pad_bank = std::uint32_t(*pick);
    }
    m.pads_area = c;
    m.pads_area_time = ctx.time;
    const std::optional<wx::Vec2> pointer = ui.pointer();
    // The aim must also hold on the frame where the drop has arrived but is not yet consumed, or
    // the loop would find no target for it.
    const bool drop_aim = (files_hovering(ctx.jobs.inbox) || ctx.jobs.inbox.dropped.has_value()) && pointer.has_value();
    // Four cells and three gaps of 6 fill each direction, hence the 18 taken off.
    const float cw = (c.width() - 18.0f) / 4.0f, ch = (c.height() - 18.0f) / 4.0f;
    std::optional<std::uint8_t> drop_target;
    std::vector<std::uint8_t> assigned;
    for (const Assign& a : m.kit_state.samples) assigned.push_back(a.note);
    for (std::uint32_t s = 0; s < 16; ++s) {
        const float left = c.min.x + float(s % 4) * (cw + 6.0f);
        // Slots fill from the bottom row upwards, while y grows downwards. Slot 5 lands in column
        // 1 and in row 3 - 1 = 2 counted from the top.
        const float top = c.min.y + float(3 - s / 4) * (ch + 6.0f);
        const wx::Rect cell{{left, top}, {left + cw, top + ch}};
        const std::size_t index = 16 * std::size_t(m.pad_bank) + s;
        // The last bank may be partly filled. A slot without a pad gets an outline only: no click
        // area, and it can't become a drop target.
        if (index >= pads.size()) {
            p.rect_stroke(cell, wx::CornerRadii::same(3), {1.0f, kit_colour::card_outline});
            continue;
        }
        const PadDef& pad = pads[index];
        const std::uint8_t n = pad.note;
        const wx::Response r = ui.interact(cell, ui.make_id("gq_pad", int(n)), wx::Sense::click_only());
        const PadParams v = pad_effective_values(m, n);
        // A pad counts as silent when it is muted, or when some pad is soloed and this one is not.
        // Here that only dims the strip and the name; a click still calls audition_pad.
        const bool silent = v[pp_mute] > 0.5 || (m.any_solo && v[pp_solo] < 0.5);
        // The glow is read only from a table of exactly 128 entries; any other size means no glow.
        // The mask keeps the index inside that table even for a note above 127.
        const float level = m.pad_glow.size() == 128 ? std::clamp(m.pad_glow[n & 127], 0.0f, 1.0f) : 0.0f;
        const float u = 0.72f * level;
        const wx::Color base = r.hovered ? wx::Color::hex(0x212429) : wx::Color::hex(0x17191d);
        const wx::Color amber = kit_colour::amber;
        const wx::Color fill = wx::Color::rgb(channel_toward(base.r, amber.r, u), channel_toward(base.g, amber.g, u),
                                              channel_toward(base.b, amber.b, u));
        p.rect_filled(cell, wx::CornerRadii::same(3), fill);
        p.rect_filled({{cell.min.x + 1.0f, cell.max.y - 2.0f}, {cell.max.x - 1.0f, cell.max.y - 1.0f}}, {},
                      wx::Color::from_unmultiplied(amber.r, amber.g, amber.b, silent ? 38 : 140));
        // drop_aim is true only when there is a pointer position, which is what permits the
        // dereference.
        const bool is_target = drop_aim && cell.contains(*pointer);
        if (is_target) {
            drop_target = n;
            p.rect_stroke(cell, wx::CornerRadii::same(3), {2.0f, amber});
        } else if (n == selected) {
            p.rect_stroke(cell, wx::CornerRadii::same(3), {1.5f, wx::Color::hex(0xf2ddb7)});
        } else {
            // w runs from 0.2 without glow to 0.8 at full glow, so the red channel goes from 72 to
            // 200 and stays within a byte.
            const float w = 0.6f * level + 0.2f;
            p.rect_stroke(cell, wx::CornerRadii::same(3),
                          {1.0f, wx::Color::rgb(std::uint8_t(std::round(212 * w + 30)), std::uint8_t(std::round(148 * w + 33)),
                                                std::uint8_t(std::round(30 * w + 38)))});
        }
        const bool dark = level > 0.55f;
        const wx::Color text = dark ? kit_colour::dark_text : silent ? kit_colour::muted : kit_colour::bright;
        const bool tall = ch >= 52.0f;
        p.text({cell.min.x + 8.0f, top + 12.5f}, wx::Align2::left_center(), pad.name, kit_prop(tall ? 12.0f : 10.5f), text,
               0.0f, cell.width() - 14.0f);
        if (tall) {
            const float label_y = cell.max.y - 13.0f;
            p.text({cell.min.x + 8.0f, label_y}, wx::Align2::left_center(), fmt::format("{} {}", note_name(n), int(n)),
                   kit_mono(9.0f), dark ? kit_colour::dark_text : kit_colour::muted);
            const std::size_t rows = std::min<std::size_t>(pad.layers.size(), 5);
            // The dot count of the fullest layer, held between 1 and 6. It sets the left edge
            // shared by all the rows, so shorter rows end early on the right.
            std::size_t most = 1;
            if (!pad.layers.empty()) {
                most = 0;
                for (const LayerDef& l : pad.layers) most = std::max(most, l.rr.size());
                most = std::min<std::size_t>(std::max<std::size_t>(most, 1), 6);
            }
            const wx::Color dot = dark ? wx::Color::from_unmultiplied(0x17, 0x14, 0x0e, 191)
                                       : wx::Color::from_unmultiplied(0x6e, 0x75, 0x7f, 204);
            // At most the last five layers are shown, with the last one in the bottom row. The
            // rows are centred on the label's line: three of them sit at label_y + 5, label_y and
            // label_y - 5.
            for (std::size_t k = 0; k < rows; ++k) {
                const LayerDef& layer = pad.layers[pad.layers.size() - 1 - k];
                const float y = label_y + float(rows - 1) * 2.5f - 5.0f * float(k);
                for (std::size_t j = 0; j < std::min<std::size_t>(layer.rr.size(), 6); ++j)
                    p.circle_filled({cell.max.x - 9.0f - 5.0f * float(most) + 1.5f + 5.0f * float(j), y}, 1.5f, dot);
            }
            // Each chip moves this edge 16 to the left, so S and M stand side by side and a lone M
            // takes the corner.
            float chip_right = cell.max.x - 8.0f;
            auto chip = [&](const char* letter, wx::Color colour) {
                const wx::Rect cr{{chip_right - 13.0f, top + 5.0f}, {chip_right, top + 18.0f}};
                p.rect_filled(cr, wx::CornerRadii::same(2), colour);
                p.text(cr.center(), wx::Align2::center_center(), letter, kit_prop(9.0f), kit_colour::dark_text);
                chip_right -= 16.0f;
            };
            if (v[pp_solo] > 0.5) chip("S", kit_colour::solo);
            if (v[pp_mute] > 0.5) chip("M", kit_colour::mute);
            if (std::find(assigned.begin(), assigned.end(), n) != assigned.end() && cell.width() > 90.0f)
                paint_kit_caption(p, {cell.min.x + 8.0f, top + 30.0f}, wx::Align2::left_center(), "YOUR SAMPLE",
                                  wx::Color::from_unmultiplied(amber.r, amber.g, amber.b, 229));
            if (is_target)
                paint_kit_caption(p, {cell.center().x, cell.center().y + 4.0f}, wx::Align2::center_center(), "DROP TO REPLACE",
                                  amber);
        }
        if (r.clicked) {
            m.selected_pad = n;
            m.selected_hit.reset();
            // A click plays harder the higher it lands on the cell.
            audition_pad(ctx, m, n, pad_click_velocity(cell.min.y, cell.max.y,
                                                       pointer ? std::optional<float>(pointer->y) : std::nullopt));
        }
        ui.hover_text(r, fmt::format("{} \u00b7 note {} \u00b7 {} layer{} \u00b7 click to play (higher on the pad = harder), "
                                     "drop an audio file to replace",
                                     pad.name, int(n), pad.layers.size(), pad.layers.size() == 1 ? "" : "s"));
    }
    // A drop outside the grid stays in the inbox. One inside it is consumed even if it hit a gap
    // or an empty slot, and then nothing is assigned. The paths are moved out first because the
    // reset destroys them. Of several files only the first is used.
    if (ctx.jobs.inbox.dropped && pointer && c.contains(*pointer)) {
        const std::vector<std::string> paths = std::move(ctx.jobs.inbox.dropped->paths);
        ctx.jobs.inbox.dropped.reset();
        if (drop_target && !paths.empty() && !paths.front().empty()) {
            m.selected_pad = *drop_target;
            m.selected_hit.reset();
            run_panel_command(ctx, "gurnick_sample_assign",
                              {{"track", "plugin"}, {"pad", *drop_target}, {"file", paths.front()}});
        }
    }
}

}  // namespace quelvor::panel
