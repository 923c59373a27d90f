/*
 * Draws the slicer panel anew each frame from the command state, the parameters and the live
 * readouts. The frame's values are gathered into one Frame, then the header, waveform, pads and
 * controls are drawn from it over a shared Layout. Clicks and drops become parameter changes or
 * commands, and the slow ones answer through a reply that a later frame collects. PelkPanelState
 * is what survives between frames: the glow levels, the recording's overview and the label that
 * marks a cut as running. Replies, glow and overview are brought up to date before anything that
 * shows them is drawn.
 */
#include "pelk/pelk_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/pelk/recordings.h"
#include "fx/colour_common.h"
#include "param/panel_jobs.h"
#include "services/text/unicode_case.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Color;

constexpr Color k_background = Color::hex(0x0b0d10);
constexpr Color k_accent = Color::hex(0xff7a3d);
constexpr Color k_bright = Color::hex(0xeceff2);
constexpr Color k_text = Color::hex(0x939ba7);
constexpr Color k_dim = Color::hex(0x5a626e);
constexpr Color k_box = Color::hex(0x12151a);
constexpr Color k_line = Color::hex(0x20252d);
constexpr Color k_edge = Color::hex(0x333a45);
constexpr Color k_warm = Color::hex(0xf8a37c);
// Lower-case and without the dot, because the drop test compares them with a lower-cased path and
// checks the dot itself. The file picker uses the same list.
const std::vector<std::string> k_audio_exts = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"};

// A whole number from a float: not a number gives 0, the ends saturate.
std::int64_t saturating_i64(double v) {
    // Comparisons with not-a-number are false, so without this test it would fall through both
    // limits to the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    // The limit lies a little under 2^63 (about 9.223e18), so whatever gets past both tests fits
    // the cast.
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}
// Rounds a parameter to an unsigned index: 1.6 gives 2. The negated comparison sends not-a-number
// to 0 together with zero and negatives, and large values saturate, so the cast stays in range.
std::uint32_t index_of(double v) {
    const double r = widgets::round_half_away(v);
    return !(r > 0.0) ? 0u : r >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(r);
}

// Returns the rectangle the text took up, which the header uses to place its summary after the
// title.
wx::Rect paint_caps(const wx::Painter& p, wx::Vec2 at, std::string_view text, Color c) {
    return p.text(at, wx::Align2::left_center(), text, wx::FontId{8.8f}, c, 1.5f);
}

// The frame's geometry: L, R, T and B are the padded edges, W the width between them, k the knob
// size and K the height of the line above the knobs. The waveform gets `box`, the pads get `pads`.
struct Layout {
    bool wide = false;
    float L = 0, R = 0, T = 0, B = 0, W = 0, k = 30, K = 0;
    Rect box, pads;
};

// Works from the bottom up: knobs, control row, pads, and the waveform takes what is left. For a
// 1000 by 600 panel at the origin, B is 584 and K is 584 - 40 - 44 - 48 = 452, the pads end at 408
// and the waveform runs from 44 to 278.
Layout lay_out(const Rect& r) {
    Layout l;
    l.wide = r.width() >= 780.0f;
    const float pad = l.wide ? 16.0f : 10.0f;
    l.L = r.left + pad;
    l.R = r.right - pad;
    l.T = r.top + pad;
    l.B = r.bottom - pad;
    l.W = l.R - l.L;
    l.k = l.wide ? 40.0f : 30.0f;
    // Only the wide layout reserves 48 more pixels, for the bottom row of filter choices and
    // fields that draw_controls leaves out when narrow.
    l.K = l.B - l.k - 44.0f - (l.wide ? 48.0f : 0.0f);
    const float pads_bottom = l.K - 44.0f;
    // The pads take 42 % of the height they share with the waveform, within 44 to 120 pixels. In
    // the example above 0.42 * 364 is about 153, so they get 120.
    const float h = std::clamp(0.42f * (pads_bottom - (l.T + 28.0f)), 44.0f, 120.0f);
    l.pads = {l.L, pads_bottom - h, l.R, pads_bottom};
    l.box = {l.L, l.T + 28.0f, l.R, l.pads.top - 10.0f};
    return l;
}

// Values read once per frame, so that the drawing functions agree with each other. `keymap` is
// `keymap_raw` limited to 2, and `taps` is null when there are no live readouts.
struct Frame {
    PelkState state;
    std::size_t n = 0;
    std::uint32_t keymap_raw = 0, keymap = 0, selected = 0;
    double play_position = 0.0;
    DelayBank* taps = nullptr;
};

// Map 1 gives each cut its own key, so no cut is marked as selected there.
bool cut_selected(const Frame& f, std::size_t i) { return i == f.selected && f.keymap_raw != 1; }

