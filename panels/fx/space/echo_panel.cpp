/*
 * Computes and draws the echo panel: the repeats over time with their level and colour, and the
 * controls that shape them. The pure helpers choose a span of whole bars, list the taps that fall
 * inside it, and give bar width, colour and texts. The panel reads its parameters once, paints the
 * static picture through a shared cache, and lays the live parts over it: ducking shade, meters
 * and labels. The controls write parameters and do not touch the picture.
 */
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/controls.h"
#include "fx/curves.h"
#include "fx/dynamics_frame.h"
#include "fx/space/space_panels.h"
#include "fx/taps.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_accent = wx::Color::hex(0x4fb3c8);
constexpr wx::Color k_input = wx::Color::hex(0x6f7886);
constexpr wx::Color k_dry = wx::Color::hex(0xe8e6e0);

// The heads in use for each heads setting, padded with 0, which the loops skip. The row order must
// match the labels of the head selector, so index 3 is both {1, 2, 0} and "1+2".
constexpr std::uint32_t k_head_sets[7][3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 2, 0}, {2, 3, 0}, {1, 3, 0}, {1, 2, 3}};

// Rounds to an index in 0..hi, so 2.5 gives 3 and -1 gives 0. NaN must be replaced before the
// cast, since converting it to an integer is undefined; the fallback serves that case only.
std::uint32_t rounded_index(double v, double hi, double fallback) {
    double r = std::round(v);
    if (std::isnan(r)) r = fallback;
    return static_cast<std::uint32_t>(std::clamp(r, 0.0, hi));
}

// Moves a colour channel the given share of the way to the target: 100 toward 255 by 0.3 gives
// 146.5, stored as 147.
std::uint8_t channel_toward(std::uint8_t c, double target, double amount) {
    return static_cast<std::uint8_t>(std::clamp(std::round(double(c) + (target - double(c)) * amount), 0.0, 255.0));
}

// The panel lays this row out with a fixed count of seven (width / 7, centred by 3.5 cells), so an
// added or removed knob needs those numbers changed too.
constexpr KnobSpec k_second_row[] = {
    {"low_cut", "LOW CUT", 1, widgets::format_hz},       {"high_cut", "HIGH CUT", 1, widgets::format_hz},
    {"feel", "FEEL", 0, format_echo_feel},               {"saturation", "DRIVE", 0, widgets::percent_text},
    {"wobble", "WOBBLE", 0, widgets::percent_text},      {"duck", "DUCK", 0, widgets::percent_text},
    {"width", "WIDTH", 0, format_echo_width},
};

}  // namespace

// Finds how many bars the graph shows, from the number of repeats needed to fall by 60 dB. With
// feedback 0.5 a repeat loses about 6.02 dB, so R is 10; at T = 0.5 s, feel 0 and a 0.5 s beat,
// 10.6 repeats take 5.3 s, which rounds up to 3 bars or 6 s.
EchoSpan echo_span(double feedback, double T, std::uint32_t style, double feel, double beat) noexcept {
    const float fb = static_cast<float>(feedback);
    // Feedback too small for a useful logarithm counts as a loss of 120 dB, which gives R = 1.
    const double loss = fb > 0.001f ? double(-20.0f * std::log10(fb)) : 120.0;
    const double R = std::clamp(std::ceil(60.0 / loss), 1.0, 48.0);
    // The factor is the longest step in units of T: three for the head style, whose furthest head
    // is at 3T, else the step that feel stretches, 1.5 at a feel of 50.
    const double k = style == 3 ? 3.0 : 1.0 + std::fabs(feel) / 100.0;
    // At least three repeats fit, even when the feedback dies at once. NaN becomes one bar before
    // the cast below.
    double bars = std::ceil(std::max((R + 0.6) * T * k, 3.0 * T * k) / (4.0 * beat));
    if (std::isnan(bars)) bars = 1.0;
    EchoSpan s;
    s.bars = static_cast<std::uint32_t>(std::clamp(bars, 1.0, 16.0));
    // Taken from the clamped bar count, so the axis ends exactly on a bar line.
    s.seconds = s.bars * 4.0 * beat;
    return s;
}

