// The mix reference's panel frame: the target (a genre or a reference song),
// the meters' reading and its smoothing, the header and COMPARE WITH row,
// the advice, the readout boxes and the reference songs with A/B listening.
#include "mireth/mireth_panel.h"

#include <cmath>
#include <fmt/format.h>

#include "dsp/mireth/meter.h"
#include "fx/cards.h"
#include "mireth/mireth_draw.h"
#include "param/panel_jobs.h"
#include "reference/genre_stats.h"
#include "reference/profile.h"
#include "services/text/unicode_case.h"
#include "widgets/link.h"
#include "widgets/paint.h"
#include "widgets/popup_toggle.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using reference::MixTarget;
using reference::TargetRange;

// Lower case and without dots: the file picker takes the list as it is, while the drop check adds
// the dot and lowercases the path.
const std::vector<std::string> k_audio_ext = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"};

// Readouts are floats, and casting a negative, NaN or too large one to an integer would be
// undefined. NaN fails the first test and gives 0; fractions are cut off.
std::uint32_t whole_u32(float v) noexcept {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return 0xffffffffu;
    return static_cast<std::uint32_t>(v);
}

// Turns a parameter value into a list index from 0 to hi, both included. A value that is not
// finite becomes 0, so the result can be used once the list is known to hold hi + 1 entries.
std::int64_t rounded_clamped(double v, std::int64_t hi) {
    const double r = std::isfinite(v) ? widgets::round_half_away(v) : 0.0;
    return static_cast<std::int64_t>(std::clamp(r, 0.0, static_cast<double>(hi)));
}

// One smoothing step: from -20 towards -14 with a = 0.5 gives -17. If either side is below -110,
// or the shown value is not finite, it jumps to the target, so a level does not crawl up from the
// "no reading" floor or sink slowly to it.
float ease(float s, float t, float a) {
    if (!std::isfinite(s) || s < -110.0f || t < -110.0f) return t;
    return s + (t - s) * a;
}

RangeBand band_of(const TargetRange& r) { return {r.lo, r.mid, r.hi}; }


wx::Rect text_at(const wx::Painter& p, wx::Vec2 at, std::string_view t, wx::FontId f, wx::Color c,
                 wx::Align2 a = wx::Align2::left_center()) {
    return p.text(at, a, t, f, c);
}

void paint_box(const wx::Painter& p, const Rect& b, std::string_view heading) {
    p.rect(to_wx(b), wx::CornerRadii::same(8.0f), mcol::box, {1.0f, mcol::box_edge});
    paint_mireth_heading(p, {b.left + 14.0f, b.top + 15.0f}, heading);
}

// The panel's measurements for one frame, in the panel's own coordinates: the margin m, the
// content edges L, E and B, the centre lines cy and rc of the header and the COMPARE WITH row,
// that row's top h0, and the top T and height H of the area for the boxes.
struct Layout {
    float m, L, E, B, cy, h0, rc, T, H, right_w;
    Rect tonal, advice, loudness, dynamics, stereo;
};

// Worked out from the outside in: margins, then the two top rows, then the columns and the boxes
// within them. Later values use earlier ones, so the order of the lines matters.
Layout layout_of(const Rect& R) {
    Layout l{};
    l.m = R.width() >= 1100.0f ? 18.0f : 14.0f;
    l.L = R.left + l.m;
    l.E = R.right - l.m;
    l.B = R.bottom - l.m;
    l.cy = R.top + l.m + 20.0f;
    l.h0 = R.top + l.m + 46.0f;
    l.rc = l.h0 + 15.0f;
    l.T = l.h0 + 44.0f;
    l.H = l.B - l.T;
    // The right column takes 30 percent within 286..360. A panel 1200 wide has 18 of margin on
    // both sides, leaving 1164, so the column is 349.2 and the left column gets the rest less a
    // gap of 14.
    l.right_w = std::clamp(0.3f * (l.E - l.L), 286.0f, 360.0f);
    const float left_r = l.E - l.right_w - 14.0f;
    const float tonal_bottom = l.B - std::clamp(0.3f * l.H, 132.0f, 210.0f) - 12.0f;
    l.tonal = {l.L, l.T, left_r, tonal_bottom};
    l.advice = {l.L, tonal_bottom + 12.0f, left_r, l.B};
    const float lh = std::clamp(0.4f * l.H, 196.0f, 250.0f);
    l.loudness = {l.E - l.right_w, l.T, l.E, l.T + lh};
    // The 24 stands for the two gaps of 12 between the three boxes. With H = 600 loudness gets
    // 240, dynamics 0.3 * 336 = 100.8, and the stereo box, which runs to the bottom, the remaining
    // 235.2.
    const float dh = std::max(84.0f, 0.3f * (l.H - lh - 24.0f));
    l.dynamics = {l.E - l.right_w, l.loudness.bottom + 12.0f, l.E, l.loudness.bottom + 12.0f + dh};
    l.stereo = {l.E - l.right_w, l.dynamics.bottom + 12.0f, l.E, l.B};
    return l;
}

// Rebuilds the reference targets only when the project state's text has changed, since this runs
// on every frame. A null state is hashed as empty text. The hash is stored before the rebuild, so
// a state without usable references is not parsed again either.
void refresh_references(MirethPanelMemory& m, const CommandContext& command) {
    const std::uint64_t hash = fnv1a64(command.state ? std::string_view(*command.state) : std::string_view());
    if (hash == m.state_hash) return;
    m.state_hash = hash;
    m.ref_targets.clear();
    // An entry without a profile has nothing to compare with and gets no target.
    for (const auto& e : reference::refs_of_state(command.state))
        if (e.profile) m.ref_targets.emplace_back(e.path, reference::reference_target(e.name, *e.profile));
}

