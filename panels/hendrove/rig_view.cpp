/*
 * Lays out and draws the rig page. rig_view_layout turns the view rect, the chain and the
 * pictures' aspects into rects without painting; draw_rig_view calls it anew each time and then
 * paints back to front: stage picture, cables, jacks, cabinet, amp, rack, pedals. The selection
 * lives in HendrovePanelMemory: selection_kind 0 is the amp, 1 the cabinet, 2 the chain slot in
 * selected_slot. Clicks on the stage change it, and the strip is drawn last so that it follows in
 * the same frame. The add slots open menus that send a command instead of editing the chain here.
 */
#include "hendrove/rig_view.h"

#include <algorithm>
#include <cmath>

#include "dsp/hendrove/stages.h"
#include "hendrove/rig_widgets.h"
#include "widgets/popup_toggle.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color k_bg = wx::Color::hex(0x08090b);
constexpr wx::Color k_dim = wx::Color::hex(0x8b939d);

wx::Rect rect_of(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }

// Looks in both rows, since a selection holds the slot's id but not the row it stands in.
bool slot_exists(const hendrove::Chain& chain, std::uint32_t id) {
    auto has = [id](const std::vector<hendrove::Slot>& v) {
        return std::any_of(v.begin(), v.end(), [id](const hendrove::Slot& s) { return s.id == id; });
    };
    return has(chain.pre) || has(chain.post);
}

void paint_jack(const wx::Painter& p, wx::Vec2 c, std::string_view label) {
    p.circle_filled(c, 7.0f, wx::Color::hex(0x1c1e22));
    p.circle_stroke(c, 7.0f, wx::Stroke{1.5f, wx::Color::hex(0x969ca4)});
    p.circle_filled(c, 2.5f, wx::Color::hex(0x060608));
    p.text({c.x, c.y - 15.0f}, wx::Align2::center_center(), label, wx::FontId{8.8f, wx::Family::proportional}, k_dim, 1.6f);
}

void centred_caption(const wx::Painter& p, wx::Vec2 c, std::string_view text, wx::Color colour) {
    p.text(c, wx::Align2::center_center(), text, wx::FontId{8.8f, wx::Family::proportional}, colour, 1.6f);
}

}  // namespace

// Feeds the height limit in rig_view_layout, 0.62 of the stage's height times this. A stage 400
// high allows 173.6 for "1x12_open" and 248 for "8x10_bass"; an unlisted key gets the middling
// 0.80.
float cab_height_factor(std::string_view key) {
    if (key == "1x12_open") return 0.70f;
    if (key == "2x12_open") return 0.78f;
    if (key == "4x12_closed" || key == "4x10_bass") return 0.96f;
    if (key == "8x10_bass") return 1.00f;
    return 0.80f;
}

