// The compact synth view of a small panel (oscillators, one filter, macros
// and the amp envelope, or one row of knobs when short), with the pieces it
// shares with the synth page: the macro knob row, the wavetable display and
// the filter response display. [main-thread] UI thread only.
#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/fx/curves.h"
#include "dsp/vasp/presets/display_text.h"
#include "dsp/vasp/tables/table_info.h"
#include "param/labels.h"
#include "services/hash/siphash.h"
#include "services/text/unicode_case.h"
#include "vasp/vasp_panel.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

const wx::Color k_off = vasp_colour::dim;

// The first n characters of a UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Each round takes one lead byte and
    // the continuation bytes after it, so the cut falls between characters: "é" has two bytes but
    // counts once. A text shorter than n comes back whole.
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return std::string(s.substr(0, i));
}

// Switches are parameters stored as numbers, and a value above 0.5 counts as on.
bool row_on(PanelContext& ctx, std::size_t row) { return param_value(ctx.view, vasp_row_key(row)) > 0.5; }

// Turns filter settings into a curve of 121 points inside r. The frequencies run from 20 Hz to 20
// kHz in equal ratios, so i = 60 gives about 632 Hz, and the points are evenly spaced on the
// logarithmic x axis.
std::vector<wx::Vec2> filter_points(wx::Rect r, const VaspFilterSettings& s) {
    std::vector<wx::Vec2> pts;
    pts.reserve(121);
    for (int i = 0; i <= 120; ++i) {
        const double f = 20.0 * std::pow(1000.0, i / 120.0);
        // The axis runs from 16 Hz at the left edge to 16 * 1500 = 24000 Hz at the right. The
        // curve therefore starts about 3 % in and ends at about 97.5 %. The grid lines and labels
        // of the filter section use the same scale and must change with it.
        const float x = r.min.x + r.width() * static_cast<float>(std::log(std::max(f, 1.0) / 16.0) / std::log(1500.0));
        const float db = std::clamp(filter_response_db(s, static_cast<float>(f)), -42.0f, 24.0f);
        // The 66 dB from -42 to 24 fill the height less 4 px at the top and bottom. 0 dB lies
        // 42/66, or about 64 %, of the way up; the clamp above keeps extreme responses inside the
        // rectangle.
        pts.push_back({x, (r.max.y - 4.0f) - (r.height() - 8.0f) * (db + 42.0f) / 66.0f});
    }
    return pts;
}

}  // namespace

// Divides rect into four equal cells and centres one macro knob in each. A macro that modulates
// something takes its label from the snapshot; an empty label falls back to "MACRO 1" to "MACRO
// 4".
void draw_vasp_macro_knobs(PanelContext& ctx, const wx::Ui& ui, std::optional<std::size_t> dragged, const LiveModState& live,
                           wx::Rect rect, const CommandContext& snapshot, float size) {
    const float c = rect.width() / 4.0f;
    // Allows about 6.6 px for a character: a 66 px cell holds 10. The test below turns a negative
    // or NaN result into 0 before the cast, and the title is then empty.
    const float q = std::floor(c / 6.6f);
    const std::size_t n = q > 0 ? static_cast<std::size_t>(q) : 0;
    const float y = rect.min.y + 2.0f + size / 2.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string t = mod_sources_label(snapshot.params, i);
        const std::string title = first_chars(t.empty() ? fmt::format("MACRO {}", i + 1) : unicode_uppercase(t), n);
        draw_vasp_knob(ctx, ui, dragged, live, rect.min.x + (static_cast<float>(i) + 0.5f) * c, y, size, snapshot,
                       vasp_row::macro1 + i, title, vasp_colour::cream);
    }
}

