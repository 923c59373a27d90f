// The EQ's band strip: the selected band's controls in one row (wide) or
// two (narrow), or the usage hints while no band that is on is selected.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/eq_panel.h"
#include "param/labels.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/field.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
using widgets::ValueKind;
namespace c = fx_colour;

// Distances in pixels. A _w member is a control's width; a _step is how far the running position
// moves past a control, gap included; an _offset runs from the left edge of one group to the next,
// so type_offset counts from the band's disc area and freq_offset from the type dropdown. Both
// tables below fill this by position, so a new or moved member must be matched in each.
struct StripSizes {
    float row_top, type_offset, type_w, freq_offset, freq_w, freq_step, gain_w, gain_step, slope_w, slope_step, q_w,
        listen_w, bypass_w, place_w, dyn_offset, dyn_w, thresh_offset, field_w, range_offset, now_offset;
};
constexpr StripSizes k_wide{8, 30, 100, 110, 80, 90, 72, 82, 96, 106, 56, 50, 54, 150, 164, 62, 72, 72, 82, 82};
// Chosen by f.wide alone. A wide strip that breaks into two rows still uses k_wide.
constexpr StripSizes k_narrow{6, 26, 80, 86, 66, 72, 60, 66, 78, 84, 42, 24, 32, 136, 142, 56, 62, 62, 68, 68};

// The hint with the platform's key names in place of the stored ones.
std::string platform_keys(std::string text) {
    // Longer combinations must come before their parts. If "Cmd-" ran first, "Shift-Cmd-Z" would
    // become "Shift-Ctrl+Z" and the first entry could no longer match. The bare "Cmd" comes last,
    // for mentions without a dash.
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"Shift-Cmd-", "Ctrl+Shift+"}, {"Cmd-Opt-", "Ctrl+Alt+"}, {"Cmd-", "Ctrl+"}, {"Opt-", "Alt+"}, {"Cmd", "Ctrl"}};
    // Each search resumes after the text just inserted, so a replacement is never scanned again by
    // the same pair. "Cmd-drag" becomes "Ctrl+drag".
    for (const auto& [from, to] : names)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

void draw_hints(EqFrame& f, const Rect& strip) {
    const wx::Painter p = f.ui.painter();
    const float mid = strip.centre_y();
    const std::string hint =
        platform_keys("Double-click the graph to add a band  \u00b7  drag to move  \u00b7  scroll or Cmd-drag for Q");
    p.text({strip.left + 12.0f, f.wide ? mid : mid - 9.0f}, Align2::left_center(), hint, prop(11.0f), c::dim);
    if (f.wide) {
        // Counts bands that are on, and a bypassed band still counts as long as its on flag is
        // set.
        const auto on = std::count_if(f.bands.begin(), f.bands.end(), [](const EqBandSettings& b) { return b.on; });
        p.text({strip.right - 12.0f, mid}, Align2::right_center(), fmt::format("{} / {} bands", on, k_eq_bands),
               mono(10.0f), c::caption);
    } else {
        p.text({strip.left + 12.0f, mid + 9.0f}, Align2::left_top(),
               "Right-click for type, slope, placement, dynamics  \u00b7  Alt-drag to listen  \u00b7  Delete removes",
               prop(10.5f), c::caption);
    }
}