// Works from the outside in: header, shelf and strip take their share, the rack is set from the
// right edge, the amp's column goes left of it, and the pedals get what remains. A wide view of
// 1000 by 600 at the origin gives a stage from x 204 to 980 and y 52 to 417.2.
RigViewLayout rig_view_layout(wx::Rect view, const RigSummary& rig, const CabCard& cab, const AmpCard& amp,
                              const std::function<float(std::string_view)>& aspect) {
    RigViewLayout l;
    // One short side is enough: 1200 by 420 is compact too.
    l.compact = view.height() < 430.0f || view.width() < 760.0f;
    const bool wide = !l.compact;
    const float h = wide ? 20.0f : 12.0f, v = wide ? 12.0f : 8.0f;
    const float x0 = view.min.x, y0 = view.min.y, x1 = view.max.x, y1 = view.max.y;
    l.header = rect_of(x0 + h, y0 + v, x1 - h, y0 + v + 30.0f);
    const float T = l.header.max.y + 10.0f, Bt = y1 - v, ch = Bt - T, inner = (x1 - h) - (x0 + h), R = x1 - h;
    float L = x0 + h;
    if (wide) {
        const float S = std::clamp(0.17f * inner, 170.0f, 220.0f);
        l.shelf = rect_of(x0 + h, T, x0 + h + S, Bt);
        L = x0 + h + S + 14.0f;
    }
    const float E = wide ? std::clamp(0.30f * ch, 150.0f, 196.0f) : std::clamp(0.36f * ch, 96.0f, 132.0f);
    const float B = Bt - E - 10.0f;
    l.strip = rect_of(L, Bt - E, R, Bt);
    l.stage = rect_of(L, T, R, B);
    const float W = R - L, H = B - T;

    const float K = wide ? std::clamp(0.24f * W, 180.0f, 280.0f) : std::clamp(0.22f * W, 130.0f, 200.0f);
    const float Xr = R - K - 18.0f;
    const float A = std::clamp(0.3f * W, 150.0f, 330.0f);
    // Leaves 22 between the amp's column and the rack, whatever widths the clamps chose.
    const float Cx = Xr - 22.0f - A / 2.0f;
    // The common ground line, a tenth of the stage's height above its bottom: cabinet and pedals
    // stand on it and the rack frame may not pass it.
    const float F = B - 0.1f * H;
    l.rack_left = Xr;
    l.rack_width = K;
    l.floor = F;
    l.stack_centre = Cx;
    l.amp_width = A;

    // Cabinet on the floor, sized like the model it stands for.
    const std::string_view size_key = cab.key == "own" ? stock_cab_key(rig.voicing, rig.instrument) : std::string_view(cab.key);
    // For the key "own" the size comes from the stock cabinet of the rig's voicing and instrument;
    // used directly, that key would get the factor of an unlisted one.
    const float f = cab_height_factor(size_key);
    const float a = aspect(cab.picture);
    // The largest box of the picture's aspect within Wc by Hc. With Wc 200, Hc 150 and aspect 1.5,
    // full height would need a width of 225, so the box becomes 200 by 133.3.
    const float Hc = 0.62f * H * f, Wc = 0.92f * A;
    float cw, chh;
    if (Wc < Hc * a) cw = Wc, chh = Wc / a;
    else cw = Hc * a, chh = Hc;
    l.cabinet = rect_of(Cx - cw / 2.0f, F - chh, Cx + cw / 2.0f, F);

    // Amp head on top of it.
    const float b = aspect(amp.picture);
    const float A2 = std::min(A, std::max(120.0f, 1.04f * cw));
    float Ha = A2 / b;
    // Keeps the head's top at least 16 below the stage's top. The minimum of 20 is applied
    // afterwards and so wins when the cabinet leaves too little room.
    Ha = std::min(Ha, l.cabinet.min.y - T - 14.0f);
    Ha = std::max(Ha, 20.0f);
    // Width is taken again from the limited height to keep the picture's proportions. The 2 added
    // to both edges below sinks the head onto the cabinet so that no gap shows.
    const float aw = b * Ha;
    l.amp = rect_of(Cx - aw / 2.0f, l.cabinet.min.y - Ha + 2.0f, Cx + aw / 2.0f, l.cabinet.min.y + 2.0f);

    // Rack units stacked from the rack's top.
    const float Yr = T + (wide ? 26.0f : 14.0f);
    l.rack_top = Yr;
    float y = Yr + 10.0f;
    for (const hendrove::Slot& s : rig.chain.post) {
        const float c = aspect(unit_art_name(s.kind));
        // The width is fixed, so the aspect sets the height: K 200 and aspect 4.5 give a unit of
        // 180 by 40, and the next one starts 44 lower.
        const wx::Rect r = rect_of(Xr + 10.0f, y, Xr + K - 10.0f, y + (K - 20.0f) / c);
        l.rack_units.push_back({s.id, r});
        y = r.max.y + 4.0f;
    }
    const float Yn = y;

    // Pedals on the floor, shrunk until they fit left of the amp's column.
    const float fp = wide ? 0.42f : 0.5f;
    float P = std::clamp(fp * H, 70.0f, 190.0f);
    const float limit = Cx - A / 2.0f - 18.0f;
    std::vector<float> aspects;
    for (const hendrove::Slot& s : rig.chain.pre) aspects.push_back(aspect(unit_art_name(s.kind)));
    // Row width at pedal height p: each pedal with its gap of 12, plus half a pedal height for the
    // add slot while there is one.
    auto needed = [&](float p) {
        float n = 0.0f;
        for (float as : aspects) n += as * p + 12.0f;
        if (rig.chain.pre.size() < 8) n += p / 2.0f;
        return n;
    };
    while (needed(P) > limit - (L + 36.0f) && P > 54.0f) P -= 4.0f;
    // In the 1000 by 600 view P starts near 153.4. Three pedals of aspect 0.6 would need 388.8 but
    // have 263, so 14 steps of 4 bring P to 97.4. Shrinking ends once P is 54 or less, whether or
    // not the row fits.
    l.pedal_height = P;
    float x = L + 36.0f;
    for (std::size_t i = 0; i < rig.chain.pre.size(); ++i) {
        const float w = aspects[i] * P;
        l.pedals.push_back({rig.chain.pre[i].id, rect_of(x, F - P, x + w, F)});
        x += w + 12.0f;
    }
    const float Xn = x;
    const float Ha2 = wide ? 40.0f : 30.0f;
    // With eight entries in a row its optional stays empty, and draw_rig_view then offers no add
    // slot there.
    if (rig.chain.pre.size() < 8) l.add_pedal = rect_of(Xn, F - 0.8f * P, Xn + std::max(P / 2.0f, 60.0f), F);
    if (rig.chain.post.size() < 8) l.add_rack = rect_of(Xr + 10.0f, Yn + 2.0f, Xr + K - 10.0f, Yn + 2.0f + Ha2);
    // At least 60 tall unless the floor comes first. An empty compact rack needs that minimum: Yn
    // is Yr + 10, so its add slot alone would end the frame at Yr + 50.
    l.rack_bottom = std::min(F, std::max(Yn + Ha2 + 10.0f, Yr + 60.0f));
    l.in_jack = {L + 16.0f, F - 0.35f * P};
    l.out_jack = {R - 14.0f, l.rack_bottom + 26.0f};
    return l;
}

