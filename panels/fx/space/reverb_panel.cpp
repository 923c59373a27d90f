#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "dsp/space/reverb.h"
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

constexpr wx::Color k_accent = wx::Color::hex(0x9a7bd8);
constexpr wx::Color k_highs = wx::Color::hex(0x4fb3c8);
constexpr wx::Color k_level_back = wx::Color::hex(0x2a2e33);

constexpr double k_span_ladder[] = {0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10, 12,
                                    15,  20,   25, 30,   40,  50, 60, 80, 100};

// What the graph keeps of its inputs besides the picture.
struct ReverbGraphValues {
    double low = 1.8, high = 1.4, predelay = 0.02;
    std::vector<Point> lows;  // the 250 Hz envelope's 91 points
};

ReverbGraphValues graph_values(const SpaceGraphEntry& e) {
    ReverbGraphValues v;
    if (e.values.size() < 2) return v;
    v.low = e.values[0].first;
    v.high = e.values[0].second;
    v.predelay = e.values[1].first;
    for (std::size_t i = 2; i < e.values.size(); ++i) v.lows.push_back({e.values[i].first, e.values[i].second});
    return v;
}

std::uint8_t lighten(std::uint8_t ch) { return static_cast<std::uint8_t>(std::lround(ch + (255.0 - ch) * 0.35)); }

struct SecondKnob {
    std::string_view key, label, short_label;
    std::uint8_t style;
    ValueFormatter format;
    bool dims_in_classic;
};
constexpr SecondKnob k_second_row[] = {
    {"size", "SIZE", "SIZE", 0, widgets::percent_text, false},
    {"damping", "DAMPING", "DAMP", 0, widgets::percent_text, false},
    {"low_cut", "LOW CUT", "LO CUT", 1, widgets::format_hz, false},
    {"high_cut", "HIGH CUT", "HI CUT", 1, widgets::format_hz, false},
    {"mod_depth", "MOVEMENT", "MOVE", 0, widgets::percent_text, true},
    {"mod_rate", "SPEED", "SPEED", 1, format_reverb_speed, true},
    {"early", "EARLY", "EARLY", 0, format_reverb_early, true},
    {"width", "WIDTH", "WIDTH", 0, format_reverb_width, false},
    {"duck", "DUCK", "DUCK", 0, widgets::percent_text, false},
};

}  // namespace

std::uint32_t reverb_algo_index(double algo) noexcept {
    const double r = std::round(algo);
    if (std::isnan(r)) return 0;
    return static_cast<std::uint32_t>(std::clamp(r, 0.0, 5.0));
}

double reverb_time_span(double decay, double predelay) noexcept {
    const double need = 1.15 * decay + predelay;
    for (double s : k_span_ladder)
        if (s >= need) return s;
    return 120.0;
}

double reverb_grid_step(double span) noexcept {
    if (span <= 1) return 0.1;
    if (span <= 2) return 0.25;
    if (span <= 4) return 0.5;
    if (span <= 10) return 1;
    if (span <= 30) return 5;
    if (span <= 60) return 10;
    return 20;
}

double reverb_build_time(std::uint32_t algo, double size) noexcept {
    if (algo == 0 || algo > 5) return 0.03;
    const ReverbVoicing& row = reverb_voicing(algo);
    double sum = 2.0 * row.line_times[0];
    for (float d : row.diffuser_times) sum += d;
    return sum * (std::clamp(size, 0.0, 1.0) + 0.5) / 1000.0;
}

double reverb_predelay(const ParamValues& map, double bpm) noexcept {
    const double sync = param_or(map, "predelay_sync", 0.0);
    if (sync > 0.0) return sync * 60.0 / bpm;
    return param_or(map, "predelay_ms", 20.0) / 1000.0;
}