// Draws in layers: the well, the table picture from the shape cache, the moving line of the
// modulated position, then the outline. Only the picture is cached, because the live line can
// change with each frame.
void draw_vasp_wavetable_display(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live,
                                 wx::Rect rect, std::size_t osc, wx::Color accent, bool lit) {
    const wx::Painter p = ui.painter().with_clip(rect);
    p.rect_filled(rect, wx::CornerRadii::same(4.0f), vasp_colour::well);
    const std::size_t base = vasp_row::osc(static_cast<int>(osc));
    const std::size_t t = vasp_osc_table_index(ctx, osc);
    const TablePreviewPtr P = vasp_table_preview(m, t);
    const std::size_t F = P ? P->frames : 0;
    const double pos = param_value(ctx.view, vasp_row_key(base + vasp_row::osc_pos));
    // std::clamp hands NaN through, and casting NaN to an integer is undefined, so a position that
    // is not finite becomes 0 first.
    const double pc = std::isfinite(pos) ? std::clamp(pos, 0.0, 1.0) : 0.0;
    // Picks the nearest frame: 5 frames at position 0.6 give 2.4, so frame 2. The test for 0 keeps
    // the unsigned F - 1 from wrapping around.
    const std::size_t s = F == 0 ? 0 : static_cast<std::size_t>(widgets::round_half_away(pc * static_cast<double>(F - 1)));
    if (P) {
        const std::string name = vasp_table_name(m, t);
        // The key must cover what the cached picture depends on, or an old picture stays on
        // screen. If paint_table_preview gets another input here, add it to the hash.
        SipHasher<1, 3> h;
        h.write_text("swell");
        h.write_text(name);
        h.write_u64(t);
        h.write_u64(std::max<std::size_t>(F, 1));
        h.write_u64(s);
        // Coordinates are rounded to whole units, so smaller shifts can reuse the picture. The
        // step through a signed integer matters because casting a negative float straight to an
        // unsigned type is undefined.
        for (float e : {rect.min.x, rect.min.y, rect.max.x, rect.max.y}) h.write_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(std::round(e))));
        h.write_u64(accent.packed());
        h.write_u8(lit ? 1 : 0);
        const std::uint64_t key = with_display_scale(h.finish(), ui.pixels_per_point());
        // The oscillator number is part of the id, which keeps the displays of different
        // oscillators apart in the shared cache.
        paint_cached(p, m.shape_cache, make_widget_id("swell", osc), key,
                     [&](Picture& shapes) { paint_table_preview(shapes, rect.shrink(1.0f), *P, s, accent, lit); });
    }
    // The live line needs two frames or more: the position is divided by F - 1 below, which would
    // be zero for a single frame.
    if (P && lit && live.live && F >= 2) {
        const double mv = modulated_param_value(live, base + vasp_row::osc_pos, pos);
        // Smaller movements are not drawn, as the line would lie almost on the frame already
        // shown. If either value is NaN the comparison fails and the line is left out.
        if (std::fabs(mv - pos) > 0.004) {
            // The peak is taken over the whole table, so quiet frames stay smaller than loud ones.
            // Its small starting value prevents a division by zero for a silent table.
            float peak = 1e-6f;
            for (float v : P->points) peak = std::max(peak, std::fabs(v));
            // A position between frames blends two neighbours: 0.6 in a table of 5 gives qf = 2.4,
            // so a = 2, b = 3 and f = 0.4. At position 1 both a and b are the last frame and f is
            // 0.
            const float qf = static_cast<float>(std::clamp(mv, 0.0, 1.0)) * static_cast<float>(F - 1);
            const auto a = static_cast<std::size_t>(std::floor(qf));
            const std::size_t b = std::min(a + 1, F - 1);
            const float f = qf - static_cast<float>(a);
            // The depth d runs from 0 at the front to 1 at the back. The power lifts the middle a
            // little: halfway through the table d is about 0.57.
            const float d = std::pow(qf / static_cast<float>(F - 1), 0.8f);
            const wx::Rect r = rect.shrink(1.0f);
            // The inset e grows with depth to 14 % of the width on each side, which narrows the
            // line towards the back. Two lines below, the line also rises and its height shrinks
            // to 38 % of that at the front.
            const float w = r.width(), h = r.height(), e = 0.14f * w * d;
            const float xs = r.min.x + 10.0f + e, span = w - 20.0f - 2.0f * e;
            const float yf = r.max.y - 0.28f * h, yb = r.min.y + 0.2f * h, y = yf + (yb - yf) * d, A = 0.2f * h * (1.0f - 0.62f * d);
            std::vector<wx::Vec2> pts(128);
            for (std::size_t j = 0; j < 128; ++j) {
                // Reads every second preview point, up to index 254 within a frame. The points lie
                // frame after frame, preview_points apart, so that constant must stay above 254.
                const float sa = P->points[a * preview_points + 2 * j], sb = P->points[b * preview_points + 2 * j];
                // Blends the two frames linearly and scales by the peak. The wave is subtracted
                // because y grows downwards on screen.
                pts[j] = {xs + static_cast<float>(j) * span / 127.0f, y - A * (sa + (sb - sa) * f) / peak};
            }
            // The wide faint stroke goes under the thin bright one and gives the line its glow.
            p.polyline(pts, {5.0f, vasp_at_alpha(vasp_colour::highlight, 20)});
            p.polyline(pts, {1.4f, vasp_colour::highlight});
        }
    }
    p.rect_stroke(rect, wx::CornerRadii::same(4.0f), {1.0f, vasp_colour::outline});
}

