// The MODULATION section: two LFO strips with live dots, and the six rows of
// the modulation matrix (source, destination, bipolar amount, wheel).
#include <cmath>
#include <fmt/format.h>

#include "dsp/vintrel/processor.h"
#include "vintrel/kit.h"
#include "vintrel/knob.h"
#include "vintrel/sections.h"
#include "widgets/dropdown.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// Each frame reads the LFO and matrix parameters through the view in ctx, draws them, and turns
// clicks and drags back into parameter writes. Keys are built as a numbered prefix plus a part,
// such as "lfo1_shape" or "mod3_amount", and passed to pick for the dropdowns and amount_bar for
// the bipolar amounts. A dropdown stores the position of its label, so reordering one of these
// tables would change what saved values mean. Entry 0 of the source, destination and sync tables
// is the "nothing" choice, and the drawing code tests for it.
const std::vector<std::string> k_sources = {"\u2014", "LFO 1", "LFO 2", "Osc 3", "F.Env", "A.Env",
                                            "Noise",  "Vel",   "Key",   "Wheel", "Touch"};
const std::vector<std::string> k_dests = {"\u2014", "Pitch", "Osc 2", "Cutoff", "Res", "Wave", "PWM", "Amp", "Drive"};
const std::vector<std::string> k_shapes = {"Tri", "Sq", "Up", "Down", "Sine", "S&H", "Rand"};
const std::vector<std::string> k_syncs = {"off", "4/1",  "2/1", "1/1",  "1/2",  "1/4d",  "1/4",
                                          "1/4t", "1/8d", "1/8", "1/8t", "1/16", "1/16t", "1/32"};

// The parameter holds the label's index as a double. Choosing the entry that is already current
// writes nothing.
void pick(PanelContext& ctx, wx::Ui& ui, const Rect& r, wx::Id id, const std::vector<std::string>& labels,
          const std::string& key) {
    const std::size_t current = vintrel_choice_index(param_value(ctx.view, key));
    if (auto picked = widgets::draw_dropdown(ui, to_wx(r), id, labels, current); picked && *picked != current)
        set_vintrel_param(ctx, key, static_cast<double>(*picked));
}

// The whole bar spans -1 to 1, so travel is scaled by 2 / W: on a bar 100 wide, moving 25 from a
// start of 0 gives 0.5. With shift the same move gives about 0.083, six times finer.
void amount_bar(PanelContext& ctx, const wx::Ui& ui, const Rect& bar, wx::Id id, const std::string& key, wx::Color colour) {
    const wx::Response r = ui.interact(to_wx(bar), id, wx::Sense::click_and_drag());
    const std::string_view keys[1] = {key};
    vintrel_learn_menu(ctx, ui, r, keys, to_wx(bar));
    const float W = bar.width();
    const widgets::KnobFrame f = run_vintrel_drag(ctx, ui, r, id, key, [W](const widgets::KnobDrag& d, wx::Vec2 t, bool shift) {
        return std::clamp(d.start_value + 2.0 * static_cast<double>(t.x) / (shift ? 6.0 * W : W), -1.0, 1.0);
    });
    // A double click returns the amount to the centre, which is zero.
    if (r.double_clicked) set_vintrel_param(ctx, key, 0.0);
    const wx::Painter p = ui.painter();
    const float cx = bar.centre_x(), d = static_cast<float>(f.display);
    p.rect_filled(to_wx(bar), wx::CornerRadii::same(3.0f), vcol::field);
    // The fill grows from the centre towards the value: with W = 100 and d = -0.5 it runs from cx
    // - 25 to cx. The min and max keep left before right for negative amounts.
    if (d != 0.0f) {
        const float x = cx + d * W / 2.0f;
        p.rect_filled({{std::min(cx, x), bar.top + 2.0f}, {std::max(cx, x), bar.bottom - 2.0f}}, wx::CornerRadii::same(2.0f),
                      colour);
    }
    // Painted after the fill so that the zero mark stays visible over it.
    p.line_segment({cx, bar.top}, {cx, bar.bottom}, {1.0f, vcol::inner});
    // The figure appears while the bar is hovered or dragged. Adding 0.0 turns a rounded negative
    // zero into plain zero, so a tiny negative amount is not given a minus sign.
    if (r.hovered || f.dragging)
        p.text({cx, bar.centre_y()}, wx::Align2::center_center(), widgets::fixed_signed(widgets::round_half_away(f.display * 100.0) + 0.0, 0) + "%",
               {9.0f, wx::Family::monospace}, vcol::bright);
}

}  // namespace

