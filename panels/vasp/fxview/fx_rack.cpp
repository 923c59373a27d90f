/*
 * Draws the effect rack page and turns clicks on it into parameter writes or order commands. Each
 * frame draw_vasp_fx_rack reads the rack order, updates the kept list, derives the chain, then
 * settles the layout and the open effect before anything is painted. The Rack helper carries those
 * results by reference, so the shelf and the editor work from the same chain, and an edit shows
 * once a later frame derives it anew. What must last between frames sits in the panel memory: the
 * open effect, the kept list, the graph cache and the drags in progress.
 */
#include "vasp/fxview/fx_rack.h"

#include <algorithm>
#include <cmath>

#include "dsp/vasp/params.h"
#include "vasp/fxview/fx_drag.h"
#include "vasp/fxview/fx_graph.h"
#include "vasp/fxview/fx_handle.h"
#include "vasp/fxview/output_voice.h"
#include "vasp/fxview/signal_chain.h"
#include "vasp/names/param_names.h"

namespace quelvor::panel {

namespace {

using wx::Color;
constexpr Color k_teal = Color::hex(0x38e2c4);
constexpr Color k_red = Color::hex(0xff8f84);

Color alpha(Color c, std::uint8_t a) { return Color::from_unmultiplied(c.r, c.g, c.b, a); }

bool contains(std::span<const std::size_t> list, std::size_t fx) {
    return std::find(list.begin(), list.end(), fx) != list.end();
}

// An unknown key falls back to row 0, so the keys handed in by graph() have to match the parameter
// table exactly.
std::size_t row_of(std::string_view key) { return vasp_param_index(key).value_or(0); }

void paint_card(const wx::Painter& p, wx::Rect r, Color line) {
    p.rect(r, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
    p.line_segment({r.min.x + 6, r.min.y + 0.5f}, {r.max.x - 6, r.min.y + 0.5f}, {1.0f, alpha(line, 25)});
}

// The filter's level at its own cutoff, for the CUTOFF handle's height.
float filter_handle_height(float cutoff, float res, float mix, int type) {
    // The response is taken at the cutoff itself, so r is 1 for a cutoff of 1 or more and D
    // becomes 1/q. The level then depends on resonance alone: resonance 0 gives q 0.6, resonance 1
    // gives q 9.6.
    const float r = cutoff / std::max(cutoff, 1.0f), q = 0.6f + 9.0f * res;
    const float D = std::max(std::sqrt((r / q) * (r / q) + (1 - r * r) * (1 - r * r)), 0.000001f);
    // With r at 1, type 1 and the default case both come to q, type 2 to the square root of q
    // capped at 3, and type 3 to 0. The floor of 0.00001 below keeps that 0 out of the logarithm.
    const float m = type == 1 ? r * r / D : type == 2 ? (r / q) / D * std::min(std::sqrt(q), 3.0f)
                    : type == 3 ? std::fabs(1 - r * r) / D
                                : 1.0f / D;
    const float l_db = 20.0f * std::log10(std::max(m, 0.00001f));
    // 48 dB span the plot, with 0 dB in the middle. At full mix, q 9.6 is about 19.6 dB and lands
    // at 0.91. Less mix pulls the level towards the middle, and the 0.95 cap keeps the handle
    // below the top edge.
    return std::min(std::max(l_db * (0.85f * mix + 0.15f) / 48.0f + 0.5f, 0.0f), 0.95f);
}

float eq_curve_db(float f, float low_hz, float low_db, float mid_hz, float mid_db, float mid_q, float high_hz,
                  float high_db) {
    // Distances are in octaves. Each shelf gives half its gain at its own frequency: a low gain of
    // 6 dB adds 3 dB there and about 0.4 dB one octave higher. The middle band is a bell that
    // gives its full gain at mid_hz and narrows as mid_q grows.
    const float lm = std::log2(f / mid_hz);
    return low_db / (1 + std::exp(2.6f * std::log2(f / low_hz))) + mid_db * std::exp(-1.6f * mid_q * lm * lm) +
           high_db / (1 + std::exp(-2.6f * std::log2(f / high_hz)));
}

// Lives for one call of draw_vasp_fx_rack. It holds references and a span into that function's
// locals, so it must not be stored or outlive the frame.
struct Rack {
    PanelContext& ctx;
    const wx::Ui& ui;
    VaspPanelMemory& m;
    const LiveModState& live;
    const CommandContext& command;
    std::uint64_t salt;
    const VaspRackOrder& rack;
    std::span<const std::size_t> chain;
    const VaspRackLayout& layout;

    double pv(std::string_view key) const { return param_value(ctx.view, key); }
    std::optional<std::size_t> dragged_source() const {
        return m.mod_drag ? std::optional<std::size_t>(m.mod_drag->source) : std::nullopt;
    }

    void library(wx::Rect r) {
        const wx::Painter p = ui.painter();
        // A drag that started on a library row for an effect outside the chain leaves the shelf as
        // it is; just a chain effect turns it into the removal target. The code here paints that
        // state and does not carry out the drop.
        const bool removing = m.effect_drag && contains(chain, *m.effect_drag);
        const wx::Rect shelf =
            draw_section_card(p, r, "", removing ? "DROP HERE TO REMOVE" : "LIBRARY", removing ? k_red : vasp_colour::mid);
        if (removing)
            if (auto at = ui.pointer(); at && r.contains(*at))
                p.rect_stroke(r.shrink(2.0f), wx::CornerRadii::same(6.0f), {1.5f, alpha(k_red, 178)});
        // Shares the height left after 110 points among 17 rows. A shelf of 400 points gives 290 /
        // 17, about 17, which is raised to the minimum of 20; the rows then need more than the
        // shelf has, and the checks below cut off the tail.
        const float row_h = std::clamp((shelf.height() - 110.0f) / 17.0f, 20.0f, 34.0f);
        float y = shelf.min.y;
        for (const VaspFxFamily& f : vasp_fx_families()) {
            if (y + 20 > shelf.max.y) return;
            p.text({shelf.min.x + 2, y + 9}, wx::Align2::left_center(), f.name, {8.0f, wx::Family::proportional},
                   alpha(f.colour, 216), 1.4f);
            y += 20;
            for (std::size_t i = 0; i < f.count; ++i) {
                // The painted box is 3 points shorter than its row, so even with the 2 points of
                // slack it ends at least 1 point above the shelf's bottom. The break leaves this
                // group, and the next heading is tested on its own.
                if (y + row_h > shelf.max.y + 2) break;
                entry(f.kinds[i], {{shelf.min.x, y}, {shelf.max.x, y + row_h - 3}});
                y += row_h;
            }
            y += 2;
        }
    }

    // One shelf row: a small graph, the name and a hint, with a click to add or open and a drag to
    // place. The id includes the salt made from the command origin, so rows drawn for different
    // origins do not share an interaction state.
    void entry(std::size_t e, wx::Rect r) {
        const wx::Painter p = ui.painter();
        const bool in_chain = contains(chain, e);
        const wx::Response resp = ui.interact(r, ui.make_id("vasp_fxlib", salt, std::uint64_t(e)), wx::Sense::click_and_drag());
        const float mid = r.center().y;
        p.rect_filled(r, wx::CornerRadii::same(5.0f),
                      resp.hovered ? vasp_colour::body_hot : in_chain ? alpha(vasp_colour::body, 127) : vasp_colour::body);
        const wx::Rect well{{r.min.x + 6, mid - 8}, {r.min.x + 34, mid + 8}};
        p.rect_filled(well, wx::CornerRadii::same(3.0f), vasp_colour::well);
        const Color colour = in_chain ? vasp_colour::dim : vasp_fx_colour(e);
        VaspGraphKey key("fxlib");
        // The small graph is drawn from the table's default values and not from the sound, so the
        // box, the effect and the colour are enough to tell when it must be redrawn. Anything new
        // that changes the drawing has to join the key too.
        key.add_rect(well).add_u64(e).add_colour(colour);
        const wx::Rect graph{{r.min.x + 8, mid - 6}, {r.min.x + 32, mid + 6}};
        const std::size_t first = vasp_fx_first_row(e);
        draw_cached_fx_graph(m.fx_rack.graphs, m.shape_cache.misses, m.shape_cache.hits, p, make_widget_id("fxlib", e), key, well,
                             [&](const wx::Painter& gp) {
                                 draw_vasp_fx_graph(gp, e, graph, [first](std::size_t n) {
                                     return float(vasp_param_table()[first + n].default_value);
                                 }, colour, true);
                             });
        p.text({r.min.x + 43, mid}, wx::Align2::left_center(), vasp_fx_name(e), {12.0f, wx::Family::proportional},
               in_chain ? vasp_colour::dim : resp.hovered ? vasp_colour::bright : vasp_colour::mid);
        if (in_chain)
            p.text({r.max.x - 8, mid}, wx::Align2::right_center(), "IN CHAIN", {7.5f, wx::Family::proportional},
                   Color::hex(0x2c454c), 1.0f);
        else if (resp.hovered)
            p.text({r.max.x - 8, mid}, wx::Align2::right_center(), "+ ADD", {7.5f, wx::Family::proportional}, k_teal, 1.0f);
        // The drag is kept in the panel memory because it spans many frames, while this object is
        // rebuilt in each one.
        if (resp.drag_started) m.effect_drag = e;
        if (resp.clicked) {
            if (!in_chain) {
                // The chain is a read-only view of this frame's list, so the new order is built in
                // a copy: a click on effect 0 with chain 7, 8 sends 7, 8, 0.
                std::vector<std::size_t> next(chain.begin(), chain.end());
                next.push_back(e);
                vasp_fx_send_order(ctx, next, rack, e);
            }
            // Stored for both cases, even before the chain holds the effect. Until it does,
            // vasp_fx_resolve_open falls back to another choice without erasing this value, so the
            // new effect opens as soon as a derived chain contains it.
            m.fx_rack.open = int(e);
        }
        ui.hover_text(resp, std::string(vasp_fx_description(e)) +
                                (in_chain ? "\nIn the chain: click to open it"
                                          : "\nClick to add at the end, or drag it to a place in the chain"));
    }

    void empty_state(wx::Rect r) {
        const wx::Painter p = ui.painter();
        paint_card(p, r, k_teal);
        // Centred between 28 points below the top and 8 above the bottom, the same band the editor
        // card uses for its content.
        const float cx = r.center().x, cy = ((r.min.y + 28) + (r.max.y - 8)) / 2;
        p.text({cx, cy - 12}, wx::Align2::center_center(), "No effects on this sound yet",
               {16.0f, wx::Family::proportional}, vasp_colour::mid);
        p.text({cx, cy + 14}, wx::Align2::center_center(),
               layout.library ? "Drag one in from the library, or press + Add effect" : "Press + Add effect to start a chain",
               {11.5f, wx::Family::proportional}, vasp_colour::dim);
    }

    void editor(std::size_t u, wx::Rect r);
    void graph(std::size_t u, wx::Rect card, Color accent);
};

// Lays out the card from top to bottom: title line, power and remove buttons, graph, switches,
// then knobs. The space for the controls is worked out first and the graph gets what remains, so a
// low card loses its graph before its knobs.
void Rack::editor(std::size_t u, wx::Rect r) {
    const wx::Painter p = ui.painter();
    const bool on = vasp_fx_is_on(ctx.view, u);
    // A bypassed effect dims the accent used by the graph and knobs, while the family colour stays
    // on the heading and the latches.
    const Color family = vasp_fx_colour(u), accent = on ? family : vasp_colour::dim;
    paint_card(p, r, accent);
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    const std::string_view fam = vasp_fx_families()[vasp_fx_family_of(u)].name;
    const wx::Rect fam_box = p.text({x0 + 14, y0 + 20}, wx::Align2::left_center(), fam, {8.0f, wx::Family::proportional},
                                    alpha(family, 229), 1.4f);
    const wx::Rect name_box = p.text({fam_box.max.x + 10, y0 + 20}, wx::Align2::left_center(), vasp_fx_name(u),
                                     {18.0f, wx::Family::proportional}, on ? vasp_colour::bright : vasp_colour::mid);
    if (!layout.compact) {
        const auto it = std::find(chain.begin(), chain.end(), u);
        if (it != chain.end())
            p.text({name_box.max.x + 12, y0 + 21}, wx::Align2::left_center(),
                   vasp_fx_position_text(std::size_t(it - chain.begin()) + 1, chain.size()), k_vasp_caps,
                   vasp_colour::dim, k_vasp_caps_spacing);
    }
    // Power.
    const wx::Rect power{{x1 - 192, y0 + 9}, {x1 - 96, y0 + 31}};
    const wx::Response pr = ui.interact(power, ui.make_id("vasp_fx_power", std::uint64_t(u)), wx::Sense::click_only());
    p.rect(power, wx::CornerRadii::same(4.0f),
           on ? alpha(family, 40) : pr.hovered ? vasp_colour::body_hot : vasp_colour::body,
           {1.0f, on ? alpha(family, 153) : vasp_colour::outline});
    p.text(power.center(), wx::Align2::center_center(), on ? "ON" : "BYPASSED", k_vasp_caps,
           on ? vasp_latch_label(family) : pr.hovered ? vasp_colour::bright : vasp_colour::mid, 1.2f);
    ui.hover_text(pr, "Bypass it and keep its settings");
    if (pr.clicked) {
        if (on) {
            // An effect that is off stays in the chain through the kept list, so bypassing without
            // this entry would take it off the page. The check stops a second entry when the
            // effect is already listed from an earlier bypass.
            if (!contains(m.fx_rack.kept, u)) m.fx_rack.kept.push_back(u);
            set_vasp_param(ctx, vasp_fx_first_row(u), 0.0);
        } else {
            set_vasp_param(ctx, vasp_fx_first_row(u), 1.0);
        }
    }
    // Remove.
    const wx::Rect rm{{x1 - 88, y0 + 9}, {x1 - 12, y0 + 31}};
    const wx::Response rr = draw_vasp_chip(ui, rm, ui.make_id("vasp_fx_rm", std::uint64_t(u)), "Remove", false);
    ui.hover_text(rr, "Take it out of the chain");
    if (rr.clicked) {
        // Changes the kept list and the open effect as well as the sound. The return skips the
        // rest of the card, since u is on its way out and its controls should not take input in
        // this frame.
        vasp_fx_take_out(ctx, m.fx_rack.kept, m.fx_rack.open, u);
        return;
    }
    if (!layout.compact)
        p.text({x0 + 10, y0 + 38}, wx::Align2::left_center(), vasp_fx_description(u), {11.0f, wx::Family::proportional},
               vasp_colour::mid);

    const VaspFxControls controls = vasp_fx_controls(u);
    const float s = layout.compact ? 34.0f : 46.0f, W = (x1 - 10) - (x0 + 10);
    // Counted as at least 1 even without knobs, so the clamp below has a valid range and cols is
    // never 0 as a divisor.
    const std::size_t n_knobs = std::max<std::size_t>(controls.knobs.size(), 1);
    // Each column needs the knob plus 50 points. A card 758 wide has W 738 and s 46, so 738 / 96
    // allows 7 columns; 9 knobs then take 2 rows, from (9 + 6) / 7.
    const std::size_t cols = std::clamp<std::size_t>(std::size_t(std::max(0.0f, std::trunc(W / (s + 50)))), 1, n_knobs);
    const std::size_t knob_rows = std::max<std::size_t>((controls.knobs.size() + cols - 1) / cols, 1);
    // Height set aside for the controls. Two full-size rows and a switch line need 2 * 90 + 6 + 32
    // = 218 points. The 32 must match the step taken after the switches, and s + 44 the step
    // between knob rows.
    const float G = float(knob_rows) * (s + 44) + 6 + (controls.switches.empty() ? 0.0f : 32.0f);
    const float gt = y0 + 28 + (layout.compact ? 4.0f : 24.0f);
    // Continuing that example with a card from y 142 to 600, gt is 194 and 592 - 218 - 194 - 8
    // leaves 172, which is under the 62 percent limit of about 262. On a low card the result can
    // be negative; the test for 70 then leaves the graph out and the controls move up to gt.
    const float gh = std::min((y1 - 8) - G - gt - 8, 0.62f * ((y1 - 8) - (y0 + 28)));
    float y = gt;
    if (gh > 70) {
        graph(u, {{x0 + 10, gt}, {x1 - 10, gt + gh}}, accent);
        y = gt + gh + 10;
    }
    if (!controls.switches.empty()) {
        float x = x0 + 10;
        for (std::size_t row : controls.switches) {
            const std::string label = vasp_param_label_upper(row);
            if (vasp_param_kind(row) == VaspParamKind::choice) {
                const float lw = p.text_size(label, {9.0f, wx::Family::proportional}).x;
                // The first switch that would cross the right edge ends the line, and the ones
                // after it are not drawn either. The line never wraps, because just one was
                // counted in G.
                if (x + lw + 16 + 130 > x1 - 10) break;
                p.text({x, y + 12}, wx::Align2::left_center(), label, k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
                draw_vasp_dropdown(ctx, ui, {{x + lw + 16, y + 1}, {x + lw + 16 + 130, y + 23}}, salt, row);
                x += lw + 16 + 130 + 18;
            } else {
                // A latch is sized from its character count instead of measured text: a label of 5
                // characters gives 40 + 32.5 = 72.5 points.
                const float lw = 40.0f + 6.5f * float(label.size());
                if (x + lw > x1 - 10) break;
                draw_vasp_latch(ctx, ui, {{x, y + 1}, {x + lw, y + 23}}, salt, row, label, family);
                x += lw + 10;
            }
        }
        y += 32;
    }
    for (std::size_t i = 0; i * cols < controls.knobs.size(); ++i) {
        const float top = y + float(i) * (s + 44);
        // Stops before a row that would pass the card's bottom by more than 2 points, which can
        // happen when the height was too small for all rows.
        if (top + s + 44 > y1 + 2) break;
        const std::size_t n = std::min(cols, controls.knobs.size() - i * cols);
        // Each row is centred by itself, with cells no wider than s + 46. In a card from x 224 to
        // 982, a last row of two knobs has cells of 92 and starts at 511, which puts the knobs at
        // 557 and 649.
        const float cell = std::min(W / float(n), s + 46), start = (x0 + x1) / 2 - float(n) * cell / 2;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t row = controls.knobs[i * cols + j];
            draw_vasp_knob(ctx, ui, dragged_source(), live, start + (float(j) + 0.5f) * cell, top + s / 2 + 5, s,
                           command, row, vasp_param_label_upper(row), accent);
        }
    }
}

// Draws the open effect's plot from its current values, then the parts that change or take input
// on top: frequency marks, drag handles and the moving line.
void Rack::graph(std::size_t u, wx::Rect card, Color accent) {
    const wx::Painter p = ui.painter();
    p.rect_filled(card, wx::CornerRadii::same(4.0f), vasp_colour::well);
    const wx::Rect plot{{card.min.x + 16, card.min.y + 14}, {card.max.x - 16, card.max.y - 14}};
    const std::size_t first = vasp_fx_first_row(u), end = vasp_fx_end_row(u);
    std::vector<float> values;
    for (std::size_t row = first; row < end; ++row) values.push_back(float(param_value(ctx.view, vasp_param_table()[row].key)));
    VaspGraphKey key("fxview");
    key.add_rect(plot).add_u64(u).add_colour(accent);
    // The cache uses one widget id for the editor graph of all effects, so u has to be in the key.
    // Values join it from the third row on; the on state in the first row comes in through the
    // accent colour.
    for (std::size_t k = 2; k < values.size(); ++k) key.add_f32(values[k]);
    draw_cached_fx_graph(m.fx_rack.graphs, m.shape_cache.misses, m.shape_cache.hits, p, make_widget_id("fxview", 0), key,
                         card.shrink(1.0f), [&](const wx::Painter& gp) {
                             draw_vasp_fx_graph(gp, u, plot, [&](std::size_t n) {
                                 return n < values.size() ? values[n] : 0.0f;
                             }, accent, false);
                         });
    const float L = plot.min.x, B = plot.max.y, W = plot.width(), H = plot.height();
    if (u == 1 || u == 3 || u == 5 || u == 11 || u == 15) {
        const std::pair<float, const char*> marks[] = {{50, "50"}, {100, "100"}, {500, "500"}, {1000, "1k"}, {5000, "5k"},
                                                        {10000, "10k"}};
        // Placed with the same mapping as the frequency handles, so a handle at 1000 Hz stands
        // over the 1k mark.
        for (auto [f, label] : marks)
            p.text({L + 3 + vasp_fx_freq_position(f) * W, card.max.y - 8}, wx::Align2::left_center(), label,
                   {8.5f, wx::Family::monospace}, vasp_colour::dim);
    }
    // Ties a parameter to a drag function. The span is the plot's width or height, which lets the
    // function scale pointer travel to the plot's size; it is copied into the lambda because the
    // handle calls it after axis() has returned.
    auto axis = [&](std::string_view k, double (*map)(double, float, float), float span) {
        return HandleAxis{row_of(k), [map, span](double v, float d) { return map(v, d, span); }};
    };
    const std::uint64_t scope = salt;
    switch (u) {
        case 0:
            draw_vasp_fx_handle(ctx, ui, "dist", 0, L + 0.95f * W, B - 0.914f * H, accent, scope, std::nullopt,
                                axis("fx_dist_drive_db", vasp_fx_drag_drive, H), "DRIVE");
            break;
        case 1: {
            const float cutoff = float(pv("fx_filter_cutoff"));
            const float hy = filter_handle_height(cutoff, float(pv("fx_filter_res")), float(pv("fx_filter_mix")),
                                                  int(std::lround(std::max(0.0, pv("fx_filter_type")))));
            draw_vasp_fx_handle(ctx, ui, "filt", 0, L + vasp_fx_freq_position(cutoff) * W, B - hy * H, accent, scope,
                                axis("fx_filter_cutoff", vasp_fx_drag_freq, W), axis("fx_filter_res", vasp_fx_drag_res, H),
                                "CUTOFF");
            break;
        }
        case 5: {
            const float lh = float(pv("fx_eq_low_hz")), ld = float(pv("fx_eq_low_db")), mh = float(pv("fx_eq_mid_hz")),
                        md = float(pv("fx_eq_mid_db")), mq = float(pv("fx_eq_mid_q")), hh = float(pv("fx_eq_high_hz")),
                        hd = float(pv("fx_eq_high_db"));
            const char* bands[3][3] = {{"fx_eq_low_hz", "fx_eq_low_db", "LOW"},
                                       {"fx_eq_mid_hz", "fx_eq_mid_db", "MID"},
                                       {"fx_eq_high_hz", "fx_eq_high_db", "HIGH"}};
            for (std::uint64_t b = 0; b < 3; ++b) {
                const float f = float(pv(bands[b][0]));
                // The handle sits on the sum of the three bands, not at its own gain, so it stays
                // on the drawn curve when a neighbour moves. 0 dB is the middle of the plot and 12
                // dB is at 0.75 of its height.
                const float g = eq_curve_db(f, lh, ld, mh, md, mq, hh, hd);
                draw_vasp_fx_handle(ctx, ui, "eq", b, L + vasp_fx_freq_position(f) * W,
                                    B - std::clamp(g / 48.0f + 0.5f, 0.0f, 1.0f) * H, accent, scope,
                                    axis(bands[b][0], vasp_fx_drag_freq, W), axis(bands[b][1], vasp_fx_drag_gain, H),
                                    bands[b][2]);
            }
            break;
        }
        case 6:
            // The threshold handle belongs to the mode below 0.5. Threshold -20 with 6 dB of
            // makeup puts it at 40/60 of the width and 46/60 of the height. Sideways drags change
            // the threshold, vertical ones the ratio.
            if (pv("fx_comp_mode") < 0.5) {
                const float thr = float(pv("fx_comp_threshold_db")), makeup = float(pv("fx_comp_makeup_db"));
                draw_vasp_fx_handle(ctx, ui, "comp", 0, L + (thr + 60) / 60 * W,
                                    B - std::clamp((thr + makeup + 60) / 60, 0.0f, 1.0f) * H, accent, scope,
                                    axis("fx_comp_threshold_db", vasp_fx_drag_threshold, W),
                                    axis("fx_comp_ratio", vasp_fx_drag_ratio, H), "THRESHOLD");
            }
            break;
        case 15:
            draw_vasp_fx_handle(ctx, ui, "wah", 0, L + vasp_fx_freq_position(float(pv("fx_wah_low_hz"))) * W, B - 0.12f * H,
                                accent, scope, axis("fx_wah_low_hz", vasp_fx_drag_freq, W), std::nullopt, "REST");
            break;
        default:
            break;
    }
    // The moving line is painted outside the cached graph, so it can advance each frame without
    // forcing a redraw of the plot. The size test guards the read of the rate, which is at index 3
    // for effect 10 and 2 for the others.
    if (live.live && (u == 2 || u == 3 || u == 4 || u == 10)) {
        const float rate = values.size() > (u == 10 ? 3u : 2u) ? values[u == 10 ? 3 : 2] : 0.0f;
        if (rate > 0) {
            const double ph = live.time_step * rate * 0.5;
            // Only the fraction of the phase counts, so the line runs left to right and starts
            // over: time_step 9 at rate 0.5 gives 2.25, a quarter of the way across.
            const float x = L + float(ph - std::floor(ph)) * W;
            p.line_segment({x, plot.min.y}, {x, plot.max.y}, {1.5f, alpha(vasp_colour::highlight, 127)});
        }
    }
    paint_section_outline(p, card);
}

}  // namespace

// Pure geometry. A library implies the wide layout, since its limits of 1180 by 380 lie inside the
// wide ones. At 1240 by 600 the strip is 132 high, the shelf 214 wide, the editor runs from x 224
// to 982 and the output card takes the last 248.
VaspRackLayout vasp_fx_rack_layout(wx::Rect a) {
    VaspRackLayout l;
    const float w = a.width(), h = a.height();
    l.compact = w < 900 || h < 380;
    l.wide = w >= 1000 && !l.compact;
    l.library = w >= 1180 && h >= 380;
    l.strip = {a.min, {a.max.x, a.min.y + (l.compact ? 74.0f : 132.0f)}};
    const float top = l.strip.max.y + 10;
    // Returns with the strip alone; the unset editor is what tells draw_vasp_fx_rack to stop after
    // it.
    if (a.max.y - top < 60) return l;
    const float out_w = std::clamp(0.2f * w, 240.0f, 300.0f);
    if (l.library) l.shelf = wx::Rect{{a.min.x, top}, {a.min.x + 214, a.max.y}};
    l.editor = wx::Rect{{l.library ? a.min.x + 224 : a.min.x, top}, {l.wide ? a.max.x - (out_w + 10) : a.max.x, a.max.y}};
    if (l.wide) l.output = wx::Rect{{a.max.x - out_w, top}, a.max};
    return l;
}

std::optional<int> vasp_fx_resolve_open(std::optional<int> stored, std::span<const std::size_t> chain, bool wide) {
    if (stored) {
        if (*stored == -1 && !wide) return -1;
        // The sign is tested before the cast, because -1 as an unsigned index would turn into a
        // huge number. A stored effect that has left the chain falls through to the first one, and
        // the stored value is not touched.
        if (*stored >= 0 && contains(chain, std::size_t(*stored))) return stored;
    }
    if (!chain.empty()) return int(chain.front());
    return std::nullopt;
}

// Starts at the effect's third row, so its on switch and the row after it are in neither list.
// Table order is kept within each list and sets the order on the card.
VaspFxControls vasp_fx_controls(std::size_t fx) {
    VaspFxControls c;
    for (std::size_t row = vasp_fx_first_row(fx) + 2; row < vasp_fx_end_row(fx); ++row) {
        const VaspParamKind k = vasp_param_kind(row);
        (k == VaspParamKind::continuous || k == VaspParamKind::stepped ? c.knobs : c.switches).push_back(row);
    }
    return c;
}

std::string vasp_fx_position_text(std::size_t position, std::size_t count) {
    return std::to_string(position) + " OF " + std::to_string(count) + " IN THE CHAIN";
}

void draw_vasp_fx_rack(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live,
                       wx::Rect area, const CommandContext& command) {
    VaspFxRackMemory& fx = m.fx_rack;
    const VaspRackOrder rack = vasp_fx_rack_order(ctx.view);
    // Must run before the chain is derived, because the kept list decides which bypassed effects
    // count as part of it.
    vasp_fx_kept_upkeep(ctx.view, fx.kept, fx.kept_preset, m.preset_name);
    // This vector backs the spans given to the strip and to Rack, so it has to live unchanged
    // until the end of the function.
    const std::vector<std::size_t> chain = vasp_fx_chain_units(rack, ctx.view, fx.kept);
    const VaspRackLayout layout = vasp_fx_rack_layout(area);
    const std::optional<int> open = vasp_fx_resolve_open(fx.open, chain, layout.wide);
    const std::uint64_t salt = make_widget_id(command.origin, 0);
    draw_vasp_signal_chain(ctx, ui, m, live.time_step, live.live, layout.strip, salt, rack, chain, open, layout.compact,
                           layout.wide);
    if (!layout.editor) return;
    Rack page{ctx, ui, m, live, command, salt, rack, chain, layout};
    if (layout.shelf) page.library(*layout.shelf);
    if (!open) {
        page.empty_state(*layout.editor);
    } else if (*open == -1) {
        // The output page takes the editor's place on narrower layouts. vasp_fx_resolve_open gives
        // no -1 when wide, so this call and the one for the output column never draw the card
        // twice in a frame.
        draw_vasp_output_voice(ctx, ui, page.dragged_source(), live, *layout.editor, command);
    } else {
        page.editor(std::size_t(*open), *layout.editor);
    }
    if (layout.output) draw_vasp_output_voice(ctx, ui, page.dragged_source(), live, *layout.output, command);
}

}  // namespace quelvor::panel
