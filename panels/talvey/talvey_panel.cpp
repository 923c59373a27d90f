/*
 * Draws the vocoder's panel and turns its widgets' picks into parameter changes. Each frame,
 * draw_talvey_panel reads the parameters into a TalveyFrame and the audio side's taps into Meters,
 * works out a Layout from the rectangle, and passes these to one function per part: header, band
 * display, note grid, control row, knobs and extra row. TalveyPanelMemory carries the smoothed
 * band levels and the held sung note between frames. read_meters has to run before the band
 * display, which draws the levels it leaves in that memory.
 */
#include "talvey/talvey_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>

#include "dsp/tuning/tune_scale.h"
#include "fx/colour_common.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/link.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Color;
// Serves both as part of the widget ids and as the key that draw_talvey_panel compares with the
// memory's to decide on a reset.
constexpr std::string_view k_instance = "plugin";

constexpr Color k_background = Color::hex(0x070a12);
constexpr Color k_title = Color::hex(0xe6eaf2);
constexpr Color k_pink = Color::hex(0xee8fc6);
constexpr Color k_formant = Color::hex(0xd96ad8);
constexpr Color k_freeze = Color::hex(0x6fe3cc);
constexpr Color k_caps = Color::hex(0x566176);
constexpr Color k_line = Color::hex(0x1a2233);
constexpr Color k_text = Color::hex(0x8c97ab);
constexpr Color k_voice = Color::hex(0xb9c4d8);
constexpr Color k_display = Color::hex(0x0c111d);
constexpr Color k_base = Color::hex(0x2a364d);
constexpr Color k_cell = Color::hex(0x121929);

// A colour at alpha a (its channels multiplied, rounded to nearest).
Color with_alpha(Color c, float a) {
    // The alpha runs from 0 to 255, not from 0 to 1, so callers multiply by 255 first. The
    // fraction is cut off: 0.85 * 255 = 216.75 becomes 216.
    const auto alpha = static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
    return Color::from_unmultiplied(c.r, c.g, c.b, alpha);
}

// Turns a parameter value into an index. Negative values and NaN become 0, and the cap of 1e6
// keeps the conversion to an integer in range. Callers still have to limit the result to their own
// table.
std::uint32_t rounded_index(double v) {
    const double r = widgets::round_half_away(v);
    return r <= 0.0 || std::isnan(r) ? 0u : static_cast<std::uint32_t>(std::min(r, 1e6));
}

// In these lists the position of an entry is the value written to the parameter (octave is shifted
// by 2), so reordering one would change what a stored setting means.
const std::string k_carrier_options[] = {"Carrier: built-in synth", "Carrier: sidechain input"};
const std::string k_notes_options[] = {"Melody", "Hold chord", "MIDI", "Harmony"};
const std::string k_chord_options[] = {"Unison", "Octave", "Fifth", "Triad", "Seventh", "Open"};
const std::string k_wave_options[] = {"Saw", "Square", "Pulse", "Super"};
const std::string k_octave_options[] = {"-2", "-1", "0", "+1", "+2"};
// Has one entry for each chord option. The first is empty because talvey_status_sentence words a
// unison differently and returns before it looks here.
constexpr std::string_view k_chord_plurals[] = {"", "Octaves", "Fifths", "Triads", "Sevenths", "Open chords"};

std::span<const std::string> key_options() {
    // Built at the first call and kept, so the span handed out stays valid for as long as the
    // program draws.
    static const std::vector<std::string> keys(std::begin(widgets::note_names), std::end(widgets::note_names));
    return keys;
}
std::span<const std::string> scale_options() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        // The 13 entries go with the upper limit of 12 in scale_name and talvey_frame; the three
        // have to change together.
        for (std::size_t i = 0; i < 13; ++i) out.emplace_back(tune_scales()[i].display_name);
        return out;
    }();
    return names;
}

std::string_view scale_name(std::uint32_t s) { return tune_scales()[std::min<std::uint32_t>(s, 12)].display_name; }

// The keys among `keys` that the selected built-in's row has, with their values.
std::map<std::string, double> present_param_values(std::span<const std::string_view> keys, const ParamView& view) {
    std::map<std::string, double> out;
    // A key without a row is left out instead of getting a value, so the caller can tell a missing
    // parameter from one that is 0.
    for (std::string_view k : keys)
        if (param_row(view, k) != nullptr) out.emplace(std::string(k), param_value(view, k));
    return out;
}

// Positions are in the region's coordinates. knob_top is the line the lower half hangs on: the
// control row lies from 34 to 12 above it, and the band display ends 46 above it.
struct Layout {
    bool wide = false, tall = false;
    float pad = 10, left = 0, right = 0, top = 0, bottom = 0, inner_w = 0;
    float header_h = 20, knob_top = 0, header_y = 0, knob_size = 30, freeze_w = 64, disp_right = 0;
};

