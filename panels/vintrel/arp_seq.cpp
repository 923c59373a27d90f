// The PATTERN box: the arpeggiator view (mode, rate, octaves, gate, swing,
// latch, the keyboard and step dots) and the sequencer view (strip, step grid
// and step recording).
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "dsp/vintrel/processor.h"
#include "vintrel/kit.h"
#include "vintrel/knob.h"
#include "vintrel/sections.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// Draws the pattern panel and turns clicks into parameter writes or changes to the panel memory.
// The entry point paints the header, settles which of two views is current, then draws either the
// arpeggiator view here or hands the body to the step sequencer. Lit keys, the current step dot
// and the running caption come from the readouts in taps, which may be null, while control
// settings come from parameters in the context. The view choice, width and recording state live in
// the caller's VintrelPanelMemory, so they carry over from one draw to the next.
constexpr std::string_view k_tabs[2] = {"Arp", "Sequencer"};
// The position in each option table is the number stored in the parameter, so reordering entries
// changes what existing values select. Octaves are the exception: they are stored one higher than
// their position.
constexpr std::string_view k_modes[5] = {"Up", "Down", "Up\u00b7Dn", "Order", "Rand"};
constexpr std::string_view k_rates[7] = {"1/4", "1/8d", "1/8", "1/8t", "1/16", "1/16t", "1/32"};
constexpr std::string_view k_octaves[4] = {"1", "2", "3", "4"};

// Rounded half away from zero to an unsigned index; negative or NaN give 0.
std::uint64_t index_of(double v) noexcept {
    // Written as a negated comparison because every comparison with NaN is false, so NaN leaves
    // here too.
    if (!(v > 0.0)) return 0;
    const double r = std::floor(v + 0.5);
    // The limit lies just below 2^64 (about 1.845e19), so the cast never sees a value it cannot
    // represent.
    return r >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(r);
}