// Samples a quadratic curve whose control point lies midway between the ends and sag below the
// lower one, y growing downward. Between level ends it hangs by half the sag: 18 gives a dip of 9.
std::vector<wx::Vec2> cable_points(wx::Vec2 a, wx::Vec2 b, float sag) {
    // A NaN end height counts as level with the start; otherwise it would spread to the points of
    // the curve.
    if (std::isnan(b.y)) b.y = a.y;
    const wx::Vec2 c{(a.x + b.x) / 2.0f, std::max(a.y, b.y) + sag};
    std::vector<wx::Vec2> pts(25);
    for (int i = 0; i < 24; ++i) {
        const float t = static_cast<float>(i) / 24.0f, u = 1.0f - t;
        pts[static_cast<std::size_t>(i)] = {u * u * a.x + 2 * t * u * c.x + t * t * b.x, u * u * a.y + 2 * t * u * c.y + t * t * b.y};
    }
    pts[24] = b;
    return pts;
}

void paint_cable(const wx::Painter& p, wx::Vec2 from, wx::Vec2 to, float sag) {
    std::vector<wx::Vec2> pts = cable_points(from, to, sag);
    p.polyline(pts, wx::Stroke{4.0f, wx::Color::hex(0x0a0a0c)});
    for (wx::Vec2& q : pts) q.y -= 1.0f;
    p.polyline(pts, wx::Stroke{1.0f, wx::Color::premultiplied(33, 35, 37, 70)});
}

// A selected unit ignores hover. Its faint outer ring begins 8 outside r, which leaves 1.5 between
// it and the bright ring's outer edge at 6.5.
void paint_unit_ring(const wx::Painter& p, wx::Rect r, bool selected, bool hovered) {
    // A stroke lies inside its rect: a ring on the outside of r grown by g is a stroke on r grown by g + width.
    if (selected) {
        p.rect_stroke(r.expand(5.0f + 1.5f), wx::CornerRadii::same(6.0f), wx::Stroke{1.5f, wx::Color::premultiplied(140, 207, 214, 229)});
        p.rect_stroke(r.expand(8.0f + 3.0f), wx::CornerRadii::same(8.0f), wx::Stroke{3.0f, wx::Color::premultiplied(18, 27, 28, 30)});
    } else if (hovered) {
        p.rect_stroke(r.expand(5.0f + 1.0f), wx::CornerRadii::same(6.0f), wx::Stroke{1.0f, wx::Color::premultiplied(80, 81, 83, 89)});
    }
}