// Width and height are judged separately. A 960 x 540 panel is wide and tall: pad 16, display from
// y 46 to 332, its right edge at 780, and knob_top at 524 - 146 = 378.
Layout lay_out(const Rect& r) {
    Layout l;
    l.wide = r.right - r.left >= 780.0f;
    l.pad = l.wide ? 16.0f : 10.0f;
    l.left = r.left + l.pad;
    l.right = r.right - l.pad;
    l.top = r.top + l.pad;
    l.bottom = r.bottom - l.pad;
    l.inner_w = l.right - l.left;
    const bool tall_enough = r.bottom - r.top >= 400.0f;
    // Depends on the height alone, so a narrow but high panel gets the larger header though not
    // the extra row.
    l.header_h = tall_enough ? 30.0f : 20.0f;
    l.tall = l.wide && tall_enough;
    // Measured up from the bottom. The tall case reserves 52 more than the wide one, which makes
    // room for the extra row of 34 and a gap.
    l.knob_top = l.tall ? l.bottom - 146.0f : l.wide ? l.bottom - 94.0f : l.bottom - 80.0f;
    l.header_y = l.top + l.header_h / 2.0f - 4.0f;
    l.knob_size = l.wide ? 44.0f : 30.0f;
    l.freeze_w = l.wide ? 110.0f : 64.0f;
    // The 164 kept free hold the note grid: a gap of 14 and three columns of 50. A narrow panel
    // has no grid, so the display takes the full width.
    l.disp_right = l.wide ? l.right - 164.0f : l.right;
    return l;
}

// What the meters say this frame, after the memory's smoothing.
struct Meters {
    std::uint32_t bands = 20;
    std::array<std::array<float, 32>, 5> trail{};  // step s = 1..5 at index s - 1
    bool has_trail = false;
    float sung = 0.0f, played = 0.0f;
    std::uint32_t mask = 0;
    bool gate_open = false, consonant = false;
};

// Without taps the band count comes from the parameter and the other readings stay at zero or fade
// out. `dt` drives both the smoothing and the hold of the sung note.
Meters read_meters(PanelContext& ctx, TalveyPanelMemory& m, float dt) {
    Meters out;
    const DelayBank* taps = ctx.taps.get();
    const float slot0 = taps != nullptr ? taps->readout(0) : 0.0f;
    // A reported count of 8 or more is taken as it is, up to 32. A smaller one, such as the 0 used
    // without taps, falls back to the parameter, held between 8 and 32.
    if (taps != nullptr && slot0 >= 8.0f) out.bands = std::min<std::uint32_t>(static_cast<std::uint32_t>(slot0), 32);
    else out.bands = std::clamp<std::uint32_t>(rounded_index(param_value(ctx.view, "bands")), 8, 32);
    const std::uint32_t n = std::min<std::uint32_t>(out.bands, 32);
    if (taps != nullptr && taps->ring_count() >= 2) {
        // The smoothing factor follows the frame time, so the meters move at about the same speed
        // at different frame rates: 1/60 s gives about 0.23, and the cap of 1 is reached from
        // about 0.07 s.
        const float k = std::min(14.0f * dt, 1.0f);
        // Both rings are read into the same scratch buffer, so the voice levels must be worked out
        // before the second read overwrites them.
        read_tap_blocks(*taps->rings[0], 1, m.scratch);
        for (std::uint32_t i = 0; i < n; ++i)
            m.voice_levels[i] = talvey_smoothed(m.voice_levels[i], talvey_level(m.scratch[i]), k);
        // 21 blocks are the newest one plus 20 older ones, as the trail's fifth step reaches 5 * 4
        // = 20 blocks back.
        read_tap_blocks(*taps->rings[1], 21, m.scratch);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Blocks lie oldest first with 32 values each, so the newest of the 21 starts at 20 *
            // 32 = 640.
            m.carrier_levels[i] = talvey_smoothed(m.carrier_levels[i], talvey_level(m.scratch[640 + i]), k);
            // Step s is 4 * s blocks old: step 1 reads block 16 and step 5 reads block 0. The
            // trail comes straight from the ring's history and is not smoothed.
            for (std::uint32_t s = 1; s <= 5; ++s) out.trail[s - 1][i] = talvey_level(m.scratch[(20 - 4 * s) * 32 + i]);
        }
        out.has_trail = true;
    }
    const float slot1 = taps != nullptr ? taps->readout(1) : 0.0f;
    // A reading above 1 counts as a sung note and restarts the hold. After it stops, the last note
    // stays for half a second, so short gaps between syllables do not make the readout flicker.
    if (slot1 > 1.0f) {
        m.held_sung_note = slot1;
        m.sung_hold = 0.5f;
        out.sung = slot1;
    } else {
        m.sung_hold = std::max(m.sung_hold - dt, 0.0f);
        out.sung = m.sung_hold > 0.0f ? m.held_sung_note : 0.0f;
    }
    if (taps != nullptr) {
        out.played = taps->readout(2);
        const float mask = taps->readout(3);
        // The negated test also catches NaN. Values too large for 32 bits are set to all ones
        // before the cast, because converting an out-of-range float is undefined.
        out.mask = !(mask > 0.0f) ? 0u : mask >= 4294967295.0f ? 0xffffffffu : static_cast<std::uint32_t>(mask);
        out.gate_open = taps->readout(7) > 0.5f;
        // Tied to the gate, so the consonant lamp cannot be lit while the gate is shut.
        out.consonant = out.gate_open && taps->readout(4) > 0.4f;
    }
    return out;
}