// Draws the response of both filters, with the one numbered shown in front. The number must be 0
// or 1, as it indexes two-element arrays and the other filter is found as 1 - shown. The salt goes
// into the cache id, so two displays with different salts keep separate pictures.
void draw_vasp_filter_section(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect rect,
                              std::size_t shown, std::uint64_t salt) {
    const wx::Painter p = ui.painter().with_clip(rect);
    p.rect_filled(rect, wx::CornerRadii::same(4.0f), vasp_colour::well);
    VaspFilterSettings s[2];
    bool on[2];
    for (int k = 0; k < 2; ++k) {
        const std::size_t b = vasp_row::filter(k);
        auto val = [&](std::size_t o) { return param_value(ctx.view, vasp_row_key(b + o)); };
        on[k] = val(vasp_row::filter_on) > 0.5;
        const double ty = val(vasp_row::filter_type);
        // A negative or NaN type becomes 0, because casting either one to an unsigned integer is
        // undefined.
        s[k].type = ty > 0 ? static_cast<std::uint64_t>(ty) : 0;
        s[k].cutoff = static_cast<float>(val(vasp_row::filter_cutoff));
        s[k].resonance = static_cast<float>(val(vasp_row::filter_res));
        // The curves are drawn with drive fixed at 0, which is why the key below leaves drive out.
        s[k].drive = 0.0f;
        s[k].morph = static_cast<float>(val(vasp_row::filter_morph));
        s[k].mix = static_cast<float>(val(vasp_row::filter_mix));
    }
    const float w = rect.width();
    SipHasher<1, 3> h;
    h.write_text("fcurve");
    for (float e : {rect.min.x, rect.min.y, rect.max.x, rect.max.y}) h.write_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(std::round(e))));
    h.write_u64(shown);
    h.write_u8(on[0] ? 1 : 0);
    h.write_u8(on[1] ? 1 : 0);
    for (const VaspFilterSettings& f : s) {
        h.write_u64(f.type);
        // The exact bits are hashed, so even the smallest change of a setting repaints the curves.
        for (float v : {f.cutoff, f.resonance, f.morph, f.mix}) h.write_u64(std::bit_cast<std::uint32_t>(v));
    }
    const std::size_t other = 1 - shown;
    paint_cached(p, m.shape_cache, make_widget_id("fcurve", salt), with_display_scale(h.finish(), ui.pixels_per_point()),
                 [&](Picture& shapes) {
                     // The fractions are log(f / 16) / log(1500) for 100 Hz, 1 kHz and 10 kHz, and
                     // the labels below compute the same places. The half pixel puts the thin line
                     // in the middle of a pixel column.
                     for (float frac : {0.25058475f, 0.56543714f, 0.88028955f}) {
                         const float x = std::round(rect.min.x + frac * w) + 0.5f;
                         shapes.line({x, rect.min.y}, {x, rect.max.y}, {1.0f, vasp_colour::outline});
                     }
                     // This is the height that filter_points gives for 0 dB.
                     const float zero = (rect.max.y - 4.0f) - (42.0f / 66.0f) * (rect.height() - 8.0f);
                     shapes.line({rect.min.x, zero}, {rect.max.x, zero}, {1.0f, wx::Color::premultiplied(28, 39, 42, 89)});
                     // The other filter is painted first, so the fill and glow of the shown one
                     // lie over it.
                     if (on[other]) shapes.polyline(filter_points(rect, s[other]), {1.2f, wx::Color::premultiplied(46, 88, 127, 127)});
                     if (on[shown]) {
                         const auto pts = filter_points(rect, s[shown]);
                         fill_under_vasp_curve(shapes, pts, rect.max.y, wx::Color::premultiplied(12, 50, 43, 56), wx::Color::transparent());
                         stroke_glow_polyline(shapes, pts, vasp_colour::accent, 1.8f);
                     }
                 });
    const std::pair<double, std::string_view> labels[3] = {{100.0, "100"}, {1000.0, "1k"}, {10000.0, "10k"}};
    for (const auto& [f, t] : labels)
        p.text({rect.min.x + w * static_cast<float>(std::log(f / 16.0) / std::log(1500.0)) + 3.0f, rect.max.y - 7.0f},
               wx::Align2::left_center(), t, {8.5f, wx::Family::monospace}, vasp_colour::dim);
    if (live.live) {
        for (int k = 0; k < 2; ++k) {
            if (!on[k]) continue;
            const std::size_t b = vasp_row::filter(k);
            // Starts from the set values and replaces the four that modulation can move here. The
            // type stays as set, and the curve is computed anew each frame outside the cache.
            VaspFilterSettings mod = s[k];
            mod.cutoff = static_cast<float>(modulated_param_value(live, b + vasp_row::filter_cutoff, s[k].cutoff));
            mod.resonance = static_cast<float>(modulated_param_value(live, b + vasp_row::filter_res, s[k].resonance));
            mod.morph = static_cast<float>(modulated_param_value(live, b + vasp_row::filter_morph, s[k].morph));
            mod.mix = static_cast<float>(modulated_param_value(live, b + vasp_row::filter_mix, s[k].mix));
            // Without a moved value the curve would only cover the one already drawn.
            if (mod.cutoff != s[k].cutoff || mod.resonance != s[k].resonance || mod.morph != s[k].morph || mod.mix != s[k].mix)
                p.polyline(filter_points(rect, mod), {1.2f, wx::Color::premultiplied(192, 207, 229, 229)});
        }
    }
    if (!on[0] && !on[1])
        p.text(rect.center(), wx::Align2::center_center(), "Both filters off: straight to the amp", {10.5f, wx::Family::proportional},
               vasp_colour::dim);
    p.rect_stroke(rect, wx::CornerRadii::same(4.0f), {1.0f, vasp_colour::outline});
}