// Draws the smoothed loudness values, but takes true peak and loudness range straight from the
// reading. A smoothed loudness at or below -70 counts as no reading and shows as a dash.
void loudness_box(const wx::Painter& p, const Rect& b, const MirethPanelMemory& m, const MixTarget* target) {
    paint_box(p, b, "LOUDNESS");
    const float l = b.left + 14.0f, r = b.right - 14.0f, t = b.top;
    const MirethReading& rd = m.reading;
    const bool has_i = m.shown_integrated > -70.0f;
    // The painted rectangle is kept because the unit texts stand to the right of the number, whose
    // width changes with its digits.
    const wx::Rect num = text_at(p, {l - 2.0f, t + 54.0f}, has_i ? format_db_text(m.shown_integrated) : "\u2013", mono(42.0f),
                                 has_i ? mcol::bright : mcol::dim);
    text_at(p, {num.max.x + 8.0f, t + 46.0f}, "LUFS", prop(13.0f), mcol::text);
    text_at(p, {num.max.x + 8.0f, t + 63.0f}, "integrated", prop(11.0f), mcol::dim);
    // Above -1 dBTP both the number and its caption take the alarm colour.
    const bool hot = rd.true_peak > -1.0f;
    text_at(p, {r, t + 46.0f}, rd.true_peak > -100.0f ? format_db_text(rd.true_peak) : "\u2013", mono(18.0f), hot ? mcol::alarm : mcol::bright,
            wx::Align2::right_center());
    text_at(p, {r, t + 66.0f}, "dBTP true peak", prop(10.5f), hot ? mcol::alarm : mcol::dim, wx::Align2::right_center());
    const float c = (r - l) / 3.0f, y = t + 98.0f;
    const char* heads[3] = {"SHORT-TERM", "MOMENTARY", "RANGE"};
    // The loudness range waits for more than 3 measured seconds; the other two depend on their own
    // level.
    const std::string values[3] = {m.shown_short_term > -70.0f ? format_db_text(m.shown_short_term) : "\u2013",
                                   m.shown_momentary > -70.0f ? format_db_text(m.shown_momentary) : "\u2013",
                                   rd.measured_seconds > 3.0f ? format_db_text(rd.loudness_range) : "\u2013"};
    const char* units[3] = {"LUFS", "LUFS", "LU"};
    for (int i = 0; i < 3; ++i) {
        const float x = l + static_cast<float>(i) * c;
        paint_mireth_heading(p, {x, y}, heads[i]);
        const wx::Rect v = text_at(p, {x, y + 19.0f}, values[i], mono(15.0f), mcol::bright);
        text_at(p, {v.max.x + 4.0f, y + 20.0f}, units[i], prop(10.0f), mcol::dim);
    }
    // The scale of -20 to -4 has to agree with the labels below, which count up from -20 in steps
    // of 4.
    draw_range_bar(p, {l, t + 142.0f, r, t + 158.0f}, -20.0f, -4.0f,
                   target ? std::optional<RangeBand>(band_of(target->lufs)) : std::nullopt,
                   has_i ? std::optional<float>(m.shown_integrated) : std::nullopt,
                   m.shown_short_term > -70.0f ? std::optional<float>(m.shown_short_term) : std::nullopt);
    for (int j = 0; j <= 4; ++j)
        text_at(p, {l + static_cast<float>(j) * (r - l) / 4.0f, t + 167.0f}, with_true_minus(fmt::format("{}", -20 + 4 * j)), mono(9.0f),
                mcol::dim, wx::Align2::center_center());
    if (target) {
        // A reference song has one loudness, its mid value; a genre is given as a range.
        const std::string line = target->is_reference
                                     ? "Reference: " + format_db_text(target->lufs.mid) + " LUFS"
                                     : target->name + ": " + format_db_text(target->lufs.lo) + " to " + format_db_text(target->lufs.hi) + " LUFS";
        text_at(p, {l, t + 182.0f}, line, prop(11.0f), mcol::text);
    }
    const float g0 = t + 194.0f, g1 = b.bottom - 12.0f;
    // The history is left out when the box has 18 points or less to spare for it, or too little
    // has been measured.
    if (rd.enough() && g1 - g0 > 18.0f) {
        // Maps -36 LUFS to the bottom and -2 to the top, a span of 34: -19 lies halfway. Levels
        // outside are held at the edges.
        auto Y = [&](float v) { return g1 - std::clamp((std::max(v, -36.0f) + 36.0f) / 34.0f, 0.0f, 1.0f) * (g1 - g0); };
        if (target)
            p.rect_filled({{l, Y(target->lufs.hi)}, {r, Y(target->lufs.lo)}}, {}, wx::Color::premultiplied(6, 15, 13, 20));
        std::vector<wx::Vec2> pts, base;
        for (std::size_t i = 0; i < m.history.size(); ++i) {
            const float v = m.history[i];
            // Skips NaN, levels at or below -70 and exact zeros, none of which count as a loudness
            // here. A skipped entry still uses up its place along x, so the line bridges the gap
            // instead of closing it.
            if (!(v > -70.0f) || v == 0.0f) continue;
            // 299 steps separate 300 entries, so the last one lands on the right edge.
            const float x = l + static_cast<float>(i) * (r - l) / 299.0f;
            pts.push_back({x, Y(v)});
            // The matching point on the base line; both lists must grow together for the fill
            // below.
            base.push_back({x, g1});
        }
        if (pts.size() >= 2) {
            fill_curve_gap(p, pts, base, wx::Color::premultiplied(23, 18, 9, 25));
            p.polyline(pts, {1.2f, wx::Color::premultiplied(186, 147, 76, 204)});
        }
        p.text({r, g0 + 2.0f}, wx::Align2::right_top(), "LAST 30 S", prop(9.5f), mcol::dim, 1.3f);
    }
}