wx::Response draw_add_slot(const wx::Ui& ui, wx::Rect r, std::string_view id_text, std::string_view caption) {
    const wx::Response resp = ui.interact(r, ui.make_id(id_text), wx::Sense::click_only());
    const wx::Color k = resp.hovered ? wx::Color::premultiplied(125, 184, 190, 204) : wx::Color::premultiplied(63, 65, 66, 71);
    const wx::Painter p = ui.painter();
    auto dashed = [&](wx::Vec2 a, wx::Vec2 b) {
        const float len = (b - a).length();
        // A side of no length would divide by zero in the next step.
        if (len <= 0.0f) return;
        const wx::Vec2 d = (b - a) * (1.0f / len);
        // Dashes of 5 with gaps of 4, the last cut at the corner: a side of 22 gets 0 to 5, 9 to
        // 14 and 18 to 22.
        for (float s = 0.0f; s < len; s += 9.0f) p.line_segment(a + d * s, a + d * std::min(s + 5.0f, len), wx::Stroke{1.0f, k});
    };
    dashed(r.min, {r.max.x, r.min.y});
    dashed({r.max.x, r.min.y}, r.max);
    dashed(r.max, {r.min.x, r.max.y});
    dashed({r.min.x, r.max.y}, r.min);
    if (resp.hovered) p.rect_filled(r, wx::CornerRadii::same(3.0f), wx::Color::premultiplied(7, 11, 11, 12));
    const wx::Vec2 c = r.center();
    p.line_segment({c.x - 7.0f, c.y - 8.0f}, {c.x + 7.0f, c.y - 8.0f}, wx::Stroke{1.5f, k});
    p.line_segment({c.x, c.y - 15.0f}, {c.x, c.y - 1.0f}, wx::Stroke{1.5f, k});
    p.text({c.x, c.y + 12.0f}, wx::Align2::center_center(), caption, wx::FontId{10.5f, wx::Family::proportional}, k);
    return resp;
}

void draw_add_stage_menu(PanelContext& ctx, const wx::Ui& menu, std::uint8_t category, std::string_view track) {
    for (const hendrove::StageKind& k : hendrove::stage_kinds()) {
        // Category 1 lists the kinds for the rack, any other value those for the pedal row.
        if (k.post != (category == 1)) continue;
        if (menu.menu_button(k.display_name, k.description)) {
            rig_command(ctx, track, json::Value{{"op", "add"}, {"kind", std::string(k.id)}});
            menu.close_menu();
        }
    }
}

void show_add_stage_menu(PanelContext& ctx, const wx::Ui& ui, const wx::Response& button, std::uint8_t category) {
    // The category is part of the id, so the pedal and rack menus keep separate open states.
    const wx::Id id = ui.make_id("rv_add_menu", static_cast<int64_t>(category));
    widgets::toggle_popup(ui, id, button);
    ui.popup_below(id, button.rect, 0.0f, [&](wx::Ui& menu) { draw_add_stage_menu(ctx, menu, category, "plugin"); });
}