// Lists the repeats up to S seconds, in order of time, each a further step of the feedback's dB
// down. With the defaults of 350 ms and 0.35 a step is about -9.1 dB, so a long enough span holds
// eight taps, the last at 2.8 s and about -64 dB; the ninth would fall below -70.
std::vector<EchoTap> echo_taps(const ParamValues& map, double tempo, double S) {
    const double sync = param_or(map, "sync", 0.0);
    const double Tm = sync > 0.0 ? sync * 60.0 / std::max(tempo, 1.0) : param_or(map, "time_ms", 350.0) / 1000.0;
    // The floor keeps zero feedback out of the logarithm. It makes a step -120 dB, so only the
    // first repeat passes the -70 dB test.
    const double a = 20.0 * std::log10(std::max(param_or(map, "feedback", 0.35), 1e-6));
    const std::uint32_t style = rounded_index(param_or(map, "style", 0.0), 4.0, 0.0);
    // Style 4 alternates sides by itself and the other styles follow the ping_pong switch, except
    // style 3, which sends its taps to both.
    const bool P = style == 4 || (param_or(map, "ping_pong", 0.0) > 0.5 && style != 3);
    const double F = param_or(map, "feel", 0.0);
    std::vector<EchoTap> taps;
    // Written as a negated comparison so that NaN is refused as well; a delay of zero would pile
    // the taps up at time 0.
    if (!(Tm > 0.0)) return taps;
    if (style == 3) {
        const std::uint32_t set = rounded_index(param_or(map, "heads", 6.0), 6.0, 6.0);
        std::uint32_t n = 0, hmax = 0;
        for (std::uint32_t h : k_head_sets[set])
            if (h != 0) {
                ++n;
                hmax = std::max(hmax, h);
            }
        // The heads share the power equally: with three, each starts about 4.8 dB down.
        const double g = 20.0 * std::log10(1.0 / std::sqrt(double(n)));
        // A pass starts when the furthest head has played, so heads 1 and 2 give T and 2T, then 3T
        // and 4T. The cap bounds the work when the delay is tiny and the level does not fall.
        for (std::uint32_t j = 0; j < 4096; ++j) {
            if (j * hmax * Tm > S || j * a + g < -70.0) break;
            for (std::uint32_t h : k_head_sets[set]) {
                if (h == 0) continue;
                const double t = h * Tm + j * hmax * Tm;
                if (t <= S) taps.push_back({t, static_cast<float>(j * a + g), j, true, true});
            }
        }
        // echo_bar_width measures the gaps between neighbours, so the list has to be in order of
        // time.
        std::stable_sort(taps.begin(), taps.end(), [](const EchoTap& x, const EchoTap& y) { return x.time < y.time; });
        return taps;
    }
    double t = 0.0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        if (i * a < -70.0) break;
        // Feel lengthens the even steps and shortens the odd ones by the same amount. With T = 0.5
        // and a feel of 20 the taps fall at 0.6, 1.0, 1.6 and 2.0 s, so every second one stays on
        // the plain grid.
        t += (i % 2 == 0 ? 1.0 + F / 100.0 : 1.0 - F / 100.0) * Tm;
        if (t > S) break;
        const bool even = i % 2 == 0;
        taps.push_back({t, static_cast<float>(i * a), i, !P || even, !P || !even});
    }
    return taps;
}

// A bar takes 30% of the narrowest gap in pixels, kept within 2.5 to 14. On a 600 px plot of 6 s,
// a gap of 0.2 s gives 6 px, while 0.5 s would give 15 and is cut to 14. T serves as the gap when
// there is a single tap.
float echo_bar_width(std::span<const EchoTap> taps, double T, double S, float plot_width) noexcept {
    double Z = T;
    for (std::size_t i = 1; i < taps.size(); ++i) {
        const double d = taps[i].time - taps[i - 1].time;
        // Taps that practically coincide are passed over; their gap would force the minimum width
        // on the whole graph.
        if (d > 1e-4) Z = std::min(Z, d);
    }
    const double w = 0.3 * plot_width * Z / S;
    return static_cast<float>(std::clamp(std::isnan(w) ? 2.5 : w, 2.5, 14.0));
}