void paint_logo(const wx::Painter& p, float x, float y) {
    p.circle_filled({x, y}, 2.0f, k_pink);
    const float radii[3] = {5.5f, 10.0f, 14.5f};
    std::array<wx::Vec2, 13> pts;
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < 13; ++i) {
            // Each arc runs through 13 points from -0.85 to +0.85 radians, so it opens around the
            // dot's right side.
            const float th = -0.85f + 1.7f * static_cast<float>(i) / 12.0f;
            pts[static_cast<std::size_t>(i)] = {x + radii[a] * std::cos(th), y + radii[a] * std::sin(th)};
        }
        // The arcs fade outwards: alpha 255, 183 and 112.
        const float alpha = std::floor(255.0f * (1.0f - 0.28f * static_cast<float>(a)));
        p.polyline(pts, wx::Stroke{1.4f, with_alpha(k_pink, alpha)});
    }
}

// The sung and played notes at the header's right end; returns the leftmost x used.
float paint_note_readouts(const wx::Painter& p, const Layout& l, const TalveyFrame& f, const Meters& m, bool paint) {
    // Called twice a frame with the same input: first with `paint` false to learn how much room
    // the status sentence has, then with `paint` true. Both passes share the arithmetic, so the
    // measured edge is where the text really ends up.
    float x = l.right;
    const wx::FontId font{12.0f};
    // Places a note name with its right edge at the current x and the label 6 to its left, and
    // returns the label's left edge. It takes x by reference, so moving x moves the next readout.
    auto readout = [&](float note, std::string_view label, Color colour) {
        const std::string text = talvey_note_name(static_cast<std::int32_t>(widgets::round_half_away(note)));
        const float w = p.text_size(text, font).x;
        if (paint) p.text({x, l.header_y}, {wx::HAlign::right, wx::VAlign::center}, text, font, colour);
        // Size 8.8 and spacing 1.5 must match paint_caps_label, or the returned edge would not fit
        // the label that is drawn.
        const wx::Vec2 lw = p.text_size(label, wx::FontId{8.8f}, 1.5f);
        if (paint) paint_caps_label(p, {x - w - 6.0f, l.header_y}, {wx::HAlign::right, wx::VAlign::center}, label, k_caps);
        return x - w - 6.0f - lw.x;
    };
    float edge = x;
    // With a sidechain carrier the played note is left out, and the sung note moves to the right
    // end. With neither note the edge stays at l.right.
    if (m.played > 1.0f && !f.sidechain_carrier) {
        edge = readout(m.played, "PLAYS", k_pink);
        x = edge - 16.0f;
    }
    if (m.sung > 1.0f) edge = readout(m.sung, "SUNG", k_voice);
    return edge;
}