void dynamics_box(const wx::Painter& p, const Rect& b, const MirethPanelMemory& m, const MixTarget* target,
                  const reference::MixMeasures& mm) {
    paint_box(p, b, "DYNAMICS");
    const float l = b.left + 14.0f, r = b.right - 14.0f, t = b.top;
    const MirethReading& rd = m.reading;
    // The figure combines peak and loudness, so both must have a reading and enough must have been
    // measured; otherwise the dash stands and the bar gets neither pointer nor dot.
    const bool shown = rd.integrated > -70.0f && rd.enough() && rd.true_peak > -100.0f;
    const float P = static_cast<float>(mm.plr);
    // The value is painted first, aligned right, and the caption is then placed to the left of the
    // space it took.
    const wx::Rect v = text_at(p, {r, t + 15.0f}, shown ? with_true_minus(widgets::fixed(P, 1)) + " dB" : "\u2013", mono(13.0f),
                               mcol::bright, wx::Align2::right_center());
    text_at(p, {v.min.x - 6.0f, t + 15.0f}, "peak to loudness", prop(10.5f), mcol::dim, wx::Align2::right_center());
    // The pointer shows the whole measurement and the dot the peak over the short-term loudness,
    // on a scale of 4 to 18 dB.
    draw_range_bar(p, {l, t + 34.0f, r, t + 50.0f}, 4.0f, 18.0f, target ? std::optional<RangeBand>(band_of(target->plr)) : std::nullopt,
                   shown ? std::optional<float>(P) : std::nullopt,
                   shown && rd.peak_over_short_term > 0.0f ? std::optional<float>(rd.peak_over_short_term) : std::nullopt);
    text_at(p, {l, t + 61.0f}, "dense, limited", prop(10.5f), mcol::dim);
    text_at(p, {r, t + 61.0f}, "open, punchy", prop(10.5f), mcol::dim, wx::Align2::right_center());
}

void stereo_box(const wx::Painter& p, const Rect& b, const MirethPanelMemory& m, const MixTarget* target,
                const reference::MixMeasures& mm) {
    paint_box(p, b, "STEREO AND LOW END");
    const float l = b.left + 14.0f, r = b.right - 14.0f, t = b.top;
    // The 116 leaves room for the heading, the mono strip, the caption and the figures; within
    // 46..140 the plot takes what remains.
    const float h = std::clamp(b.height() - 116.0f, 46.0f, 140.0f);
    const Rect P{l + 22.0f, t + 34.0f, r, t + 34.0f + h};
    p.rect_filled(to_wx(P).expand(2.0f), wx::CornerRadii::same(3.0f), mcol::well);
    // -30 dB lies at the bottom and 0 at the top, so -15 is in the middle. There is no clamp here,
    // because the curves are limited to the same range while they are sampled.
    auto Y = [&](float v) { return P.bottom - (v + 30.0f) / 30.0f * h; };
    for (float v : {-24.0f, -12.0f, 0.0f}) {
        p.line_segment({P.left, Y(v)}, {P.right, Y(v)}, {1.0f, mcol::box_edge});
        text_at(p, {P.left - 5.0f, Y(v)}, with_true_minus(widgets::fixed(v, 0)), mono(8.5f), mcol::dim, wx::Align2::right_center());
    }
    auto curve = [&](std::span<const float> values) {
        // Band indices 2.068 to 28 are 40 Hz to 16 kHz, sampled at 90 points. The same grid serves
        // the measured curve and both target edges, so their points line up for the fill.
        return band_curve_points({2.0684319f, 28.0f, 90, 0, 90, P, -30.0f, 0.0f, values, -30.0f, 0.0f});
    };
    if (target) {
        std::vector<float> hi, lo;
        for (const auto& w : target->width) {
            hi.push_back(w.hi);
            lo.push_back(w.lo);
        }
        fill_curve_gap(p, curve(hi), curve(lo), wx::Color::premultiplied(13, 30, 27, 40));
    }
    const bool enough = m.reading.enough();
    if (enough) {
        p.polyline(curve(m.width_levels), {1.6f, mcol::gold});
        // The frequency axis of band_curve_points once more; the two must stay equal or the strip
        // would no longer sit under the curve.
        auto X = [&](float f) { return P.left + P.width() * std::log(std::max(f, 20.0f) / 20.0f) / 6.9077554f; };
        const auto& centres = mireth::band_centres_hz();
        for (std::size_t k = 0; k < 30; ++k) {
            const float f = centres[k];
            // Bands outside the range the curve is drawn for get no cell.
            if (f < 40.0f || f > 16000.0f) continue;
            const float c = m.correlation_levels[k];
            // Negative correlation is an alarm, below 0.3 a warning. Above that the teal grows
            // stronger with the value: 0.3 gives an opacity of 0.4 and 1 gives 0.75.
            const wx::Color col = c < 0.0f ? mcol::alarm : c < 0.3f ? wx::Color::hex(0xee9b5e) : with_alpha(mcol::teal, std::clamp(0.5f * c + 0.25f, 0.0f, 1.0f));
            // 1.122462 is the sixth root of 2, so a cell reaches half of a third-octave band to
            // either side of its centre. The 0.5 taken from both ends leaves a thin gap between
            // neighbours.
            p.rect_filled({{X(f / 1.122462f) + 0.5f, P.bottom + 6.0f}, {X(f * 1.122462f) - 0.5f, P.bottom + 11.0f}}, wx::CornerRadii::same(1.0f), col);
        }
    }
    text_at(p, {P.left, P.bottom + 20.0f}, "side against mid by frequency, dB \u00b7 strip: mono safety", prop(10.0f), mcol::dim);
    const float y = P.bottom + 40.0f, c = (b.width() - 28.0f) / 3.0f;
    // The figures are dropped as a whole when there is no room for a heading and its value.
    if (y + 30.0f >= b.bottom) return;
    struct Col {
        const char* head;
        double value;
        const TargetRange* range;
    };
    // The range pointers refer into the caller's target, which outlives this call; without a
    // target they are null and the figures keep their neutral colour.
    const Col cols[3] = {{"WIDTH", mm.width_overall, target ? &target->width_overall : nullptr},
                         {"BELOW 120 HZ", mm.low_level, target ? &target->low_level : nullptr},
                         {"LOW STEREO", mm.low_side, target ? &target->low_side : nullptr}};
    for (int i = 0; i < 3; ++i) {
        const float x = l + static_cast<float>(i) * c;
        paint_mireth_heading(p, {x, y}, cols[i].head);
        const auto v = static_cast<float>(cols[i].value);
        // Values at or below -59 are treated as no level and show a dash.
        const bool show = enough && v > -59.0f;
        wx::Color col = mcol::bright;
        if (show && cols[i].range) {
            // Half a decibel of tolerance around the range: with a target of -12 to -8, a value of
            // -7.6 stays neutral and -7.4 turns warm.
            if (v > cols[i].range->hi + 0.5f) col = mcol::warm;
            else if (v < cols[i].range->lo - 0.5f) col = mcol::cool;
        }
        const wx::Rect vr = text_at(p, {x, y + 18.0f}, show ? format_db_text(v) : "\u2013", mono(14.0f), col);
        text_at(p, {vr.max.x + 4.0f, y + 19.0f}, "dB", prop(9.5f), mcol::dim);
        if (cols[i].range && y + 34.0f < b.bottom)
            text_at(p, {x, y + 34.0f}, "target " + format_db_text(cols[i].range->lo) + " to " + format_db_text(cols[i].range->hi), prop(9.5f),
                    mcol::dim);
    }
}