// Expects a note that is not negative, since % would otherwise give a negative remainder that
// matches nothing. Note 61 gives 61 % 12 = 1, a black key.
bool black_key(int note) noexcept {
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

void arp_view(PanelContext& ctx, const wx::Ui& ui, const Rect& c, const CommandContext& command, const DelayBank* taps,
              bool arp_on) {
    const wx::Painter p = ui.painter();
    struct Row {
        std::string_view label, key;
        std::span<const std::string_view> options;
        // True when the stored value counts from 1, so it is shifted down for the highlight and
        // back up when written.
        bool from_one;
    };
    const Row rows[3] = {{"MODE", "arp_mode", k_modes, false}, {"RATE", "arp_rate", k_rates, false},
                         {"OCTAVES", "arp_octaves", k_octaves, true}};
    for (int r = 0; r < 3; ++r) {
        const Row& row = rows[r];
        const float y = c.top + 2.0f + 30.0f * static_cast<float>(r);
        paint_vintrel_caption(p, {c.left, y + 11.0f}, wx::Align2::left_center(), row.label, vcol::quiet);
        const Rect strip{c.left + 64.0f, y, c.right, y + 22.0f};
        p.rect_filled(to_wx(strip), wx::CornerRadii::same(4.0f), vcol::field);
        std::uint64_t selected = index_of(param_value(ctx.view, row.key));
        if (row.from_one) selected -= 1;  // wraps: a rounded 0 selects nothing
        const std::size_t n = row.options.size();
        const float w = strip.width() / static_cast<float>(std::max<std::size_t>(n, 1));
        for (std::size_t i = 0; i < n; ++i) {
            const Rect seg{strip.left + static_cast<float>(i) * w + 1.5f, y + 1.5f, strip.left + static_cast<float>(i) * w + w - 1.5f,
                           y + 20.5f};
            // The row key and the option index both go into the id, so segments in different rows
            // never share one.
            const wx::Response resp = ui.interact(to_wx(seg), ui.make_id("qk_arp", row.key, static_cast<std::uint64_t>(i)),
                                                  wx::Sense::click_only());
            paint_vintrel_segment(p, seg, row.options[i], 11.0f, i == selected, resp.hovered);
            // Clicking the lit segment writes nothing. For octaves the 1 is added back: clicking
            // "3" has i = 2 and stores 3.0.
            if (resp.clicked && i != selected)
                set_vintrel_param(ctx, row.key, static_cast<double>(i) + (row.from_one ? 1.0 : 0.0));
        }
    }
    const wx::Color knob = arp_on ? vcol::amber : vcol::quiet;
    // Keeps 80 units on the right free for the LATCH lamp. With a width of 400 the span is 320, so
    // the knobs are centred at 80 and 240 and the lamp starts at 324.
    const float span = c.width() - 80.0f;
    draw_vintrel_knob(ctx, ui, c.left + span / 4.0f, c.top + 120.0f, 40.0f, command, "arp_gate", "GATE", knob);
    draw_vintrel_knob(ctx, ui, c.left + 3.0f * span / 4.0f, c.top + 120.0f, 40.0f, command, "arp_swing", "SWING", knob);
    draw_vintrel_lamp(ctx, ui, {c.right - 76.0f, c.top + 110.0f, c.right, c.top + 130.0f}, command, "arp_latch", "LATCH", vcol::amber);

    // In a short box the dots move up to stay 12 above the bottom. That puts kt below the bottom
    // edge, so the keyboard is skipped; it needs a height of more than 206 (166 + 16 + 24).
    const float dots_y = std::min(c.top + 166.0f, c.bottom - 12.0f), kt = dots_y + 16.0f;
    if (c.bottom - kt > 24.0f) {
        int note = 0;
        bool lit = false;
        if (taps != nullptr) {
            const float v = taps->readout(vslot_pitch1);
            // Rounds half away from zero on both sides, so a pitch readout of 59.6 lights key 60.
            const float rounded = v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
            note = vintrel_trunc_i32(rounded);
            // A pitch alone lights nothing: a key must be held or the clock running. Notes outside
            // 36 to 96 match no drawn key.
            lit = note > 0 && (taps->readout(vslot_keys_held) > 0.5f || taps->readout(vslot_clock) > 0.5f);
        }
        // Notes 36 to 96 span five octaves of 7 white keys plus the top C, which makes 36.
        // Changing the note range means changing this divisor.
        const float kw = c.width() / 36.0f;
        int i = 0;
        std::vector<std::pair<int, int>> whites;  // (index, note)
        for (int k = 36; k <= 96; ++k) {
            if (black_key(k)) continue;
            const Rect key{c.left + static_cast<float>(i) * kw, kt, c.left + static_cast<float>(i) * kw + kw - 1.0f, c.bottom};
            const bool on = lit && k == note;
            p.rect_filled(to_wx(key), {0.0f, 0.0f, 3.0f, 3.0f}, on ? vcol::amber : wx::Color::hex(0xcfc3b6));
            if (on) p.rect_filled(to_wx(key).expand(2.0f), wx::CornerRadii::same(4.0f), vintrel_alpha(vcol::amber, 63));
            // Labels each C with its octave: note 60 gives 60 / 12 - 1 = 4, so "C4".
            if (k % 12 == 0)
                p.text({key.centre_x(), c.bottom - 7.0f}, wx::Align2::center_center(), fmt::format("C{}", k / 12 - 1),
                       {8.0f, wx::Family::monospace}, on ? vcol::page : vcol::quiet);
            whites.emplace_back(i, k);
            ++i;
        }
        // Black keys need a second pass after all the white ones, or the next white key would
        // paint over their right half.
        for (const auto& [wi, k] : whites) {
            if (k + 1 > 96 || !black_key(k + 1)) continue;
            // Centres a key 0.6 of a white key wide on the boundary between this white key and the
            // next.
            const float left = c.left + static_cast<float>(wi + 1) * kw - 0.3f * kw;
            p.rect_filled({{left, kt}, {left + 0.6f * kw, kt + 0.6f * (c.bottom - kt)}}, {0.0f, 0.0f, 2.0f, 2.0f},
                          lit && k + 1 == note ? vcol::amber : wx::Color::hex(0x1c1714));
        }
    }
    // Without taps the step is 0, so the first dot is the lit one while the arpeggiator is on. A
    // step outside 0 to 15 lights no dot.
    const std::int32_t step = taps != nullptr ? vintrel_trunc_i32(taps->readout(vslot_step)) : 0;
    for (int j = 0; j < 16; ++j) {
        const wx::Vec2 at{c.left + (static_cast<float>(j) + 0.5f) * c.width() / 16.0f, dots_y};
        if (arp_on && j == step) {
            p.circle_filled(at, 7.0f, vintrel_alpha(vcol::amber, 63));
            p.circle_filled(at, 3.0f, vcol::amber);
        } else {
            p.circle_filled(at, 3.0f, wx::Color::hex(0x332a24));
        }
    }
}

}  // namespace