// Draws a mirrored spectrum: the voice's bands grow up from a base line and the carrier's grow
// down from it, with the carrier's recent past trailing below. The levels come from the memory,
// the band count and the trail from `m`.
void draw_band_display(const wx::Painter& painter, PanelContext& ctx, const Layout& l, const TalveyFrame& f,
                       const TalveyPanelMemory& mem, const Meters& m) {
    const Rect D{l.left, l.top + l.header_h, l.disp_right, l.knob_top - 46.0f};
    painter.rect_filled(to_wx(D), wx::CornerRadii::same(4.0f), k_display);
    // The bars are clipped one unit inside the frame, so bands moved by the formant shift can run
    // off the edge without crossing the outline.
    const wx::Painter p = painter.with_clip(to_wx(D.inset(1.0f)));
    const float x0 = l.left + 12.0f, x1 = l.disp_right - 12.0f, w = x1 - x0;
    const float y_top = D.top + 8.0f, y_bot = D.bottom - 16.0f;
    // Rounding and then adding 0.5 puts the line, one unit wide, in the middle of a pixel row,
    // where it stays sharp. The grid lines do the same.
    const float y_b = std::round(y_top + 0.44f * (y_bot - y_top)) + 0.5f;
    const double low = param_value(ctx.view, "low_hz"), high = param_value(ctx.view, "high_hz");
    const double span = std::log(high / low);
    auto pos = [&](double hz) {
        // Places a frequency on a log scale between low and high. The limits let it go 8 % past
        // either end, so a shifted band slides out of view instead of piling up at the edge. When
        // high is not above low, everything lands at the left.
        const double t = span > 0.0 ? std::clamp(std::log(hz / low) / span, -0.08, 1.08) : 0.0;
        return x0 + w * static_cast<float>(t);
    };
    for (double hz : {100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0}) {
        if (!talvey_grid_shows(hz, low, high)) continue;
        const float x = std::round(pos(hz)) + 0.5f;
        p.line_segment({x, y_top}, {x, y_bot}, wx::Stroke{1.0f, with_alpha(k_line, 204)});
        p.text({x, D.bottom - 8.0f}, wx::Align2::center_center(), talvey_grid_label(hz), wx::FontId{8.0f}, k_caps);
    }
    const std::uint32_t bands = std::min<std::uint32_t>(m.bands, 32);
    // Half a bar's width: the band's share less a gap of 2, and at least 2 for the whole bar. With
    // w = 740 and 20 bands that is (37 - 2) / 2 = 17.5.
    const float hw = std::max(w / static_cast<float>(bands) - 2.0f, 2.0f) / 2.0f;
    // Semitones to a frequency ratio: +12 gives 2, so the carrier's bars sit an octave to the
    // right of the voice bands they belong to.
    const double shift = std::exp2(param_value(ctx.view, "formant") / 12.0);
    const float dc = y_bot - y_b;
    const wx::CornerRadii r1 = wx::CornerRadii::same(1.0f);
    for (std::uint32_t i = 0; i < bands; ++i) {
        // The band's middle on the log scale. For 100 to 10000 Hz in 20 bands, band 0 is at 100 *
        // 100^0.025, about 112 Hz.
        const double fi = low * std::pow(high / low, (i + 0.5) / bands);
        const Color ci =
            talvey_band_colour(3.0f * std::min(static_cast<float>(i) / static_cast<float>(std::max<std::uint32_t>(bands - 1, 1)), 1.0f));
        const float v = mem.voice_levels[i], s = mem.carrier_levels[i];
        const float xv = pos(fi);
        // At least 1 high, so a silent band still leaves a mark on the base line.
        p.rect_filled({{xv - hw, y_b - 1.0f - std::max(v * (y_b - y_top - 4.0f), 1.0f)}, {xv + hw, y_b - 1.0f}}, r1,
                      with_alpha(k_voice, (0.3f + 0.55f * v) * 255.0f));
        const float xc = pos(fi * shift);
        if (m.has_trail) {
            // Goes from the oldest step to the newest so that newer ones paint over older ones.
            // Each step back lies 7 % of the lower half further down and is fainter, from 0.085 at
            // step 1 to 0.037 at step 5.
            for (int step = 5; step >= 1; --step) {
                const float h = 0.62f * dc * m.trail[static_cast<std::size_t>(step - 1)][i];
                if (h <= 1.5f) continue;
                const float y = y_b + 1.0f + 0.07f * dc * static_cast<float>(step);
                p.rect_filled({{xc - hw, y}, {xc + hw, y + h}}, r1,
                              with_alpha(ci, (0.085f - 0.012f * static_cast<float>(step - 1)) * 255.0f));
            }
        }
        // The bar takes at most 62 % of the lower half. The fifth trail step starts 35 % down, so
        // even at full level it ends at about 97 %.
        const float h = 0.62f * dc * s;
        if (h > 0.5f) p.rect_filled({{xc - hw, y_b + 1.0f}, {xc + hw, y_b + 1.0f + h}}, r1, with_alpha(ci, (0.55f + 0.45f * s) * 255.0f));
        else p.rect_filled({{xc - hw, y_b + 1.0f}, {xc + hw, y_b + 3.0f}}, r1, with_alpha(ci, 89));
    }
    // Painted after the bars, so the base line stays unbroken across them.
    p.line_segment({l.left, y_b}, {l.disp_right, y_b}, wx::Stroke{1.0f, k_base});
    paint_caps_label(p, {l.left + 12.0f, D.top + 14.0f}, wx::Align2::left_center(), "VOICE", with_alpha(k_voice, 178));
    paint_caps_label(p, {l.left + 12.0f, D.bottom - 26.0f}, wx::Align2::left_center(),
                     f.sidechain_carrier ? "CARRIER INPUT, SHAPED" : "SYNTH, SHAPED", Color::premultiplied(196, 97, 192, 229));
    float x = l.disp_right - 12.0f;
    const float y = D.top + 14.0f;
    struct Lamp {
        std::string_view label;
        bool on;
        Color colour;
    };
    // Laid out from right to left, so the first entry stands furthest right. Each label's returned
    // rectangle places its dot and the start of the next label.
    for (const Lamp& lamp : {Lamp{"GATE OPEN", m.gate_open, Color::hex(0x58b98a)}, Lamp{"CONSONANT", m.consonant, k_freeze}}) {
        const wx::Rect lr = paint_caps_label(p, {x, y}, {wx::HAlign::right, wx::VAlign::center}, lamp.label,
                                             lamp.on ? lamp.colour : k_caps);
        p.circle_filled({lr.min.x - 7.0f, y}, 2.5f, lamp.on ? lamp.colour : k_base);
        x = lr.min.x - 22.0f;
    }
    // Uses the painter without the inner clip, because that clip would cut the outline away.
    painter.rect_stroke(to_wx(D), wx::CornerRadii::same(4.0f), wx::Stroke{1.0f, k_line});
}

