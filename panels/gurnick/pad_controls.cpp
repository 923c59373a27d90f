/*
 * Draws the control area for one pad in three rows: pitch, amp, filter and send; envelope, play
 * mode and choke; then EQ and dynamics. Values come in as PadParams, and edits leave through
 * send_pad_set or the shared pad knob and toggle helpers. The EQ graph first handles its four
 * handles, then designs the filters from the values as dragged, and last paints curve and handles,
 * so the picture follows the pointer within the same frame. Small helpers at the top translate the
 * stored choke number to and from what the list shows.
 */
#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "fx/cards.h"
#include "gurnick/gurnick_paint.h"
#include "gurnick/gurnick_panel.h"
#include "gurnick/gurnick_texts.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

// Maps a stored choke to its place in the list: -1 (follow the kit) to 0, 0 (none) to 1, and
// groups 1 to 8 to 2 to 9. The dropdown undoes this by subtracting 1 from the pick, so both must
// change together.
std::size_t choke_choice_index(double choke) {
    // NaN has to be caught first: std::clamp would pass it through, and converting it to an
    // integer is undefined. It counts as no group.
    const double c = std::isnan(choke) ? 0.0 : std::round(choke);
    return static_cast<std::size_t>(std::clamp(c + 1.0, 0.0, 9.0));
}

// Text for the follow-the-kit entry, showing which group the kit would give; 0 means the kit
// assigns none.
std::string kit_choke_option(std::int64_t kit_group) {
    return kit_group == 0 ? std::string("Kit (none)") : fmt::format("Kit ({})", kit_group);
}

// Resolves the stored choke to the group in effect. Only -1 defers to the kit, so an explicit 0
// keeps a pad out of a group the kit gave it.
long shown_choke_group(double choke, std::int64_t kit_group) {
    const long c = std::isnan(choke) ? 0 : std::lround(choke);
    return c == -1 ? long(kit_group) : c;
}