// Draws a sine wave of 25 points over 22 pixels, 18 degrees apart, with groups of points shifted
// step by step to the right and upwards, then three faint vertical lines across it.
void paint_mark(const wx::Painter& p, float x0, float y0) {
    std::array<wx::Vec2, 25> pts;
    for (int i = 0; i < 25; ++i) {
        const float dx = i < 6 ? 0.0f : i < 12 ? 1.2f : i < 18 ? 2.4f : 3.6f;
        const float dy = i < 6 ? 1.2f : i < 12 ? 0.4f : i < 18 ? -0.4f : -1.2f;
        pts[static_cast<std::size_t>(i)] = {x0 + static_cast<float>(i) * 22.0f / 24.0f + dx,
                                            y0 - 5.0f * std::sin(static_cast<float>(i) * 18.0f * 3.14159265f / 180.0f) + dy};
    }
    const wx::Stroke stroke{1.6f, k_accent};
    // Each run is a polyline of its own and is not joined to the next, which leaves gaps in the
    // wave. The runs have 7, 7, 7 and 4 points, the last cut short by the end of the array.
    for (std::size_t a : {0u, 7u, 14u, 21u}) {
        const std::size_t end = std::min<std::size_t>(a + 7, 25);
        p.polyline(std::span<const wx::Vec2>(pts.data() + a, end - a), stroke);
    }
    for (float x : {6.1f, 12.8f, 19.5f})
        p.line_segment({x0 + x, y0 - 8.0f}, {x0 + x, y0 + 8.0f}, wx::Stroke{1.0f, Color::from_unmultiplied(0xff, 0x7a, 0x3d, 114)});
}

void draw_header(PanelContext& ctx, wx::Ui& ui, const Layout& l, const Frame& f, PelkPanelState& m, double split) {
    const wx::Painter p = ui.painter();
    const float y = l.T + 10.0f;
    paint_mark(p, l.L + 1.0f, y);
    const wx::Rect title = paint_caps(p, {l.L + 30.0f, y}, "PELK", k_bright);
    const float bw = l.wide ? 220.0f : 150.0f;
    const wx::Rect button{{l.R - bw, y - 11.0f}, {l.R, y + 11.0f}};
    const float sx = title.max.x + 14.0f;
    // The summary gets the space between the title and the button, and at least one pixel, so a
    // narrow panel never passes a negative width.
    const float sw = std::max(button.min.x - 10.0f - sx, 1.0f);
    p.text({sx, y}, wx::Align2::left_center(), pelk_summary_text(f.state, f.keymap, f.selected, split), wx::FontId{11.5f},
           k_text, 0.0f, sw);
    const wx::Response r = ui.interact(button.intersect(ui.clip_rect()), ui.make_id("pelk_open"), wx::Sense::click_only());
    p.rect(button, wx::CornerRadii::same(4.0f), r.hovered ? k_line : k_box, wx::Stroke{1.0f, r.hovered ? k_accent : k_edge});
    const char* label = m.cutting_label ? "Cutting\u2026" : f.n == 0 ? "Open audio file\u2026" : "Pelk another file\u2026";
    p.text(button.center(), wx::Align2::center_center(), label, wx::FontId{11.5f}, r.hovered ? k_bright : k_text);
    // While a cut runs the button does nothing. The chosen path comes back as the "pelk_pick"
    // reply, which take_replies turns into a cut on a later frame.
    if (r.clicked && !m.cutting_label)
        pick_file(ctx.jobs, "pelk_pick", "A vocal (or any audio) to cut into a Pelk", "Audio", k_audio_exts);
}

// Starts a cut from the first dropped file with an accepted extension and ignores the others. If
// none qualifies, the drop is still used up and a status message says what is accepted.
void take_dropped_files(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, PelkPanelState& m, const Frame& f) {
    auto& dropped = ctx.jobs.inbox.dropped;
    if (!dropped) return;
    if (const auto at = ui.pointer()) {
        // Leaves the drop in the inbox when the pointer is outside this panel. With no pointer
        // position known, the drop is taken.
        if (at->x < rect.left || at->x > rect.right || at->y < rect.top || at->y > rect.bottom) return;
    }
    // The paths are moved out before the reset destroys them, and the reset keeps the next frame
    // from handling the same drop again.
    const std::vector<std::string> paths = std::move(dropped->paths);
    dropped.reset();
    for (const std::string& path : paths) {
        if (pelk_takes_dropped_path(path)) {
            start_pelk_cut(ctx, m, path, f.state.how);
            return;
        }
    }
    set_status(ctx, "Pelk cuts audio files (wav, aiff, flac, mp3, ogg)", true);
}