// Shows the twelve pitch classes as four rows of three, starting from the key's own note. It needs
// the wide layout, whose disp_right leaves the columns their room, and a frame from talvey_frame,
// whose scale is already within the table.
void draw_note_grid(const wx::Painter& p, const Layout& l, const TalveyFrame& f, const Meters& m) {
    const Rect D{l.left, l.top + l.header_h, l.disp_right, l.knob_top - 46.0f};
    const float gx = l.disp_right + 14.0f, gy = D.top + 18.0f;
    // With notes from the host or a sidechain carrier the key does not limit what sounds, so all
    // cells are marked alike and the heading drops "IN KEY".
    const bool any_note = f.notes_mode == 2 || f.sidechain_carrier;
    paint_caps_label(p, {gx, D.top + 6.0f}, wx::Align2::left_center(), any_note ? "NOTES" : "NOTES IN KEY", k_caps);
    const float cw = (l.right - gx) / 3.0f, rh = std::min((D.bottom - gy) / 4.0f, 34.0f);
    std::array<bool, 12> in_key{};
    for (std::uint8_t step : tune_scales()[f.scale].pitch_classes) in_key[(f.key + step) % 12] = true;
    // The -1 equals no pitch class, so without a sung note no cell is underlined. Note 69 gives 69
    // % 12 = 9.
    const int sung_pc = m.sung > 1.0f ? static_cast<int>(static_cast<long>(widgets::round_half_away(m.sung)) % 12) : -1;
    for (std::uint32_t i = 0; i < 12; ++i) {
        const std::uint32_t pc = (f.key + i) % 12;
        const float cx = gx + static_cast<float>(i % 3) * cw, cy = gy + static_cast<float>(i / 3) * rh;
        const wx::Rect cell{{cx, cy}, {cx + cw - 4.0f, cy + rh - 4.0f}};
        const Color g = talvey_band_colour(3.0f * std::min(static_cast<float>(i) / 11.0f, 1.0f));
        // Bit pc of the mask belongs to pitch class pc, counted from note_names[0] and not from
        // the key, so the test uses pc and not the cell number i.
        const bool lit = !f.sidechain_carrier && (m.mask >> pc & 1u) != 0;
        const bool marked = in_key[pc] || any_note;
        const wx::CornerRadii r3 = wx::CornerRadii::same(3.0f);
        p.rect_filled(cell, r3, lit ? with_alpha(g, 216) : marked ? k_cell : k_background);
        p.rect_stroke(cell, r3, wx::Stroke{1.0f, lit ? g : marked ? k_base : k_line});
        p.text(cell.center(), wx::Align2::center_center(), widgets::note_names[pc], wx::FontId{11.0f},
               lit ? k_background : marked ? k_text : k_caps);
        // Separate from the fill, so a sung note is underlined whether or not its cell is lit or
        // in the key.
        if (sung_pc == static_cast<int>(pc))
            p.rect_filled({{cell.min.x + 4.0f, cell.min.y + 2.0f}, {cell.max.x - 4.0f, cell.min.y + 4.0f}},
                          wx::CornerRadii::same(1.0f), k_voice);
    }
}

// Lays the widgets out from left to right, moving x past each one. Which ones appear depends on
// the carrier and the notes mode, and two modes end the row early with a text instead.
void draw_control_row(PanelContext& ctx, wx::Ui& ui, const Layout& l, const TalveyFrame& f) {
    const wx::Painter p = ui.painter();
    const float top = l.knob_top - 34.0f, bottom = l.knob_top - 12.0f, mid = l.knob_top - 23.0f;
    // One hundredth of the inner width after 36 is set aside for gaps. At an inner width of 928, u
    // is 8.92 and the carrier box of 24 shares is about 214 wide.
    const float u = (l.inner_w - 36.0f) / 100.0f;
    auto box = [&](float x, float w) { return wx::Rect{{x, top}, {x + w, bottom}}; };
    if (auto pick = widgets::draw_dropdown(ui, box(l.left, 24.0f * u), ui.make_id("talvey_carrier", k_instance),
                                           k_carrier_options, f.sidechain_carrier ? 1 : 0))
        set_params(ctx, {{"carrier", static_cast<double>(*pick)}});
    float x = l.left + 24.0f * u + 6.0f;
    // The remaining widgets choose the notes for the built-in synth, so with the sidechain as
    // carrier a hint takes their place, limited to the width that is left.
    if (f.sidechain_carrier) {
        p.text({x + 6.0f, mid}, wx::Align2::left_center(),
               "Route an instrument to Talvey's sidechain (Carrier) input; the voice goes in the main input.",
               wx::FontId{11.0f}, k_caps, 0.0f, l.right - x - 6.0f);
        return;
    }
    if (auto pick = widgets::draw_segmented_choice(ui, box(x, 24.0f * u), ui.make_id("seg", k_instance, "notes"),
                                                   k_notes_options, std::min<std::uint32_t>(f.notes_mode, 3), k_pink))
        set_params(ctx, {{"notes", static_cast<double>(*pick)}});
    x += 24.0f * u + 6.0f;
    // The host supplies the notes in this mode, so chord, key and scale are not offered.
    if (f.notes_mode == 2) {
        const wx::Rect a = p.text({x + 2.0f, mid}, wx::Align2::left_center(), "Notes: from the host", wx::FontId{11.0f}, k_text);
        const wx::Rect b = p.text({a.max.x + 14.0f, mid}, wx::Align2::left_center(), "Chords read from the song:",
                                  wx::FontId{11.0f}, k_caps);
        widgets::panel_link(ui, b.max.x + 5.0f, mid, wx::HAlign::left, "Open in Quelvor",
                            widgets::maker_url(), "chords", k_text, k_title);
        return;
    }
    if (auto pick = widgets::draw_dropdown(ui, box(x, 13.0f * u), ui.make_id("talvey_chord", k_instance), k_chord_options, f.chord))
        set_params(ctx, {{"chord", static_cast<double>(*pick)}});
    x += 13.0f * u + 6.0f;
    // The root field appears only for the held chord, which is built on it. In the other modes key
    // and scale move left into its place.
    if (f.notes_mode == 1) {
        widgets::draw_param_field(ctx, ui, box(x, 8.0f * u), "root", "", widgets::ValueKind::Note);
        x += 8.0f * u + 6.0f;
    }
    if (auto pick = widgets::draw_dropdown(ui, box(x, 7.0f * u), ui.make_id("talvey_key", k_instance), key_options(), f.key))
        set_params(ctx, {{"follow_project", 0.0}, {"key", static_cast<double>(*pick)}, {"scale", static_cast<double>(f.scale)}});
    x += 7.0f * u + 6.0f;
    if (auto pick = widgets::draw_dropdown(ui, box(x, 15.0f * u), ui.make_id("talvey_scale", k_instance), scale_options(), f.scale))
        set_params(ctx, {{"follow_project", 0.0}, {"key", static_cast<double>(f.key)}, {"scale", static_cast<double>(*pick)}});
}