// Shades a repeat from a light to a dark tint of the accent by how much of its bandwidth, on a log
// scale, is left after repeat + 1 passes through the filters. With cuts at 5200 and 100 Hz, repeat
// 0 keeps everything and is fully light, while repeat 3 keeps about 0.61 and goes about 0.59 of
// the way to dark.
wx::Color echo_tap_colour(wx::Color accent, std::uint32_t style, double high_cut, double low_cut, double T,
                          std::uint32_t repeat) noexcept {
    const wx::Color light{channel_toward(accent.r, 255, 0.3), channel_toward(accent.g, 255, 0.3),
                          channel_toward(accent.b, 255, 0.3), 255};
    const wx::Color dark{channel_toward(accent.r, 90, 0.8), channel_toward(accent.g, 72, 0.8),
                         channel_toward(accent.b, 56, 0.8), 255};
    double cap = 20000.0;
    // The styles limit the top end below the user's high cut. For style 2 the limit drops with a
    // longer delay: 2800 Hz at 0.25 s, and the lower bound of 1500 at 1 s.
    if (style == 3) cap = 4200.0;
    else if (style == 1) cap = 5200.0;
    else if (style == 2) cap = std::clamp(2800.0 * std::sqrt(0.25 / std::max(T, 0.02)), 1500.0, 6500.0);
    const double high = std::min(high_cut, cap);
    // Held just above 1 so that its logarithm, the divisor below, is not zero when the cuts meet
    // or cross.
    const double ratio0 = std::max(high / std::max(low_cut, 20.0), 1.0001);
    const double q = repeat + 1.0;
    // The root of 2^(1/q) - 1 is the known shrinkage of the cutoff when q equal one-pole
    // low-passes run in series; the low cut is raised by the root of q to match.
    const double ratio = high * std::sqrt(std::exp2(1.0 / q) - 1.0) / std::max(std::sqrt(q) * low_cut, 20.0);
    double kept = std::clamp(std::log(std::max(ratio, 1.0)) / std::log(ratio0), 0.0, 1.0);
    if (std::isnan(kept)) kept = 0.0;
    const double darkness = std::pow(1.0 - std::pow(kept, 1.5), 0.8);
    auto mix = [&](std::uint8_t l, std::uint8_t d) {
        return static_cast<std::uint8_t>(std::clamp(std::round(l + (double(d) - l) * darkness), 0.0, 255.0));
    };
    return {mix(light.r, dark.r), mix(light.g, dark.g), mix(light.b, dark.b), 255};
}

// A synced delay shows its note value first. A free one shows milliseconds first and the note as
// an approximation, from its length in beats: 350 ms at 120 BPM is 0.7 of a beat.
std::string echo_time_text(double sync, double T, double beat) {
    if (sync > 0.0) return fmt::format("{} \u00b7 {:.0f} ms", sync_label(sync), T * 1000.0);
    return fmt::format("{:.0f} ms \u00b7 \u2248 {}", T * 1000.0, sync_label(T / beat));
}

std::string echo_note_text(double tempo, double T, double feedback) {
    // Solves feedback^n = 0.001 for n and multiplies by T: feedback 0.5 takes about 9.97 repeats,
    // or 5.0 s at T = 0.5. Feedback of 0.001 or less is down after a single repeat.
    const double t60 = feedback > 0.001 ? T * std::log(0.001) / std::log(feedback) : T;
    return fmt::format("{:.0f} BPM \u00b7 -60 dB after {:.1f} s", tempo, t60);
}