void draw_rig_view(PanelContext& ctx, const wx::Ui& region, wx::Rect view, HendrovePanelMemory& memory) {
    const RigSummary& rig = memory.rig_summary;
    const wx::Painter rp = region.painter();
    rp.rect_filled(view, {}, k_bg);
    // A slot that has left the chain can't stay selected; fall back to the amp before the rings
    // and the strip read the selection.
    if (memory.selection_kind == 2 && !slot_exists(rig.chain, memory.selected_slot)) memory.selection_kind = 0;

    wx::Context& gctx = region.ctx();
    const CabCard cab = cab_card_art(rig);
    const AmpCard amp = amp_card_art(rig);
    const RigViewLayout l = rig_view_layout(view, rig, cab, amp, [&](std::string_view n) { return art_aspect(gctx, n); });
    const bool wide = !l.compact;

    draw_rig_header(ctx, region, l.header, memory, l.compact);
    if (wide) draw_rig_shelf(ctx, region, l.shelf, memory);

    // Clipped to the stage, so that sagging cables and selection rings don't run over the shelf or
    // strip.
    const wx::Painter p = rp.with_clip(l.stage);
    const wx::Ui stage_ui = region.child(l.stage);
    paint_art_cover(p, gctx, "stage", l.stage, wide ? wx::Color::hex(0xafafaf) : wx::Color::hex(0x969696));
    p.rect_stroke(l.stage, wx::CornerRadii::same(6.0f), wx::Stroke{1.0f, wx::Color::hex(0x2a2f37)});

    // Cables, then the jacks over them.
    std::vector<wx::Vec2> pts{l.in_jack};
    // Each pedal adds its left end, then its right, so pts alternates between where a cable starts
    // and where it stops. Two pedals make six points and three cables: jack to first, first to
    // second, second to amp. Stepping by two leaves no cable across a pedal.
    for (const UnitRect& u : l.pedals) {
        const float y = u.rect.min.y + 0.22f * u.rect.height();
        pts.push_back({u.rect.min.x + 4.0f, y});
        pts.push_back({u.rect.max.x - 4.0f, y});
    }
    const float amp_mid = l.amp.center().y;
    pts.push_back({l.amp.min.x + 0.12f * l.amp.width(), amp_mid});
    for (std::size_t i = 0; i + 1 < pts.size(); i += 2) paint_cable(p, pts[i], pts[i + 1], 18.0f);
    const float Xr = l.rack_left, K = l.rack_width, Yr = l.rack_top, Yb = l.rack_bottom;
    paint_cable(p, {l.amp.max.x - 0.1f * l.amp.width(), amp_mid}, {Xr + 6.0f, Yr + 20.0f}, 26.0f);
    paint_cable(p, {Xr + K - 8.0f, Yb - 10.0f}, l.out_jack, 10.0f);
    paint_jack(p, l.in_jack, "IN");
    paint_jack(p, l.out_jack, "OUT");

    // Cabinet and amp.
    const wx::Response cab_r = stage_ui.interact(l.cabinet, region.make_id("rv_cab"), wx::Sense::click_only());
    p.rect_filled(rect_of(l.cabinet.min.x + 6.0f, l.cabinet.max.y - 4.0f, l.cabinet.max.x - 6.0f, l.cabinet.max.y + 6.0f),
                  wx::CornerRadii::same(8.0f), wx::Color::premultiplied(0, 0, 0, 110));
    paint_art(p, gctx, cab.picture, l.cabinet, wx::Color::white());
    paint_unit_ring(p, l.cabinet, memory.selection_kind == 1, cab_r.hovered);
    stage_ui.hover_text(cab_r, cab.title + "\nClick for the microphone");
    // The cabinet's ring was already painted from the old selection and follows on the next frame;
    // the strip, drawn later, shows the new one at once.
    if (cab_r.clicked) memory.selection_kind = 1;

    const wx::Response amp_r = stage_ui.interact(l.amp, region.make_id("rv_amp"), wx::Sense::click_only());
    paint_art(p, gctx, amp.picture, l.amp, wx::Color::white());
    paint_unit_ring(p, l.amp, memory.selection_kind == 0, amp_r.hovered);
    stage_ui.hover_text(amp_r, amp.title + "\nClick for its knobs");
    if (amp_r.clicked) memory.selection_kind = 0;
    if (wide) centred_caption(p, {l.amp.center().x, l.amp.min.y - 10.0f}, amp.title, k_dim);

    // Rack frame.
    const wx::Rect frame = rect_of(Xr, Yr, Xr + K, Yb);
    p.rect_filled(frame, wx::CornerRadii::same(4.0f), wx::Color::hex(0x101113));
    p.rect_stroke(frame, wx::CornerRadii::same(4.0f), wx::Stroke{1.0f, wx::Color::hex(0x34373c)});
    for (float y = Yr + 8.0f; y < Yb - 6.0f; y += 12.0f) {
        p.circle_filled({Xr + 5.0f, y}, 1.3f, wx::Color::hex(0x464a50));
        p.circle_filled({Xr + K - 5.0f, y}, 1.3f, wx::Color::hex(0x464a50));
    }
    if (wide) centred_caption(p, {Xr + K / 2.0f, Yr - 10.0f}, "RACK", wx::Color::hex(0x585f69));

    draw_chain_row(ctx, stage_ui, p, memory, rig.chain.post, l.rack_units, RowKind::rack);
    if (l.add_rack) show_add_stage_menu(ctx, region, draw_add_slot(region, *l.add_rack, "rv_add_rack", "Effect"), 1);
    draw_chain_row(ctx, stage_ui, p, memory, rig.chain.pre, l.pedals, RowKind::pedals);
    if (l.add_pedal) show_add_stage_menu(ctx, region, draw_add_slot(region, *l.add_pedal, "rv_add_ped", "Pedal"), 0);
    // Wide layout only, because the hint points to the shelf, which a compact view doesn't draw.
    if (wide && rig.chain.pre.empty() && rig.chain.post.empty())
        p.text({l.stage.min.x + 40.0f, l.stage.min.y + 24.0f}, wx::Align2::left_center(),
               "Add pedals and effects from the shelf, or start from a rig above.", wx::FontId{11.0f, wx::Family::proportional},
               k_dim);

    draw_rig_strip(ctx, region, l.strip, memory, l.compact);
}

}  // namespace quelvor::panel