void draw_waveform(PanelContext& ctx, wx::Ui& ui, const Layout& l, const Frame& f, const PelkPanelState& m,
                   const CommandContext& command) {
    const wx::Painter p = ui.painter();
    const wx::Rect box = to_wx(l.box);
    p.rect_filled(box, wx::CornerRadii::same(4.0f), k_box);
    // Without an overview there are no peaks or duration to draw from, so a message stands in: a
    // running cut comes first, then the invitation when there is no source, then loading.
    if (!m.overview) {
        const std::string text = m.cutting_label ? "Cutting " + *m.cutting_label + "\u2026"
                                 : !f.state.source ? "Drop a vocal (or any audio file) here, or open one above"
                                                   : "Loading the recording\u2026";
        p.text(box.center(), wx::Align2::center_center(), text, wx::FontId{12.0f}, k_dim);
        if (files_hovering(ctx.jobs.inbox))
            p.rect_stroke(box.shrink(3.0f), wx::CornerRadii::same(4.0f), wx::Stroke{1.5f, k_accent});
        p.rect_stroke(box, wx::CornerRadii::same(4.0f), wx::Stroke{1.0f, k_line});
        return;
    }
    const PelkOverview& o = *m.overview;
    const float x0 = l.L + 10.0f, wi = (l.R - 10.0f) - x0;
    const float yt = l.box.top + 8.0f, yb = l.box.bottom - 8.0f;
    // The floor keeps x_of from dividing by zero for a recording with no length.
    const double d = o.duration_s > 1e-6 ? o.duration_s : 1e-6;
    auto x_of = [&](double t) { return x0 + wi * static_cast<float>(t / d); };
    const wx::FontId mono{8.5f, wx::Family::monospace};
    for (std::size_t i = 0; i < f.n; ++i) {
        const Slice& c = f.state.slices[i];
        // A very short cut is still drawn two pixels wide, so it stays visible and can be clicked.
        const float x1 = x_of(c.s), x2 = std::max(x_of(c.e), x1 + 2.0f);
        const wx::Rect cr{{x1, yt}, {x2, yb}};
        const bool selected = cut_selected(f, i);
        // Even and odd cuts get different shades so that neighbours can be told apart.
        p.rect_filled(cr, {}, i % 2 == 0 ? Color::premultiplied(18, 20, 25, 140) : Color::premultiplied(8, 9, 11, 63));
        if (selected) p.rect_filled(cr, {}, Color::premultiplied(35, 17, 8, 35));
        const float level = i < m.cut_levels.size() ? m.cut_levels[i] : 0.0f;
        if (level > 0.01f) {
            // Full glow gives an alpha of floor(0.22 * 255) = 56, so the waveform drawn afterwards
            // stays readable.
            const auto a = static_cast<std::uint8_t>(std::clamp(std::floor(level * 0.22f * 255.0f), 0.0f, 255.0f));
            p.rect_filled(cr, {}, Color::from_unmultiplied(0xff, 0x7a, 0x3d, a));
        }
        p.line_segment({x1, yt}, {x1, yb}, wx::Stroke{1.0f, selected ? k_accent : k_edge});
        // Labels appear only where they have room: the name or number above 14 pixels, the sung
        // note above 34.
        if (x2 - x1 > 14.0f)
            p.text({x1 + 3.0f, yt + 7.0f}, wx::Align2::left_center(), c.name.empty() ? std::to_string(i + 1) : c.name, mono,
                   selected ? k_accent : k_dim);
        if (x2 - x1 > 34.0f && c.pitch)
            p.text({x1 + 3.0f, yb - 7.0f}, wx::Align2::left_center(), pelk_note_name(pelk_sung_note(*c.pitch)), mono, k_dim);
        // The index in the id keeps the cuts' click areas apart. The area is clipped so that
        // hidden parts don't react.
        const wx::Response r = ui.interact(cr.intersect(ui.clip_rect()), ui.make_id("pelk_cut", static_cast<int>(i)),
                                           wx::Sense::click_only());
        if (r.clicked) audition_pelk_cut(ctx, command, static_cast<std::uint32_t>(i), f.keymap);
        ui.hover_text(r, pelk_cut_hover_text(c, i));
    }
    // One vertical line is drawn per pixel of width.
    const auto count = static_cast<std::size_t>(std::max(wi, 1.0f));
    // Starting above zero keeps the scale finite for a silent recording.
    float peak = 0.0001f;
    for (const auto& [lo, hi] : o.peaks) peak = std::max({peak, std::fabs(lo), std::fabs(hi)});
    // Scales to the loudest peak, which then reaches 46 % of the height to one side of the centre
    // line.
    const float scale = 0.46f * (yb - yt) / peak, yc = (yt + yb) / 2.0f;
    const std::size_t points = o.peaks.size();
    for (std::size_t j = 0; j < count; ++j) {
        // Maps a pixel column to its range of peaks. With 800 columns and 1200 peaks, column 0
        // covers peak 0 and column 1 covers peaks 1 and 2. With more columns than peaks, the a + 1
        // gives each column at least one, so neighbours repeat a peak instead of leaving gaps.
        const std::size_t a = std::min(j * points / count, points);
        const std::size_t b = std::min(std::max(a + 1, (j + 1) * points / count), points);
        float hi = 0.0f, lo = 0.0f;
        for (std::size_t q = a; q < b; ++q) {
            lo = std::min(lo, o.peaks[q].first);
            hi = std::max(hi, o.peaks[q].second);
        }
        const double t = (static_cast<double>(j) + 0.5) / static_cast<double>(count) * d;
        // Tests the time at the column's middle against half-open cuts, so a shared border belongs
        // to the later cut. Columns outside all cuts are drawn fainter.
        const bool inside = std::any_of(f.state.slices.begin(), f.state.slices.end(), [t](const Slice& c) { return c.s <= t && t < c.e; });
        const float x = x0 + static_cast<float>(j) + 0.5f;
        p.line_segment({x, yc - hi * scale}, {x, yc - lo * scale},
                       wx::Stroke{1.0f, inside ? Color::hex(0x7f8b99) : Color::premultiplied(44, 49, 53, 89)});
    }
    // A negative position means there is no playhead to show.
    if (f.play_position >= 0.0) {
        const float x = x_of(f.play_position);
        p.line_segment({x, yt}, {x, yb}, wx::Stroke{1.5f, k_bright});
    }
    p.rect_stroke(box, wx::CornerRadii::same(4.0f), wx::Stroke{1.0f, k_line});
}

