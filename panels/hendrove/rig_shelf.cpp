/*
 * Builds the entries for one of four tabs from the rig summary and the stage, amp and cab tables,
 * draws them as scrolling rows, and turns a click into one rig command. The entries are rebuilt on
 * every draw, so the highlight follows the summary rather than the click. Picking an amp or a cab
 * also selects it for the strip; adding a unit leaves the selection alone.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/cab.h"
#include "dsp/hendrove/stages.h"
#include "hendrove/rig_view.h"
#include "hendrove/rig_widgets.h"
#include "widgets/scroll.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color k_accent = wx::Color::hex(0x9ce6ee);

// Replaces the alpha c had; its r, g and b are taken as unmultiplied, which holds for the opaque
// colours passed here.
wx::Color with_alpha(wx::Color c, std::uint8_t a) { return wx::Color::from_unmultiplied(c.r, c.g, c.b, a); }

}  // namespace

// Tabs 0 and 3 share the stage table, 1 lists amps, and any other value falls through to cabs.
std::vector<ShelfItem> shelf_items(std::uint8_t tab, const RigSummary& rig) {
    std::vector<ShelfItem> out;
    if (tab == 0 || tab == 3) {
        // The post flag splits the table: tab 3 takes the stages that have it, tab 0 the rest.
        // None is marked current, because a click adds a unit instead of switching to it.
        for (const hendrove::StageKind& k : hendrove::stage_kinds())
            if (k.post == (tab == 3))
                out.push_back({std::string(k.display_name), std::string(unit_art_name(k.id)), std::string(k.description), false,
                               ShelfItem::Kind::unit, std::string(k.id)});
        return out;
    }
    // Every instrument value other than 1 counts as guitar.
    const hendrove::Instrument family = rig.instrument == 1 ? hendrove::Instrument::bass : hendrove::Instrument::guitar;
    if (tab == 1) {
        // While the amp is a captured one, no stock amp is marked, even if the rig's voicing still
        // names one.
        const bool captured = amp_card_art(rig).captured;
        for (const AmpChoice& c : amp_choices(rig.instrument))
            out.push_back({std::string(c.title), std::string(c.picture),
                           std::string(hendrove::find_amp_voicing(family, c.id).description), !captured && rig.voicing == c.id,
                           ShelfItem::Kind::amp, std::string(c.id)});
        return out;
    }
    const CabCard card = cab_card_art(rig);
    for (const hendrove::CabModel& m : hendrove::cab_models())
        if (m.family == family)
            out.push_back({std::string(m.display_name), std::string(cab_art_name(m.id)), std::string(m.description),
                           card.key == m.id, ShelfItem::Kind::cab, std::string(m.id)});
    // Listed after the models, and left out only when there is no report and learned_state is 2.
    // Its key "own" stands where the others carry a model id.
    if (rig.report || rig.learned_state != 2)
        out.push_back({"Captured cabinet", "cab_ccap", "The cabinet heard on the record, learned with the amp.", card.key == "own",
                       ShelfItem::Kind::cab, "own"});
    return out;
}

void draw_rig_shelf(PanelContext& ctx, const wx::Ui& region, wx::Rect shelf, HendrovePanelMemory& m) {
    const float x = shelf.min.x, T = shelf.min.y, S = shelf.width();
    constexpr std::array<std::string_view, 4> tabs = {"Pedals", "Amps", "Cabs", "Rack"};
    if (auto picked = draw_rig_tabs(region, {{x, T}, {x + S, T + 26.0f}}, "rv_shelf", tabs, m.shelf_tab, true)) {
        // Done before the entries are built, so the new tab already shows in this draw, from its
        // top.
        m.shelf_tab = static_cast<std::uint8_t>(*picked);
        m.shelf_scroll = 0.0f;
    }
    const std::vector<ShelfItem> items = shelf_items(m.shelf_tab, m.rig_summary);
    const wx::Rect list{{x, T + 34.0f}, {x + S, shelf.max.y}};
    // Each row is 54 high with a gap of 4, and the same 58 places the rows below. Unscrolled, the
    // third row starts at T + 34 + 116 = T + 150.
    widgets::apply_wheel_scroll(region, list, 58.0f * static_cast<float>(items.size()), m.shelf_scroll);
    const wx::Painter p = region.painter().with_clip(list);
    const wx::Ui list_ui = region.child(list);
    wx::Context& gctx = region.ctx();
    // Holds a copy, and the command goes out after the loop, once all rows are drawn.
    std::optional<ShelfItem> chosen;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ShelfItem& item = items[i];
        const float y = T + 34.0f - m.shelf_scroll + 58.0f * static_cast<float>(i);
        if (y > list.max.y || y + 54.0f < list.min.y) continue;
        const wx::Rect row{{x, y}, {x + S, y + 54.0f}};
        // The tab is part of the id, so the first amp and the first cab are different widgets to
        // the interaction state.
        const wx::Response r = list_ui.interact(row.intersect(list), region.make_id("rv_shelf_item", static_cast<int64_t>(m.shelf_tab),
                                                                                   static_cast<int64_t>(i)),
                                                wx::Sense::click_only());
        if (item.current || r.hovered)
            p.rect_filled(row, wx::CornerRadii::same(4.0f), item.current ? with_alpha(k_accent, 17) : with_alpha(wx::Color::hex(0xe4e9ee), 8));
        if (item.current) p.rect_stroke(row, wx::CornerRadii::same(4.0f), wx::Stroke{1.0f, with_alpha(k_accent, 89)});
        const float a = art_aspect(gctx, item.picture);
        // Fits the picture into 56 by 46 without distorting it. An aspect of 2 is limited by width
        // and gives 56 by 28; an aspect of 1 is limited by height and gives 46 by 46.
        const wx::Vec2 size = a > 56.0f / 46.0f ? wx::Vec2{56.0f, 56.0f / a} : wx::Vec2{46.0f * a, 46.0f};
        paint_art(p, gctx, item.picture, wx::Rect::from_center_size({x + 32.0f, y + 27.0f}, size), wx::Color::white());
        p.text({x + 70.0f, y + 15.0f}, wx::Align2::left_center(), item.title, wx::FontId{12.0f, wx::Family::proportional, 510},
               item.current ? k_accent : wx::Color::hex(0xe4e9ee));
        p.text({x + 70.0f, y + 35.0f}, wx::Align2::left_center(), item.description, wx::FontId{10.0f, wx::Family::proportional},
               wx::Color::hex(0x585f69), 0.0f, S - 74.0f);
        list_ui.hover_text(r, item.kind == ShelfItem::Kind::unit ? item.description + "\nClick to add it to the rig" : item.description);
        if (r.clicked) chosen = item;
    }
    if (!chosen) return;
    // The selection values must agree with draw_rig_strip, which shows the amp face for 0 and the
    // cab face for 1.
    switch (chosen->kind) {
        case ShelfItem::Kind::unit: rig_command(ctx, "plugin", json::Value{{"op", "add"}, {"kind", chosen->key}}); break;
        case ShelfItem::Kind::amp:
            rig_command(ctx, "plugin", json::Value{{"op", "amp"}, {"amp", chosen->key}});
            m.selection_kind = 0;
            break;
        case ShelfItem::Kind::cab:
            rig_command(ctx, "plugin", json::Value{{"op", "cab"}, {"cab", chosen->key}});
            m.selection_kind = 1;
            break;
    }
}

}  // namespace quelvor::panel