void draw_knob_row(PanelContext& ctx, wx::Ui& ui, const Layout& l) {
    // Six equal cells share the width left by the freeze button. The cap keeps the knobs from
    // drifting apart on a very wide panel: with knob size 44 a cell is at most 144.
    const float cell = std::min((l.inner_w - l.freeze_w - 12.0f) / 6.0f, l.knob_size + 100.0f);
    const float knob_y = l.knob_top + 12.0f + l.knob_size / 2.0f;
    struct Knob {
        std::string_view key, label;
        float size;
        Color accent;
        widgets::ValueTextFn text;
    };
    // These parameters run as fractions, so 0.5 reads "50 %".
    const widgets::ValueTextFn percent = [](double v) { return fmt::format("{:.0f} %", v * 100.0); };
    const Knob knobs[] = {
        {"formant", "FORMANT", 1.12f * l.knob_size, k_formant, talvey_formant_text},
        {"bands", "BANDS", l.knob_size, k_pink, [](double v) { return fmt::format("{:.0f}", widgets::round_half_away(v)); }},
        {"clarity", "CLARITY", l.knob_size, k_pink, percent},
        {"consonants", "CONSONANTS", l.knob_size, k_pink, percent},
        {"release_ms", "RELEASE", l.knob_size, k_pink, talvey_release_text},
        {"mix", "MIX", l.knob_size, k_pink, percent},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        // Lives on the stack for this one call, as the knob gets a pointer to it.
        const widgets::KnobExtra extra{knobs[i].text};
        widgets::draw_param_knob(ctx, ui, l.left + (static_cast<float>(i) + 0.5f) * cell, knob_y, knobs[i].size, knobs[i].key,
                                 knobs[i].label, knobs[i].accent, &extra);
    }
    widgets::draw_param_toggle(ctx, ui, {{l.right - l.freeze_w, knob_y - 15.0f}, {l.right, knob_y + 15.0f}}, "freeze",
                               l.wide ? "FREEZE VOWEL" : "FREEZE", k_freeze);
}

// Called for the tall layout alone, since only that one reserves this strip below the knobs. It
// fills the bottom 34 of the panel.
void draw_extra_row(PanelContext& ctx, wx::Ui& ui, const Layout& l) {
    const wx::Painter p = ui.painter();
    const float row_top = l.bottom - 34.0f;
    paint_caps_label(p, {l.left + 1.0f, row_top + 5.0f}, wx::Align2::left_center(), "SYNTH WAVE", k_caps);
    const std::uint32_t wave = std::min<std::uint32_t>(rounded_index(param_value(ctx.view, "wave")), 3);
    if (auto pick = widgets::draw_segmented_choice(ui, {{l.left, row_top + 12.0f}, {l.left + 200.0f, l.bottom}},
                                                   ui.make_id("seg", k_instance, "wave"), k_wave_options, wave, k_pink))
        set_params(ctx, {{"wave", static_cast<double>(*pick)}});
    paint_caps_label(p, {l.left + 213.0f, row_top + 5.0f}, wx::Align2::left_center(), "OCTAVE", k_caps);
    // The parameter holds -2 to 2 while the choice counts from 0, so 2 is added for display and
    // taken off again when a pick is written: octave -1 is entry 1.
    const double octave = std::clamp(widgets::round_half_away(param_value(ctx.view, "octave")), -2.0, 2.0);
    if (auto pick = widgets::draw_segmented_choice(ui, {{l.left + 212.0f, row_top + 12.0f}, {l.left + 362.0f, l.bottom}},
                                                   ui.make_id("talvey_oct"), k_octave_options,
                                                   static_cast<std::size_t>(octave + 2.0), k_pink))
        set_params(ctx, {{"octave", static_cast<double>(*pick) - 2.0}});
    using widgets::ValueKind;
    struct Field {
        std::string_view key, label;
        ValueKind kind;
    };
    constexpr Field fields[] = {
        {"detune", "DETUNE", ValueKind::Percent}, {"noise", "BREATH", ValueKind::Percent}, {"snap", "SNAP", ValueKind::Percent},
        {"glide_ms", "GLIDE", ValueKind::Ms},     {"attack_ms", "ATTACK", ValueKind::Ms},  {"sharpness", "SHARP", ValueKind::Percent},
        {"low_hz", "LOW", ValueKind::Hz},         {"high_hz", "HIGH", ValueKind::Hz},      {"gate_db", "GATE", ValueKind::Db},
        {"width", "WIDTH", ValueKind::Percent},   {"output_db", "OUTPUT", ValueKind::Db},
    };
    // The fields start 14 after the octave choice, which ends at 362, and share the rest in eleven
    // columns. On a 960 wide panel a column is about 50, of which 6 is gap.
    const float x0 = l.left + 376.0f, col = (l.right - x0) / 11.0f;
    for (std::size_t i = 0; i < 11; ++i) {
        const float x = x0 + static_cast<float>(i) * col;
        widgets::draw_param_field(ctx, ui, wx::Rect{{x, row_top}, {x + col - 6.0f, row_top + 34.0f}}, fields[i].key,
                                  fields[i].label, fields[i].kind);
    }
}

}  // namespace