void draw_pads(PanelContext& ctx, wx::Ui& ui, const Layout& l, const Frame& f, const PelkPanelState& m,
               const CommandContext& command) {
    if (f.n == 0) return;
    const wx::Painter p = ui.painter();
    const auto [c, r] = pelk_pad_grid(f.n);
    // Takes the c - 1 gaps of 4 pixels off before sharing out the width: 8 columns in 968 pixels
    // give pads of (968 - 28) / 8 = 117.5.
    const float pw = (l.R - l.L - 4.0f * static_cast<float>(c - 1)) / static_cast<float>(c);
    const float ph = (l.pads.height() - 4.0f * static_cast<float>(r - 1)) / static_cast<float>(r);
    // Key names make sense only in maps 0 and 1, where the cuts sit on keys counted up from note
    // 36, and only if the pad is wide enough for them.
    const bool key_names = f.keymap_raw < 2 && pw >= 46.0f;
    const wx::FontId mono{10.5f, wx::Family::monospace}, small{8.5f, wx::Family::monospace};
    for (std::size_t i = 0; i < f.n; ++i) {
        const Slice& cut = f.state.slices[i];
        // Fills row by row: the remainder of i by the column count is the column, the quotient the
        // row.
        const float x = l.L + static_cast<float>(i % c) * (pw + 4.0f), y = l.pads.top + static_cast<float>(i / c) * (ph + 4.0f);
        const wx::Rect pad{{x, y}, {x + pw, y + ph}};
        const float level = i < m.cut_levels.size() ? m.cut_levels[i] : 0.0f;
        const float k = 0.85f * level;
        const bool selected = cut_selected(f, i), lit = level > 0.5f;
        auto ch = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); };
        // Blends from near black towards the accent colour, at most 85 % of the way. At level 1
        // red is 18 + 237 * 0.85 = 219.45, drawn as 219. Above level 0.5 the pad's texts turn dark
        // to stay legible.
        p.rect(pad, wx::CornerRadii::same(4.0f), Color::rgb(ch(18 + 237 * k), ch(21 + 101 * k), ch(26 + 35 * k)),
               selected ? wx::Stroke{1.5f, k_accent} : wx::Stroke{1.0f, k_edge});
        p.text({x + 6.0f, y + 9.0f}, wx::Align2::left_center(), std::to_string(i + 1), mono,
               lit ? k_background : selected ? k_accent : k_bright);
        if (key_names)
            p.text({x + pw - 5.0f, y + 9.0f}, {wx::HAlign::right, wx::VAlign::center}, pelk_note_name(36 + static_cast<std::int64_t>(i)),
                   small, lit ? k_background : k_dim);
        if (ph > 34.0f) {
            // Falls back from the cut's name to its sung note, then to a dot when it has neither.
            const std::string second = !cut.name.empty() ? cut.name : cut.pitch ? pelk_note_name(pelk_sung_note(*cut.pitch)) : "\u00b7";
            p.text({x + 6.0f, y + ph - 9.0f}, wx::Align2::left_center(), second, wx::FontId{10.0f}, lit ? k_background : k_text);
        }
        if (cut.rev)
            p.text({x + pw - 5.0f, y + ph - 9.0f}, {wx::HAlign::right, wx::VAlign::center}, "REV", wx::FontId{8.0f, wx::Family::monospace},
                   lit ? k_background : k_dim);
        const wx::Response resp = ui.interact(pad, ui.make_id("pelk_pad", static_cast<int>(i)), wx::Sense::click_only());
        if (resp.clicked) audition_pelk_cut(ctx, command, static_cast<std::uint32_t>(i), f.keymap);
        if (resp.secondary_clicked) {
            json::Value args = json::Value::object();
            args["target"] = "plugin";
            args["slice"] = static_cast<std::uint64_t>(i);
            // Sends the opposite of the value parsed for this frame, so the click acts as a
            // toggle.
            args["reverse"] = !cut.rev;
            run_panel_command(ctx, "pelk_slice", args);
        }
        ui.hover_text(resp, "Click to hear (and pick it for the keys). Right-click to reverse it.");
    }
}

std::string percent(double v) { return fmt::format("{} %", widgets::fixed(v * 100.0, 0)); }
std::string ms_value(double v) { return fmt::format("{} ms", widgets::fixed(v, v >= 100.0 ? 0 : 1)); }