void advice_box(PanelContext& ctx, const wx::Ui& ui, const Rect& b, MirethPanelMemory& m, const MixTarget* target) {
    const wx::Painter p = ui.painter();
    paint_box(p, b, "WHAT STANDS OUT");
    if (target)
        text_at(p, {b.left + 136.0f, b.top + 15.0f}, "against " + target->label + ". A guide: your ears and the song come first.", prop(11.0f),
                mcol::dim);
    // The button is placed from the bottom corner first, because the note beside it and the list
    // above it are both limited by its edges.
    const Rect button{b.right - 14.0f - 214.0f, b.bottom - 48.0f, b.right - 14.0f, b.bottom - 14.0f};
    const wx::Response match = draw_mireth_chip(ui, button, "mrh_match", "Match it in Quelvor  \u2197", true, target != nullptr, mcol::bright);
    ui.hover_text(match, "Opens quelvor.com");
    if (match.clicked) widgets::open_url(widgets::maker_url(widgets::page::mix_match));
    const auto note = widgets::wrap_words(p, "Quelvor, the free DAW, turns these into an EQ, a width setting and a loudness target you can edit.", prop(11.0f),
                           button.left - 16.0f - (b.left + 14.0f));
    const float lh = p.text_size("Ag", prop(11.0f)).y;
    // Centres the wrapped note on the button by its number of lines.
    float ny = button.centre_y() - lh * static_cast<float>(note.size()) / 2.0f;
    for (const auto& line : note) {
        p.text({b.left + 14.0f, ny}, wx::Align2::left_top(), line, prop(11.0f), mcol::dim);
        ny += lh;
    }
    // Cleared on every frame and set again only while the pointer is on an item, so it goes away
    // as soon as the pointer leaves. The tonal balance is drawn before this box and can see the
    // new value on the next frame at the earliest.
    m.highlight.reset();
    float y = b.top + 32.0f;
    const float width = b.right - 14.0f - (b.left + 14.0f) - 20.0f;
    const auto pointer = ui.pointer();
    for (const auto& item : m.advice) {
        const bool info = item.kind == reference::AdviceKind::Notice;
        const auto lines = widgets::wrap_words(p, item.text, prop(12.5f), width);
        const float line_h = p.text_size("Ag", prop(12.5f)).y;
        const float height = line_h * static_cast<float>(lines.size());
        // Stops at the first item that would come too close to the button. Shorter ones after it
        // are not tried, so the list keeps its order.
        if (y + height > button.top - 10.0f) break;
        // An item needs a real frequency span to be highlighted. The area reaches 3 points above
        // and below the text while items are 9 apart, so two areas never overlap.
        if (pointer && pointer->x >= b.left + 8.0f && pointer->x <= b.right - 8.0f && pointer->y >= y - 3.0f &&
            pointer->y <= y + height + 3.0f && b.left <= pointer->x && item.lo_hz < item.hi_hz) {
            p.rect_filled({{b.left + 8.0f, y - 3.0f}, {b.right - 8.0f, y + height + 3.0f}}, wx::CornerRadii::same(4.0f),
                          wx::Color::premultiplied(9, 9, 9, 10));
            m.highlight = std::pair{item.lo_hz, item.hi_hz};
        }
        // True peak and notices have their own colours and are tested before the direction: warm
        // is above the target, cool below it.
        const wx::Color dot = item.kind == reference::AdviceKind::TruePeak ? mcol::alarm
                              : info                                        ? mcol::dim
                              : item.above                                  ? mcol::warm
                                                                            : mcol::cool;
        p.circle_filled({b.left + 18.0f, y + 8.0f}, 3.5f, dot);
        float ly = y;
        for (const auto& line : lines) {
            p.text({b.left + 32.0f, ly}, wx::Align2::left_top(), line, prop(12.5f), info ? mcol::text : mcol::bright);
            ly += line_h;
        }
        y += height + 9.0f;
    }
    (void)ctx;
}