// Returns the rectangle of the painted text. The header and the lamps use it to place what comes
// next, so the caller need not measure the label again.
wx::Rect paint_caps_label(const wx::Painter& p, wx::Vec2 at, wx::Align2 anchor, std::string_view text, Color colour) {
    return p.text(at, anchor, text, wx::FontId{8.8f}, colour, 1.5f);
}

// Rounds the parameters and limits chord, key and scale to their tables, so the drawing code can
// index with them directly. notes_mode is not limited here; code that indexes with it or switches
// on it takes the smaller of it and 3 first.
TalveyFrame talvey_frame(const ParamView& view) {
    TalveyFrame f;
    f.sidechain_carrier = rounded_index(param_value(view, "carrier")) >= 1;
    f.notes_mode = rounded_index(param_value(view, "notes"));
    f.chord = std::min<std::uint32_t>(rounded_index(param_value(view, "chord")), 5);
    constexpr std::string_view keys[] = {"key", "scale"};
    const auto present = present_param_values(keys, view);
    const auto k = present.find("key"), s = present.find("scale");
    // A built-in without a key or scale row gets entry 0.
    f.key = k == present.end() ? 0 : std::min<std::uint32_t>(rounded_index(k->second), 11);
    f.scale = s == present.end() ? 0 : std::min<std::uint32_t>(rounded_index(s->second), 12);
    const double root = widgets::round_half_away(param_value(view, "root"));
    // The limits keep the cast to an integer defined and the later octave arithmetic small,
    // whatever value arrives.
    f.root = static_cast<std::int32_t>(std::clamp(root, -1000.0, 1000.0));
    return f;
}

// Follows the same order of choices as the control row: the carrier first, then the notes mode,
// and the chord only for the melody mode.
std::string talvey_status_sentence(const TalveyFrame& f) {
    if (f.sidechain_carrier) return "The sidechain input speaks the words";
    const std::string_view key = widgets::note_names[f.key % 12];
    switch (std::min<std::uint32_t>(f.notes_mode, 3)) {
        case 0:
            if (f.chord == 0) return "One note on the sung melody";
            return fmt::format("{} on every sung note, from {} {}", k_chord_plurals[std::min<std::uint32_t>(f.chord, 5)], key,
                               scale_name(f.scale));
        case 1: return fmt::format("One held chord on {}", talvey_note_name(f.root));
        case 2: return "Plays the notes the host sends it";
        default: return fmt::format("Chords from {} {} that move only when the melody leaves them", key, scale_name(f.scale));
    }
}

std::string talvey_note_name(std::int32_t note) {
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: -1 gives 11.
    const std::int32_t pc = ((note % 12) + 12) % 12;
    // Division cuts towards zero, so negative notes are rounded down by hand. Note 60 gives 5 - 1
    // = 4, note 0 gives -1, and notes -1 and -12 both give -2.
    const std::int32_t octave = (note >= 0 ? note / 12 : -((-note + 11) / 12)) - 1;
    return fmt::format("{}{}", widgets::note_names[pc], octave);
}

std::string talvey_formant_text(double st) {
    // Anything that would round to zero is written without a sign, so the text cannot read "-0.0
    // st" or "+0.0 st".
    if (std::fabs(st) < 0.05) return "0.0 st";
    return fmt::format("{}{} st", st > 0 ? "+" : "-", widgets::fixed(std::fabs(st), 1));
}

std::string talvey_release_text(double ms) {
    // One decimal below 100 ms and none from there on, so the text stays short under its knob.
    return ms < 100.0 ? fmt::format("{} ms", widgets::fixed(ms, 1)) : fmt::format("{} ms", widgets::fixed(ms, 0));
}

std::string talvey_grid_label(double hz) {
    if (hz < 1000.0) return fmt::format("{:.0f}", hz);
    // The general format drops trailing zeros, so 5000 reads "5k" and not "5.0k".
    return fmt::format("{:g}k", hz / 1000.0);
}

