/*
 * Draws a compact view of the effects that are switched on: a row of chips joined by arrows, then
 * up to four mix knobs, then a count of the effects that are off. The chain is worked out afresh
 * from the parameter view on each draw and feeds all three parts. Clicks on a chip or on the rack
 * button change the panel memory, which selects the rack view. The height left under the chips
 * decides whether the knobs and the count appear.
 */
#include "vasp/synth/effects_card.h"

#include <algorithm>
#include <fmt/format.h>

#include "dsp/vasp/fx_unit.h"
#include "dsp/vasp/params.h"
#include "param/labels.h"
#include "vasp/fxview/fx_chain.h"

namespace quelvor::panel {

// Filters the rack order without sorting again, so the result keeps whatever order
// vasp_fx_rack_order gives.
std::vector<std::size_t> vasp_fx_chain_on(const ParamView& view) {
    std::vector<std::size_t> kinds;
    for (std::size_t k : vasp_fx_rack_order(view))
        if (vasp_fx_is_on(view, k)) kinds.push_back(k);
    return kinds;
}

std::vector<std::pair<std::size_t, std::size_t>> vasp_fx_mix_rows(std::span<const std::size_t> chain, std::size_t limit) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t k : chain) {
        // The limit counts rows found, not effects visited. With eq, chorus, dist, filter and
        // reverb on and a limit of 4, eq has no mix row and is skipped, and the other four are
        // returned.
        if (out.size() >= limit) break;
        if (const auto row = vasp_param_index(fmt::format("fx_{}_mix", vasp_fx_id(k)))) out.emplace_back(k, *row);
    }
    return out;
}

void draw_vasp_effects_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                            const CommandContext& panel) {
    const std::vector<std::size_t> chain = vasp_fx_chain_on(ctx.view);
    const wx::Painter p = ui.painter();
    const wx::Rect c = draw_section_card(p, r, "04", "EFFECTS", vasp_colour::accent);
    const float cx0 = c.min.x, cx1 = c.max.x, cy0 = c.min.y, cy1 = c.max.y, CW = c.width();
    const wx::Response rack =
        draw_vasp_button(ui, {{r.max.x - 92.0f, r.min.y + 4.0f}, {r.max.x - 10.0f, r.min.y + 24.0f}}, "vasp_open_fx", "Rack  \u203a", false);
    ui.hover_text(rack, "Every effect in the rack, its order and controls");
    if (rack.clicked) m.view = VaspView::fx;
    const wx::FontId body{11.0f, wx::Family::proportional};
    // A dry chain ends the drawing here, so neither the knobs nor the count line follows these two
    // hints.
    if (chain.empty()) {
        p.text({cx0, cy0 + 14.0f}, wx::Align2::left_center(), "Dry: no effects are on.", body, vasp_colour::mid);
        p.text({cx0, cy0 + 32.0f}, wx::Align2::left_center(), "Open the rack to add some.", body, vasp_colour::dim);
        return;
    }
    float x = cx0, y = cy0 + 10.0f;
    for (std::size_t j = 0; j < chain.size(); ++j) {
        const std::string id(vasp_fx_id(chain[j]));
        const float w = p.text_size(id, {11.5f, wx::Family::proportional}).x + 18.0f;
        // The first chip of a line is placed even if it is wider than the card; without the x >
        // cx0 test such a chip would leave an empty line above it.
        if (x > cx0 && x + w > cx1) {
            x = cx0;
            y += 24.0f;
        }
        const wx::Rect chip{{x, y - 10.0f}, {x + w, y + 10.0f}};
        // The id comes from the effect's kind and not from its place in the chain, so a chip keeps
        // its identity when the order changes.
        const wx::Response resp = ui.interact(chip, ui.make_id(static_cast<std::uint64_t>(chain[j])), wx::Sense::click_only());
        p.rect(chip, wx::CornerRadii::same(10.0f), resp.hovered ? vasp_colour::body_hot : vasp_at_alpha(vasp_colour::accent, 20),
               {1.0f, vasp_at_alpha(vasp_colour::accent, 102)});
        p.text(chip.center(), wx::Align2::center_center(), id, body, vasp_colour::bright);
        ui.hover_text(resp, "Open it in the rack");
        if (resp.clicked) {
            m.fx_rack.open = static_cast<int>(chain[j]);
            m.view = VaspView::fx;
        }
        x += w + 14.0f;
        // x has already moved past the 14 px gap, so the arrow lies inside that gap, from x - 10
        // to x - 5.5. The last chip gets none.
        if (j + 1 < chain.size())
            p.polyline(std::vector<wx::Vec2>{{x - 10.0f, y - 4.0f}, {x - 5.5f, y}, {x - 10.0f, y + 4.0f}}, {1.3f, vasp_colour::dim});
    }
    const float ym = y + 20.0f, free = cy1 - ym;
    const auto items = vasp_fx_mix_rows(chain, 4);
    // The count line stays on when there are no mix rows. With mix rows it needs more than 104 px
    // free, so that it does not run into the knobs; at 60 px or less neither knobs nor count are
    // drawn.
    bool count = true;
    if (!items.empty()) {
        count = false;
        if (free > 60.0f) {
            p.text({cx0, ym + 2.0f}, wx::Align2::left_center(), "MIX", k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
            const float n = static_cast<float>(items.size());
            // For example, 80 px free gives 36 px knobs and a pitch of at most 82 px. A narrow
            // card lowers the pitch to an equal share of its width, and the group stays centred
            // either way.
            const float s = std::clamp(free - 44.0f, 28.0f, 48.0f), pitch = std::min(CW / n, s + 46.0f);
            const auto dragged = vasp_dragged_source(m);
            for (std::size_t j = 0; j < items.size(); ++j)
                draw_vasp_knob(ctx, ui, dragged, live, (cx0 + cx1) / 2.0f - n * pitch / 2.0f + (static_cast<float>(j) + 0.5f) * pitch,
                               ym + 17.0f + s / 2.0f, s, panel, items[j].second, upper_ascii(std::string(vasp_fx_id(items[j].first))),
                               vasp_colour::accent);
            count = free - 90.0f > 14.0f;
        }
    }
    if (count)
        p.text({cx0, cy1 - 6.0f}, wx::Align2::left_center(), fmt::format("{} more in the rack, off", vasp_fx_unit_count - chain.size()),
               {10.5f, wx::Family::proportional}, vasp_colour::dim);
}

}  // namespace quelvor::panel