// `listening`: the hear-the-reference switch (slot 41) as the frame found it. The knob only
// follows the engine's fade, which lags behind while a reference is still loading.
void ab_switch(PanelContext& ctx, const wx::Ui& ui, const Rect& S, DelayBank* taps, bool chosen, bool listening) {
    const wx::Painter p = ui.painter();
    p.rect(to_wx(S), wx::CornerRadii::same(15.0f), mcol::well, {1.0f, mcol::outline});
    // Without a tap bank the knob rests on the "my mix" side.
    const float pos = taps != nullptr ? std::clamp(taps->readout(mireth::slot_fade), 0.0f, 1.0f) : 0.0f;
    // The knob is 114 wide and travels 114, which with a 2 point border on both sides fills a
    // switch of 232. The halves below are 116 each, so S must have that width.
    p.rect_filled({{S.left + 2.0f + pos * 114.0f, S.centre_y() - 13.0f}, {S.left + 2.0f + pos * 114.0f + 114.0f, S.centre_y() + 13.0f}},
                  wx::CornerRadii::same(13.0f), pos > 0.5f ? wx::Color::hex(0x26504d) : wx::Color::hex(0x50462f));
    const bool shown = pos > 0.5f;
    // Empty means no change was asked for in this frame.
    std::optional<bool> side;
    for (int half = 0; half < 2; ++half) {
        const Rect hr{S.left + 116.0f * static_cast<float>(half), S.top, S.left + 116.0f * static_cast<float>(half + 1), S.bottom};
        const wx::Response r = ui.interact(to_wx(hr), ui.make_id("mrh_ab", half), wx::Sense::click_only());
        const wx::Color col = half == 1 && !chosen                                      ? mcol::dim
                              : (shown == (half == 1)) || r.hovered ? mcol::bright
                                                                                        : mcol::text;
        p.text({hr.centre_x(), hr.centre_y()}, wx::Align2::center_center(), half == 0 ? "Hear my mix" : "Hear the reference", prop(11.5f), col);
        if (half == 1 && !chosen) ui.hover_text(r, "Pick a reference song to hear it against your mix, at the same loudness");
        // Compared with the switch and not with the knob: a click on the side already chosen does
        // nothing, even while the fade is still under way.
        if (chosen && r.clicked && (half == 1) != listening) side = half == 1;
    }
    // B flips the sides, over a click of the same frame, unless a text field
    // has the keyboard. Ctrl+B and Super+B stay the host's shortcuts.
    if (chosen && !ui.wants_keyboard() && ui.take_key(wx::Key::b)) side = !listening;
    // Tested only here, so the switch is drawn and the key is taken even when there is nothing to
    // send the choice to.
    if (taps == nullptr) return;
    // Without a change of side, a switch still set to the reference is turned back once no song is
    // chosen, as after picking a genre.
    if (side) taps->set_readout(mireth::slot_listen, *side ? 1.0f : 0.0f);
    else if (!chosen && listening) taps->set_readout(mireth::slot_listen, 0.0f);
    (void)ctx;
}

}  // namespace

// 64-bit FNV-1a: the byte is mixed in before the multiplication. Reading the text as unsigned char
// keeps bytes above 127 from being sign-extended. Empty text gives the starting constant.
std::uint64_t fnv1a64(std::string_view text) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Copies the engine's newest measurements into the panel's memory. The rings are read between two
// looks at the publication counter, and a bank with fewer than seven rings is ignored.
void read_mireth_taps(const DelayBank& taps, MirethPanelMemory& m) {
    if (taps.ring_count() < 7) return;
    const std::uint32_t g0 = whole_u32(taps.readout(mireth::slot_publications));
    // Filled on the side, so that leaving early keeps the previous reading whole.
    MirethReading r;
    taps.newest(mireth::ring_fine, r.fine);
    taps.newest(mireth::ring_long_balance, r.tone);
    taps.newest(mireth::ring_long_width, r.width);
    taps.newest(mireth::ring_long_correlation, r.correlation);
    taps.newest(mireth::ring_short_term, m.history);
    // A changed counter means the engine published while the rings were being copied and they may
    // mix two measurements. The reading of the last frame then stays, and the next frame tries
    // again.
    if (whole_u32(taps.readout(mireth::slot_publications)) != g0) return;
    // Slot 0 counts the engine's publications. At 0 nothing is published yet
    // and the slots may still hold the record's zeros, which would read as a
    // full-scale mix: keep the starting reading, every value "no reading".
    if (g0 == 0) {
        m.reading = MirethReading{};
        return;
    }
    r.generation = g0;
    r.momentary = taps.readout(mireth::slot_momentary);
    r.short_term = taps.readout(mireth::slot_short_term);
    r.integrated = taps.readout(mireth::slot_integrated);
    r.loudness_range = taps.readout(mireth::slot_range);
    r.true_peak = taps.readout(mireth::slot_true_peak);
    r.peak_over_short_term = taps.readout(mireth::slot_plr);
    r.measured_seconds = taps.readout(mireth::slot_seconds);
    r.loud_blocks = whole_u32(taps.readout(mireth::slot_moments));
    r.correlation_overall = taps.readout(mireth::slot_correlation);
    m.reading = r;
}