// Chooses between two layouts by height. Below 236 px there is a single row of knobs; otherwise
// oscillator and filter cards stand above a bottom strip with the macros and, on wide panels, the
// amp envelope.
void draw_vasp_compact_view(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect C,
                            const CommandContext& snapshot) {
    const wx::Painter p = ui.painter();
    const float cl = C.min.x, ct = C.min.y, cr = C.max.x, cb = C.max.y, W = cr - cl, h = cb - ct;
    const std::optional<std::size_t> dragged = vasp_dragged_source(m);
    // The narrow layouts show one oscillator, the first that is switched on. If none is on it
    // stays at oscillator 0.
    std::size_t o = 0;
    for (std::size_t n = 0; n < 3; ++n)
        if (row_on(ctx, vasp_row::osc(static_cast<int>(n)))) {
            o = n;
            break;
        }
    // The limit keeps f at 0 or 1, as the filter section and the 1 - f of the title click need.
    const std::size_t f = std::min<std::size_t>(m.compact_filter, 1);
    const std::size_t fb = vasp_row::filter(static_cast<int>(f));
    if (h < 236.0f) {
        draw_section_card(p, C, "", "", vasp_colour::accent);
        // The knob size must fit both ways, but does not go under 24 px. A panel of 400 by 80 px
        // allows 30 by height and 0.125 * 400 - 22 = 28 by width, so 28 is used.
        const float ks = std::min(std::clamp(h - 50.0f, 24.0f, 40.0f), std::max(0.125f * W - 22.0f, 24.0f));
        struct K {
            std::size_t row;
            std::string label;
            wx::Color colour;
        };
        const std::size_t ob = vasp_row::osc(static_cast<int>(o));
        // The order is also the priority: the row is cut from the right, so the first four knobs
        // are always shown and the macros go first when space is short.
        std::vector<K> knobs = {{ob + vasp_row::osc_pos, "POSITION", vasp_colour::osc[o]},
                                {ob + vasp_row::osc_detune, "DETUNE", vasp_colour::osc[o]},
                                {fb + vasp_row::filter_cutoff, "CUTOFF", vasp_colour::accent},
                                {fb + vasp_row::filter_res, "RES", vasp_colour::accent}};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string t = mod_sources_label(snapshot.params, i);
            knobs.push_back({vasp_row::macro1 + i, t.empty() ? fmt::format("M{}", i + 1) : first_chars(unicode_uppercase(t), 8), vasp_colour::cream});
        }
        // Each knob needs its size plus 26 px: 400 px with 28 px knobs gives 7 columns, so the
        // last macro is left out. The limit of 8 matches the length of the knob list, and a NaN
        // width falls back to 4.
        const float cq = std::floor(W / (ks + 26.0f));
        const auto c = static_cast<std::size_t>(std::clamp(std::isnan(cq) ? 4.0f : cq, 4.0f, 8.0f));
        const float sp = W / static_cast<float>(c);
        // This comes to 7 px above the middle of the card: a card from 0 to 100 puts the knobs at
        // 43.
        const float y = ((ct + 28.0f) - 18.0f + cb) / 2.0f - 12.0f;
        for (std::size_t i = 0; i < c; ++i) {
            // Separates the sound knobs from the macros, and is drawn only if at least one macro
            // fits.
            if (i == 4) p.line_segment({cl + 4.0f * sp, ct + 10.0f}, {cl + 4.0f * sp, cb - 10.0f}, {1.0f, vasp_colour::outline});
            draw_vasp_knob(ctx, ui, dragged, live, cl + (static_cast<float>(i) + 0.5f) * sp, y, ks, snapshot, knobs[i].row, knobs[i].label,
                           knobs[i].colour);
        }
        return;
    }
    const bool big = h > 330.0f;
    // Here k is the knob size in the cards, mk the macro knob size and s the height of the bottom
    // strip. At the lowest height of 236 px the strip takes 94 and the gap 6, which leaves cards
    // of 136 px.
    const float k = big ? 34.0f : 30.0f, mk = big ? 40.0f : 32.0f, s = big ? 102.0f : 94.0f;
    const float yu = cb - s - 6.0f;
    const bool wide = W >= 700.0f;
    const std::size_t columns = wide ? 3 : 1;
    const float fw = wide ? std::clamp(0.26f * W, 200.0f, 320.0f) : 0.42f * (W - 6.0f);
    // The oscillator columns share what the filter card and the 6 px gaps leave. A width of 1000
    // gives a filter card of 260 and three columns of about 240.7; a width of 406 gives 168 and
    // one column of 232.
    const float cw = (W - fw - 6.0f - 6.0f * static_cast<float>(columns - 1)) / static_cast<float>(columns);
    for (std::size_t j = 0; j < columns; ++j) {
        const std::size_t n = wide ? j : o;
        const std::size_t ob = vasp_row::osc(static_cast<int>(n));
        const float x = cl + static_cast<float>(j) * (cw + 6.0f);
        const bool lit = row_on(ctx, ob);
        const wx::Color colour = lit ? vasp_colour::osc[n] : k_off;
        p.rect({{x, ct}, {x + cw, yu}}, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
        p.line_segment({x + 6.0f, ct + 0.5f}, {x + cw - 6.0f, ct + 0.5f}, {1.0f, vasp_scaled(colour, 0.1f)});
        draw_vasp_lamp(ctx, ui, {{x + 6.0f, ct + 6.0f}, {x + 22.0f, ct + 22.0f}}, 0, ob, vasp_colour::osc[n]);
        const std::size_t t = vasp_osc_table_index(ctx, n);
        const wx::Rect title{{x + 26.0f, ct + 5.0f}, {x + cw - 8.0f, ct + 23.0f}};
        const wx::Response tr = ui.interact(title, ui.make_id("vasp_ctable", static_cast<std::uint64_t>(n)), wx::Sense::click_only());
        p.text({x + 26.0f, ct + 14.0f}, wx::Align2::left_center(), fmt::format("OSC {}  \u00b7  {}", n + 1, unicode_uppercase(vasp_table_name(m, t))),
               k_vasp_caps, tr.hovered ? vasp_colour::bright : vasp_colour::mid, k_vasp_caps_spacing, std::max(cw - 34.0f, 1.0f));
        ui.hover_text(tr, vasp_table_about(m, t) + "\nClick to choose a wavetable");
        if (tr.clicked) {
            // Only records the request: the picker reads the oscillator from m when it is drawn.
            // The scroll is reset so that its list starts at the top.
            m.table_picker_open = true;
            m.picker_oscillator = static_cast<std::uint8_t>(n);
            m.picker_scroll = 0.0f;
        }
        // Worked out from the bottom: the knob row takes k + 34 px with 8 px under it. At a height
        // of 236 px the display still has 36 px, from 28 to 64.
        const float yd = yu - 8.0f - (k + 34.0f);
        draw_vasp_wavetable_display(ctx, ui, m, live, {{x + 10.0f, ct + 28.0f}, {x + cw - 10.0f, yd}}, n, colour, lit);
        // The limit of k + 46 keeps the three knobs together around the middle of a wide card
        // instead of spreading them out.
        const float sp = std::min((cw - 20.0f) / 3.0f, k + 46.0f), mid = x + cw / 2.0f;
        const std::size_t rows[3] = {ob + vasp_row::osc_pos, ob + vasp_row::osc_unison, ob + vasp_row::osc_detune};
        const std::string_view labels[3] = {"POSITION", "UNISON", "DETUNE"};
        for (int i = 0; i < 3; ++i)
            draw_vasp_knob(ctx, ui, dragged, live, mid - 1.5f * sp + (static_cast<float>(i) + 0.5f) * sp, yd + 7.0f + k / 2.0f, k, snapshot,
                           rows[i], labels[i], colour);
    }
    // Filter card.
    const float fx = cr - fw;
    const wx::Rect Q = draw_section_card(p, {{fx, ct}, {cr, yu}}, "", "", vasp_colour::accent);
    draw_vasp_lamp(ctx, ui, {{fx + 6.0f, ct + 6.0f}, {fx + 22.0f, ct + 22.0f}}, 1, fb + vasp_row::filter_on, vasp_colour::accent);
    const wx::Rect ftitle{{fx + 26.0f, ct + 5.0f}, {fx + 96.0f, ct + 23.0f}};
    const wx::Response ftr = ui.interact(ftitle, ui.make_id("vasp_cfilter"), wx::Sense::click_only());
    p.text({fx + 26.0f, ct + 14.0f}, wx::Align2::left_center(), fmt::format("FILTER {}", f + 1), k_vasp_caps,
           ftr.hovered ? vasp_colour::bright : vasp_colour::mid, k_vasp_caps_spacing);
    ui.hover_text(ftr, "Click to show the other filter");
    // The choice takes effect in the next frame, because f and fb were read above and the rest of
    // this card still uses them.
    if (ftr.clicked) m.compact_filter = static_cast<std::uint8_t>(1 - f);
    // The left edge stays at least 100 px into the card, clear of the title area, which ends at
    // 96.
    draw_vasp_dropdown(ctx, ui, {{std::max(cr - 80.0f, fx + 100.0f), ct + 4.0f}, {cr - 8.0f, ct + 24.0f}}, 1, fb + vasp_row::filter_type);
    const float kb = Q.max.y - (k + 34.0f);
    draw_vasp_filter_section(ctx, ui, m, live, {Q.min, {Q.max.x, kb}}, f, 1);
    const wx::Color fc = row_on(ctx, fb + vasp_row::filter_on) ? vasp_colour::accent : k_off;
    // The two knobs sit half a step to the left and right of the centre.
    const float fsp = std::min(Q.width() / 2.0f, k + 46.0f), fmid = Q.center().x;
    draw_vasp_knob(ctx, ui, dragged, live, fmid - fsp + 0.5f * fsp, kb + 7.0f + k / 2.0f, k, snapshot, fb + vasp_row::filter_cutoff, "CUTOFF", fc);
    draw_vasp_knob(ctx, ui, dragged, live, fmid - fsp + 1.5f * fsp, kb + 7.0f + k / 2.0f, k, snapshot, fb + vasp_row::filter_res, "RES", fc);
    // Bottom strip.
    const float a = std::min(0.42f * W, 520.0f);
    // Without the amp card the macros take the full width. At a width of 1000 the amp card gets
    // 420 and the macros 574.
    const wx::Rect macros{{cl, cb - s}, {wide ? cr - a - 6.0f : cr, cb}};
    wx::Rect mc = draw_section_card(p, macros, "", "MACROS", vasp_colour::cream);
    // Moves the knobs up by 6 px, since the macro row measures its height from the top of the
    // rectangle it is given.
    mc.min.y -= 6.0f;
    draw_vasp_macro_knobs(ctx, ui, dragged, live, mc, snapshot, mk);
    if (wide) {
        const wx::Rect ac = draw_section_card(p, {{cr - a, cb - s}, {cr, cb}}, "", "AMP", vasp_colour::envelope);
        // The envelope knobs belong to envelope 0, and the output level takes the fifth place.
        const std::size_t rows[5] = {vasp_row::env(0) + vasp_row::env_attack, vasp_row::env(0) + vasp_row::env_decay,
                                     vasp_row::env(0) + vasp_row::env_sustain, vasp_row::env(0) + vasp_row::env_release, vasp_row::level_db};
        const std::string_view labels[5] = {"ATTACK", "DECAY", "SUSTAIN", "RELEASE", "LEVEL"};
        const float sp = std::min(ac.width() / 5.0f, mk + 42.0f), mid = ac.center().x;
        for (int i = 0; i < 5; ++i)
            draw_vasp_knob(ctx, ui, dragged, live, mid - 2.5f * sp + (static_cast<float>(i) + 0.5f) * sp, ac.min.y + 1.0f + (mk - 4.0f) / 2.0f,
                           mk - 4.0f, snapshot, rows[i], labels[i], vasp_colour::envelope);
    }
}

}  // namespace quelvor::panel