void draw_delay_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const SpaceLayout l = space_panel_layout(p, rect);
    const DelayBank* taps = ctx.memory.taps.get();
    const wx::Color accent = panel_accent(command.bypass, k_accent);
    // Indices follow the order of k_echo_keys, so a change to that table has to be carried into
    // the v(n) calls here.
    double values[14];
    for (std::size_t i = 0; i < 14; ++i) values[i] = param_value(ctx.panel.view, k_echo_keys[i]);
    auto v = [&](std::size_t i) { return values[i]; };
    const double sync = v(1), feedback = v(2), ping_pong = v(3), low_cut = v(4), high_cut = v(5), feel = v(8),
                 wobble = v(10), time_ms = v(0);
    // The floor of 20 BPM keeps the beat finite, at most 3 s.
    const double tempo = std::max(song_tempo(ctx), 20.0);
    const double beat = 60.0 / tempo;
    const std::uint32_t style = rounded_index(v(7), 4.0, 0.0);
    const double T = sync > 0.0 ? sync * 60.0 / tempo : time_ms / 1000.0;

    const Rect& R = l.graph;
    const bool tall = R.height() >= 170.0f;
    p.rect_filled(to_wx(R), wx::CornerRadii::same(4.0f), c::well);
    const wx::Painter gp = well_painter(ui, R);

    // Style strip and the control reserved at its right.
    const float s = R.top + (tall ? 26.0f : 5.0f);
    float reserved = 0.0f;
    // Styles 1 and 2 need room for the bounce toggle and style 3 for the head selector; the strip
    // gives up that width and an 8 px gap.
    if (style == 1 || style == 2) reserved = 84.0f;
    else if (style == 3) reserved = std::min((R.width() - 16.0f) * 0.34f, 230.0f);
    const float e = R.right - 8.0f - reserved - (reserved > 0.0f ? 8.0f : 0.0f);
    const Rect strip{R.left + 8.0f, s, e, s + 20.0f};
    const bool short_labels = strip.width() < 380.0f;
    const std::vector<std::string> styles = {"Digital", "Tape", "Analog", short_labels ? "Space" : "Space echo",
                                             "Ping-pong"};
    // Digital with ping_pong on is shown as the Ping-pong cell, though the stored style is still
    // 0.
    const std::size_t shown_style = ping_pong > 0.5 && style == 0 ? 4 : style;
    // A pick also clears ping_pong; otherwise choosing Digital would light the Ping-pong cell
    // again.
    if (auto k = fx_segmented_choice(ui, strip, ui.make_id("echo_style", command.origin), styles, shown_style, accent))
        write_params(ctx.panel, {{"style", double(*k)}, {"ping_pong", 0.0}});
    const Rect spare{e + 8.0f, s, R.right - 8.0f, s + 20.0f};
    if (style == 3) {
        const std::vector<std::string> heads = {"1", "2", "3", "1+2", "2+3", "1+3", "1+2+3"};
        if (auto k = fx_segmented_choice(ui, spare, ui.make_id("echo_heads", command.origin), heads,
                                         rounded_index(v(13), 6.0, 6.0), accent))
            write_params(ctx.panel, {{"heads", double(*k)}});
    } else if (style == 1 || style == 2) {
        fx_toggle(ctx.panel, ui, spare, "ping_pong", "Bounce L/R", accent);
    }

    // The margins hold the L and R letters at the left, the two meters at the right and the bar
    // numbers below.
    const Rect plot{R.left + 26.0f, s + 20.0f + (tall ? 8.0f : 5.0f), R.right - 30.0f, R.bottom - 16.0f};
    const float m = (plot.top + plot.bottom) / 2.0f, half = plot.height() / 2.0f;
    const EchoSpan span = echo_span(feedback, T, style, feel, beat);
    const double S = span.seconds;
    auto x_of = [&](double t) { return plot.left + plot.width() * static_cast<float>(t / S); };

    // The graph's picture, rebuilt only when a parameter, the tempo or the rect changes.
    double content[15];
    std::copy(std::begin(values), std::end(values), content);
    // The tempo is hashed with the parameters because the grid and the synced times depend on it.
    content[14] = tempo;
    const std::uint64_t key = hash_label(command.origin, 0);
    const std::uint64_t hash = hash_points_rect(content, R, 0);
    SpaceGraphCache& cache = space_graph_cache();
    const SpaceGraphEntry* entry = cache.find(key, hash);
    if (entry == nullptr) {
        auto pic = std::make_shared<Picture>();
        const std::uint32_t beats = 4 * span.bars;
        for (std::uint32_t b = 0; b <= beats; ++b) {
            const bool bar = b % 4 == 0;
            // Beyond eight bars only the bar lines are drawn.
            if (beats >= 33 && !bar) continue;
            const float x = std::round(x_of(b * beat)) + 0.5f;
            pic->line({x, plot.top - 4.0f}, {x, R.bottom - 2.0f}, {1.0f, bar ? c::rule : k_fine_grid});
        }
        // Each half of the plot stands for 60 dB, so these lines mark -20 and -40 dB above and
        // below the centre.
        for (float dy : {-2.0f / 3.0f, 2.0f / 3.0f, -1.0f / 3.0f, 1.0f / 3.0f}) {
            const float y = std::round(m + dy * half) + 0.5f;
            pic->line({R.left + 1.0f, y}, {R.right - 1.0f, y}, {1.0f, k_fine_grid});
        }
        pic->line({R.left + 1.0f, m}, {R.right - 1.0f, m}, {1.0f, c::rule});
        const ParamValues map = read_space_param_map(ctx.panel.view, k_echo_keys);
        const std::vector<EchoTap> list = echo_taps(map, tempo, S);
        const float w = echo_bar_width(list, T, S, plot.width());
        // The dry sound at time 0 is not added to the entry's bars, so the ducking shade below
        // passes over the repeats only.
        paint_echo_tap(*pic, half, m, plot.left, 0.0f, true, true, k_dry, std::max(0.7f * w, 2.5f));
        SpaceGraphEntry fresh;
        fresh.content = hash;
        for (const EchoTap& t : list) {
            const wx::Color col = echo_tap_colour(accent, style, high_cut, low_cut, T, t.repeat);
            const float x = x_of(t.time);
            // The wobble halo is painted before its bar, so the bar stays visible on top. It
            // widens with later repeats: at wobble 0.5, repeat 4 adds 8 px to the bar's width.
            if (wobble > 0.01) {
                const float hw = static_cast<float>((t.repeat * 0.15 + 1.0) * wobble * 10.0) + w;
                paint_echo_tap(*pic, half, m, x, t.level_db, t.up, t.down, with_opacity(col, 45), hw);
            }
            // The bar's rectangle is kept with its level so that ducking can be shaded live
            // without rebuilding the picture.
            fresh.bars.push_back({paint_echo_tap(*pic, half, m, x, t.level_db, t.up, t.down, col, w), t.level_db});
        }
        fresh.picture = std::move(pic);
        entry = &cache.store(key, std::move(fresh));
    }
    entry->picture->paint(gp);

    const float ducking = taps != nullptr ? taps->readout(1) : 0.0f;
    const bool ducked = taps != nullptr && ducking > 0.2f;
    if (ducked) {
        // Darkens the outer end of a bar by the height that ducking removes. With a half height of
        // 90 px, a bar at -12 dB is 72 px tall; 6 dB of ducking leaves 63, so 9 px are shaded.
        for (const TapBar& b : entry->bars) {
            const float full = std::max(std::min(b.level_db / 60.0f + 1.0f, 1.0f) * half, 1.5f);
            const float kept = std::max(std::min((b.level_db - ducking) / 60.0f + 1.0f, 1.0f), 0.0f) * half;
            const float dark = std::max(full - kept, 0.0f);
            const wx::Color shade = with_opacity(c::outline, 198);
            if (b.rect.top < m - 0.5f)
                gp.rect_filled(to_wx(Rect{b.rect.left, b.rect.top, b.rect.right, b.rect.top + dark}), {}, shade);
            if (b.rect.bottom > m + 0.5f)
                gp.rect_filled(to_wx(Rect{b.rect.left, b.rect.bottom - dark, b.rect.right, b.rect.bottom}), {}, shade);
        }
    }
    // The loop reads rings 0 and 1, so a bank with fewer than two gets no meters.
    if (taps != nullptr && taps->ring_count() >= 2) {
        for (std::size_t k = 0; k < 2; ++k) {
            const float xa = R.right - 24.0f + 9.0f * k;
            const Rect bar{xa, plot.top, xa + 6.0f, plot.bottom};
            gp.rect_filled(to_wx(bar), wx::CornerRadii::same(2.0f), wx::Color::hex(0x2a2e33));
            const auto last = recent_history(*taps, k, 4);
            float peak = 0.0f;
            for (float x : last)
                if (x > peak) peak = x;
            // The floor turns silence into -140 dB instead of minus infinity. The meter spans 60
            // dB, so -30 dB fills half of it.
            const float db = 20.0f * std::log10(std::max(peak, 1e-7f));
            const float h = std::clamp(db / 60.0f + 1.0f, 0.0f, 1.0f) * plot.height();
            if (h > 0.0f)
                gp.rect_filled(to_wx(Rect{bar.left, plot.bottom - h, bar.right, plot.bottom}), wx::CornerRadii::same(2.0f),
                               k == 0 ? k_input : accent);
        }
    }
    const std::uint32_t beats = 4 * span.bars;
    for (std::uint32_t b = 0; b < beats; ++b) {
        const bool bar = b % 4 == 0;
        // Beat numbers appear up to four bars; with more, only the bars are named.
        if (span.bars > 4 && !bar) continue;
        const std::string text = bar ? fmt::format("bar {}", b / 4 + 1) : fmt::format("{}", b % 4 + 1);
        gp.text({x_of(b * beat) + 3.0f, R.bottom - 8.0f}, Align2::left_center(), text, prop(8.5f), c::caption);
    }
    paint_caption(gp, R.left + 8.0f, m - half + 6.0f, Align2::left_center(), "L", c::dim);
    paint_caption(gp, R.left + 8.0f, m + half - 6.0f, Align2::left_center(), "R", c::dim);

    // While ducking is active its amount replaces the decay note, and in a low graph, which has no
    // header, it is the only note shown.
    const std::string note = ducked ? fmt::format("ducking -{:.0f} dB", ducking) : echo_note_text(tempo, T, feedback);
    if (tall) {
        const std::string time_text = echo_time_text(sync, T, beat);
        const LegendEntry items[] = {{time_text, accent}};
        paint_space_header(gp, R, "REPEATS", items, note, ducked ? c::reduction : c::dim);
    } else if (ducked) {
        gp.text({plot.right - 4.0f, plot.top + 6.0f}, Align2::right_center(), note, prop(9.0f), c::reduction);
    }
    paint_well_frame(p, R);

    // First row: the sync picker, TIME, FEEDBACK, MIX.
    const Rect& r1 = l.first_row;
    const float G = l.first_extra, O = l.second_extra;
    paint_caption(p, r1.left + 11.0f, r1.top + 7.0f, Align2::left_center(), "TEMPO SYNC", c::caption);
    const float w = std::min(r1.width() * (l.wide ? 0.36f : 0.44f), 330.0f);
    // The restore pair carries the present delay in milliseconds, limited to 1..2000: a synced
    // beat at 120 BPM passes 500.
    draw_tempo_sync_selector(ctx.panel, ui, {r1.left + 10.0f, r1.top + 16.0f, r1.left + 10.0f + w, r1.bottom - 8.0f},
                             command, "sync", k_echo_sync, 4.0, accent,
                             RestorePair{"time_ms", std::clamp(T * 1000.0, 1.0, 2000.0)});
    const float u0 = r1.left + w + 20.0f, F = r1.right - u0;
    // Three equal cells, centred in the space beside the sync picker: with F = 360 and G = 0 a
    // cell is 90 px and 45 px stay free on either side.
    const float K = std::min(F / 3.0f, 90.0f + G);
    const float u = u0 + (F - 3.0f * K) / 2.0f, ky = r1.top + 6.0f + G / 2.0f;
    // With sync on, the TIME knob moves through the note stops of sync; otherwise it edits time_ms
    // directly.
    if (sync > 0.0) {
        const std::vector<double> stops = sync_stops(k_echo_sync, 4.0);
        note_knob(ctx, ui, u + 0.5f * K, ky, G, command, "sync", "TIME", stops, accent);
    } else {
        space_knob(ctx, ui, u + 0.5f * K, ky, G, command, {"time_ms", "TIME", 1, widgets::ms_fine_text}, accent, true);
    }
    space_knob(ctx, ui, u + 1.5f * K, ky, G, command, {"feedback", "FEEDBACK", 0, format_echo_feedback}, accent, true);
    space_knob(ctx, ui, u + 2.5f * K, ky, G, command, {"mix", "MIX", 0, widgets::percent_text}, accent, true);

    const Rect& r2 = l.second_row;
    const float V = std::min(r2.width() / 7.0f, 70.0f + O);
    const float c0 = r2.centre_x() - 3.5f * V + V / 2.0f;
    for (std::size_t i = 0; i < std::size(k_second_row); ++i)
        space_knob(ctx, ui, c0 + static_cast<float>(i) * V, r2.top + 6.0f + O / 2.0f, O, command, k_second_row[i], accent,
                   false);
}

}  // namespace quelvor::panel