void smooth_mireth_levels(MirethPanelMemory& m, double dt) {
    // Held between 1 and 100 ms, so a stalled window does not make the levels leap when it draws
    // again.
    const float d = static_cast<float>(std::clamp(dt, 0.001, 0.1));
    // The share of the remaining distance covered in this frame, for a time constant in seconds.
    // At 60 frames a second 0.18 gives about 0.088; fewer frames give larger steps, so the speed
    // looks the same.
    auto a = [d](float tau) { return 1.0f - std::exp(-d / tau); };
    const MirethReading& r = m.reading;
    // The first pass, and the one after "Start over", takes the levels as they are instead of
    // easing from old or empty ones.
    if (!m.readings_ready) {
        m.band_levels = r.tone;
        m.fine_levels = r.fine;
        m.width_levels = r.width;
        m.correlation_levels = r.correlation;
        m.readings_ready = true;
    }
    for (std::size_t k = 0; k < 30; ++k) {
        m.band_levels[k] = ease(m.band_levels[k], r.tone[k], a(0.18f));
        m.width_levels[k] = ease(m.width_levels[k], r.width[k], a(0.18f));
        // Correlation has no "no reading" floor to jump from, so it is eased directly without the
        // tests in ease.
        m.correlation_levels[k] += (r.correlation[k] - m.correlation_levels[k]) * a(0.18f);
    }
    for (std::size_t k = 0; k < 60; ++k) m.fine_levels[k] = ease(m.fine_levels[k], r.fine[k], a(0.09f));
    // The longer a value is measured over, the slower its display moves: 0.18 for integrated, 0.12
    // for short-term, 0.06 for momentary.
    m.shown_integrated = ease(m.shown_integrated, r.integrated, a(0.18f));
    m.shown_short_term = ease(m.shown_short_term, r.short_term, a(0.12f));
    m.shown_momentary = ease(m.shown_momentary, r.momentary, a(0.06f));
}