void draw_vintrel_modulation(PanelContext& ctx, const wx::Ui& ui_in, const Rect& r, const CommandContext& command,
                             const DelayBank* taps) {
    // pick needs a mutable Ui, while the section receives a const one, hence the local copy.
    wx::Ui ui = ui_in;
    const wx::Painter p = ui.painter();
    const Rect c = draw_vintrel_section(p, r, "MODULATION", vcol::rose);
    const float L = c.left, T = c.top, R = c.right, B = c.bottom;
    for (int k = 0; k < 2; ++k) {
        const float S = T + 60.0f * static_cast<float>(k), C = S + 28.0f;
        // Until the engine publishes its readouts both dots rest at the middle of their travel.
        const float v = taps != nullptr ? taps->readout(k == 0 ? vslot_lfo1 : vslot_lfo2) : 0.0f;
        p.rect_filled({{L, S}, {R, S + 56.0f}}, wx::CornerRadii::same(5.0f), vcol::field);
        // A readout from -1 to 1 maps to an opacity of 0.1 to 0.35, which becomes an alpha of 25
        // to 89.
        const float level = std::clamp(0.1f + 0.25f * (0.5f + 0.5f * v), 0.0f, 1.0f);
        // clamp lets not-a-number through, and converting that to an 8-bit integer is undefined,
        // so it is replaced before the cast.
        const float a = std::floor(255.0f * (std::isnan(level) ? 0.1f : level));
        p.circle_filled({L + 16.0f, C}, 9.0f, vintrel_alpha(vcol::rose, static_cast<std::uint8_t>(a)));
        // Screen y grows downwards, so subtracting makes a positive readout move the dot up, by 7
        // at full swing.
        p.circle_filled({L + 16.0f, C - 7.0f * (std::isnan(v) ? 0.0f : v)}, 2.6f, vcol::rose);
        paint_vintrel_caption(p, {L + 32.0f, S + 11.0f}, wx::Align2::left_center(), k == 0 ? "LFO 1" : "LFO 2", vcol::dim);
        const std::string prefix = fmt::format("lfo{}_", k + 1);
        pick(ctx, ui, {L + 32.0f, S + 22.0f, L + 102.0f, S + 44.0f}, ui.make_id("qk_lfo_shape", k), k_shapes, prefix + "shape");
        // Read before the dropdown is drawn, so a new sync choice shows or hides the RATE knob on
        // the next frame. The knob appears for index 0, "off".
        const std::size_t sync = vintrel_choice_index(param_value(ctx.view, prefix + "sync"));
        pick(ctx, ui, {L + 108.0f, S + 22.0f, L + 170.0f, S + 44.0f}, ui.make_id("qk_lfo_sync", k), k_syncs, prefix + "sync");
        if (sync == 0) draw_vintrel_knob(ctx, ui, R - 62.0f, C - 4.0f, 30.0f, command, prefix + "rate", "RATE", vcol::rose);
        draw_vintrel_lamp(ctx, ui, {R - 40.0f, C - 9.0f, R - 4.0f, C + 9.0f}, command, prefix + "retrig", "R", vcol::rose);
    }
    // The two strips take 60 each and a gap of 6 follows. The rows share what is left, up to 26
    // each: 120 of height gives h = 20 and controls 16 high.
    const float M = T + 126.0f, h = std::min((B - M) / 6.0f, 26.0f), ch = h - 4.0f;
    const float ws = std::max(0.27f * (R - L), 64.0f);
    for (int i = 0; i < 6; ++i) {
        const float y = M + static_cast<float>(i) * h;
        const std::string prefix = fmt::format("mod{}_", i + 1);
        const std::size_t src = vintrel_choice_index(param_value(ctx.view, prefix + "src"));
        const std::size_t dst = vintrel_choice_index(param_value(ctx.view, prefix + "dst"));
        const float amount = static_cast<float>(param_value(ctx.view, prefix + "amount"));
        // A row lights up when it has a source, a destination and a nonzero amount. With one of
        // them missing, arrow and bar stay quiet.
        const wx::Color colour = src != 0 && dst != 0 && amount != 0.0f ? vcol::rose : vcol::quiet;
        pick(ctx, ui, {L, y, L + ws, y + ch}, ui.make_id("qk_msrc", i), k_sources, prefix + "src");
        p.text({L + ws + 7.0f, y + ch / 2.0f}, wx::Align2::left_center(), "\u2192", {11.0f, wx::Family::proportional}, colour);
        pick(ctx, ui, {L + ws + 20.0f, y, L + 2.0f * ws + 20.0f, y + ch}, ui.make_id("qk_mdst", i), k_dests, prefix + "dst");
        amount_bar(ctx, ui, {L + 2.0f * ws + 26.0f, y + 3.0f, R - 28.0f, y + ch - 3.0f}, ui.make_id("qk_mamt", i),
                   prefix + "amount", colour);
        const Rect wbox{R - 24.0f, y, R, y + ch};
        // The switch is stored as a number and counts as on above 0.5; a click writes the opposite
        // of the value read here.
        const bool on = param_value(ctx.view, prefix + "wheel") > 0.5;
        const wx::Response wr = ui.interact(to_wx(wbox), ui.make_id("qk_mw", i), wx::Sense::click_only());
        paint_vintrel_lamp(p, wbox, on, wr.hovered, vcol::brown, {});
        ui.hover_text(wr, "Depth follows the mod wheel");
        if (wr.clicked) set_vintrel_param(ctx, prefix + "wheel", on ? 0.0 : 1.0);
        paint_vintrel_caption(p, {R - 6.0f, y + ch / 2.0f}, wx::Align2::right_center(), "W", on ? vcol::brown : vcol::quiet);
    }
}

}  // namespace quelvor::panel
