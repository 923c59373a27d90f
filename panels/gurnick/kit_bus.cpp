/*
 * Draws the kit-wide controls of the panel in immediate mode: a bus card with knobs, a reduction
 * meter and a round-robin switch, and a mixer card with one column per mic. On each frame a knob
 * takes its value from the resolved mix combined with the user's settings, lets run_control_drag
 * turn pointer travel into a new value, sends that as a parameter or mic command, and then paints.
 * GurnickPanelMemory is passed const, so edits leave only through commands. During a drag the knob
 * shows step.shown; afterwards it shows whatever state the next frame brings.
 */
#include <algorithm>
#include <cmath>

#include "commands/gurnick/gurnick_commands.h"
#include "dsp/gurnick/sampler.h"
#include "fmt/format.h"
#include "fx/cards.h"
#include "gurnick/gurnick_paint.h"
#include "gurnick/gurnick_panel.h"
#include "gurnick/gurnick_texts.h"
#include "param/panel_jobs.h"
#include "widgets/choice.h"
#include "widgets/drag_serial.h"
#include "widgets/knob.h"
#include "widgets/learn_popup.h"

namespace quelvor::panel {

namespace {

using kit_colour::amber;

// Scans the parameter table for a key and returns its position, which is the form kit_param_value
// and kit_param_stored_value take. An empty result means the builtin is not found or has no such
// key.
std::optional<std::size_t> kit_row_index(std::string_view key) {
    const BuiltinDescriptor* d = find_builtin("gurnick");
    if (!d) return std::nullopt;
    for (std::size_t i = 0; i < d->params.size(); ++i)
        if (d->params[i].key == key) return i;
    return std::nullopt;
}

// Gives callers a mix to read even before one has been resolved. The reference points either at
// what m.resolved_pads holds or at one shared default object, so it must not be kept longer than
// the memory's current mix.
const KitMixParams& resolved_or_none(const GurnickPanelMemory& m) {
    static const KitMixParams k_none;
    return m.resolved_pads ? *m.resolved_pads : k_none;
}

// The order matters: draw_mic_knob picks a row by its index argument, 0 for level and 1 for pan.
// Min and max set both the drag scale and the drawn position.
constexpr ParamDescriptor k_mic_rows[] = {
    {"level_db", "dB", "mic level", -60.0, 12.0, 0.0},
    {"pan", "", "mic balance -1 left ... 1 right", -1.0, 1.0, 0.0},
    {"mute", "bool", "mute the mic", 0.0, 1.0, 0.0},
};

// Combines the kit state's mic settings with a fallback taken from the resolved mix. With no mix,
// or no entry for this mic, the fallback is 0 dB, centred and not muted.
MicParams mic_values(const GurnickPanelMemory& m, std::string_view mic) {
    MicParams defaults{0.0, 0.0, 0.0};
    if (m.resolved_pads)
        if (auto it = m.resolved_pads->mics.find(std::string(mic)); it != m.resolved_pads->mics.end()) defaults = it->second;
    return mic_params_for(m.kit_state.mics, mic, defaults);
}

// JSON has no notation for NaN or infinity, so a non-finite value is sent as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// Callers fill this by position in braces, so the field order is part of the contract. Position
// and origin are fractions of the knob's travel, not parameter values.
struct KnobPaint {
    float cx, cy, size;
    double position, origin;
    wx::Color colour, label_colour;
    bool active;
    std::string_view label;
    std::string value;
};

void paint_kit_knob(const wx::Painter& p, const KnobPaint& k) {
    widgets::paint_knob(p, k.cx, k.cy, k.size, float(k.position), float(k.origin), k.colour, k.active);
    // Label and value hang 9 and 22 pixels below the knob, so a layout must leave that room. A 30
    // pixel knob centred at 17 ends at 32, with its texts centred at 41 and 54.
    const float b = k.cy + k.size / 2.0f;
    paint_kit_caption(p, {k.cx, b + 9.0f}, wx::Align2::center_center(), k.label, k.label_colour);
    p.text({k.cx, b + 22.0f}, wx::Align2::center_center(), k.value, kit_mono(9.5f), k.active ? wx::Color::white() : kit_colour::bright);
}

}  // namespace

std::string mic_level_text(double v) { return format_gain_db(v); }

// Handles one kit parameter from reading to painting. Interaction comes before painting so that
// the knob and its text already show this frame's drag. An unknown key draws nothing and takes no
// input.
void draw_kit_param_knob(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& m, float cx, float cy, float size,
                         const ParamMap& values, std::string_view key, std::string_view label, wx::Color accent,
                         const widgets::ValueTextFn& format) {
    const auto index = kit_row_index(key);
    if (!index) return;
    // The lookup can be dereferenced without a check because kit_row_index has just found the same
    // builtin.
    const ParamDescriptor& row = find_builtin("gurnick")->params[*index];
    const KitMixParams& resolved = resolved_or_none(m);
    // The knob works on the value as heard, with the mix taken into account. The stored form may
    // differ, so it is converted only when sending.
    const double heard = kit_param_value(resolved, values, *index);
    const wx::Rect square = wx::Rect::from_center_size({cx, cy}, {size, size});
    const wx::Id id = ui.make_id("gq_kit", key);
    const wx::Response r = ui.interact(square, id, wx::Sense::click_and_drag());
    widgets::midi_learn_popup(ctx, ui, r, key);
    // The new value is computed from the drag's start value and the whole travel since the press,
    // not step by step, so small errors do not add up over a long drag.
    const DragStep step = run_control_drag(ui, r, id, heard, [&](const ControlDrag& d) {
        // Pixels for the full range: 190 normally, 1000 with Shift. Screen y grows downwards, so
        // the travel is subtracted; moving up 19 pixels adds 0.1 to the normalized value, or 0.019
        // with Shift.
        const double k = r.modifiers.shift ? 1000.0 : 190.0;
        return from_normalized(row, to_normalized(row, d.start_value) - (r.pointer.y - r.press_origin.y) / k);
    });
    const std::string drag_key = widgets::drag_key_of(step.gesture);
    // The dragged value is a heard one, so it goes through kit_param_stored_value with the same
    // resolved mix that produced it. Sending it directly would mix up the two scales.
    if (step.send)
        apply_params_json(ctx, {{std::string(key), number_or_null(kit_param_stored_value(resolved, *index, *step.send))}},
                          drag_key);
    if (step.stopped) end_gesture(ctx, key);
    if (r.double_clicked) apply_params_json(ctx, {{std::string(key), row.default_value}});
    // Gain-like rows measure from 0 dB, so a cut and a boost extend to opposite sides. Other rows
    // measure from the bottom of their range.
    const bool from_zero = row.key == "level_db" || (row.key.starts_with("bus_") && row.unit == "dB");
    const bool active = r.hovered || step.active;
    paint_kit_knob(ui.painter(), {cx, cy, size, to_normalized(row, step.shown), from_zero ? to_normalized(row, 0.0) : 0.0,
                                  accent, active ? kit_colour::bright : kit_colour::secondary, active, label,
                                  format ? format(step.shown) : widgets::value_text_for_unit(step.shown, row.unit)});
    // The dot marks a parameter whose stored value differs from the table default. The tolerance
    // hides rounding noise, and without a resolved mix no dot is drawn.
    if (auto it = values.find(key); it != values.end() && std::abs(it->second - row.default_value) > 1e-6 && m.resolved_pads)
        ui.painter().circle_filled({square.max.x, square.min.y}, 2.5f, amber);
    ui.hover_text(r, std::string(row.description) + "\nDrag up/down \u00b7 Shift for fine \u00b7 double-click for the mix's value");
}

// Mic counterpart of draw_kit_param_knob. It sends a command that names the mic, since these
// values live per mic and not in the parameter table.
void draw_mic_knob(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& m, float cx, float cy, float size,
                   std::string_view mic, std::size_t index, std::string_view label) {
    // Any index above 1 is treated as pan, here and in the index == 0 tests below, so the row and
    // the value read always agree.
    const ParamDescriptor& row = k_mic_rows[std::min<std::size_t>(index, 1)];
    const MicParams values = mic_values(m, mic);
    // Kept apart from the current values because a double-click returns to the mix's own setting
    // for this mic, not to the row's default.
    MicParams defaults{0.0, 0.0, 0.0};
    if (m.resolved_pads)
        if (auto it = m.resolved_pads->mics.find(std::string(mic)); it != m.resolved_pads->mics.end()) defaults = it->second;
    const double read = index == 0 ? values.level_db : values.pan;
    const wx::Rect square = wx::Rect::from_center_size({cx, cy}, {size, size});
    const wx::Id id = ui.make_id("gq_mic", mic, int(index));
    const wx::Response r = ui.interact(square, id, wx::Sense::click_and_drag());
    const DragStep step = run_control_drag(ui, r, id, read, [&](const ControlDrag& d) {
        const double k = r.modifiers.shift ? 1000.0 : 190.0;
        // Linear in the row's own unit. Moving up 95 of 190 pixels is half the range: 36 dB for
        // level, 1.0 for pan. The clamp holds the result inside the row however far the pointer
        // goes.
        return std::clamp(d.start_value - (r.pointer.y - r.press_origin.y) / k * (row.max - row.min), row.min, row.max);
    });
    if (step.send)
        run_panel_command(ctx, "gurnick_mic_set",
                          {{"track", "plugin"}, {"mic", std::string(mic)}, {std::string(row.key), number_or_null(*step.send)},
                           {"gesture", widgets::drag_key_of(step.gesture)}});
    if (r.double_clicked)
        run_panel_command(ctx, "gurnick_mic_set",
                          {{"track", "plugin"}, {"mic", std::string(mic)},
                           {std::string(row.key), index == 0 ? defaults.level_db : defaults.pan}});
    const bool active = r.hovered || step.active;
    const double span = row.max - row.min;
    // The origin is where the value 0 falls in the range: 60/72, about 0.83, for level and 0.5 for
    // pan. A muted mic loses its accent colour but keeps its level and pan.
    paint_kit_knob(ui.painter(), {cx, cy, size, (step.shown - row.min) / span, (0.0 - row.min) / span,
                                  values.mute > 0.5 ? kit_colour::muted : amber, kit_colour::secondary, active, label,
                                  index == 0 ? mic_level_text(step.shown) : format_pad_param_value(pp_pan, step.shown)});
    ui.hover_text(r, std::string(row.description) + "\nDrag up/down \u00b7 double-click to reset");
}

// Lays out three bands from top to bottom: the bus chain with its meter, the bus EQ beside the
// round-robin choice, and the playback knobs. Offsets are fixed pixels from the card's inner top
// edge, so moving one band means moving its rule and everything below it.
void draw_kit_bus_card(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& m, wx::Rect card, const ParamMap& values,
                       float glue_reduction) {
    const wx::Painter p = ui.painter();
    const bool raw = m.kit_state.raw;
    const wx::Rect C = paint_titled_card(p, card, raw ? "KIT BUS  \u00b7  BYPASSED IN RAW (LEVEL STAYS)" : "KIT BUS");
    const float cx0 = C.min.x, cy0 = C.min.y, cx1 = C.max.x, cw = C.width();
    struct Entry {
        const char* key;
        const char* label;
        std::string (*format)(double);
        // True for controls that have no effect in raw mode. They are only painted muted and can
        // still be dragged; level keeps its accent because it still applies.
        bool bypassed;
    };
    static constexpr Entry k_first[] = {
        {"level_db", "LEVEL", format_gain_db, false},         {"glue", "GLUE", format_amount_percent, true},
        {"parallel", "PARALLEL", format_amount_percent, true}, {"bus_drive", "CLIP", format_amount_percent, true},
        {"room", "ROOM", format_amount_percent, true},         {"room_size", "SIZE", widgets::percent_text, true},
        {"room_decay_s", "TAIL", format_seconds, true},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        const Entry& e = k_first[i];
        // Seven equal columns share the width less 24 pixels, which are kept for the meter at the
        // right. With an inner width of 444 each column is 60 wide and the centres fall at 30, 90
        // and so on up to 390.
        draw_kit_param_knob(ctx, ui, m, cx0 + (cw - 24.0f) / 7.0f * (float(i) + 0.5f), cy0 + 17.0f, 30.0f, values, e.key,
                            e.label, raw && e.bypassed ? kit_colour::muted : amber, e.format);
    }
    paint_reduction_meter(p, from_wx({{cx1 - 10.0f, cy0 + 2.0f}, {cx1 - 2.0f, cy0 + 40.0f}}), glue_reduction, 12.0f);
    paint_kit_caption(p, {cx1 - 6.0f, cy0 + 49.0f}, wx::Align2::center_center(), "GR", kit_colour::muted);
    p.line_segment({cx0, cy0 + 66.0f}, {cx1, cy0 + 66.0f}, {1.0f, kit_colour::card_outline});
    static constexpr std::pair<const char*, const char*> k_eq[] = {
        {"bus_low_db", "LOW 90"}, {"bus_mid_db", "MID 450"}, {"bus_presence_db", "PRES 3.5K"}, {"bus_air_db", "AIR 10K"}};
    // The EQ knobs take the left 60 percent of the width; the round-robin choice starts 10 pixels
    // after that.
    for (std::size_t i = 0; i < 4; ++i)
        draw_kit_param_knob(ctx, ui, m, cx0 + 0.6f * cw / 4.0f * (float(i) + 0.5f), cy0 + 87.0f, 26.0f, values,
                            k_eq[i].first, k_eq[i].second, raw ? kit_colour::muted : amber, format_gain_db);
    paint_kit_caption(p, {cx0 + 0.6f * cw + 10.0f, cy0 + 76.0f}, wx::Align2::left_center(), "ROUND ROBINS", kit_colour::muted);
    static const std::string k_rr[] = {"Cycle", "Random"};
    // Rounded and held to 0 or 1 before it becomes an index into the two options. The order of
    // arguments to std::max also turns NaN into 0.
    const double rr = std::max(0.0, std::round(param_value(ctx.view, "rr_mode")));
    if (auto pick = widgets::draw_segmented_choice(ui, {{cx0 + 0.6f * cw + 10.0f, cy0 + 86.0f}, {cx1, cy0 + 108.0f}},
                                                   ui.make_id("seg", "plugin", "rr_mode"), k_rr, std::size_t(std::min(rr, 1.0)),
                                                   amber))
        set_param(ctx, "rr_mode", double(*pick));
    p.line_segment({cx0, cy0 + 132.0f}, {cx1, cy0 + 132.0f}, {1.0f, kit_colour::card_outline});
    struct Third {
        const char* key;
        const char* label;
        std::string (*format)(double);
    };
    static constexpr Third k_third[] = {{"humanize_ms", "LOOSEN", format_loosen_ms},
                                        {"humanize_vel", "VARY VEL", format_velocity_spread},
                                        {"layer_xfade", "X-FADE", format_layer_xfade},
                                        {"polyphony", "VOICES", format_count}};
    // These go through the general parameter knob, without the resolved mix, so they keep the
    // secondary colour in raw mode and never get the amber dot.
    for (std::size_t i = 0; i < 4; ++i) {
        const widgets::KnobExtra extra{k_third[i].format};
        widgets::draw_param_knob(ctx, ui, cx0 + cw / 4.0f * (float(i) + 0.5f), cy0 + 153.0f, 24.0f, k_third[i].key,
                                 k_third[i].label, kit_colour::secondary, &extra);
    }
}

// Splits the card into equal columns, one per mic. Widget ids are built from the mic names, so the
// names must be unique within the list.
void draw_mic_mixer_card(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& m, wx::Rect card,
                         std::span<const std::string> mics) {
    const wx::Painter p = ui.painter();
    const wx::Rect C = paint_titled_card(p, card, fmt::format("MIC MIXER  \u00b7  {} MICS ON EVERY PAD", mics.size()));
    // The titled card is still painted for an empty list; leaving here avoids dividing the width
    // by zero.
    if (mics.empty()) return;
    const float n = float(mics.size()), w = C.width() / n;
    for (std::size_t i = 0; i < mics.size(); ++i) {
        const float xi = C.min.x + float(i) * w;
        if (i > 0) p.line_segment({xi, C.min.y + 2.0f}, {xi, C.max.y - 2.0f}, {1.0f, kit_colour::card_outline});
        const MicParams v = mic_values(m, mics[i]);
        const bool muted = v.mute > 0.5;
        // The name may use the column less 44 pixels, which keeps it clear of the mute chip at the
        // right. The minimum of 10 stops the width from reaching zero in narrow columns.
        p.text({xi + 10.0f, C.min.y + 8.0f}, wx::Align2::left_center(), mics[i], kit_prop(11.5f),
               muted ? kit_colour::muted : kit_colour::bright, 0.0f, std::max(w - 44.0f, 10.0f));
        const wx::Response chip = widgets::draw_chip(ui, {{xi + w - 30.0f, C.min.y}, {xi + w - 8.0f, C.min.y + 17.0f}},
                                                     ui.make_id("gq_micmute", mics[i]), "M", muted, kit_colour::mute);
        ui.hover_text(chip, "Mute this mic on every pad");
        // Sends the opposite of the state shown, which may come from the mix and not from the
        // user's own setting.
        if (chip.clicked)
            run_panel_command(ctx, "gurnick_mic_set", {{"track", "plugin"}, {"mic", mics[i]}, {"mute", !muted}});
        // The smallest of the three limits wins, but never below 22 pixels. A column 100 wide in a
        // card 90 high gives min(30, 38, 32) = 30, and the pan knob is then 24.
        const float s = std::max(std::min({0.3f * w, 38.0f, C.height() - 58.0f}), 22.0f);
        const float y = C.min.y + 26.0f + s / 2.0f;
        draw_mic_knob(ctx, ui, m, xi + 0.3f * w, y, s, mics[i], 0, "LEVEL");
        draw_mic_knob(ctx, ui, m, xi + 0.72f * w, y, 0.8f * s, mics[i], 1, "PAN");
    }
}

}  // namespace quelvor::panel