// Runs the whole panel for one frame. References, target, reading and smoothing come first because
// all the boxes draw from them; the drop overlay comes last so it covers everything. Changes made
// by clicks go out as parameters or commands and are picked up from there on a later frame.
void draw_mireth_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& R, const CommandContext& command, MirethPanelMemory& m) {
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(R), {}, mcol::page);
    const double now = ui.time();
    // A negative stored time marks the first frame, which has no predecessor and is taken as a
    // sixtieth of a second.
    const double dt = m.last_frame_time < 0.0 ? 1.0 / 60.0 : now - m.last_frame_time;
    m.last_frame_time = now;
    refresh_references(m, command);

    // The target.
    const std::int64_t genre = rounded_clamped(param_value(ctx.view, "genre"), 13);
    // 0 means compare with the genre, 1 to 4 a reference song counted from 1.
    std::int64_t chosen = rounded_clamped(param_value(ctx.view, "reference"), 4);
    // The parameter may name a song the list does not hold; the genre is used then, and the index
    // below stays in range.
    if (chosen > static_cast<std::int64_t>(m.ref_targets.size())) chosen = 0;
    std::optional<MixTarget> target_value;
    // Copied into a local, so the pointer handed to the boxes stays valid for the frame.
    if (chosen >= 1) target_value = m.ref_targets[static_cast<std::size_t>(chosen - 1)].second;
    else target_value = reference::genre_target_for(static_cast<double>(genre));
    const MixTarget* target = target_value ? &*target_value : nullptr;

    DelayBank* taps = ctx.taps.get();
    // A bank without all seven rings is treated as no bank from here on, which also keeps the
    // switch and the reset from writing to it.
    if (taps != nullptr && taps->ring_count() >= 7) read_mireth_taps(*taps, m);
    else taps = nullptr;
    // Read once, before the switch is drawn, so clicks and the B key are judged against the same
    // state.
    const bool listening = taps != nullptr && taps->readout(mireth::slot_listen) > 0.5f;
    smooth_mireth_levels(m, dt);

    const auto& centres = mireth::band_centres_hz();
    // Computed from the plain reading, not from the smoothed levels, so the figures and the advice
    // do not depend on the display's easing.
    const reference::MixMeasures mm = reference::low_end_measures(centres, m.reading.tone, m.reading.width, m.reading.integrated,
                                                                  m.reading.true_peak, m.reading.loudness_range,
                                                                  m.reading.correlation_overall);
    const std::string label = target ? target->label : std::string();
    // Advice is renewed after 0.4 seconds, slow enough to read while the meters move, but at once
    // when the target's label changes. Without a target it is emptied.
    if (ui.time() - m.advice_time > 0.4 || label != m.advice_label) {
        m.advice_time = ui.time();
        m.advice_label = label;
        m.advice.clear();
        if (target) {
            reference::MixState state{m.reading.tone, m.reading.correlation, mm, m.reading.measured_seconds,
                                      static_cast<double>(m.reading.loud_blocks)};
            m.advice = reference::mix_advice(*target, state);
            // At most five items are kept; the box may show fewer if they do not fit.
            if (m.advice.size() > 5) m.advice.resize(5);
        }
    }

    const Layout l = layout_of(R);
    // Header.
    draw_mireth_mark(p, R.left + l.m + 16.0f, l.cy, 15.0f);
    const wx::Rect title = p.text({R.left + l.m + 40.0f, l.cy - 1.0f}, wx::Align2::left_center(), "Mireth", prop(21.0f), mcol::bright);
    p.text({title.max.x + 12.0f, l.cy + 1.0f}, wx::Align2::left_center(), "your mix against the records it sits next to", prop(12.0f), mcol::dim);
    if (draw_mireth_chip(ui, {l.E - 78.0f, l.cy - 14.0f, l.E, l.cy + 14.0f}, "mrh_reset", "Start over", false, true, mcol::text).clicked) {
        // The slot gets its present value plus a count that grows with each press. Clearing
        // readings_ready makes the next smoothing pass copy the band levels instead of easing from
        // those before the reset.
        m.reset_count += 1.0f;
        if (taps != nullptr) taps->set_readout(mireth::slot_restart, taps->readout(mireth::slot_restart) + m.reset_count);
        m.readings_ready = false;
    }
    ab_switch(ctx, ui, {l.E - 78.0f - 12.0f - 232.0f, l.cy - 15.0f, l.E - 90.0f, l.cy + 15.0f}, taps, chosen >= 1, listening);

    // COMPARE WITH row.
    paint_mireth_heading(p, {l.L, l.rc}, "COMPARE WITH");
    {
        const Rect box{l.L + 100.0f, l.h0, l.L + 278.0f, l.h0 + 30.0f};
        const wx::Id pid = ui.make_id("mrh_genre_popup");
        const wx::Response gr = ui.interact(to_wx(box), ui.make_id("mrh_genre"), wx::Sense::click_only());
        // The genre box is lit while no song is chosen; a menu row is marked as selected only
        // then.
        const bool mode = chosen == 0;
        p.rect(to_wx(box), wx::CornerRadii::same(6.0f), mode ? wx::Color::hex(0x193031) : gr.hovered ? wx::Color::hex(0x192024) : mcol::box,
               {1.0f, mode ? wx::Color::premultiplied(57, 132, 119, 178) : mcol::outline});
        paint_mireth_heading(p, {box.left + 12.0f, l.rc}, "GENRE", mode ? wx::Color::hex(0x7ecbbd) : mcol::dim);
        const auto& choices = reference::genre_choices();
        // genre lies in 0..13, so the list must keep at least 14 entries.
        p.text({box.left + 58.0f, l.rc}, wx::Align2::left_center(), choices[static_cast<std::size_t>(genre)].label, prop(12.5f),
               mode ? mcol::bright : mcol::text);
        const wx::Vec2 tri[3] = {{box.right - 16.5f, l.rc - 1.5f}, {box.right - 9.5f, l.rc - 1.5f}, {box.right - 13.0f, l.rc + 2.5f}};
        p.convex_polygon(tri, mcol::text);
        widgets::toggle_popup(ui, pid, gr);
        // The choice is noted inside the menu and applied after it, so the parameters do not
        // change while the rows are still being drawn.
        std::optional<std::size_t> pick;
        ui.popup_below(pid, to_wx(box), 0.0f, [&](wx::Ui& menu) {
            for (std::size_t i = 0; i < choices.size(); ++i) {
                const reference::Genre* g = reference::find_genre(choices[i].id);
                const std::string row = fmt::format("{}   \u00b7  {} releases", choices[i].label, g ? g->songs : 0);
                if (menu.menu_selectable(row, mode && static_cast<std::int64_t>(i) == genre)) pick = i;
            }
        });
        // Both are set together, because picking a genre also leaves the song comparison.
        if (pick) set_params(ctx, {{"genre", static_cast<double>(*pick)}, {"reference", 0.0}});
    }
    // Reference chips and the add button.
    {
        float x = l.L + 286.0f;
        const std::size_t n = m.ref_targets.size();
        const float ya = l.h0, yb = l.h0 + 30.0f, yc = l.rc;
        std::optional<std::size_t> pick, remove;
        if (n > 0) {
            // Shares what is left beside the add button (128) and the gaps of 8. With 800 points
            // and four songs that is (800 - 136 - 24) / 4 = 160; the limits are 90 and 190.
            const float w = std::clamp(((l.E - x - 128.0f - 8.0f) - 8.0f * static_cast<float>(n - 1)) / static_cast<float>(n), 90.0f, 190.0f);
            for (std::size_t i = 0; i < n; ++i) {
                const Rect chip{x, ya, x + w, yb};
                const wx::Response cr = ui.interact(to_wx(chip), ui.make_id("mrh_ref", i), wx::Sense::click_only());
                const Rect mark{x + w - 21.0f, yc - 8.0f, x + w - 5.0f, yc + 8.0f};
                // The cross lies on top of the chip and is registered after it, with an id of its
                // own.
                const wx::Response xr = ui.interact(to_wx(mark), ui.make_id("mrh_ref_x", i), wx::Sense::click_only());
                const bool sel = chosen == static_cast<std::int64_t>(i + 1);
                p.rect(to_wx(chip), wx::CornerRadii::same(6.0f), sel ? wx::Color::hex(0x193031) : cr.hovered ? wx::Color::hex(0x192024) : mcol::box,
                       {1.0f, sel ? wx::Color::premultiplied(57, 132, 119, 178) : mcol::outline});
                p.circle_filled({x + 13.0f, yc}, 3.5f, sel ? mcol::teal : mcol::dim);
                p.text({x + 23.0f, yc}, wx::Align2::left_center(), m.ref_targets[i].second.name, prop(12.0f), sel ? mcol::bright : mcol::text,
                       0.0f, std::max(w - 48.0f, 1.0f));
                // Both are asked, so that the cross stays visible when the pointer moves from the
                // chip onto it.
                if (cr.hovered || xr.hovered) {
                    const float cx = x + w - 13.0f;
                    const wx::Stroke s{1.3f, xr.hovered ? mcol::bright : mcol::dim};
                    p.line_segment({cx - 3.5f, yc - 3.5f}, {cx + 3.5f, yc + 3.5f}, s);
                    p.line_segment({cx - 3.5f, yc + 3.5f}, {cx + 3.5f, yc - 3.5f}, s);
                }
                // The cross is tested first, so a click on it removes the song without also
                // choosing it.
                if (xr.clicked) remove = i;
                else if (cr.clicked) pick = i;
                x += w + 8.0f;
            }
        }
        // Closed while a song is being measured and when all four places are taken; the hover text
        // below explains the second case.
        const wx::Response add = draw_mireth_chip(ui, {x, ya, x + 128.0f, yb}, "mrh_add", m.measuring ? "Measuring\u2026" : "+ Reference song",
                                                  false, !m.measuring && n < 4, mcol::text);
        if (n >= 4) ui.hover_text(add, "Mireth holds four reference songs: remove one first");
        if (add.clicked && n <= 3) pick_file(ctx.jobs, "mrh_pick", "Choose a reference song", "Audio", k_audio_ext);
        // Songs count from 1 in the parameter, as 0 stands for the genre; the remove command below
        // counts in the same way.
        if (pick) set_params(ctx, {{"reference", static_cast<double>(*pick + 1)}});
        if (remove) {
            json::Value args = json::Value::object();
            args["index"] = *remove + 1;
            run_panel_command(ctx, "mireth_reference_remove", args);
        }
        // A picked or dropped file to add, and the add command's reply.
        std::optional<std::string> path;
        // A reply that is not a text leaves the path empty and nothing is added.
        if (auto reply = take_reply(ctx.jobs, "mrh_pick"); reply && reply->is_reply())
            if (auto s = json::as_string(reply->value())) path = std::string(*s);
        // Takes the first audio file of a drop and ignores the rest. It is read after the picker's
        // reply, so it wins if both arrive in one frame.
        if (auto& dropped = ctx.jobs.inbox.dropped) {
            for (const auto& d : dropped->paths) {
                const std::string lower = unicode_lowercase(d);
                const bool audio = std::any_of(k_audio_ext.begin(), k_audio_ext.end(), [&](const std::string& e) { return lower.ends_with("." + e); });
                if (audio) {
                    path = d;
                    break;
                }
            }
            // Cleared even when no audio was found, or the same drop would be looked at again on
            // the next frame.
            dropped.reset();
        }
        // The limit is tested again because a drop does not pass through the add button.
        if (path && n <= 3) {
            // Set before the command starts and cleared by its reply, whether that is a success or
            // an error, so a failure opens the button again.
            m.measuring = true;
            json::Value args = json::Value::object();
            args["path"] = *path;
            run_command_async(ctx, "mrh_add", "mireth_reference_add", args);
        }
        if (auto reply = take_reply(ctx.jobs, "mrh_add")) {
            m.measuring = false;
            if (reply->is_error()) {
                set_status(ctx, reply->error_text(), true);
            } else {
                // The name is optional in the reply, with a plain wording in its place. The new
                // chip does not come from here: it appears when refresh_references sees the
                // changed project state.
                const json::Value* name = reply->value().is_object() ? json::member(reply->value(), "name") : nullptr;
                const auto s = name ? json::as_string(*name) : std::nullopt;
                set_status(ctx, fmt::format("Added {}", s ? std::string(*s) : std::string("the song")), false);
            }
        }
    }

    draw_mireth_tonal_balance(ui, p, l.tonal, m, target, m.reading.enough());
    advice_box(ctx, ui, l.advice, m, target);
    loudness_box(p, l.loudness, m, target);
    dynamics_box(p, l.dynamics, m, target, mm);
    stereo_box(p, l.stereo, m, target, mm);
    // Over everything: a dragged song can become a reference while there is room for one.
    if (files_hovering(ctx.jobs.inbox) && m.ref_targets.size() <= 3) {
        const wx::Rect whole = to_wx(R).shrink(6.0f);
        p.rect(whole, wx::CornerRadii::same(10.0f), wx::Color::premultiplied(7, 11, 15, 209),
               {1.5f, wx::Color::premultiplied(66, 151, 137, 204)});
        const wx::Vec2 c = whole.center();
        draw_mireth_mark(p, c.x, c.y - 34.0f, 22.0f);
        const auto lines = widgets::wrap_words(p, "Drop a song to compare with", prop(18.0f), 510.0f);
        const float lh = p.text_size("Ag", prop(18.0f)).y;
        // Keeps the block of lines centred on the same height: a single line sits at c.y + 8, and
        // a further line moves the start up by half a line.
        float ly = c.y + 8.0f - lh * static_cast<float>(lines.size() - 1) / 2.0f;
        for (const auto& line : lines) {
            p.text({c.x, ly}, wx::Align2::center_center(), line, prop(18.0f), mcol::bright);
            ly += lh;
        }
        p.text({c.x, c.y + 32.0f}, wx::Align2::center_center(),
               "It is measured once and stays with this project. Its audio never reaches your mix.", prop(12.0f), mcol::text);
    }
    // Asks for the next frame at once, since meters, smoothing and the knob's fade move without
    // input.
    ui.request_repaint();
}

}  // namespace quelvor::panel