namespace {

using kit_colour::amber;
constexpr wx::Color k_rule = kit_colour::card_outline;

// Ties an EQ band to its places in PadParams and in the pad parameter table, which share the same
// indices. Shelves have no q entry and use a fixed 0.7 when designed.
struct Band {
    const char* name;
    BiquadKind kind;
    std::size_t freq, gain;
    std::optional<std::size_t> q;
};
constexpr Band k_bands[] = {
    {"Low shelf", BiquadKind::LowShelf, pp_eq_low_hz, pp_eq_low_db, std::nullopt},
    {"Bell 1", BiquadKind::Peak, pp_eq_mid1_hz, pp_eq_mid1_db, pp_eq_mid1_q},
    {"Bell 2", BiquadKind::Peak, pp_eq_mid2_hz, pp_eq_mid2_db, pp_eq_mid2_q},
    {"High shelf", BiquadKind::HighShelf, pp_eq_high_hz, pp_eq_high_db, std::nullopt},
};

// One handle moves frequency and gain together, while run_control_drag follows a single number, so
// both are packed into one double. The loop over the bands fills a local copy of the pad's values,
// and everything painted after it reads that copy.
void draw_eq_graph(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, wx::Rect G, std::uint8_t note,
                   const PadParams& values, bool raw) {
    const wx::Painter p = ui.painter();
    p.rect_filled(G, wx::CornerRadii::same(4), kit_colour::well);
    const wx::Rect grid{{G.min.x + 2.0f, G.min.y}, {G.max.x - 2.0f, G.max.y}};
    widgets::paint_freq_grid(p, grid, 16.0, 24000.0);
    const float gl = grid.min.x, gr = grid.max.x;
    // Logarithmic axis from 16 Hz to 24 kHz, so equal ratios take equal widths. The lower bound of
    // 1 keeps the logarithm defined for zero or negative input.
    auto x_of = [&](double f) { return gl + (gr - gl) * float(std::log(std::max(f, 1.0) / 16.0) / std::log(24000.0 / 16.0)); };
    // Exact inverse of x_of; the drag relies on this to turn a pixel offset back into hertz.
    auto f_of = [&](float x) { return 16.0 * std::pow(24000.0 / 16.0, double(x - gl) / double(gr - gl)); };
    const float cy = (G.min.y + G.max.y) * 0.5f;
    // 18 dB lies 6 pixels inside the edge. A graph 112 pixels high has 50 pixels for 18 dB, so +9
    // dB sits 25 pixels above the centre.
    auto y_of = [&](double db) { return cy - (G.height() * 0.5f - 6.0f) * float(db) / 18.0f; };
    p.line_segment({G.min.x, cy}, {G.max.x, cy}, {1.0f, wx::Color::hex(0x3a3e45)});
    // The shown values: a dragged handle's packed value in place of the pad's.
    PadParams shown = values;
    // Used only as the target of a double-click, which returns a band to the setting the pad has
    // without the user's edits.
    const PadParams base = pad_base_values(m, note);
    struct HandleFrame {
        wx::Response r;
        DragStep step;
    };
    // Kept until the end because the handles are painted after the curve, yet need this frame's
    // hover and drag state.
    HandleFrame frames[4];
    for (std::size_t b = 0; b < 4; ++b) {
        const Band& band = k_bands[b];
        const wx::Vec2 c{x_of(values[band.freq]), y_of(values[band.gain])};
        const wx::Id id = ui.make_id("gq_eqh", int(note), int(b));
        frames[b].r = ui.interact(wx::Rect::from_center_size(c, {16, 16}), id, wx::Sense::click_and_drag());
        const wx::Response& r = frames[b].r;
        // Frequency goes in the thousands and gain plus 50 in the remainder: 400 Hz at -6 dB
        // becomes 400044. This can be split again only if the frequency is whole hertz and gain
        // plus 50 lies from 0 up to, but not including, 1000.
        const double packed = values[band.freq] * 1000.0 + values[band.gain] + 50.0;
        const ParamDescriptor& fr = pad_param_table()[band.freq];
        const ParamDescriptor& gr_row = pad_param_table()[band.gain];
        frames[b].step = run_control_drag(ui, r, id, packed, [&](const ControlDrag& d) {
            // Splits the start value: 400044 gives 400, then 44 - 50 = -6. Working from the start
            // value keeps the result dependent on the total travel alone.
            const double f0 = std::floor(d.start_value / 1000.0);
            const double g0 = d.start_value - f0 * 1000.0 - 50.0;
            const float fine = r.modifiers.shift ? 0.25f : 1.0f;
            const float dx = r.pointer.x - r.press_origin.x, dy = r.pointer.y - r.press_origin.y;
            // Uses the same pixels-per-dB scale as y_of, so the handle stays under the pointer
            // unless Shift slows it to a quarter. Upward travel is negative and raises the gain.
            const double g = std::clamp(g0 - 18.0 * (dy * fine) / (G.height() / 2.0 - 6.0), gr_row.min, gr_row.max);
            // The offset is added in pixels and converted back, which makes the movement
            // logarithmic. Rounding to whole hertz is required by the packing; a fraction would
            // spill into the gain.
            const double f = std::round(std::clamp(f_of(x_of(f0) + dx * fine), fr.min, fr.max));
            return g + 50.0 + f * 1000.0;
        });
        const DragStep& step = frames[b].step;
        // Splits a packed value for sending and rounds the gain to 0.1 dB. The preview further
        // down uses the unrounded gain so that the handle moves smoothly.
        auto unpack = [](double v) {
            const double f = std::floor(v / 1000.0);
            return std::pair<double, double>{f, std::round((v - f * 1000.0 - 50.0) * 10.0) / 10.0};
        };
        if (step.send) {
            const auto [f, g] = unpack(*step.send);
            // Both keys go in one call, so a diagonal move is never sent as two separate edits.
            send_pad_set(ctx, note, {{std::string(fr.key), f}, {std::string(gr_row.key), g}}, step.gesture);
        }
        // Without a change the pad's original numbers stay in place, which avoids the small loss
        // of packing and unpacking them.
        if (std::abs(step.shown - packed) > 1e-12) {
            const double f = std::floor(step.shown / 1000.0);
            shown[band.freq] = f;
            shown[band.gain] = step.shown - f * 1000.0 - 50.0;
        }
        if (r.double_clicked)
            send_pad_set(ctx, note, {{std::string(fr.key), base[band.freq]}, {std::string(gr_row.key), base[band.gain]}});
        ui.hover_text(r, fmt::format("{}: drag to move, Shift for fine, double-click for the mix's setting", band.name));
    }
    // Designed in a second pass, once all four handles have had their chance to change the shown
    // values.
    BiquadSection sections[4];
    for (std::size_t b = 0; b < 4; ++b) {
        const Band& band = k_bands[b];
        const double gain = shown[band.gain];
        // A band at practically 0 dB changes nothing, so its section is left as constructed and no
        // filter is designed for it.
        if (std::abs(gain) > 0.005)
            sections[b].set(design_biquad(band.kind, 48000.0f, float(shown[band.freq]),
                                          band.q ? float(shown[*band.q]) : 0.7f, float(gain)));
    }
    // One curve step per two pixels of width, but at least 16. A 200 pixel graph gets 100 steps
    // and therefore 101 points, counting both ends.
    const unsigned n = std::max(unsigned(std::floor(G.width())) / 2u, 16u);
    std::vector<wx::Vec2> pts;
    pts.reserve(n + 1);
    // Carries pointers to the local points and sections, so it must not outlive this call. Its
    // range of 18 dB and 16 Hz to 24 kHz has to match x_of and y_of, or the handles would leave
    // the curve.
    const EqCurve curve{&pts, G, n, gl, gr, 16.0, 24000.0, 48000.0f, sections, 18.0f};
    for (unsigned i = 0; i <= n; ++i) eq_curve_point(i, curve);
    widgets::fill_under_curve(p, pts, cy, raw ? wx::Color::premultiplied(0x1b, 0x1d, 0x1f, 0x3f) : wx::Color::premultiplied(0x3c, 0x2d, 0x11, 0x3f),
                              raw ? wx::Color::premultiplied(2, 2, 2, 5) : wx::Color::premultiplied(5, 4, 1, 5));
    const wx::Color curve_colour = raw ? kit_colour::muted : amber;
    p.polyline(pts, {1.6f, curve_colour});
    for (std::size_t b = 0; b < 4; ++b) {
        const Band& band = k_bands[b];
        const wx::Vec2 c{x_of(shown[band.freq]), y_of(shown[band.gain])};
        const bool active = frames[b].r.hovered || frames[b].step.active;
        // A hollow handle marks a flat band; despite the name, a cut counts as well, since the
        // absolute gain is tested.
        const bool boosted = std::abs(shown[band.gain]) > 0.05;
        p.circle(c, active ? 5.5f : 4.5f, boosted ? curve_colour : wx::Color::hex(0x212429),
                 {1.0f, active ? wx::Color::white() : kit_colour::well_outline});
        if (active)
            p.text({c.x, c.y - 12.0f}, {wx::HAlign::center, wx::VAlign::bottom},
                   fmt::format("{} {:+.1f} dB", widgets::format_hz(shown[band.freq]), shown[band.gain]), kit_mono(9.0f),
                   kit_colour::bright);
    }
    p.rect_stroke(G, wx::CornerRadii::same(4), {1.0f, kit_colour::well_outline});
    p.rect_stroke(G.expand(1.0f), wx::CornerRadii::same(5), {1.0f, kit_colour::ring});
}

}  // namespace