void draw_controls(PanelContext& ctx, wx::Ui& ui, const Layout& l, const Frame& f, PelkPanelState& m) {
    const wx::Painter p = ui.painter();
    // Six controls share the row, so 40 pixels go to the five gaps of 8. u is a hundredth of the
    // rest, and the weights below (21, 25, 15, 17, 11, 11) add up to 100.
    const float top = l.K - 34.0f, bottom = l.K - 10.0f, u = (l.W - 40.0f) / 100.0f;
    float x = l.L;
    // Hands out the next slot and moves x past it, so the order of the calls is the order on
    // screen and each control must call it exactly once.
    auto next = [&](float w) {
        const wx::Rect r{{x, top}, {x + w, bottom}};
        x += w + 8.0f;
        return r;
    };
    // The position of an entry in these lists is the value stored or sent, so reordering one
    // changes what a pick means. Narrow and wide lists must keep the same order.
    static const std::vector<std::string> keymaps = {"Split", "Pads", "Keys"};
    static const std::vector<std::string> plays_narrow = {"Gate", "1-shot", "Loop"}, plays_wide = {"Gate", "One-shot", "Loop"};
    static const std::vector<std::string> stutter_narrow = {"No stutter", "1/8", "1/16", "1/32", "1/8T", "1/16T"};
    static const std::vector<std::string> stutter_wide = {"Stutter off", "Stutter 1/8", "Stutter 1/16", "Stutter 1/32", "Stutter 1/8T", "Stutter 1/16T"};
    static const std::vector<std::string> how_narrow = {"Notes", "Hits", "1/8 grid", "1/16 grid"};
    static const std::vector<std::string> how_wide = {"Cut by notes", "Cut by transients", "Cut on 1/8 grid", "Cut on 1/16 grid"};
    if (auto pick = widgets::draw_segmented_choice(ui, next(21.0f * u), ui.make_id("seg", "plugin", "keymap"), keymaps,
                                                   index_of(param_value(ctx.view, "keymap")), k_accent))
        set_params(ctx, {{"keymap", static_cast<double>(*pick)}});
    if (auto pick = widgets::draw_segmented_choice(ui, next(25.0f * u), ui.make_id("seg", "plugin", "play"),
                                                   l.wide ? plays_wide : plays_narrow, index_of(param_value(ctx.view, "play")), k_accent))
        set_params(ctx, {{"play", static_cast<double>(*pick)}});
    if (auto pick = widgets::draw_dropdown(ui, next(15.0f * u), ui.make_id("pelk_stut"), l.wide ? stutter_wide : stutter_narrow,
                                           std::min<std::uint32_t>(index_of(param_value(ctx.view, "stutter")), 5)))
        apply_params_json(ctx, json::Value{{"stutter", *pick}});
    if (auto pick = widgets::draw_dropdown(ui, next(17.0f * u), ui.make_id("pelk_how"), l.wide ? how_wide : how_narrow,
                                           pelk_how_index(f.state.how));
        pick && f.n > 0 && !m.cutting_label) {
        // Marks a cut as running before the command is sent, which blocks another re-cut or file
        // pick until take_replies clears it. A re-cut needs existing cuts, as their number goes
        // into the arguments.
        m.cutting_label = "re-cut";
        run_command_async(ctx, "pelk_cut", "pelk", pelk_recut_args(*pick, f.n));
    }
    widgets::draw_param_toggle(ctx, ui, next(11.0f * u - 4.0f), "mono", "MONO", k_accent);
    widgets::draw_param_toggle(ctx, ui, next(11.0f * u - 4.0f), "pitch_lock", l.wide ? "IN TUNE" : "TUNE", k_accent);

    p.line_segment({l.L, l.K - 0.5f}, {l.R, l.K - 0.5f}, wx::Stroke{1.0f, k_line});

    // The three filter knobs are dimmed while the filter is off, that is, when its parameter
    // rounds to 0.
    const Color filter = widgets::round_half_away(param_value(ctx.view, "filter")) > 0.5 ? k_warm : k_dim;
    struct Knob {
        std::string_view key, label;
        Color colour;
        widgets::ValueTextFn text;
    };
    const widgets::ValueTextFn pc = percent;
    const Knob knobs[] = {
        {"cutoff", "FILTER", filter, [](double v) { return widgets::format_hz(v); }},
        {"resonance", "RESO", filter, pc}, {"wobble", "WOBBLE", filter, pc}, {"drive", "DRIVE", k_warm, pc},
        {"crush", "CRUSH", k_warm, pc},    {"squash", "SQUASH", k_accent, pc}, {"comp", "COMP", k_accent, pc},
        {"delay", "DELAY", k_warm, pc},    {"reverb", "REVERB", k_warm, pc},   {"glide_ms", "GLIDE", k_warm, ms_value},
    };
    // A cell is at most 60 pixels wider than a knob, so on a very wide panel the knobs stay
    // together on the left. A width of 968 gives cells of 96.8, a width of 1200 gives 100.
    const float cell = std::min(l.W / 10.0f, l.k + 60.0f);
    for (std::size_t i = 0; i < 10; ++i) {
        const widgets::KnobExtra extra{knobs[i].text};
        widgets::draw_param_knob(ctx, ui, l.L + (static_cast<float>(i) + 0.5f) * cell, l.K + 10.0f + l.k / 2.0f, l.k, knobs[i].key,
                                 knobs[i].label, knobs[i].colour, &extra);
    }
    if (!l.wide) return;
    static const std::vector<std::string> filters = {"Off", "Low", "High", "Band"};
    static const std::vector<std::string> rates = {"1/1", "1/2", "1/4", "1/8", "1/16", "1/4t"};
    paint_caps(p, {l.L + 1.0f, l.B - 29.0f}, "FILTER", k_dim);
    if (auto pick = widgets::draw_segmented_choice(ui, {{l.L, l.B - 22.0f}, {l.L + 230.0f, l.B}}, ui.make_id("seg", "plugin", "filter"),
                                                   filters, index_of(param_value(ctx.view, "filter")), k_accent))
        set_params(ctx, {{"filter", static_cast<double>(*pick)}});
    paint_caps(p, {l.L + 245.0f, l.B - 29.0f}, "WOBBLE", k_dim);
    if (auto pick = widgets::draw_dropdown(ui, {{l.L + 244.0f, l.B - 22.0f}, {l.L + 334.0f, l.B}}, ui.make_id("pelk_wr"), rates,
                                           std::min<std::uint32_t>(index_of(param_value(ctx.view, "wobble_rate")), 5)))
        apply_params_json(ctx, json::Value{{"wobble_rate", *pick}});
    using widgets::ValueKind;
    struct Field {
        std::string_view key, label;
        ValueKind kind;
    };
    constexpr Field fields[] = {
        {"transpose", "TRANSPOSE", ValueKind::Semitones}, {"attack_ms", "ATTACK", ValueKind::Ms},
        {"release_ms", "RELEASE", ValueKind::Ms},         {"velocity", "VELOCITY", ValueKind::Percent},
        {"delay_sync", "DELAY BEATS", ValueKind::Plain},  {"delay_feedback", "REPEATS", ValueKind::Percent},
        {"reverb_size", "SIZE", ValueKind::Percent},      {"width", "WIDTH", ValueKind::Percent},
        {"split", "KEYS FROM", ValueKind::Note},          {"level_db", "LEVEL", ValueKind::Db},
    };
    // The ten fields share what is right of the wobble dropdown. In the narrowest wide panel, 780
    // pixels, that is 764 - 364 = 400, or 40 per field with 6 of them as gap.
    const float fx0 = l.L + 348.0f, s = (l.R - fx0) / 10.0f;
    for (std::size_t j = 0; j < 10; ++j) {
        const float fx = fx0 + static_cast<float>(j) * s;
        widgets::draw_param_field(ctx, ui, wx::Rect{{fx, l.B - 34.0f}, {fx + s - 6.0f, l.B}}, fields[j].key, fields[j].label, fields[j].kind);
    }
}