// Lines within 5 % of either end are left out. With low at 100 Hz, the 100 Hz line would need to
// be above 105 and is hidden, while 200 Hz shows.
bool talvey_grid_shows(double hz, double low, double high) { return 1.05 * low < hz && hz < 0.95 * high; }

float talvey_level(float x) noexcept {
    // Maps -60 to 0 dB onto 0 to 1: an amplitude of 0.1 is -20 dB and gives 0.667. The lower bound
    // of 0.000001 keeps the logarithm away from zero and negative input, and ends at 0 after the
    // clamp.
    return std::clamp((20.0f * std::log10(std::max(x, 0.000001f)) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

Color talvey_band_colour(float t) noexcept {
    constexpr Color stops[4] = {Color::hex(0x7b61f2), Color::hex(0xd96ad8), Color::hex(0xf09ab4), Color::hex(0x6fe3cc)};
    t = std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 3.0f);
    // Stops at 2 so that k + 1 stays inside the four stops; t = 3 then gives k = 2 and f = 1,
    // which is exactly the last colour. For t = 1.5 the result lies halfway between stops 1 and 2:
    // 229, 130, 198.
    const int k = std::min(static_cast<int>(std::floor(t)), 2);
    const float f = t - static_cast<float>(k);
    auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(a) + f * (static_cast<float>(b) - static_cast<float>(a))));
    };
    const Color a = stops[k], b = stops[k + 1];
    return Color::rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

void read_tap_blocks(const TapRing& ring, std::size_t n, std::vector<float>& out) {
    // Starts from zeros, so the places skipped below read as silence. The output is aligned to its
    // end: the newest block comes last even when the ring has little history.
    out.assign(n * 32, 0.0f);
    if (ring.capacity == 0) return;  // a ring that holds nothing reads as silence
    const std::uint64_t c = ring.written.load(std::memory_order_relaxed);
    // Rounds down to a whole block of 32, so a block still being written is not shown: with 100
    // samples written, reading ends at 96.
    const std::uint64_t end = c & ~std::uint64_t{31};
    const std::uint64_t oldest = c > ring.capacity ? c - ring.capacity : 0;
    const std::uint64_t len = n * 32;
    for (std::uint64_t j = 0; j < len; ++j) {
        // Compared before subtracting, because the unsigned difference would wrap around. With end
        // = 96 and 21 blocks (672 values), the first 576 places stay zero and place 576 gets
        // sample 0.
        if (end < len - j) continue;  // before the first sample
        const std::uint64_t k = end - (len - j);
        // Samples older than one capacity have been overwritten, so their places stay zero instead
        // of showing newer data.
        if (k < oldest) continue;
        // The mask replaces a modulo and needs a capacity that is a power of two.
        out[j] = ring.samples[k & (ring.capacity - 1)].load(std::memory_order_relaxed);
    }
}

void draw_talvey_panel(PanelContext& ctx, const wx::Ui& region, const Rect& rect, TalveyPanelMemory& memory) {
    // Levels left under another key are dropped, so the panel starts from silence and not from
    // someone else's meters.
    if (memory.key != k_instance) {
        memory.key = std::string(k_instance);
        memory.scratch.clear();
        memory.voice_levels.fill(0.0f);
        memory.carrier_levels.fill(0.0f);
        memory.held_sung_note = 0.0f;
        memory.sung_hold = 0.0f;
    }
    // A copy, because the widgets need a Ui they can change and the region is const.
    wx::Ui ui = region;
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(rect), {}, k_background);
    const TalveyFrame f = talvey_frame(ctx.view);
    // The cap makes a long pause between frames count as 0.1 s at most, so the sung note's hold is
    // not used up in a single frame.
    const float dt = std::min(panel_frame_step(ui, "talvey"), 0.1f);
    const Meters meters = read_meters(ctx, memory, dt);
    const Layout l = lay_out(rect);

    paint_logo(p, l.left + 5.0f, l.header_y);
    const wx::Rect title = paint_caps_label(p, {l.left + 30.0f, l.header_y}, wx::Align2::left_center(), "TALVEY", k_title);
    // Measured before the sentence is drawn, as the sentence may use only the space between the
    // title and the readouts, less 12. The lower limit of 0 covers a header with no room left.
    const float readouts_left = paint_note_readouts(p, l, f, meters, false);
    const float sentence_x = title.max.x + 14.0f;
    p.text({sentence_x, l.header_y}, wx::Align2::left_center(), talvey_status_sentence(f), wx::FontId{11.5f}, k_text, 0.0f,
           std::max(readouts_left - 12.0f - sentence_x, 0.0f));
    paint_note_readouts(p, l, f, meters, true);

    draw_band_display(p, ctx, l, f, memory, meters);
    if (l.wide) draw_note_grid(p, l, f, meters);
    draw_control_row(ctx, ui, l, f);
    p.line_segment({l.left, l.knob_top - 0.5f}, {l.right, l.knob_top - 0.5f}, wx::Stroke{1.0f, k_line});
    draw_knob_row(ctx, ui, l);
    if (l.tall) draw_extra_row(ctx, ui, l);
    // Asks for the next frame even when nothing was touched, because the meters, the smoothing and
    // the note hold advance only when the panel draws.
    ui.request_repaint();
}

}  // namespace quelvor::panel