// Truncates toward zero and saturates at the int32 limits, with NaN giving 0. The checks must come
// before the cast, because converting an out-of-range float to an integer is undefined behaviour.
std::int32_t vintrel_trunc_i32(float v) noexcept {
    if (std::isnan(v)) return 0;
    // As a float this constant rounds to 2^31, so >= catches every value too large for int32.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

void draw_vintrel_arp_seq(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                          VintrelPanelMemory& memory, const DelayBank* taps) {
    const bool seq_on = param_value(ctx.view, "seq_on") > 0.5;
    const bool arp_on = param_value(ctx.view, "arp_on") > 0.5;
    const wx::Painter p = ui.painter();
    const Rect c = draw_vintrel_section(p, r, "PATTERN", vcol::amber);
    const auto [changed, index] = draw_vintrel_segments(ui, {r.left + 92.0f, r.top + 4.0f, r.left + 242.0f, r.top + 24.0f}, "qk_ptab",
                                                        k_tabs, memory.pattern_view);
    // Stored before the view is chosen below, so a tab click switches the lamp and body in the
    // same draw.
    if (changed) memory.pattern_view = index == 1 ? 1 : 0;
    if (taps != nullptr && taps->readout(vslot_clock) > 0.5f)
        paint_vintrel_caption(p, {r.left + 252.0f, r.top + 14.0f}, wx::Align2::left_center(), "RUNNING", vcol::amber);
    const bool sequencer = memory.pattern_view == 1;
    // The lamp follows the visible tab, so switching views changes which parameter it controls and
    // leaves the other as it was.
    draw_vintrel_lamp(ctx, ui, {r.right - 74.0f, r.top + 4.0f, r.right - 10.0f, r.top + 24.0f}, command,
                      sequencer ? "seq_on" : "arp_on", "ON", vcol::amber);
    if (sequencer) {
        // A narrower header has no room for these chips beside the tabs and caption. At 520 wide
        // REC starts at 306, while the caption starts at 252. Hiding them leaves the wide and
        // recording state unchanged.
        if (r.width() > 520.0f) {
            const wx::Response wide =
                draw_vintrel_chip(ui, {r.right - 144.0f, r.top + 4.0f, r.right - 80.0f, r.top + 24.0f}, "qk_focus", "WIDE", memory.wide != 0,
                                  vcol::amber);
            ui.hover_text(wide, "Give the sequencer the whole lower half");
            if (wide.clicked) memory.wide = memory.wide != 0 ? 0 : 1;
            const wx::Response rec = draw_vintrel_chip(ui, {r.right - 214.0f, r.top + 4.0f, r.right - 150.0f, r.top + 24.0f}, "qk_rec",
                                                       "REC", (memory.rec_on & 0xff) != 0, vcol::red);
            ui.hover_text(rec, "Step recording: each key you play writes the next step (from step 1), relative to the first key");
            // The progress fields are reset on every toggle, off as well as on, so no recording
            // resumes from an earlier count. This runs before the sequencer is drawn, which
            // therefore gets the new state at once.
            if (rec.clicked) {
                memory.rec_on = memory.rec_on == 0 ? 1 : 0;
                memory.rec_steps = 0;
                memory.rec_last_count = -1.0f;
            }
        }
        draw_vintrel_step_sequencer(ctx, ui, c, command, memory, taps, seq_on);
    } else {
        arp_view(ctx, ui, c, command, taps, arp_on);
    }
}

}  // namespace quelvor::panel