// Sizes are derived from the box first, then the rows are drawn from top to bottom. The pad may be
// null, in which case the kit's choke group is shown as none.
void draw_pad_controls(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& m, wx::Rect box, std::uint8_t note,
                       const PadParams& v, const PadDef* pad) {
    const wx::Painter p = ui.painter();
    p.rect(box, wx::CornerRadii::same(3), kit_colour::card, {1.0f, kit_colour::card_outline});
    const float x0 = box.min.x + 8.0f, y0 = box.min.y + 8.0f, x1 = box.max.x - 8.0f, y1 = box.max.y - 6.0f;
    const float W = x1 - x0, H = y1 - y0;
    // Row one holds nine knobs in four sections with three 12 pixel gaps, hence 36 and 9. A width
    // of 756 gives columns of 80 and sections of 160, 240, 240 and 80, which fill it exactly.
    const float c = (W - 36.0f) / 9.0f;
    // Three equal rows with 16 pixels set aside for the gaps. The minimum of 78 takes over once H
    // falls below 250.
    const float h = std::max((H - 16.0f) / 3.0f, 78.0f);
    // The 52 pixels leave room for the section title and the two text lines around a knob. At the
    // smallest row height of 78 the knob is 26.
    const float k = std::clamp(h - 52.0f, 24.0f, 40.0f);
    // Places the knobs 40 percent of the way into the spare height: a row of 78 with a knob of 26
    // has 8 pixels to spare and shifts by 3.2. It is zero when nothing is left over.
    const float off = std::max(h - k - 44.0f, 0.0f) * 0.4f;
    const float r1 = y0, r2 = r1 + h + 4.0f, r3 = r2 + h + 4.0f;
    const bool raw = m.kit_state.raw;

    // Row 1.
    static constexpr PadKnobEntry k_pitch[] = {{pp_tune_st, "TUNE"}, {pp_cents, "FINE"}};
    static constexpr PadKnobEntry k_amp[] = {{pp_level_db, "LEVEL"}, {pp_pan, "PAN"}, {pp_vel_sens, "VELOCITY"}};
    static constexpr PadKnobEntry k_filter[] = {{pp_highpass_hz, "LOW CUT"}, {pp_lowpass_hz, "HIGH CUT"}, {pp_resonance, "RES"}};
    static constexpr PadKnobEntry k_send[] = {{pp_room, "ROOM"}};
    // The span only refers to a knob table, which is why those tables are static.
    struct Section {
        const char* title;
        std::span<const PadKnobEntry> knobs;
    };
    const Section row1[] = {{"PITCH", k_pitch}, {"AMP", k_amp}, {"FILTER", k_filter}, {"SEND", k_send}};
    float x = x0;
    for (std::size_t i = 0; i < 4; ++i) {
        const float w = float(row1[i].knobs.size()) * c;
        // The rule runs through the middle of the 12 pixel gap before each section except the
        // first.
        if (i > 0) p.line_segment({x - 6.0f, r1 + 4.0f}, {x - 6.0f, r1 + h - 4.0f}, {1.0f, k_rule});
        paint_section_title(p, x + 2.0f, r1 + 5.5f, row1[i].title);
        draw_pad_knob_row(ctx, ui, m, {{x, r1 + 14.0f + off}, {x + w, r1 + 14.0f + off + h}}, k, note, row1[i].knobs, amber);
        x += w + 12.0f;
    }
    p.line_segment({x0, r1 + h}, {x1, r1 + h}, {1.0f, k_rule});

    // Row 2.
    paint_section_title(p, x0 + 2.0f, r2 + 5.5f, "ENVELOPE");
    static constexpr PadKnobEntry k_env[] = {{pp_start_ms, "START"}, {pp_attack_ms, "ATTACK"}, {pp_hold_ms, "HOLD"},
                                             {pp_decay_ms, "DECAY"}, {pp_release_ms, "RELEASE"}};
    // Decides both the mode switch and whether RELEASE is offered, since that knob is shown only
    // for gated pads.
    const bool gated = v[pp_gated] > 0.5;
    // Without RELEASE the four knobs share the same five-column row.
    const float xe = x0 + 5.0f * c;
    draw_pad_knob_row(ctx, ui, m, {{x0, r2 + 14.0f + off}, {xe, r2 + 14.0f + off + h}}, k, note,
                      std::span<const PadKnobEntry>(k_env).first(gated ? 5 : 4), amber);
    p.line_segment({xe + 9.0f, r2 + 2.0f}, {xe + 9.0f, r2 + h - 6.0f}, {1.0f, k_rule});
    paint_section_title(p, xe + 12.0f, r2 + 5.5f, "PLAYS");
    const float mx = xe + 18.0f;
    // Half of the space right of the envelope, less an 8 pixel gap and capped at 420 in total. The
    // mode switch takes one half and the three toggles the other.
    const float w = (std::min(x1 - mx, 420.0f) - 8.0f) * 0.5f;
    static const std::string k_modes[] = {"One-shot", "Gated"};
    if (auto pick = widgets::draw_segmented_choice(ui, {{mx, r2 + 16.0f}, {mx + w, r2 + 38.0f}}, ui.make_id("gq_mode", int(note)),
                                                   k_modes, gated ? 1 : 0, amber))
        send_pad_set(ctx, note, {{"gated", double(*pick)}});
    // Three toggles with two 6 pixel gaps fill the second half: for w = 206 each is about 64.7
    // wide.
    const float t = (w - 12.0f) / 3.0f;
    const std::tuple<std::size_t, const char*, wx::Color> toggles[] = {
        {pp_reverse, "Rev", amber}, {pp_mute, "Mute", kit_colour::mute}, {pp_solo, "Solo", kit_colour::solo}};
    for (int i = 0; i < 3; ++i) {
        const float tx = mx + w + 8.0f + float(i) * (t + 6.0f);
        draw_pad_toggle(ctx, ui, m, {{tx, r2 + 16.0f}, {tx + t, r2 + 38.0f}}, note, std::get<0>(toggles[i]),
                        std::get<1>(toggles[i]), std::get<2>(toggles[i]));
    }
    paint_kit_caption(p, {mx, r2 + 58.0f}, wx::Align2::left_center(), "CHOKE GROUP", kit_colour::muted);
    // Must hold the kit entry, None and then eight groups in this order, because
    // choke_choice_index returns positions in it.
    std::vector<std::string> chokes;
    chokes.push_back(kit_choke_option(pad ? kit_choke_group(pad->choke) : 0));
    chokes.push_back("None");
    for (int g = 1; g <= 8; ++g) chokes.push_back(fmt::format("Group {}", g));
    if (auto pick = widgets::draw_dropdown(ui, {{mx + 86.0f, r2 + 48.0f}, {mx + 1.4f * w, r2 + 68.0f}},
                                           ui.make_id("gq_choke", int(note)), chokes, choke_choice_index(v[pp_choke])))
        send_pad_set(ctx, note, {{"choke", double(*pick) - 1.0}});
    p.line_segment({x0, r3 - 4.0f}, {x1, r3 - 4.0f}, {1.0f, k_rule});

    // Row 3: the EQ graph, then the dynamics.
    paint_section_title(p, x0 + 2.0f, r3 + 5.5f, "EQ");
    const wx::Rect G{{x0 + 2.0f, r3 + 16.0f}, {x0 + std::clamp(0.28f * W, 180.0f, 300.0f), y1 - 4.0f}};
    draw_eq_graph(ctx, ui, m, G, note, v, raw);
    // Eight columns for 5, 2 and 1 knobs. Taken off first are two 14 pixel gaps, 16 for the
    // reduction meter, and 80 for the character list with its margins. Unless the minimum of 1
    // applies, the list comes out 74 wide.
    const float d = std::max((x1 - (G.max.x + 16.0f) - 28.0f - 16.0f - 74.0f - 6.0f) / 8.0f, 1.0f);
    const float k3 = std::max(0.9f * k, 24.0f);
    const float q = r3 + 14.0f + off, kc = q + k3 / 2.0f;
    const wx::Color accent = raw ? kit_colour::muted : amber;
    static constexpr PadKnobEntry k_comp[] = {{pp_comp_threshold_db, "THRESH"}, {pp_comp_ratio, "RATIO"},
                                              {pp_comp_attack_ms, "ATTACK"}, {pp_comp_release_ms, "RELEASE"},
                                              {pp_comp_makeup_db, "MAKEUP"}};
    static constexpr PadKnobEntry k_trans[] = {{pp_trans_attack_db, "PUNCH"}, {pp_trans_sustain_db, "SUSTAIN"}};
    static constexpr PadKnobEntry k_sat[] = {{pp_drive, "DRIVE"}};
    const Section row3[] = {{"COMPRESSOR", k_comp}, {"TRANSIENT", k_trans}, {"SATURATION", k_sat}};
    x = G.max.x + 16.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        const float n = float(row3[i].knobs.size());
        p.line_segment({x - 8.0f, r3 + 2.0f}, {x - 8.0f, y1 - 4.0f}, {1.0f, k_rule});
        paint_section_title(p, x - 4.0f, r3 + 5.5f, row3[i].title);
        draw_pad_knob_row(ctx, ui, m, {{x, q}, {x + n * d, q + h}}, k3, note, row3[i].knobs, accent);
        if (i == 0) {
            const float r = x + 5.0f * d;
            // The reductions are read only when there is one for each of the 128 notes; otherwise
            // the meter rests at 0. The mask keeps the index inside the table for any byte.
            const float gr = m.pad_reduction.size() == 128 ? m.pad_reduction[note & 127] : 0.0f;
            paint_reduction_meter(p, from_wx({{r + 4.0f, q - 2.0f}, {r + 12.0f, q + k3 + 8.0f}}), gr, 12.0f);
            paint_kit_caption(p, {r + 8.0f, q + k3 + 16.0f}, wx::Align2::center_center(), "GR", kit_colour::muted);
            // At ratio 1 the output follows the input, so the other compressor knobs have no
            // audible effect on level control. The small margin absorbs rounding.
            if (v[pp_comp_ratio] <= 1.001)
                paint_kit_caption(p, {(x + r) / 2.0f, y1 - 8.0f}, wx::Align2::center_center(), "OFF AT RATIO 1",
                                  wx::Color::hex(0x4a4f57));
        }
        if (i == 2) {
            paint_kit_caption(p, {x + d + 6.0f, kc - 17.0f}, wx::Align2::left_center(), "CHARACTER", kit_colour::muted);
            static const std::string k_characters[] = {"Soft", "Tape", "Tube", "Hard"};
            // Same care as for the choke: NaN becomes 0 before the clamp, so the index always
            // falls within the four names.
            const double st = std::isnan(v[pp_sat_type]) ? 0.0 : std::round(v[pp_sat_type]);
            if (auto pick = widgets::draw_dropdown(ui, {{x + d + 4.0f, kc - 10.0f}, {x1 - 2.0f, kc + 10.0f}},
                                                   ui.make_id("gq_sat", int(note)), k_characters,
                                                   std::size_t(std::clamp(st, 0.0, 3.0))))
                send_pad_set(ctx, note, {{"sat_type", double(*pick)}});
        }
        // The extra 16 pixels after the compressor hold its meter, and are the same 16 taken off
        // when d was computed.
        x += n * d + 14.0f + (i == 0 ? 16.0f : 0.0f);
    }
    // Painted last so that it covers the third row. It is paint only: the controls under it have
    // already handled their input for this frame.
    if (raw) {
        const wx::Rect veil{{x0 - 2.0f, r3 - 2.0f}, {x1 + 2.0f, y1 + 2.0f}};
        p.rect_filled(veil, wx::CornerRadii::same(3), wx::Color::premultiplied(0x0b, 0x0d, 0x0f, 0xb7));
        const std::string_view text = "RAW  \u00b7  pad processing bypassed: the sample as recorded";
        // The pill is sized from the measured text plus 12 pixels on each side, so a change of
        // wording needs no layout change.
        const float tw = p.text_size(text, kit_prop(11.5f)).x + 24.0f;
        const wx::Rect pill = wx::Rect::from_center_size(veil.center(), {tw, 26.0f});
        p.rect(pill, wx::CornerRadii::same(3), wx::Color::hex(0x17191d), {1.0f, kit_colour::card_outline});
        p.text(pill.center(), wx::Align2::center_center(), text, kit_prop(11.5f), kit_colour::bright);
    }
}

}  // namespace quelvor::panel