// Draws the five-way placement switch with its left edge at the given point and the caption above
// the cells. The cell index is the stored value of the place field, so the order of the labels
// must not change without the meaning of saved values changing too.
void draw_placement(EqFrame& f, std::uint8_t band, Point at, float width, wx::Color col) {
    const wx::Ui& ui = f.ui;
    const wx::Painter p = ui.painter();
    const EqBandSettings& b = f.bands[band];
    paint_caption(p, at.x + 1.0f, at.y + 5.0f, Align2::left_center(), "PLACEMENT", c::caption);
    const wx::Rect box{{at.x, at.y + 12.0f}, {at.x + width, at.y + 36.0f}};
    p.rect_filled(box, wx::CornerRadii::same(3.0f), c::track);
    static constexpr std::string_view cells[5] = {"ST", "L", "R", "M", "S"};
    const float cw = box.width() / 5.0f;
    // The box is 24 high, which gives 13.44 and is clamped to 11. The clamp only starts to matter
    // less if the box is made lower than about 20.
    const float font = std::clamp(0.56f * box.height(), 9.0f, 11.0f);
    for (std::uint8_t k = 0; k < 5; ++k) {
        const wx::Rect cell{{box.min.x + k * cw, box.min.y}, {box.min.x + (k + 1) * cw, box.max.y}};
        // The id holds both band and cell, so selecting another band does not hand it the
        // interaction state of the previous one.
        const wx::Response r = ui.interact(cell, ui.make_id("eq_place", int(band), int(k)), wx::Sense::click_only());
        wx::Color text = c::dim;
        // The chosen cell is tested before hover, so it keeps its band colour under the pointer.
        if (k == b.place) {
            p.rect(cell.shrink(1.0f), wx::CornerRadii::same(2.0f), widgets::mix_colour(wx::Color::hex(0x2a2e33), col, 0.3f),
                   {1.0f, widgets::mix_colour(c::outline, col, 0.65f)});
            text = widgets::mix_colour(col, wx::Color::white(), 0.35f);
        } else if (r.hovered) {
            p.rect_filled(cell.shrink(1.0f), wx::CornerRadii::same(2.0f), wx::Color::hex(0x2a2e33));
            text = c::bright;
        }
        p.text(cell.center(), Align2::center_center(), cells[k], prop(font), text);
        // Clicking the cell that is already chosen writes nothing.
        if (r.clicked && k != b.place) {
            const std::pair<int, double> w[] = {{k_eq_place, double(k)}};
            write_eq_band_fields(f.fx.panel, band, w);
        }
    }
    // Drawn after the cells so that their fills cannot cover the outline.
    p.rect_stroke(box, wx::CornerRadii::same(3.0f), {1.0f, c::outline});
}

