/*
 * Lays out the synth page and draws its cards in three rows. One function turns the page rect into
 * card rects, and both the upper cards and the bottom row take their places from it, so the two
 * always agree for the same page. The source card must be drawn before the destinations because it
 * settles the selected source in the panel memory. An open destination picker is drawn last, over
 * the rest.
 */
#include "vasp/synth/synth_page.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/presets/display_text.h"
#include "services/text/unicode_case.h"
#include "vasp/modview/dst_picker.h"
#include "vasp/modview/mod_destinations.h"
#include "vasp/synth/effects_card.h"
#include "vasp/synth/filter_card.h"
#include "vasp/synth/source_cards.h"
#include "vasp/synth/source_strip.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

// Heights first: two 10 px gaps come off, the bottom row takes a quarter within 150 to 230, and
// the top row takes 56% of what remains, rounded to whole pixels. A 1200 by 800 page gives A =
// 780, b = 195 and t = round(327.6) = 328, which leaves 257 for the middle row.
VaspSynthGrid vasp_synth_grid(wx::Rect r) noexcept {
    VaspSynthGrid g;
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    const float W = x1 - x0, H = y1 - y0, A = H - 20.0f;
    const float b = std::clamp(0.25f * A, 150.0f, 230.0f);
    const float t = static_cast<float>(widgets::round_half_away(static_cast<double>(0.56f * (A - b))));
    g.top = t;
    g.bottom = b;
    // The narrow column for sub and noise is sized first; the oscillators share the rest after
    // three 10 px gaps. At 1200 wide that is 162 and (1200 - 162 - 30) / 3 = 336.
    const float c = std::clamp(0.135f * W, 160.0f, 210.0f), o = (W - c - 30.0f) / 3.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        const float x = x0 + static_cast<float>(i) * (o + 10.0f);
        g.osc[i] = {{x, y0}, {x + o, y0 + t}};
    }
    g.sub = {{x1 - c, y0}, {x1, y0 + (t - 10.0f) / 2.0f}};
    g.noise = {{x1 - c, y0 + (t - 10.0f) / 2.0f + 10.0f}, {x1, y0 + t}};
    const float mt = y0 + t + 10.0f, mb = y1 - b - 10.0f;
    const float f = 0.385f * (W - 20.0f), a = 0.375f * (W - 20.0f);
    g.filter = {{x0, mt}, {x0 + f, mb}};
    g.amp = {{x0 + f + 10.0f, mt}, {x0 + f + 10.0f + a, mb}};
    // Effects takes what filter and amplifier leave, about 24%, and ends exactly on the page edge.
    g.effects = {{x0 + f + a + 20.0f, mt}, {x1, mb}};
    const float m = std::clamp(0.22f * W, 240.0f, 400.0f), xs = x0 + m + 10.0f;
    // The macro and destination cards are clamped and the source card gets the space between them.
    // At 1200 wide: macros 264, destinations 314.84, source 601.16.
    const float d = std::clamp(0.34f * (x1 - xs), 300.0f, 520.0f);
    g.macros = {{x0, y1 - b}, {x0 + m, y1}};
    g.source = {{xs, y1 - b}, {x1 - d - 10.0f, y1}};
    g.destinations = {{x1 - d, y1 - b}, {x1, y1}};
    return g;
}

void draw_vasp_synth_cards(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect page,
                           const CommandContext& panel) {
    const VaspSynthGrid g = vasp_synth_grid(page);
    const wx::Painter p = ui.painter();
    for (std::size_t i = 0; i < 3; ++i) {
        draw_vasp_osc_card(ctx, ui, m, live, g.osc[i], i, panel);
        // A plus sign in the 10 px gap left of the second and third oscillators.
        if (i > 0) {
            const float X = g.osc[i].min.x - 5.0f, Y = page.min.y + g.top / 2.0f - 30.0f;
            p.line_segment({X - 3.0f, Y}, {X + 3.0f, Y}, {1.2f, vasp_colour::dim});
            p.line_segment({X, Y - 3.0f}, {X, Y + 3.0f}, {1.2f, vasp_colour::dim});
        }
    }
    draw_vasp_sub_card(ctx, ui, m, live, g.sub, panel);
    draw_vasp_noise_card(ctx, ui, m, live, g.noise, panel);
    const wx::Stroke arrow{1.3f, vasp_at_alpha(wx::Color::hex(0x279e89), 178)};
    const float yt = page.min.y + g.top, xf = (g.filter.min.x + g.filter.max.x) / 2.0f;
    p.polyline(std::vector<wx::Vec2>{{xf - 4.0f, yt + 3.0f}, {xf, yt + 7.5f}, {xf + 4.0f, yt + 3.0f}}, arrow);
    const float ym = g.filter.min.y + 14.0f;
    // The small arrows lie in the 10 px gaps after the filter and after the amplifier; the one
    // above points down from the top row into the filter.
    for (float xr : {g.filter.max.x, g.amp.max.x})
        p.polyline(std::vector<wx::Vec2>{{xr + 3.0f, ym - 4.0f}, {xr + 7.5f, ym}, {xr + 3.0f, ym + 4.0f}}, arrow);
    draw_vasp_filter_card(ctx, ui, m, live, g.filter, panel);
    draw_vasp_amp_card(ctx, ui, m, live, g.amp, panel);
    draw_vasp_effects_card(ctx, ui, m, live, g.effects, panel);
}