// Collects finished background work. A picked file is cut with the method the current state
// already uses. A pick that isn't a reply, or holds no string, starts nothing.
void take_replies(PanelContext& ctx, PelkPanelState& m, const PelkState& state) {
    if (auto pick = take_reply(ctx.jobs, "pelk_pick"); pick && pick->is_reply())
        if (auto path = json::as_string(pick->value())) start_pelk_cut(ctx, m, *path, state.how);
    if (auto cut = take_reply(ctx.jobs, "pelk_cut")) {
        // Cleared on failure as well as success, otherwise the panel would stay busy and refuse
        // further picks.
        m.cutting_label.reset();
        if (cut->is_error()) {
            set_status(ctx, cut->error_text(), true);
        } else if (cut->value().is_object()) {
            const json::Value* cuts = json::member(cut->value(), "cuts");
            const json::Value* from = json::member(cut->value(), "from");
            const auto count = cuts != nullptr ? json::as_u64(*cuts) : std::nullopt;
            const auto name = from != nullptr ? json::as_string(*from) : std::nullopt;
            // The message needs both the count and the name; if either is absent or of another
            // type, no status is set.
            if (count && name) set_status(ctx, fmt::format("Cut {} into {} pieces", *name, *count), false);
        }
    }
}

// Keeps the overview in step with the state's source. It is rebuilt only when the path differs,
// since scanning a recording each frame would be wasteful.
void update_overview(PelkPanelState& m, const PelkState& state) {
    if (!state.source) {
        m.overview.reset();
        return;
    }
    if (m.overview && m.overview->source_path == *state.source) return;
    auto audio = load_audio_cached(*state.source);
    // Audio that isn't available leaves no overview, and the next frame asks again.
    if (!audio || !*audio) {
        m.overview.reset();
        return;
    }
    m.overview = build_pelk_overview((*audio)->audio, *state.source);
}

}  // namespace

// Both parts round downwards so that negative notes keep their place: for -1 the remainder becomes
// 11 and the octave -(12 / 12) - 1 = -2. Plain division would round towards zero and put it an
// octave too high.
std::string pelk_note_name(std::int64_t note) {
    const std::int64_t pc = ((note % 12) + 12) % 12;
    const std::int64_t octave = (note >= 0 ? note / 12 : -((-note + 11) / 12)) - 1;
    return fmt::format("{}{}", widgets::note_names[pc], octave);
}

std::int64_t pelk_sung_note(float pitch) { return saturating_i64(widgets::round_half_away(pitch)); }

bool pelk_takes_dropped_path(std::string_view path) {
    const std::string lower = unicode_lowercase(path);
    return std::any_of(k_audio_exts.begin(), k_audio_exts.end(), [&](const std::string& e) {
        // The strict length test guarantees a character before the extension, so the index can't
        // go below zero: "wav" alone is refused, ".wav" passes.
        return lower.size() > e.size() && lower.ends_with(e) && lower[lower.size() - e.size() - 1] == '.';
    });
}