// Lays the controls out from the left with a running x position, places the three buttons from the
// right edge, then puts placement and dynamics either after Q or on the second row. Needs a band
// index valid for f.bands.
void draw_band(EqFrame& f, const Rect& strip, std::uint8_t band) {
    const StripSizes& z = f.wide ? k_wide : k_narrow;
    const wx::Ui& ui = f.ui;
    PanelContext& ctx = f.fx.panel;
    const wx::Painter p = ui.painter();
    const EqBandSettings& b = f.bands[band];
    const wx::Color col = eq_band_colour(band);
    // Bands are indexed from 0, but the label and the solo parameter count from 1.
    const int number = band + 1;
    // A control group is 36 high, caption included, so the second row at 42 leaves a gap of 6.
    const float row = strip.top + z.row_top, row2 = row + 42.0f, x0 = strip.left + 12.0f;
    auto key = [&](int field) { return eq_band_key(band, field); };

    p.rect_filled({{strip.left, strip.top}, {strip.left + 3.0f, strip.bottom}}, {4.0f, 0.0f, 4.0f, 0.0f}, col);
    p.circle_filled({x0 + 10.0f, row + 22.0f}, 10.0f, col);
    p.text({x0 + 10.0f, row + 22.0f}, Align2::center_center(), std::to_string(number), mono(10.0f),
           wx::Color::hex(0x121212));

    const float t = x0 + z.type_offset;
    paint_caption(p, t + 1.0f, row + 5.0f, Align2::left_center(), "TYPE", c::caption);
    static const std::vector<std::string> types(std::begin(k_eq_type_labels), std::end(k_eq_type_labels));
    if (auto pick = widgets::draw_dropdown(mut(ui), {{t, row + 12.0f}, {t + z.type_w, row + 36.0f}},
                                           ui.make_id("eq_type", int(band)), types, b.type))
        set_eq_band_type(ctx, band, b.type, static_cast<std::uint8_t>(*pick));

    const float fx = t + z.freq_offset;
    widgets::draw_param_field(ctx, mut(ui), wx::Rect{{fx, row}, {fx + z.freq_w, row + 36.0f}}, key(k_eq_freq).view(),
                              "FREQ", ValueKind::Hz);
    // From here u is the left edge of the next control. Note, gain and slope move it only when
    // they are drawn, so Q closes up behind whatever the band type shows.
    float u = fx + z.freq_step;
    if (f.wide) {
        paint_caption(p, u + 1.0f, row + 5.0f, Align2::left_center(), "NOTE", c::caption);
        p.text({u, row + 24.0f}, Align2::left_center(), note_name_of_hz(b.freq), mono(10.5f), c::dim);
        u += 72.0f;
    }
    const bool gain_type = eq_type_has_gain(b.type);
    if (gain_type) {
        widgets::draw_param_field(ctx, mut(ui), wx::Rect{{u, row}, {u + z.gain_w, row + 36.0f}}, key(k_eq_gain).view(),
                                  "GAIN", ValueKind::Db);
        u += z.gain_step;
    }
    if (eq_is_cut(b.type)) {
        paint_caption(p, u + 1.0f, row + 5.0f, Align2::left_center(), "SLOPE", c::caption);
        static const std::vector<std::string> slopes = {"6 dB/oct",  "12 dB/oct", "18 dB/oct", "24 dB/oct",
                                                        "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct"};
        // The labels above must stay in the order of k_eq_slopes, because one index serves both. A
        // stored slope that is not in the table shows as entry 1, "12 dB/oct", and is not
        // rewritten until the user picks something.
        const auto* at = std::find(std::begin(k_eq_slopes), std::end(k_eq_slopes), b.slope);
        const std::size_t current = at == std::end(k_eq_slopes) ? 1 : std::size_t(at - std::begin(k_eq_slopes));
        if (auto pick = widgets::draw_dropdown(mut(ui), {{u, row + 12.0f}, {u + z.slope_w, row + 36.0f}},
                                               ui.make_id("eq_slope", int(band)), slopes, current)) {
            const std::pair<int, double> w[] = {{k_eq_slope, k_eq_slopes[*pick]}};
            write_eq_band_fields(ctx, band, w);
        }
        u += z.slope_step;
    }
    const float q_left = u;
    widgets::draw_param_field(ctx, mut(ui), wx::Rect{{u, row}, {u + z.q_w, row + 36.0f}}, key(k_eq_q).view(), "Q",
                              ValueKind::Plain);

    // Delete, listen and bypass from the right edge.
    const wx::Rect del{{strip.right - 34.0f, row + 12.0f}, {strip.right - 10.0f, row + 36.0f}};
    const wx::Response dr = ui.interact(del, ui.make_id("eq_del", int(band)), wx::Sense::click_only());
    p.rect(del, wx::CornerRadii::same(3.0f), dr.hovered ? wx::Color::hex(0x6a4342) : wx::Color::hex(0x2a2e33),
           {1.0f, c::outline});
    paint_cross_mark(p, from_wx(del), dr.hovered ? wx::Color::white() : c::dim);
    ui.hover_text(dr, "Delete this band (Delete key)");
    const bool soloed = eq_solo_number(f.solo) == static_cast<std::uint32_t>(number);
    const wx::Rect listen{{del.min.x - 4.0f - z.listen_w, row + 12.0f}, {del.min.x - 4.0f, row + 36.0f}};
    const wx::Response lr = widgets::draw_chip(mut(ui), listen, ui.make_id("eq_solo", int(band)), f.wide ? "LISTEN" : "S",
                                               soloed, wx::Color::hex(0xd9b83c));
    ui.hover_text(lr, "Hear only what this band works on (or Alt-drag the band)");
    const wx::Rect byp{{listen.min.x - 4.0f - z.bypass_w, row + 12.0f}, {listen.min.x - 4.0f, row + 36.0f}};
    const wx::Response br = widgets::draw_chip(mut(ui), byp, ui.make_id("eq_byp", int(band)), f.wide ? "Bypass" : "Byp",
                                               b.bypass, wx::Color::hex(0xc97a3a));
    ui.hover_text(br, "Keep the band but take it out of the signal");

    // The 70 covers the Q field and a gap: 56 + 14 in the wide table. eq_strip_two_rows counts the
    // same 70.
    const Point place = f.two_rows ? Point{x0, row2} : Point{q_left + 70.0f, row};
    draw_placement(f, band, place, z.place_w, col);
    bool dynamics_on = false;
    if (gain_type) {
        const float d = place.x + z.dyn_offset;
        // Dynamics has no flag of its own here: a range further than 0.05 from zero, in either
        // direction, counts as on. Dragging RANGE to zero therefore turns the chip off and hides
        // both fields.
        const bool on = std::fabs(b.dyn_range) > 0.05;
        dynamics_on = on;
        paint_caption(p, d + 1.0f, place.y + 5.0f, Align2::left_center(), "DYNAMIC", c::caption);
        const wx::Response dyn = widgets::draw_chip(mut(ui), {{d, place.y + 12.0f}, {d + z.dyn_w, place.y + 36.0f}},
                                                    ui.make_id("eq_dyn", int(band)), on ? "On" : "Off", on, col);
        ui.hover_text(dyn, "Let this band's gain move with the level inside it");
        if (on) {
            const float tx = d + z.thresh_offset, rx = tx + z.range_offset, n = rx + z.now_offset;
            widgets::draw_param_field(ctx, mut(ui), wx::Rect{{tx, place.y}, {tx + z.field_w, place.y + 36.0f}},
                                      key(k_eq_dyn_thresh).view(), "THRESHOLD", ValueKind::Db);
            widgets::draw_param_field(ctx, mut(ui), wx::Rect{{rx, place.y}, {rx + z.field_w, place.y + 36.0f}},
                                      key(k_eq_dyn_range).view(), "RANGE", ValueKind::Db);
            // On a single row the readout gives way to the buttons. For a gain band without a
            // slope, n is 866 from the strip's left edge and the bypass chip starts 146 from its
            // right, so NOW appears only when the strip is wider than 1062.
            if (f.two_rows || n + 50.0f < byp.min.x) {
                // A bypassed band shows no gain movement, whatever value dyn_gain holds.
                const float now = b.bypass ? 0.0f : f.dyn_gain[band];
                paint_caption(p, n + 1.0f, place.y + 5.0f, Align2::left_center(), "NOW", c::caption);
                p.text({n + 1.0f, place.y + 24.0f}, Align2::left_center(),
                       widgets::format_param_value(ValueKind::Db, now), mono(10.5f),
                       std::fabs(now) > 0.05f ? col : c::dim);
            }
        }
        if (dyn.clicked) {
            // Turning off writes a range of 0, so the earlier range is not kept: turning on again
            // starts from -6. The threshold is left as it was.
            const std::pair<int, double> w[] = {{k_eq_dyn_range, on ? 0.0 : -6.0}};
            write_eq_band_fields(ctx, band, w);
        }
    }
    // The narrow layout has no NOTE column, so the note name goes to the right end of the second
    // row, where the dynamics fields would need the space.
    if (!f.wide && !dynamics_on)
        p.text({strip.right - 12.0f, row2 + 24.0f}, Align2::right_center(), note_name_of_hz(b.freq), mono(10.5f), c::dim);

    // Actions last, so the controls above drew from this frame's values.
    if (dr.clicked) delete_eq_band(ctx, f.state, band);
    if (lr.clicked) {
        json::Value w = json::Value::object();
        // Solo is one number for the whole EQ, so listening to this band replaces any other, and 0
        // ends listening.
        w["solo_band"] = soloed ? 0 : number;
        apply_params_json(ctx, w);
    }
    if (br.clicked) {
        // Both fields go in one write. Setting on as well keeps the band in the strip whichever
        // way bypass flips, since a band that is off gets the hints instead.
        const std::pair<int, double> w[] = {{k_eq_bypass, b.bypass ? 0.0 : 1.0}, {k_eq_on, 1.0}};
        write_eq_band_fields(ctx, band, w);
    }
}

}  // namespace