void draw_reverb_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const SpaceLayout l = space_panel_layout(p, rect);
    const DelayBank* taps = ctx.memory.taps.get();
    const wx::Color A = panel_accent(command.bypass, k_accent);
    double bpm = song_tempo(ctx);
    if (!(bpm >= 20.0)) bpm = 20.0;
    double inputs[15];
    for (std::size_t i = 0; i < 14; ++i) inputs[i] = param_value(ctx.panel.view, k_reverb_keys[i]);
    inputs[14] = bpm;
    const std::uint32_t a = reverb_algo_index(inputs[6]);
    const double predelay_sync = inputs[8], mod_depth = inputs[10];

    const Rect& R = l.graph;
    const bool tall = R.height() >= 170.0f;
    p.rect_filled(to_wx(R), wx::CornerRadii::same(4.0f), c::well);
    const float strip_top = R.top + (tall ? 26.0f : 5.0f);
    static const std::vector<std::string> k_algos = {"Plate", "Hall", "Room", "Chamber", "Space", "Classic"};
    constexpr double k_algo_values[] = {1, 2, 3, 4, 5, 0};
    const std::size_t shown = a == 0 ? 5 : a - 1;
    if (auto k = fx_segmented_choice(ui, {R.left + 8.0f, strip_top, R.right - 8.0f, strip_top + 20.0f},
                                     ui.make_id("verb_algo", command.origin), k_algos, shown, A))
        write_params(ctx.panel, {{"algo", k_algo_values[*k]}});

    // The decay graph.
    const wx::Painter gp = well_painter(ui, R);
    const Rect P{R.left + 10.0f, R.top + (tall ? 56.0f : 31.0f), R.right - 34.0f, R.bottom - 16.0f};
    const std::uint64_t key = hash_label(command.origin, 1);
    const std::uint64_t hash = hash_points_rect(inputs, R, 0);
    SpaceGraphCache& cache = space_graph_cache();
    const SpaceGraphEntry* entry = cache.find(key, hash);
    ReverbGraphValues gv;
    if (entry != nullptr) gv = graph_values(*entry);
    else {
        const ParamValues map = read_space_param_map(ctx.panel.view, k_reverb_keys);
        const double rate = panel_sample_rate(ctx);
        gv.low = reverb_decay_curve(map, rate, 250.0);
        gv.high = reverb_decay_curve(map, rate, 6000.0);
        gv.predelay = reverb_predelay(map, bpm);
    }
    const double span = reverb_time_span(gv.low, gv.predelay);
    const double step = reverb_grid_step(span);
    auto x_of = [&](double t) { return P.left + P.width() * static_cast<float>(std::clamp(t / span, 0.0, 1.0)); };
    auto y_of = [&](double db) { return P.top + P.height() * static_cast<float>(std::clamp(db / -60.0, 0.0, 1.0)); };
    if (entry == nullptr) {
        const ParamValues map = read_space_param_map(ctx.panel.view, k_reverb_keys);
        auto pic = std::make_shared<Picture>();
        for (double t = 0.0; t < span - 0.001; t += step) {
            const float x = std::round(x_of(t)) + 0.5f;
            pic->line({x, P.top - 4.0f}, {x, R.bottom - 2.0f}, {1.0f, k_fine_grid});
        }
        for (int k = 1; k <= 3; ++k) {
            const float y = std::round(P.top + P.height() * static_cast<float>(k) / 3.0f) + 0.5f;
            pic->line({R.left + 1.0f, y}, {R.right - 1.0f, y}, {1.0f, k_fine_grid});
        }
        const std::uint32_t g = reverb_algo_index(param_or(map, "algo", 0.0));
        const double size = param_or(map, "size", 0.6);
        const double E = reverb_build_time(g, size);
        const auto lows = reverb_envelope_points(P, span, gv.predelay, E, -3.0, gv.low);
        const auto highs = reverb_envelope_points(P, span, gv.predelay, E, -3.0, gv.high);
        auto fill = [&](const Point& v) {
            const float t = std::clamp((P.bottom - v.y) / P.height(), 0.0f, 1.0f);
            return with_alpha(A, t * 0.22f + 0.05f);
        };
        const wx::Color base = with_opacity(A, 7);
        for (std::size_t i = 1; i < lows.size(); ++i) {
            const Point& u = lows[i - 1];
            const Point& w = lows[i];
            pic->quad(to_wx(u), fill(u), to_wx(w), fill(w), {w.x, P.bottom}, base, {u.x, P.bottom}, base);
        }
        const double early = param_or(map, "early", 0.5);
        if (g >= 1 && g <= 5) {
            const ReverbVoicing& row = reverb_voicing(g);
            const double eg = std::min(2.0 * early, 1.0) * row.early_level;
            if (eg > 0.0) {
                const double f = std::clamp(size, 0.0, 1.0) + 0.5;
                const wx::Color light{lighten(A.r), lighten(A.g), lighten(A.b), 255};
                for (const auto& tap : row.early_taps) {
                    if (!(tap[1] > 0.0f)) continue;
                    const double t = tap[0] * f / 1000.0;
                    const double db = 20.0 * std::log10(std::max(tap[1] * eg, 1e-9));
                    const float x = x_of(t + gv.predelay);
                    pic->line({x, y_of(std::max(db, -59.0))}, {x, P.bottom}, {2.0f, light});
                }
            }
        }
        pic->polyline(to_wx(highs), {1.5f, k_highs});
        pic->polyline(to_wx(lows), {2.0f, A});
        pic->line({x_of(0.0), P.bottom}, {x_of(0.0), P.top}, {2.0f, c::bright});
        if (gv.predelay > 0.002) {
            const float xp = x_of(gv.predelay);
            pic->line({P.left, P.bottom - 6.0f}, {xp, P.bottom - 6.0f}, {1.0f, c::dim});
            pic->line({xp, P.bottom - 9.0f}, {xp, P.bottom - 3.0f}, {1.0f, c::dim});
        }
        SpaceGraphEntry fresh;
        fresh.content = hash;
        fresh.picture = std::move(pic);
        fresh.values = {{float(gv.low), float(gv.high)}, {float(gv.predelay), 0.0f}};
        for (const Point& q : lows) fresh.values.emplace_back(q.x, q.y);
        gv.lows = lows;
        entry = &cache.store(key, std::move(fresh));
    }
    entry->picture->paint(p);

    // Live overlays from the taps.
    if (taps != nullptr) {
        float m = 0.0f;
        if (taps->ring_count() >= 2)
            for (float s : recent_history(*taps, 1, 4))
                if (!std::isnan(s) && s > m) m = s;
        const float L = 20.0f * std::log10(std::max(m, 1e-7f));
        gp.rect_filled(to_wx(Rect{R.right - 26.0f, P.top, R.right - 20.0f, P.bottom}), wx::CornerRadii::same(2.0f),
                       k_level_back);
        gp.rect_filled(to_wx(Rect{R.right - 26.0f, y_of(std::min(std::max(L, -60.0f), 0.0f)), R.right - 20.0f, P.bottom}),
                       wx::CornerRadii::same(2.0f), A);
        const double depth = a == 0 ? 0.0 : mod_depth;
        const double phi = double(taps->readout(1)) * 2.0 * std::numbers::pi;
        if (depth > 0.01 && gv.lows.size() == 91) {
            auto shifted = [&](std::size_t i) {
                const Point q = gv.lows[i];
                return wx::Vec2{q.x, q.y + static_cast<float>(std::sin(phi + 0.45 * double(i - 11)) * depth * 3.0)};
            };
            for (std::size_t j = 0; 12 + 2 * j < gv.lows.size(); ++j)
                gp.line_segment(shifted(11 + 2 * j), shifted(12 + 2 * j), {1.0f, wx::Color::premultiplied(89, 89, 89, 89)});
        }
        if (L > -59.0f) {
            const float yL = y_of(L);
            for (std::size_t i = 11; i < gv.lows.size(); ++i) {
                if (gv.lows[i].y < yL) continue;
                gp.circle_filled({gv.lows[i].x, yL}, 4.5f, c::well);
                gp.circle_stroke({gv.lows[i].x, yL}, 4.5f, {2.0f, wx::Color::white()});
                break;
            }
        }
    }
    for (double t = 0.0; t < span - 0.001; t += step)
        gp.text({x_of(t) + 3.0f, R.bottom - 8.0f}, Align2::left_center(),
                step < 1.0 ? fmt::format("{:.1f} s", t) : fmt::format("{:.0f} s", t), mono(8.5f), c::caption);
    if (tall)
        for (double v : {-20.0, -40.0})
            gp.text({P.right - 2.0f, y_of(v) - 6.5f}, Align2::right_center(), fmt::format("{:.0f}", v), mono(8.5f),
                    c::caption);
    const float ducking = taps != nullptr ? taps->readout(0) : 0.0f;
    const bool ducked = taps != nullptr && ducking > 0.3f;
    const std::string note = ducked ? fmt::format("ducking -{:.0f} dB", ducking)
                                    : fmt::format("pre-delay {:.0f} ms", gv.predelay * 1000.0);
    const std::string lows_text = format_decay_seconds(gv.low), highs_text = format_decay_seconds(gv.high);
    if (tall) {
        const std::string lo = "LOWS " + lows_text, hi = "HIGHS " + highs_text;
        const LegendEntry items[] = {{lo, A}, {hi, k_highs}};
        paint_space_header(gp, R, "DECAY", items, note, ducked ? c::reduction : c::dim);
    } else {
        const wx::Rect h = gp.text({P.right - 4.0f, P.top + 6.0f}, Align2::right_center(), "highs " + highs_text,
                                   mono(9.0f), k_highs);
        gp.text({h.min.x - 10.0f, P.top + 6.0f}, Align2::right_center(), "lows " + lows_text, mono(9.0f), A);
    }
    paint_well_frame(p, R);

    // First row: DECAY, PRE-DELAY, MIX and the pre-delay sync picker.
    const Rect& h1 = l.first_row;
    const float G = l.first_extra, O = l.second_extra;
    const float Wr = h1.width();
    const float Wp = std::min(Wr * (l.wide ? 0.34f : 0.4f), 300.0f);
    const float K = std::min((Wr - Wp - 20.0f) / 3.0f, G + 90.0f);
    auto cell = [&](float i) { return h1.left + 10.0f + K * (i - 0.5f); };
    const float ky = h1.top + G / 2.0f + 6.0f;
    if (a != 0) space_knob(ctx, ui, cell(1), ky, G, command, {"decay_s", "DECAY", 1, format_decay_seconds}, A, true);
    else space_knob(ctx, ui, cell(1), ky, G, command, {"size", "DECAY (SIZE)", 0, widgets::percent_text}, A, true);
    if (predelay_sync > 0.0) {
        const std::vector<double> stops = sync_stops(k_predelay_sync, 1.0);
        note_knob(ctx, ui, cell(2), ky, G, command, "predelay_sync", "PRE-DELAY", stops, A);
    } else {
        space_knob(ctx, ui, cell(2), ky, G, command, {"predelay_ms", "PRE-DELAY", 2, widgets::ms_fine_text}, A, true);
    }
    space_knob(ctx, ui, cell(3), ky, G, command, {"mix", "MIX", 0, widgets::percent_text}, A, true);
    const Rect S{h1.left + 10.0f + 3.0f * K + 10.0f, h1.top + 16.0f, h1.right - 10.0f, h1.bottom - 8.0f};
    paint_caption(p, S.left + 1.0f, h1.top + 7.0f, Align2::left_center(), "PRE-DELAY SYNC", c::caption);
    draw_tempo_sync_selector(ctx.panel, ui, S, command, "predelay_sync", k_predelay_sync, 1.0, A,
                             RestorePair{"predelay_ms", std::clamp(gv.predelay * 1000.0, 0.0, 500.0)});

    // Second row: nine small knobs.
    const Rect& s2 = l.second_row;
    const float cw = s2.width() / 9.0f;
    const bool short_labels = cw < 78.0f;
    const float K2 = std::min(cw, O + 70.0f);
    for (std::size_t i = 0; i < std::size(k_second_row); ++i) {
        const SecondKnob& k = k_second_row[i];
        const float x = s2.centre_x() - 9.0f * K2 / 2.0f + (static_cast<float>(i) + 0.5f) * K2;
        const wx::Color colour = a == 0 && k.dims_in_classic ? c::caption : A;
        space_knob(ctx, ui, x, s2.top + O / 2.0f + 6.0f, O, command,
                   {k.key, short_labels ? k.short_label : k.label, k.style, k.format}, colour, false);
    }
}

}  // namespace quelvor::panel