std::string pelk_file_name(std::string_view path) {
    const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    // The server and share of a UNC path are its prefix, not components.
    const auto drop_server_and_share = [&is_sep](std::string_view& p) {
        for (int part = 0; part < 2; ++part) {
            while (!p.empty() && is_sep(p.front())) p.remove_prefix(1);
            while (!p.empty() && !is_sep(p.front())) p.remove_prefix(1);
        }
    };
    // Handles the verbatim prefix. In \\?\UNC\srv\share\a.wav, the prefix and "UNC" go first, then
    // the server and share, which leaves \a.wav.
    if (path.starts_with("\\\\?\\")) {
        path.remove_prefix(4);
        if (path.starts_with("UNC\\")) {
            path.remove_prefix(3);
            drop_server_and_share(path);
        }
    } else if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
        drop_server_and_share(path);
    }
    auto drive_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A drive letter is no component: "C:take.wav" gives "take.wav", and "C:\" ends up empty.
    if (path.size() >= 2 && path[1] == ':' && drive_letter(path[0])) path.remove_prefix(2);
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    // A final "." names the directory itself, so it is dropped with its separators, repeatedly if
    // needed: "audio/./." gives "audio".
    while (path.ends_with("/.") || path.ends_with("\\.")) {
        path.remove_suffix(2);
        while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    }
    const std::size_t cut = path.find_last_of("/\\");
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (name == ".." || name == ".") return {};
    return std::string(name);
}

// Words the summary by key map and counts cuts from 1 for the reader. The sung note is added only
// if the selected index exists and has a pitch.
std::string pelk_summary_text(const PelkState& state, std::uint32_t keymap, std::uint32_t selected, double split) {
    const std::size_t n = state.slices.size();
    if (n == 0) return "Open or drop a recording to cut it into a playable instrument";
    std::string sung;
    if (selected < n && state.slices[selected].pitch) sung = " (sung " + pelk_note_name(pelk_sung_note(*state.slices[selected].pitch)) + ")";
    switch (keymap) {
        case 0:
            return fmt::format("{} cuts of {}. Pads {}\u2013{} pick a cut, keys from {} play cut {}{}", n, state.from, pelk_note_name(36),
                               pelk_note_name(35 + static_cast<std::int64_t>(n)),
                               pelk_note_name(saturating_i64(widgets::round_half_away(split))), selected + 1, sung);
        case 1: return fmt::format("{} cuts of {}, one per key from {}", n, state.from, pelk_note_name(36));
        default: return fmt::format("Cut {} of {}{} across the whole keyboard", selected + 1, state.from, sung);
    }
}

std::string pelk_cut_hover_text(const Slice& cut, std::size_t index) {
    std::string text = fmt::format("Cut {} \u00b7 {} ms", index + 1, widgets::fixed((cut.e - cut.s) * 1000.0, 0));
    if (cut.pitch) text += " \u00b7 sung " + pelk_note_name(pelk_sung_note(*cut.pitch));
    if (cut.rev) text += " \u00b7 reversed";
    // A negative tuning brings its own minus sign, so only the plus is added. Zero is left out.
    if (cut.tune != 0.0f) text += fmt::format(" \u00b7 {}{} st", cut.tune > 0 ? "+" : "", fmt::format("{:g}", cut.tune));
    return text + " \u00b7 click to hear";
}

// Up to 16 cuts fit one row of at least 8 columns; more are split over two rows of at least 12. So
// 3 cuts give 8 by 1, 17 give 12 by 2 and 40 give 20 by 2. No cuts still give one row.
std::pair<std::uint32_t, std::uint32_t> pelk_pad_grid(std::size_t n) {
    const auto count = static_cast<std::uint32_t>(n);
    const std::uint32_t c = count <= 16 ? std::max(count, 8u) : std::max((count + 1) / 2, 12u);
    return {c, std::max<std::uint32_t>((count + c - 1) / c, 1)};
}

PelkOverview build_pelk_overview(const PackedSamples& audio, std::string source) {
    PelkOverview o;
    o.source_path = std::move(source);
    // Filled before the early return, so an empty recording still has its full set of flat pairs,
    // and its stored path keeps update_overview from building it again.
    o.peaks.assign(k_pelk_overview_points, {0.0f, 0.0f});
    const std::uint64_t m = audio.frames;
    o.duration_s = audio.sample_rate > 0.0f ? static_cast<double>(m) / audio.sample_rate : 0.0;
    if (audio.channels == 0 || m == 0) return o;
    const bool pair = audio.channels >= 2;
    for (std::uint64_t v = 0; v < k_pelk_overview_points; ++v) {
        const std::uint64_t start = v * m / k_pelk_overview_points;
        // Each point covers at least one frame, even when the recording has fewer frames than
        // points. With 600 frames, point 1 would start and end at 0 if it weren't extended to 1.
        const std::uint64_t end = std::min(std::max((v + 1) * m / k_pelk_overview_points, start + 1), m);
        float lo = 0.0f, hi = 0.0f;
        // Reads one frame in four to save time, so a peak lying between them can be missed. Only
        // the first two channels are averaged.
        for (std::uint64_t i = start; i < end; i += 4) {
            const float x = pair ? 0.5f * (packed_frame(audio, 0, i) + packed_frame(audio, 1, i)) : packed_frame(audio, 0, i);
            // Skipped so that a broken sample can't affect the range. As both ends start at 0, the
            // range always includes the centre line.
            if (std::isnan(x)) continue;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        o.peaks[v] = {lo, hi};
    }
    return o;
}

void update_pelk_levels(std::vector<float>& levels, DelayBank* taps, float dt) {
    // Full glow fades in 0.4 seconds. The step is capped at 0.1 seconds, so after a long pause a
    // level drops by 0.25 at most instead of vanishing.
    const float decay = std::min(dt, 0.1f) * 2.5f;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        float v = 0.0f;
        // The exchange reads the peak and clears it, so each peak lights its pad once. Slots are
        // read for the first 40 cuts only; later ones just fade. A peak of 0.2 gives a glow of
        // 0.6.
        if (taps != nullptr && i < 40) v = std::min(taps->readouts[8 + i].exchange(0.0f, std::memory_order_relaxed) * 3.0f, 1.0f);
        // Rises at once to a louder peak, otherwise falls in a straight line to zero.
        levels[i] = levels[i] < v ? v : std::max(levels[i] - decay, 0.0f);
    }
}