void draw_vasp_macros_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                           const CommandContext& panel) {
    const wx::Painter p = ui.painter();
    p.rect(r, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
    p.line_segment({r.min.x + 6.0f, r.min.y + 0.5f}, {r.max.x - 6.0f, r.min.y + 0.5f}, {1.0f, vasp_at_alpha(vasp_colour::cream, 25)});
    p.text({r.min.x + 12.0f, r.min.y + 14.0f}, wx::Align2::left_center(), "MACROS", k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
    const wx::Rect c{{r.min.x + 10.0f, r.min.y + 28.0f}, {r.max.x - 10.0f, r.max.y - 8.0f}};
    const float CW = c.width(), CH = c.height(), q = CW / 4.0f;
    const auto dragged = vasp_dragged_source(m);
    // Below 84 px per knob the four macros go into two rows of two, provided there is height for
    // it. A 264 by 195 card has q = 61 and CH = 159, so s = 39.5 and two rows of s + 40 fill the
    // 159 exactly.
    if (q < 84.0f && CH >= 150.0f) {
        const float s = std::clamp((CH - 80.0f) / 2.0f, 28.0f, 44.0f);
        const std::size_t keep = static_cast<std::size_t>(std::max(std::floor(CW / 6.6f), 0.0f));
        for (std::size_t i = 0; i < 4; ++i) {
            std::string t = unicode_uppercase(mod_sources_label(panel.params, i));
            if (t.empty()) t = fmt::format("MACRO {}", i + 1);
            // Cut to whole characters (UTF-8 continuation bytes stay with their lead byte).
            std::size_t at = 0, count = 0;
            // Cutting comes after upper-casing, which can change the byte length. With keep = 1, a
            // two-byte letter such as C3 84 moves at to 1, then past the continuation byte to 2,
            // and counts once.
            while (at < t.size() && count < keep) {
                ++at;
                while (at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) ++at;
                ++count;
            }
            t.resize(at);
            const float col = static_cast<float>(i % 2), row = static_cast<float>(i / 2);
            draw_vasp_knob(ctx, ui, dragged, live, c.min.x + (col + 0.5f) * CW / 2.0f, c.min.y + 2.0f + s / 2.0f + row * (s + 40.0f), s,
                           panel, vasp_row::macro1 + i, t, vasp_colour::cream);
        }
        return;
    }
    // The column limit wins over the 30 px minimum: with q = 55 the knobs are 25 px.
    const float s = std::min(std::clamp(CH - 36.0f, 30.0f, 54.0f), q - 30.0f);
    const float pad = std::max((CH - s - 36.0f) / 2.0f, 0.0f);
    draw_vasp_macro_knobs(ctx, ui, dragged, live, {{c.min.x, c.min.y + pad - 6.0f}, c.max}, panel, s);
}

void draw_vasp_synth_page(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect page,
                          const CommandContext& panel) {
    draw_vasp_synth_cards(ctx, ui, m, live, page, panel);
    const VaspSynthGrid g = vasp_synth_grid(page);
    draw_vasp_macros_card(ctx, ui, m, live, g.macros, panel);
    draw_vasp_source_card(ctx, ui, m, live, g.source, panel);
    // Read after the source card so that a tab clicked in this frame already counts. The same
    // value goes to the picker, which keeps the list and the picker on one source.
    const std::size_t source = m.selected_source.value_or(5);
    draw_vasp_mod_destinations(ctx, ui, m, live, g.destinations, source);
    if (m.picker_open) draw_vasp_dst_picker(ctx, ui, m, live.routes, page, panel.origin, source);
}

}  // namespace quelvor::panel