// Repeats the steps of draw_band, so a spacing changed there must be changed here: 72 is the NOTE
// column and 70 the Q field with its gap. The row comes to 856 and the buttons to 154, so a wide
// strip needs at least 1010 to stay on one row. The NOW readout is not counted, as draw_band can
// leave it out. A narrow layout always takes two rows.
bool eq_strip_two_rows(bool wide, float strip_width) noexcept {
    // The widest row: a dynamic gain band up to its RANGE field, then room
    // for the three buttons at the right edge.
    const StripSizes& z = k_wide;
    const float row = 12.0f + z.type_offset + z.freq_offset + z.freq_step + 72.0f + z.gain_step + 70.0f + z.dyn_offset +
                      z.thresh_offset + z.range_offset + z.field_w;
    const float buttons = 10.0f + 24.0f + 4.0f + z.listen_w + 4.0f + z.bypass_w + 8.0f;
    return !wide || strip_width < row + buttons;
}

void draw_eq_strip(EqFrame& f, const Rect& strip) {
    const wx::Painter p = f.ui.painter();
    p.rect(to_wx(strip), wx::CornerRadii::same(4.0f), c::card, {1.0f, c::outline});
    const std::optional<std::uint8_t> sel = f.state.selected_band;
    // The selection is checked for a value before it is used as an index. A selected band that is
    // off stays selected, but the strip shows the hints.
    if (sel && f.bands[*sel].on) draw_band(f, strip, *sel);
    else draw_hints(f, strip);
}

}  // namespace quelvor::panel