json::Value pelk_recut_args(std::size_t pick, std::size_t cuts) {
    json::Value args = json::Value::object();
    args["how"] = pick == 0 ? "notes" : pick == 1 ? "transients" : "grid";
    // The spacing is sent with every method: 0.25 for pick 3, 0.5 for the rest.
    args["grid"] = pick == 3 ? 0.25 : 0.5;
    // Asks for at least 16 slices: a recording in 5 cuts is re-cut with 16, one in 24 keeps 24.
    args["slices"] = static_cast<std::uint64_t>(std::max<std::size_t>(cuts, 16));
    return args;
}

// An empty or unknown method shows as notes, in line with the default start_pelk_cut sends.
std::size_t pelk_how_index(std::string_view how) { return how == "grid" ? 2 : how == "transients" ? 1 : 0; }

void start_pelk_cut(PanelContext& ctx, PelkPanelState& memory, std::string_view path, std::string_view how) {
    // Having a value is what marks the cut as running, so this works even when the path yields an
    // empty name.
    memory.cutting_label = pelk_file_name(path);
    json::Value args = json::Value::object();
    args["source"] = std::string(path);
    args["how"] = how.empty() ? std::string("notes") : std::string(how);
    run_command_async(ctx, "pelk_cut", "pelk", args);
}

void audition_pelk_cut(PanelContext& ctx, const CommandContext& command, std::uint32_t cut, std::uint32_t keymap) {
    json::Value args = json::Value::object();
    args["target"] = "plugin";
    // Set before the audition below, because in map 2 the audition carries only a note and doesn't
    // say which cut to play.
    if (keymap != 1) apply_params_json(ctx, json::Value{{"slice", cut}});
    if (keymap == 2) {
        const PelkState state = parse_pelk_state(command.state);
        std::int64_t note = 0;
        // Plays the cut at the note it was sung on. Without a known pitch, or with an index past
        // the end, the root parameter decides.
        if (cut < state.slices.size() && state.slices[cut].pitch) note = pelk_sung_note(*state.slices[cut].pitch);
        else note = saturating_i64(widgets::round_half_away(param_value(ctx.view, "root")));
        // Unsigned when it can be: the audition reads only unsigned whole numbers.
        if (note >= 0) args["note"] = static_cast<std::uint64_t>(note);
        else args["note"] = note;
    } else {
        args["slice"] = cut;
    }
    run_panel_command(ctx, "pelk_audition", args);
}

void draw_pelk_panel(PanelContext& ctx, const wx::Ui& region, const Rect& rect, const CommandContext& command,
                     PelkPanelState& memory) {
    wx::Ui ui = region;
    ui.painter().rect_filled(to_wx(rect), {}, k_background);
    Frame f;
    f.state = parse_pelk_state(command.state);
    f.n = f.state.slices.size();
    f.keymap_raw = index_of(param_value(ctx.view, "keymap"));
    f.keymap = std::min<std::uint32_t>(f.keymap_raw, 2);
    take_replies(ctx, memory, f.state);
    f.taps = ctx.taps.get();
    // Prefers the live readout of the selected cut to the stored parameter. Truncating first makes
    // 2.9 select cut 2, where index_of alone would round to 3.
    const std::uint32_t raw_selected = f.taps != nullptr ? index_of(std::trunc(f.taps->readout(1)))
                                                         : index_of(std::trunc(param_value(ctx.view, "slice")));
    // The selection is held to an existing cut. The test for none comes first because n - 1 would
    // wrap round at zero.
    f.selected = f.n == 0 ? 0 : std::min<std::uint32_t>(raw_selected, static_cast<std::uint32_t>(f.n - 1));
    f.play_position = f.taps != nullptr ? f.taps->readout(5) : 0.0;
    // Another origin means another slicer, so glow, overview and label start afresh. This must
    // come before the resize, which gives the emptied levels one entry per cut.
    if (memory.context_key != command.origin) memory = PelkPanelState{command.origin, {}, {}, {}};
    memory.cut_levels.resize(f.n, 0.0f);
    const float dt = panel_frame_step(ui, "pelk");
    update_pelk_levels(memory.cut_levels, f.taps, dt);
    update_overview(memory, f.state);
    const Layout l = lay_out(rect);
    draw_header(ctx, ui, l, f, memory, param_value(ctx.view, "split"));
    // Runs before the waveform and controls, so a cut started by a drop already counts as running
    // for them in this same frame.
    take_dropped_files(ctx, ui, rect, memory, f);
    draw_waveform(ctx, ui, l, f, memory, command);
    draw_pads(ctx, ui, l, f, memory, command);
    draw_controls(ctx, ui, l, f, memory);
    // Asks for another frame without waiting for input, so the glow fades, the playhead moves and
    // background replies are picked up.
    ui.request_repaint();
}

}  // namespace quelvor::panel
