/*
 * Draws the hand-painted controls and shapes of the synth panel and turns pointer input on them
 * into parameter or modulation writes. A control takes a table row, finds its parameter key, reads
 * the value from the context's view and sends changes back through apply_params_json or a
 * "synth_patch" command. Ids are built from a tag, a salt and the row, so one row can appear in
 * several places. Modulation code works on normalised positions from 0 to 1, and LiveModState
 * supplies both the routes and the current source levels. Larger shapes can be recorded into a
 * Picture, which paint_cached keeps and replays until its key changes.
 */
#include "vasp/vasp_kit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "dsp/vasp/choices.h"
#include "dsp/vasp/presets/display_text.h"
#include "param/labels.h"
#include "param/midi_learn.h"
#include "param/modulation.h"
#include "param/panel_jobs.h"
#include "services/hash/siphash.h"
#include "services/json/json.h"
#include "widgets/drag_serial.h"
#include "widgets/dropdown.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Maps a position of 0 to 1 onto a 270 degree sweep with the gap at the bottom. As y grows
// downward, 0 lands at the lower left (135 degrees), 0.5 points straight up (270) and 1 lands at
// the lower right (405).
float knob_angle(float p) { return 0.75f * pi + 1.5f * pi * p; }

wx::Color toward(wx::Color c, wx::Color t, float f) { return vasp_toward(c, t, f); }
wx::Color at_alpha(wx::Color c, std::uint8_t a) { return vasp_at_alpha(c, a); }

// An index past the table is clamped to the last row, so the lookup stays in bounds. A wrong row
// therefore reads or writes the last parameter instead of failing, and callers must pass a real
// one.
const ParamDescriptor& row_of(std::size_t row) { return vasp_param_table()[std::min<std::size_t>(row, vasp_row_count - 1)]; }

// Rows whose modulation swings both ways around the set value.
bool bipolar_source(std::size_t s) {
    // Sources 5 to 8 are the ones labelled LFO. vasp_mod_range widens its span on both sides for
    // the sources accepted here, and on one side for the others.
    return (s >= 5 && s <= 8) || s == static_cast<std::size_t>(VaspModSource::keytrack) ||
           s == static_cast<std::size_t>(VaspModSource::pitchbend) || s == static_cast<std::size_t>(VaspModSource::random);
}

// A source without a level entry counts as 0, so its route adds nothing to the live offset.
float level_of(const LiveModState& live, std::size_t s) { return s < live.levels.size() ? live.levels[s] : 0.0f; }

// The position in this list is the stored parameter value: the dropdown writes the picked index,
// so the order must match the values of the "_route" parameters.
constexpr std::string_view k_route_labels[5] = {"Filter 1", "Filter 2", "Both filters", "Direct (no filter)",
                                                "Dry (no filter, no FX)"};

}  // namespace

wx::Color vasp_scaled(wx::Color c, float f) noexcept { return c.gamma_multiply(f); }

wx::Color vasp_at_alpha(wx::Color c, std::uint8_t a) noexcept {
    // Each channel is scaled by the alpha because the colour is built premultiplied: 200 at alpha
    // 40 becomes 200 * 40 / 255 = 31. The alpha of the incoming colour is ignored, so c is treated
    // as opaque.
    auto m = [a](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(static_cast<float>(v) * a / 255.0f)); };
    return wx::Color::premultiplied(m(c.r), m(c.g), m(c.b), a);
}

wx::Color vasp_toward(wx::Color c, wx::Color t, float f) noexcept {
    auto ch = [f](std::uint8_t a, std::uint8_t b) {
        // Linear mix per channel, where f = 0 gives c and f = 1 gives t: from 100 to 200 at 0.35
        // is 135. The clamp keeps the cast to eight bits in range when f lies outside 0 to 1. The
        // alpha of both inputs is dropped.
        const float v = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * f;
        return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
    };
    return wx::Color::rgb(ch(c.r, t.r), ch(c.g, t.g), ch(c.b, t.b));
}

wx::Color vasp_source_colour(std::size_t s) noexcept {
    // The index groups have to stay in step with vasp_mod_source_label: 1 to 4 envelopes, 5 to 8
    // LFOs, 15 to 18 macros. Every other index, 0 included, gets the neutral colour.
    if (s >= 1 && s <= 4) return vasp_colour::envelope;
    if (s >= 5 && s <= 8) return vasp_colour::lfo;
    if (s >= 15 && s <= 18) return vasp_colour::cream;
    return vasp_colour::mid;
}

std::string vasp_mod_source_label(std::size_t s) {
    if (s == 1) return "AMP ENV";
    if (s >= 2 && s <= 4) return fmt::format("ENV {}", s);
    if (s >= 5 && s <= 8) return fmt::format("LFO {}", s - 4);
    if (s >= 15 && s <= 18) return fmt::format("MACRO {}", s - 14);
    switch (s) {
        case 9: return "VELOCITY";
        case 10: return "KEY";
        case 11: return "TOUCH";
        case 12: return "WHEEL";
        case 13: return "BEND";
        case 14: return "RANDOM";
        case 19: return "CHAOS";
        case 20: return "FOLLOW";
        case 21: return "PRESSURE";
        case 22: return "SLIDE";
        // Source 0 and indexes above 22 leave the switch here and take their text from the key
        // table.
        default: break;
    }
    const auto keys = vasp_mod_source_keys();
    // Past the table, the last source's key.
    return upper_ascii(keys.empty() ? std::string_view("none") : keys[std::min(s, keys.size() - 1)]);
}

void run_vasp_learn_menu(PanelContext& ctx, const wx::Ui& ui, const wx::Response& resp, wx::Rect area,
                         std::string_view key, bool with_reset) {
    // The status may be empty, in which case there is no pulse but the menu still opens. The menu
    // body just stores the choice, and the action runs once context_menu has returned.
    const auto learn = learn_status_of(ctx.view, key);
    if (learn && learn->armed) paint_learn_pulse(ui, area);
    std::uint8_t action = nothing;
    ui.context_menu(resp, [&](wx::Ui& menu) { action = midi_learn_menu(menu, learn, with_reset); });
    if (action != nothing) midi_learn_action(ctx, key, action);
}

std::uint64_t make_widget_id(std::string_view name, std::uint64_t number) {
    // The same name and number give the same id, so a widget keeps its identity from frame to
    // frame. The name goes in before the number; changing that order would change the ids.
    SipHasher<1, 3> h;
    h.write_text(name);
    h.write_u64(number);
    return h.finish();
}

wx::Id vasp_widget_id(const wx::Ui& ui, std::string_view tag, std::uint64_t salt, std::uint64_t row) {
    // The tag keeps different kinds of control on one row apart ("vnum", "vdrop", "vlamp",
    // "vlatch"), and the salt separates two controls of the same kind on the same row. Two widgets
    // drawn with all three parts equal would share an id.
    return ui.make_id(tag, salt, row);
}

std::string_view vasp_row_key(std::size_t row) { return row_of(row).key; }

void set_vasp_param(PanelContext& ctx, std::size_t row, double value) {
    json::Value obj = json::Value::object();
    // JSON has no NaN or infinity, so a value that is not finite is sent as null.
    if (std::isfinite(value)) obj[std::string(vasp_row_key(row))] = value;
    else obj[std::string(vasp_row_key(row))] = nullptr;
    apply_params_json(ctx, obj);
}

// ---- number field -----------------------------------------------------------

double vasp_field_quantise(std::string_view unit, double x) {
    // Rounds to the nearest multiple of s, with halves going away from zero.
    auto step = [&](double s) { return widgets::round_half_away(x / s) * s; };
    // The step grows with the frequency: 12345 becomes 12300, 1234 becomes 1230, 440.6 becomes 441
    // and 55.27 becomes 55.3. It is chosen from the value before rounding, so 999.7 uses the step
    // of 1 and yields 1000.
    if (unit == "Hz") {
        if (x >= 10000) return step(100);
        if (x >= 1000) return step(10);
        if (x >= 100) return step(1);
        return step(0.1);
    }
    // 123.4 ms becomes 123, while 12.34 ms keeps a decimal and becomes 12.3.
    if (unit == "ms") return x >= 100 ? step(1) : step(0.1);
    if (unit == "dB" || unit == ":1") return step(0.1);
    return step(0.01);
}

std::string vasp_number_text(double w, VaspParamKind k) {
    // Zero is shown without a sign, while other values carry a plus or minus. The number field
    // dims its text at the same 0.5 limit, so both tests must change together.
    if (std::fabs(w) < 0.5) return "0";
    // Stepped parameters round halves away from zero, as the drag does, so 2.5 reads "+3".
    // Continuous ones use the current rounding mode, by default half to even, so 2.5 reads "+2".
    if (k != VaspParamKind::continuous) return fmt::format("{:+.0f}", widgets::round_half_away(w));
    return fmt::format("{:+.0f}", std::nearbyint(w));
}

void draw_vasp_number_field(PanelContext& ctx, const wx::Ui& ui, wx::Rect r, std::uint64_t salt, std::size_t row) {
    const ParamDescriptor& d = row_of(row);
    const std::string_view key = d.key;
    const wx::Id id = vasp_widget_id(ui, "vnum", salt, row);
    // The drag and menu helpers are given this local copy because ui is held as const here.
    wx::Ui u = ui;
    const wx::Response resp = ui.interact(r, id, wx::Sense::click_and_drag());
    const VaspParamKind k = vasp_param_kind(row);
    const double span = d.max - d.min;
    widgets::knob_learn_and_menu(ctx, u, resp, key, r);
    const double v = param_value(ctx.view, key);
    // Two descriptions of the parameter are in play: the static table row gives the span, default
    // and help text, while the host's row gives the unit and limits. Without a host row the unit
    // becomes "?", which selects the 0.01 step, and the limits are as wide as a double allows.
    const ParamDescriptor* host = param_row(ctx.view, key);
    const std::string_view unit = host != nullptr ? std::string_view(host->unit) : std::string_view("?");
    const double lo = host != nullptr ? host->min : -std::numeric_limits<double>::max();
    const double hi = host != nullptr ? host->max : std::numeric_limits<double>::max();
    const widgets::KnobMapping mapping{[&](const widgets::KnobDrag& rec, wx::Vec2 travel, bool shift) {
        // Moving up makes travel.y negative and so raises the value. The full span takes 110 units
        // of travel, or 400 with Shift: for a span of 100, moving up by 11 adds 10, or 2.75 with
        // Shift. Starting from the drag's start value keeps rounding errors from adding up between
        // frames.
        double x = rec.start_value - span * static_cast<double>(travel.y) / (shift ? 400.0 : 110.0);
        if (k != VaspParamKind::continuous) x = widgets::round_half_away(x);
        // Rounding comes before the clamp so that the exact limits stay reachable: with a maximum
        // of 0.125 and a step of 0.01, dragging past the end gives 0.125.
        return std::clamp(vasp_field_quantise(unit, x), lo, hi);
    }};
    const widgets::KnobFrame f = widgets::run_knob_drag(ctx, u, resp, id, key, v, mapping);
    // The reset follows run_knob_drag, so the default is the later write if both happen in one
    // frame. The new value is not drawn yet, as the text below uses the display value already
    // taken.
    if (resp.double_clicked) set_vasp_param(ctx, row, d.default_value);
    const wx::Painter p = ui.painter();
    const bool hot = resp.hovered || f.dragging;
    p.rect(r, wx::CornerRadii::same(4.0f), hot ? vasp_colour::body_hot : vasp_colour::well,
           {1.0f, hot ? vasp_colour::outline_hot : vasp_colour::outline});
    p.text(r.center(), wx::Align2::center_center(), vasp_number_text(f.display, k), {10.0f, wx::Family::monospace},
           std::fabs(f.display) < 0.5 ? vasp_colour::dim : vasp_colour::bright);
    ui.hover_text(resp, std::string(d.description) + "\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset");
}

// ---- dropdown, lamp, latch ----------------------------------------------------

std::vector<std::string> vasp_dropdown_options(std::size_t row) {
    const std::string_view key = vasp_row_key(row);
    // Route parameters take the fixed labels without asking the choice table. Any other row
    // without choices yields an empty list.
    if (key.ends_with("_route")) return {std::begin(k_route_labels), std::end(k_route_labels)};
    return vasp_param_choices(row).value_or(std::vector<std::string>{});
}

void draw_vasp_dropdown(PanelContext& ctx, const wx::Ui& ui, wx::Rect r, std::uint64_t salt, std::size_t row) {
    const std::vector<std::string> options = vasp_dropdown_options(row);
    const ParamDescriptor& d = row_of(row);
    // The list is indexed from 0 but the parameter may start higher, so b shifts between the two.
    // With a minimum of 1 and five options, the entries 1 to 4 are offered; a value of 3 gives c =
    // 2, and picking the first entry writes 1.
    const std::size_t b = d.min > 0 ? static_cast<std::size_t>(d.min) : 0;
    // A minimum beyond the list, or an empty list, gives an empty span instead of one that runs
    // past the end.
    const std::size_t first = std::min(b, options.size());
    const std::span<const std::string> offered(options.data() + first, options.size() - first);
    const double v = widgets::round_half_away(param_value(ctx.view, d.key));
    // Values below the first offered choice, negative ones included, select entry 0. This also
    // keeps a negative number out of the unsigned cast below.
    const double cv = std::max(0.0, v) - static_cast<double>(b);
    const std::size_t c = cv > 0 ? static_cast<std::size_t>(cv) : 0;
    const wx::Id id = vasp_widget_id(ui, "vdrop", salt, row);
    const std::optional<std::size_t> picked = draw_vasp_combo(ui, r, id, offered, c, vasp_colour::bright);
    if (picked) set_vasp_param(ctx, row, static_cast<double>(b + *picked));
}

bool draw_vasp_lamp(PanelContext& ctx, const wx::Ui& ui, wx::Rect r, std::uint64_t salt, std::size_t row, wx::Color section) {
    // The state is read before the click is handled, so the drawing and the returned value
    // describe the state before this frame's click.
    const bool on = param_value(ctx.view, vasp_row_key(row)) > 0.5;
    const wx::Response resp = ui.interact(r, vasp_widget_id(ui, "vlamp", salt, row), wx::Sense::click_only());
    const wx::Painter p = ui.painter();
    const wx::Vec2 c = r.center();
    if (on) {
        p.circle_filled(c, 6.5f, at_alpha(section, 35));
        p.circle_filled(c, 3.6f, section);
    } else {
        p.circle_stroke(c, 3.6f, {1.2f, resp.hovered ? vasp_colour::mid : vasp_colour::dim});
    }
    if (resp.clicked) set_vasp_param(ctx, row, on ? 0.0 : 1.0);
    ui.hover_text(resp, on ? "On: click to switch it off" : "Off: click to switch it on");
    return on;
}

wx::Color vasp_latch_label(wx::Color s) noexcept {
    auto ch = [](std::uint8_t c, float t) {
        // Moves the section colour 40 percent of the way to a pale blue so the label stands out
        // from its own tinted fill. A red channel of 100 becomes 100 + 114 * 0.4 = 145.6, rounded
        // to 146.
        return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(c) + (t - static_cast<float>(c)) * 0.4f), 0.0f, 255.0f));
    };
    return wx::Color::rgb(ch(s.r, 214.0f), ch(s.g, 230.0f), ch(s.b, 255.0f));
}

wx::Response draw_vasp_latch(PanelContext& ctx, const wx::Ui& ui, wx::Rect r, std::uint64_t salt, std::size_t row,
                             std::string_view label, wx::Color section) {
    // As with the lamp, the state is taken before the click, so a toggle shows from the next draw.
    // The response goes back to the caller, who can hang further behaviour on it, such as
    // run_vasp_learn_menu.
    const bool on = param_value(ctx.view, vasp_row_key(row)) > 0.5;
    const wx::Response resp = ui.interact(r, vasp_widget_id(ui, "vlatch", salt, row), wx::Sense::click_only());
    const wx::Painter p = ui.painter();
    const wx::Color fill = on ? at_alpha(section, 40) : resp.hovered ? vasp_colour::body_hot : vasp_colour::body;
    p.rect(r, wx::CornerRadii::same(4.0f), fill, {1.0f, on ? at_alpha(section, 153) : vasp_colour::outline});
    p.text(r.center(), wx::Align2::center_center(), label, k_vasp_caps,
           on ? vasp_latch_label(section) : resp.hovered ? vasp_colour::bright : vasp_colour::mid, 1.2f);
    if (resp.clicked) set_vasp_param(ctx, row, on ? 0.0 : 1.0);
    ui.hover_text(resp, row_of(row).description);
    return resp;
}

// ---- modulation ---------------------------------------------------------------

std::optional<ModRange> vasp_mod_range(const LiveModState& live, std::size_t row) {
    // Stays empty when no route targets the row, which is how draw_vasp_knob knows to leave out
    // the modulation ring. Amounts are offsets in normalised position, not in the parameter's
    // unit.
    std::optional<ModRange> out;
    for (const ModRow& m : live.routes) {
        if (m.destination != row) continue;
        // The first matching route fixes the colour, so several sources on one row show as a
        // single colour that depends on route order.
        if (!out) out = ModRange{0.0f, 0.0f, vasp_source_colour(m.source), 0.0f};
        const auto a = static_cast<float>(m.amount);
        // lo and hi add up the full reach of the routes. An LFO at 0.3 together with an envelope
        // at -0.2 gives lo = -0.5 and hi = 0.3. The sign of a bipolar amount does not matter here,
        // since the source swings both ways.
        if (bipolar_source(m.source)) {
            out->lo -= std::fabs(a);
            out->hi += std::fabs(a);
        } else if (a > 0) {
            out->hi += a;
        } else {
            out->lo += a;
        }
        float l = a * level_of(live, m.source);
        // Source 0 as via means that no second source is set. Otherwise its level scales the live
        // offset, while lo and hi keep showing the unscaled amount.
        if (m.via != 0) l *= level_of(live, m.via);
        out->live += l;
    }
    return out;
}

std::vector<std::string> vasp_mod_route_labels(const LiveModState& live, std::size_t row) {
    std::vector<std::string> out;
    // Each label pairs the source's key with the amount as text, in route order; a source index
    // past the key table reads "none".
    const auto keys = vasp_mod_source_keys();
    for (const ModRow& m : live.routes)
        if (m.destination == row)
            out.push_back(fmt::format("{} {}", m.source < keys.size() ? keys[m.source] : "none",
                                      vasp_mod_amount_text(row, m.amount)));
    return out;
}

double modulated_param_value(const LiveModState& live, std::size_t row, double value) {
    // Without live data the set value passes through unchanged. The same holds for a zero sum
    // below, which spares the value a lossy trip through float normalisation.
    if (!live.live) return value;
    double s = 0.0;
    bool any = false;
    for (const ModRow& m : live.routes) {
        if (m.destination != row) continue;
        any = true;
        double l = m.amount * level_of(live, m.source);
        if (m.via != 0) l *= level_of(live, m.via);
        s += l;
    }
    if (!any || s == 0.0) return value;
    // The offsets are added on the normalised scale and the result is clamped before conversion
    // back. A position of 0.8 with offsets totalling 0.4 ends at 1.0, the top of the row's range.
    const float pos = vasp_param_to_normalized(row, static_cast<float>(value));
    return vasp_param_from_normalized(row, std::clamp(pos + static_cast<float>(s), 0.0f, 1.0f));
}

// ---- knob ---------------------------------------------------------------------

void draw_vasp_knob(PanelContext& ctx, const wx::Ui& ui, std::optional<std::size_t> dragged_source,
                    const LiveModState& live, float cx, float cy, float size, const CommandContext& command,
                    std::size_t row, std::string_view label, wx::Color accent) {
    const std::string_view key = vasp_row_key(row);
    // A parameter the host does not list has no range to draw against, so the knob is skipped,
    // without input handling or drawing.
    const ParamDescriptor* d = param_row(ctx.view, key);
    if (d == nullptr) return;
    const float r = size / 2.0f;
    // The command's origin serves as the salt, so the same row shown for two origins gets two
    // separate ids.
    const wx::Id id = ui.make_id("vk", command.origin, static_cast<std::uint64_t>(row));
    // The hit area reaches 3 units beyond the knob, so a size of 44 gives a square of 50. It is
    // cut to the clip rectangle so that a partly scrolled-out knob takes no input outside the
    // visible area.
    const wx::Rect square = wx::Rect{{cx - r, cy - r}, {cx + r, cy + r}}.expand(3.0f).intersect(ui.clip_rect());
    wx::Ui u = ui;
    const wx::Response resp = ui.interact(square, id, wx::Sense::click_and_drag());
    // The stored value comes from the command context, falling back to the default when the key is
    // absent. It is used for the double-click test below; the drag and the drawing work from the
    // view's value.
    const auto stored_it = command.params.find(std::string(key));
    const double stored = stored_it != command.params.end() ? stored_it->second : d->default_value;
    // Right-click menu: learn items, the modulation section and the reset.
    const std::optional<LearnStatus> learn = learn_status_of(ctx.view, key);
    if (learn && learn->armed) paint_learn_pulse(ui, square);
    std::uint8_t learn_action = nothing;
    std::vector<ModEdit> edits;
    bool reset = false;
    // The menu body just records what was chosen in learn_action, edits and reset. The writes
    // follow after the menu and the drag have run, so live.routes is read here before this knob
    // sends any change.
    ui.context_menu(resp, [&](wx::Ui& menu) {
        if (learn) {
            // The reset item is switched off here because this menu adds its own further down.
            learn_action = midi_learn_menu(menu, learn, false);
            menu.menu_separator();
        }
        modulation_popup(menu, live.routes, row, edits);
        menu.menu_separator();
        if (menu.menu_button("Reset to default")) {
            reset = true;
            menu.close_menu();
        }
    });
    const double v = param_value(ctx.view, key);
    const widgets::KnobFrame f = widgets::run_knob_drag(ctx, u, resp, id, key, v, widgets::normalised_mapping(*d, 190.0, 1000.0));
    auto write_default = [&] {
        json::Value obj = json::Value::object();
        obj[std::string(key)] = d->default_value;
        apply_params_json(ctx, obj);
    };
    // A double-click on a knob whose stored value is already the default sends nothing, which
    // avoids a write without effect.
    if (resp.double_clicked && std::fabs(stored - d->default_value) > 1e-9) write_default();
    if (learn_action != nothing) midi_learn_action(ctx, key, learn_action);
    const auto keys = vasp_mod_source_keys();
    auto send_mods = [&](std::span<const ModEdit> list) {
        json::Value mods = json::Value::array();
        // All edits from the menu travel in one "synth_patch" command. An amount that is not
        // finite becomes null, since JSON cannot hold it.
        for (const ModEdit& e : list)
            mods.push_back(vasp_mod_entry(e.source, key, std::isfinite(e.amount) ? json::Value(e.amount) : json::Value(nullptr)));
        run_panel_command(ctx, "synth_patch", vasp_mod_patch_args(std::move(mods)));
    };
    if (!edits.empty()) send_mods(edits);
    if (reset) write_default();
    // A modulation source released over the knob becomes a new route.
    const auto dests = vasp_mod_destinations();
    // A drop is accepted just on rows listed as modulation destinations. The test on
    // dragged_source below also turns down source 0 and indexes beyond the key table.
    const bool target = std::find(dests.begin(), dests.end(), static_cast<std::uint16_t>(row)) != dests.end();
    const bool dropping = dragged_source.has_value() && *dragged_source > 0 && *dragged_source < keys.size() && target;
    bool hot = false;
    if (dropping) {
        // The drop area reaches 8 units past the knob, more than the 3 of the normal hit area, and
        // so covers the target ring drawn at r + 7. It uses the raw pointer position instead of
        // the knob's own response.
        const wx::Rect grown = wx::Rect{{cx - r, cy - r}, {cx + r, cy + r}}.expand(8.0f).intersect(ui.clip_rect());
        const auto at = ui.pointer();
        hot = at && grown.contains(*at);
        const bool released = ui.button_released(wx::Button::primary) || ui.button_released(wx::Button::secondary) ||
                              ui.button_released(wx::Button::middle);
        // An existing route from this source to this row is left alone, so dropping the same
        // source twice neither duplicates the route nor resets its amount.
        const bool exists = std::any_of(live.routes.begin(), live.routes.end(),
                                        [&](const ModRow& m) { return m.source == *dragged_source && m.destination == row; });
        if (hot && released && !exists) send_vasp_mod_patch(ctx, *dragged_source, row, json::Value(new_route_amount(*dragged_source)));
    }
    const bool big = size >= 44.0f;
    const float w = big ? 3.0f : 2.0f, g = big ? 4.0f : 3.0f;
    const bool active = f.active;
    const float n = std::clamp(static_cast<float>(to_normalized(*d, f.display)), 0.0f, 1.0f);
    // Where the range spans zero, the value arc grows from the zero position instead of the left
    // end. On a linear range of -12 to 12 that is 0.5, so the arc starts at the top and runs to
    // either side.
    const float z = d->min < 0 && 0 < d->max ? static_cast<float>(to_normalized(*d, 0.0)) : 0.0f;
    const wx::Painter p = ui.painter();
    const float R = r - 1.5f;
    if (const auto range = vasp_mod_range(live, row)) {
        const float base = vasp_param_to_normalized(row, static_cast<float>(f.display));
        // Modulation is added on the synth table's normalised scale, but the knob is drawn on the
        // host descriptor's scale. Each end is therefore turned into a real value and normalised
        // again, which keeps the ring lined up with the pointer even if the two curves differ.
        auto on_knob = [&](float x) {
            const float value = vasp_param_from_normalized(row, std::clamp(x, 0.0f, 1.0f));
            return std::clamp(static_cast<float>(to_normalized(*d, value)), 0.0f, 1.0f);
        };
        const float p_lo = on_knob(base + range->lo), p_hi = on_knob(base + range->hi);
        const auto pts = arc_points({cx, cy}, r + 4.0f, knob_angle(std::min(p_lo, p_hi)), knob_angle(std::max(p_lo, p_hi)));
        p.polyline(pts, {2.5f, vasp_scaled(range->colour, 158.0f / 255.0f)});
        // The moving dot marks the value with modulation applied. It uses the same mapping as the
        // ring, so it stops at the ends of the sweep, and it is left out when the offset is
        // exactly zero.
        if (live.live && range->live != 0.0f) {
            const float a = knob_angle(on_knob(base + range->live));
            const wx::Vec2 dot{cx + (r + 4.0f) * std::cos(a), cy + (r + 4.0f) * std::sin(a)};
            p.circle_filled(dot, 4.5f, wx::Color::premultiplied(38, 41, 45, 45));
            p.circle_filled(dot, 2.4f, vasp_colour::highlight);
        }
    }
    std::vector<wx::Vec2> track;
    track.reserve(69);
    // 68 segments over the 270 degree sweep give steps of about 0.069 radians, in line with the
    // 0.07 limit in arc_points, so track and value arc look equally smooth.
    for (int i = 0; i <= 68; ++i) {
        const float a = knob_angle(static_cast<float>(i) / 68.0f);
        track.push_back({cx + R * std::cos(a), cy + R * std::sin(a)});
    }
    p.polyline(track, {w, active ? vasp_colour::outline_hot : wx::Color::hex(0x1b3741)});
    const float a0 = knob_angle(std::min(z, n)), a1 = knob_angle(std::max(z, n));
    // An arc below 0.015 radians, about 0.3 percent of the sweep, is skipped so that a knob
    // resting at its origin shows no stub.
    if (a1 - a0 > 0.015f) {
        const auto arc = arc_points({cx, cy}, R, a0, a1);
        // The wide faint stroke has to go first, as the arc itself is painted over it. Small knobs
        // do without the glow.
        if (big) p.polyline(arc, {9.6f, vasp_scaled(accent, 17.0f / 255.0f)});
        p.polyline(arc, {w, active ? toward(accent, vasp_colour::highlight, 0.3f) : accent});
    }
    // The body radius is what remains inside the track and the gap. For a size of 44: r = 22, R =
    // 20.5, and Rb = 20.5 - 3 - 4 = 13.5, so the pointer line runs from 3.4 to 11.5 units from the
    // centre.
    const float Rb = R - w - g;
    p.circle_filled({cx, cy}, Rb, active ? vasp_colour::body_hot : vasp_colour::body);
    std::vector<wx::Vec2> rim;
    for (int i = 0; i <= 32; ++i) {
        // Covers 207 to 333 degrees, centred on the top, so the rim reads as light falling from
        // above.
        const float a = 1.15f * pi + 0.7f * pi * static_cast<float>(i) / 32.0f;
        rim.push_back({cx + (Rb - 0.5f) * std::cos(a), cy + (Rb - 0.5f) * std::sin(a)});
    }
    p.polyline(rim, {1.0f, active ? wx::Color::premultiplied(64, 69, 76, 76) : wx::Color::premultiplied(34, 36, 40, 40)});
    const float pa = knob_angle(n);
    p.line_segment({cx + 0.25f * Rb * std::cos(pa), cy + 0.25f * Rb * std::sin(pa)},
                   {cx + (Rb - 2.0f) * std::cos(pa), cy + (Rb - 2.0f) * std::sin(pa)},
                   {big ? 2.0f : 1.5f, active ? vasp_colour::highlight : vasp_colour::bright});
    // While a source is dragged, each knob that can take it shows a ring in the source's colour,
    // which turns thicker and stronger under the pointer.
    if (dropping)
        p.circle_stroke({cx, cy}, r + 7.0f, {hot ? 2.0f : 1.0f, vasp_scaled(vasp_source_colour(*dragged_source), (hot ? 242.0f : 102.0f) / 255.0f)});
    const float ty = cy + r + (big ? 11.0f : 9.0f);
    const std::string text = vasp_value_text(row, f.display);
    // The text is brighter when the value differs from the default by more than 1e-6, so changed
    // knobs stand out at a glance.
    p.text({cx, ty}, wx::Align2::center_center(), text, {big ? 11.0f : 9.5f, wx::Family::monospace},
           active ? vasp_colour::highlight : std::fabs(f.display - d->default_value) > 1e-6 ? vasp_colour::bright : vasp_colour::mid);
    if (!label.empty())
        p.text({cx, ty + (big ? 14.0f : 12.5f)}, wx::Align2::center_center(), label, k_vasp_caps,
               active ? vasp_colour::mid : vasp_colour::dim, k_vasp_caps_spacing);
    // The route list and the tip text are built just for the hovered knob, which saves the string
    // work for the rest of the page.
    if (resp.hovered) {
        const auto routes = vasp_mod_route_labels(live, row);
        std::string tip = std::string(d->description) + "\n" + text;
        if (routes.empty()) {
            tip += "\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset \u00b7 right-click to modulate";
        } else {
            tip += "  \u00b7  modulated by ";
            for (std::size_t i = 0; i < routes.size(); ++i) tip += (i > 0 ? ", " : "") + routes[i];
            tip += "\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset \u00b7 right-click for modulation";
        }
        ui.hover_text(resp, tip);
    }
}

// ---- small controls -----------------------------------------------------------

namespace {
wx::Response vasp_button_at(const wx::Ui& ui, wx::Rect r, wx::Id id, std::string_view label, bool accent, bool selected) {
    const wx::Response resp = ui.interact(r, id, wx::Sense::click_only());
    // Pressed, hovered and selected share one look. The accent flag picks the colour family, and
    // this flag picks the stronger variant within it.
    const bool hot = resp.hovered || resp.held || selected;
    const wx::Painter p = ui.painter();
    if (accent) {
        p.rect(r, wx::CornerRadii::same(4.0f), at_alpha(vasp_colour::accent, hot ? 45 : 25),
               {1.0f, at_alpha(vasp_colour::accent, hot ? 229 : 153)});
        p.text(r.center(), wx::Align2::center_center(), label, {11.0f, wx::Family::proportional}, wx::Color::hex(0x77e4dc));
    } else {
        p.rect(r, wx::CornerRadii::same(4.0f), hot ? vasp_colour::body_hot : vasp_colour::body,
               {1.0f, hot ? vasp_colour::outline_hot : vasp_colour::outline});
        p.text(r.center(), wx::Align2::center_center(), label, {11.0f, wx::Family::proportional},
               hot ? vasp_colour::bright : vasp_colour::mid);
    }
    return resp;
}
}  // namespace

wx::Response draw_vasp_button(const wx::Ui& ui, wx::Rect r, std::string_view id, std::string_view label, bool accent) {
    return vasp_button_at(ui, r, ui.make_id(id), label, accent, false);
}

wx::Response draw_vasp_chip(const wx::Ui& ui, wx::Rect r, wx::Id id, std::string_view label, bool selected) {
    // A selected chip is drawn through the accent flag, not the selected one, so it takes the
    // accent colours and can still brighten on hover.
    return vasp_button_at(ui, r, id, label, selected, false);
}

std::optional<std::size_t> draw_vasp_segments(const wx::Ui& ui, wx::Rect r, std::string_view id,
                                              std::span<const std::string_view> labels, std::size_t selected) {
    std::optional<std::size_t> out;
    const wx::Painter p = ui.painter();
    p.rect(r, wx::CornerRadii::same(4.0f), vasp_colour::well, {1.0f, vasp_colour::outline});
    // The empty frame is painted before this return, so a control without labels still fills its
    // place. The return also avoids a division by zero in the segment width.
    if (labels.empty()) return out;
    const float sw = r.width() / static_cast<float>(labels.size());
    // The font follows half the height within 9 to 11, so a control 20 units high gets size 10.
    const wx::FontId font{std::min(11.0f, std::max(9.0f, r.height() / 2.0f)), wx::Family::proportional};
    const wx::Id base = ui.make_id(id);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Inset, so neighbouring segments keep a gap that belongs to neither.
        const wx::Rect s{{r.min.x + sw * static_cast<float>(i) + 2.0f, r.min.y + 2.0f},
                         {r.min.x + sw * static_cast<float>(i + 1) - 2.0f, r.max.y - 2.0f}};
        const wx::Response resp = ui.interact(s, wx::Ui::combine(base, static_cast<std::uint64_t>(i)), wx::Sense::click_only());
        const bool on = i == selected;
        wx::Color text = vasp_colour::mid;
        if (on) {
            p.rect(s, wx::CornerRadii::same(3.0f), at_alpha(vasp_colour::accent, 40), {1.0f, at_alpha(vasp_colour::accent, 140)});
            text = vasp_colour::segment_text;
        } else if (resp.hovered) {
            p.rect_filled(s, wx::CornerRadii::same(3.0f), vasp_colour::body);
            text = vasp_colour::bright;
        }
        p.text(s.center(), wx::Align2::center_center(), labels[i], font, text);
        // Clicking the current segment reports nothing, so a result means a real change. The
        // caller has to store it and pass it back as selected.
        if (resp.clicked && !on) out = i;
    }
    return out;
}

std::optional<std::size_t> draw_vasp_activity_tabs(const wx::Ui& ui, wx::Rect r, std::string_view id,
                                                   std::span<const std::string_view> labels, std::size_t selected,
                                                   std::span<const float> activity, bool* selected_clicked) {
    std::optional<std::size_t> out;
    // Cleared before the early return, so the caller's flag holds a fresh answer even with no
    // labels.
    if (selected_clicked) *selected_clicked = false;
    if (labels.empty()) return out;
    const wx::Painter p = ui.painter();
    const float tw = r.width() / static_cast<float>(labels.size());
    const wx::Id base = ui.make_id(id);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const wx::Rect t{{r.min.x + tw * static_cast<float>(i), r.min.y}, {r.min.x + tw * static_cast<float>(i + 1), r.max.y}};
        const wx::Response resp = ui.interact(t, wx::Ui::combine(base, static_cast<std::uint64_t>(i)), wx::Sense::click_only());
        const bool on = i == selected;
        const float cx = t.center().x;
        // The text is drawn first because its measured box places the activity dot to the right
        // and sets the width of the underline.
        const wx::Rect box = p.text({cx, r.center().y - 1.0f}, wx::Align2::center_center(), labels[i], k_vasp_tab_font,
                                    on ? vasp_colour::bright : resp.hovered ? vasp_colour::mid : vasp_colour::dim,
                                    k_vasp_tab_spacing);
        // The activity list may be shorter than the labels; tabs without an entry get no dot. The
        // opacity starts at 0.35 so that faint activity stays visible: 0.2 gives 0.2 * 0.65 + 0.35
        // = 0.48, an alpha of 122.
        if (i < activity.size() && activity[i] > 0.01f) {
            const float a = std::clamp((std::min(activity[i], 1.0f) * 0.65f + 0.35f) * 255.0f, 0.0f, 255.0f);
            p.circle_filled({box.max.x + 6.0f, box.center().y}, 2.5f, at_alpha(vasp_colour::highlight, static_cast<std::uint8_t>(a)));
        }
        if (on) {
            const float half = box.width() / 2.0f + 2.0f;
            p.line_segment({cx - half, r.max.y - 1.0f}, {cx + half, r.max.y - 1.0f}, {1.5f, vasp_colour::accent});
        }
        if (resp.clicked && !on) out = i;
        // A click on the tab already open is reported through the separate flag, as the return
        // value covers changes of tab. The pointer may be null.
        if (resp.clicked && on && selected_clicked) *selected_clicked = true;
    }
    return out;
}

std::optional<std::size_t> draw_option_list(const wx::Ui& list, std::span<const std::string> options, std::size_t selected) {
    std::optional<std::size_t> picked;
    list.scroll_list(list.make_id("vasp_options"), options.size(), 420.0f, [&](wx::Ui& rows) {
        // The index is added to each label so that two options with the same text still count as
        // different entries.
        for (std::size_t i = 0; i < options.size(); ++i)
            if (rows.menu_selectable(options[i] + "##" + std::to_string(i), i == selected)) picked = i;
    });
    return picked;
}

wx::Color vasp_combo_text(wx::Color tint) noexcept {
    // The bright tint is used as it is. Others move 35 percent towards it, so the text keeps a
    // hint of the tint and stays readable on the dark body.
    if (tint == vasp_colour::bright) return tint;
    return vasp_toward(wx::Color::rgb(tint.r, tint.g, tint.b), vasp_colour::bright, 0.35f);
}

std::optional<std::size_t> draw_vasp_combo(const wx::Ui& ui, wx::Rect r, wx::Id id, std::span<const std::string> options,
                                           std::size_t selected, wx::Color tint) {
    const wx::Response resp = ui.interact(r, id, wx::Sense::click_only());
    const wx::Painter p = ui.painter();
    p.rect(r, wx::CornerRadii::same(4.0f), resp.hovered ? vasp_colour::body_hot : vasp_colour::body,
           {1.0f, resp.hovered ? vasp_colour::outline_hot : vasp_colour::outline});
    // A selection outside the list, as with an empty one, shows a dash instead of reading past the
    // end.
    const std::string_view shown = selected < options.size() ? std::string_view(options[selected]) : std::string_view("\u2014");
    // The text may take the width less 22: it starts 7 in from the left and so ends 15 before the
    // right edge, 4 short of the chevron's left tip. The lower limit of 1 keeps the width positive
    // in very narrow boxes.
    p.text({r.min.x + 7.0f, r.center().y}, wx::Align2::left_center(), shown, {11.0f, wx::Family::proportional},
           vasp_combo_text(tint), 0.0f, std::max(r.width() - 22.0f, 1.0f));
    const float cx = r.max.x - 8.0f, cy = r.center().y;
    const wx::Vec2 chevron[3] = {{cx - 3.0f, cy - 1.5f}, {cx, cy + 1.5f}, {cx + 3.0f, cy - 1.5f}};
    p.polyline(chevron, {1.0f, resp.hovered ? vasp_colour::bright : vasp_colour::dim});
    wx::Ui u = ui;
    // The popup calls draw_option_list for its rows and matches the box in width. An empty result
    // means that nothing was picked this frame.
    return widgets::run_dropdown_list(u, r, id, resp, options, selected, draw_option_list, r.width());
}

json::Value vasp_mod_entry(std::size_t source, std::string_view to, json::Value amount) {
    const auto keys = vasp_mod_source_keys();
    json::Value m = json::Value::object();
    // A source index past the key table is written as "none" instead of reading out of bounds.
    m["from"] = std::string(source < keys.size() ? keys[source] : "none");
    m["to"] = std::string(to);
    m["amount"] = std::move(amount);
    return m;
}

json::Value vasp_mod_patch_args(json::Value mods) {
    json::Value args = json::Value::object();
    args["track"] = "plugin";
    args["mods"] = std::move(mods);
    return args;
}

void send_vasp_mod_patch(PanelContext& ctx, std::size_t source, std::size_t row, json::Value amount) {
    // The command expects a list of entries, so a single change is wrapped in an array of one.
    json::Value mods = json::Value::array();
    mods.push_back(vasp_mod_entry(source, vasp_row_key(row), std::move(amount)));
    run_panel_command(ctx, "synth_patch", vasp_mod_patch_args(std::move(mods)));
}

// ---- painting -----------------------------------------------------------------

void paint_star(const wx::Painter& p, float cx, float cy, float r, bool filled, wx::Color c) {
    std::array<wx::Vec2, 10> pts;
    for (int i = 0; i < 10; ++i) {
        // Starts at the top and moves on by 36 degrees a point, alternating outer tips and inner
        // corners: with r = 10 the radii are 10 and 4.5.
        const float a = -pi / 2.0f + static_cast<float>(i) * pi / 5.0f;
        const float rr = i % 2 == 0 ? r : 0.45f * r;
        pts[static_cast<std::size_t>(i)] = {cx + rr * std::cos(a), cy + rr * std::sin(a)};
    }
    if (filled) {
        // A fan from the centre: the star is not convex.
        std::vector<wx::MeshVertex> verts;
        std::vector<std::uint32_t> idx;
        verts.push_back({{cx, cy}, c});
        for (const auto& q : pts) verts.push_back({q, c});
        // Vertex 0 is the centre, so the outline sits at 1 to 10. The modulo closes the fan: the
        // last triangle is 0, 10, 1.
        for (std::uint32_t i = 0; i < 10; ++i) {
            idx.push_back(0);
            idx.push_back(1 + i);
            idx.push_back(1 + (i + 1) % 10);
        }
        p.mesh(verts, idx);
    } else {
        p.polyline(pts, {1.0f, c}, true);
    }
}

void paint_section_well(const wx::Painter& p, wx::Rect r) { p.rect_filled(r, wx::CornerRadii::same(4.0f), vasp_colour::well); }
void paint_section_outline(const wx::Painter& p, wx::Rect r) {
    p.rect_stroke(r, wx::CornerRadii::same(4.0f), {1.0f, vasp_colour::outline});
}

wx::Rect draw_section_card(const wx::Painter& p, wx::Rect r, std::string_view title, std::string_view subtitle,
                           wx::Color accent) {
    p.rect(r, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
    p.line_segment({r.min.x + 6.0f, r.min.y + 0.5f}, {r.max.x - 6.0f, r.min.y + 0.5f}, {1.0f, at_alpha(accent, 25)});
    float x = r.min.x + 12.0f;
    if (!title.empty()) {
        const wx::Rect t = p.text({x, r.min.y + 14.0f}, wx::Align2::left_center(), title, k_vasp_caps, at_alpha(accent, 216), 1.0f);
        // The subtitle follows the measured end of the title with a gap of 8. Without a title it
        // starts at the normal inset.
        x = t.max.x + 8.0f;
    }
    if (!subtitle.empty())
        p.text({x, r.min.y + 14.0f}, wx::Align2::left_center(), subtitle, k_vasp_caps, vasp_colour::dim, k_vasp_caps_spacing);
    // Returns the area left for content, below the title line. A card from (0, 0) to (200, 100)
    // yields (10, 28) to (190, 92); a very small card can give an inverted rectangle, as nothing
    // is clamped.
    return {{r.min.x + 10.0f, r.min.y + 28.0f}, {r.max.x - 10.0f, r.max.y - 8.0f}};
}

void draw_meter_bar(const wx::Painter& p, wx::Rect r, float value, wx::Color colour) {
    p.rect_filled(r, wx::CornerRadii::same(1.0f), vasp_colour::well);
    // The bar shows the magnitude, so negative values rise from the bottom too: -0.25 in a bar 40
    // high fills 10. Anything of half a unit or less is skipped, and NaN fails the comparison and
    // draws nothing.
    const float level = std::min(std::fabs(value), 1.0f);
    const float h = r.height() * level;
    if (h > 0.5f) p.rect_filled({{r.min.x, r.max.y - h}, r.max}, wx::CornerRadii::same(1.0f), colour);
}

void draw_mod_amount_bar(const wx::Painter& p, wx::Rect r, float amount, wx::Color colour, bool active, std::optional<float> live) {
    const float h = r.height();
    const float radius = std::floor(std::clamp(h * 0.5f, 0.0f, 255.0f));
    p.rect_filled(r, wx::CornerRadii::same(radius), vasp_colour::well);
    const float c = (r.min.x + r.max.x) / 2.0f, half = r.width() / 2.0f;
    // The bar grows from the centre to either side: at a width of 100, an amount of -0.5 fills
    // from 25 to 50. NaN is drawn as zero, since clamp would pass it on into the coordinates.
    const float a = std::isnan(amount) ? c : c + std::clamp(amount, -1.0f, 1.0f) * half;
    p.rect_filled({{std::min(a, c), r.min.y + 1.0f}, {std::max(a, c), r.max.y - 1.0f}}, wx::CornerRadii::same(radius),
                  active ? colour : at_alpha(colour, 191));
    const float cy = (r.min.y + r.max.y) / 2.0f;
    // Bars lower than 8 units get no handle.
    if (h >= 8.0f) p.circle_filled({a, cy}, 0.6f * h, active ? vasp_colour::highlight : toward(colour, vasp_colour::highlight, 0.5f));
    p.line_segment({c, r.min.y - 3.0f}, {c, r.max.y + 3.0f}, {1.0f, vasp_colour::dim});
    if (live) p.circle_filled({c + std::clamp(*live, -1.0f, 1.0f) * half, cy}, 2.8f, vasp_colour::highlight);
}

void stroke_glow_polyline(const wx::Painter& p, std::span<const wx::Vec2> pts, wx::Color c, float width) {
    if (pts.size() < 2) return;
    if (4.0f * width > 0.0f) p.polyline(pts, {4.0f * width, at_alpha(c, 17)});
    if (width > 0.0f) p.polyline(pts, {width, c});
}

void fill_under_vasp_curve(const wx::Painter& p, std::span<const wx::Vec2> pts, float base_y, wx::Color top, wx::Color base) {
    widgets::fill_under_curve(p, pts, base_y, top, base);
}

std::vector<wx::Vec2> arc_points(wx::Vec2 c, float R, float a, float b) {
    // Splits the arc into steps of at most 0.07 radians: a quarter turn gives 1.571 / 0.07 = 22.4,
    // so 23 segments and 24 points. The minimum of 2 means that equal angles still return three
    // points and the division below is never by zero.
    const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(b - a) / 0.07f)));
    std::vector<wx::Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float t = a + static_cast<float>(i) * (b - a) / static_cast<float>(n);
        pts.push_back({c.x + R * std::cos(t), c.y + R * std::sin(t)});
    }
    return pts;
}

void paint_table_preview(Picture& p, wx::Rect rect, const TablePreview& pv, std::size_t highlighted,
                         wx::Color colour, bool active) {
    const float W = rect.width(), H = rect.height();
    // If fewer samples arrived than the frame count promises, just the whole frames that fit are
    // used.
    const std::size_t count = pv.points.size() >= preview_points * pv.frames ? pv.frames : pv.points.size() / preview_points;
    // n is at least 1, so last cannot wrap around when no frame is present. In that case a single
    // flat line is drawn.
    const std::size_t n = std::max<std::size_t>(count, 1), last = n - 1;
    const wx::Color B = active ? colour : wx::Color::hex(0x3c6173);
    // One peak for the whole table scales all frames, so their relative loudness stays visible.
    // The tiny starting value prevents a division by zero for a silent table, and samples that are
    // not finite are passed over.
    float g = 1e-6f;
    for (float s : pv.points)
        if (std::isfinite(s)) g = std::max(g, std::fabs(s));
    const float t = rect.min.y + 0.2f * H;
    if (count >= 2) {
        const wx::Color wall = at_alpha(vasp_colour::highlight, active ? 11 : 5);
        p.quad(rect.min, {}, {rect.max.x, rect.min.y}, {}, {rect.max.x, t}, wall, {rect.min.x, t}, wall);
        p.line({rect.min.x + 8.0f, t}, {rect.max.x - 8.0f, t}, {1.0f, at_alpha(vasp_colour::highlight, 15)});
    }
    struct Geo {
        float amp, base, left, width;
    };
    auto geo = [&](float k) -> Geo {
        // A lone frame has no depth: it sits near the middle and uses more of the height.
        if (count < 2) return {0.36f * H, (rect.min.y + rect.max.y) / 2.0f + 4.0f, rect.min.x + 10.0f, W - 20.0f};
        // k runs from 0 at the front to 1 at the back, and farther frames sit higher, flatter and
        // narrower. With H = 100 and the top at 0, the front has its base at 72 and amplitude 20,
        // the back its base at 20 and amplitude 7.6, with 14 percent of W taken off each side.
        const float e = std::pow(k, 0.8f);
        const float front = rect.max.y - 0.28f * H;
        return {(1.0f - 0.62f * e) * 0.2f * H, front + e * (t - front), rect.min.x + 10.0f + 0.14f * W * e,
                (W - 20.0f) - 2.0f * 0.14f * W * e};
    };
    // This one buffer is refilled by every call of line, so a curve must be recorded before the
    // next one is computed.
    std::vector<wx::Vec2> pts(128);
    auto line = [&](std::size_t f, const Geo& q) {
        for (std::size_t i = 0; i < 128; ++i) {
            // Every second sample is read, up to offset 254, so a frame must hold at least 255
            // points for the curve to stay within it. Missing samples and ones that are not finite
            // count as 0.
            const std::size_t k = f * preview_points + 2 * i;
            const float s = k < pv.points.size() && std::isfinite(pv.points[k]) ? pv.points[k] : 0.0f;
            pts[i] = {q.left + static_cast<float>(i) * q.width / 127.0f, q.base - s / g * q.amp};
        }
    };
    const wx::Color depth = wx::Color::hex(0x1c4a6e), well = vasp_colour::well;
    const std::size_t m = std::min<std::size_t>(n, 22);
    // Frames are drawn from back to front, because the nearly opaque fill of a nearer one has to
    // cover those behind it.
    for (std::size_t jj = m; jj-- > 0;) {
        std::size_t f = 0;
        float k = 0.0f;
        if (count >= 2) {
            // Spreads at most 22 curves evenly over the table, with rounding, and includes both
            // ends. For 64 frames, jj = 1 gives (63 + 10) / 21 = 3 and jj = 21 gives 63. Up to 22
            // frames, f equals jj. With two or more frames m is at least 2, so the divisor is not
            // zero.
            f = (jj * last + (m - 1) / 2) / (m - 1);
            k = static_cast<float>(f) / static_cast<float>(last);
        }
        const Geo q = geo(k);
        line(f, q);
        const wx::Color F = toward(toward(B, depth, 0.55f + 0.4f * k), well, 0.55f + 0.3f * k);
        fill_under_vasp_curve(p, pts, rect.max.y - 1.0f, at_alpha(F, 234), at_alpha(well, 249));
        // Lines fade with distance, from an alpha of 183 at the front to 56 at the back.
        const auto o = static_cast<std::uint8_t>(std::clamp(((1.0f - k) * 0.5f + 0.22f) * 255.0f, 0.0f, 255.0f));
        if (o > 0) p.polyline(pts, {1.0f, at_alpha(toward(B, depth, std::min(1.1f * k, 0.9f)), o)});
    }
    // The highlighted frame is drawn last, over the stack, at its own depth, so it shows even when
    // the even spread skipped it. An index past the table selects the last frame.
    const std::size_t f = std::min(highlighted, last);
    const Geo q = geo(count >= 2 ? static_cast<float>(f) / static_cast<float>(last) : 0.0f);
    line(f, q);
    fill_under_vasp_curve(p, pts, q.base + 1.05f * q.amp, at_alpha(B, active ? 66 : 25), wx::Color::transparent());
    stroke_glow_polyline(p, pts, active ? toward(B, vasp_colour::highlight, 0.25f) : vasp_colour::dim, 1.8f);
}

void paint_table_preview(const wx::Painter& p, wx::Rect rect, const TablePreview& pv, std::size_t highlighted,
                         wx::Color colour, bool active) {
    Picture shapes;
    // Records into a temporary picture and paints it at once, so the direct and the cached route
    // share the same drawing code.
    paint_table_preview(shapes, rect, pv, highlighted, colour, active);
    shapes.paint(p);
}

void fill_under_vasp_curve(Picture& shapes, std::span<const wx::Vec2> pts, float base_y, wx::Color top, wx::Color base) {
    // Besides having nothing to fill, fewer than two points would let the size - 1 above the index
    // count wrap around when the list is empty.
    if (pts.size() < 2) return;
    PictureOp op;
    op.kind = PictureOp::Kind::mesh;
    op.verts.reserve(2 * pts.size());
    op.indices.reserve(6 * (pts.size() - 1));
    for (std::size_t i = 0; i < pts.size(); ++i) {
        op.verts.push_back({pts[i], top});
        op.verts.push_back({{pts[i].x, base_y}, base});
        if (i == 0) continue;
        // Even vertices lie on the curve and odd ones on the base line. Each further point adds
        // two triangles with the pair before it: for i = 1, k = 2 and the triangles are 0, 1, 2
        // and 1, 3, 2.
        const auto k = static_cast<std::uint32_t>(2 * i);
        op.indices.insert(op.indices.end(), {k - 2, k - 1, k, k - 1, k + 1, k});
    }
    shapes.ops.push_back(std::move(op));
}

void stroke_glow_polyline(Picture& shapes, std::span<const wx::Vec2> pts, wx::Color c, float width) {
    if (pts.size() < 2) return;
    // The faint stroke of four times the width is recorded first so that the sharp line ends up on
    // top.
    if (4.0f * width > 0.0f) shapes.polyline({pts.begin(), pts.end()}, {4.0f * width, at_alpha(c, 17)});
    if (width > 0.0f) shapes.polyline({pts.begin(), pts.end()}, {width, c});
}

std::uint64_t with_display_scale(std::uint64_t key, float ppp) noexcept {
    // Mixes the bits of the scale into the key, so a picture built for one display scale is not
    // replayed at another. Applying it twice with the same scale cancels out, so it belongs on a
    // key once.
    return key ^ (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(ppp)) << 17);
}

void paint_cached(const wx::Painter& p, ShapeCache& cache, std::uint64_t id, std::uint64_t key,
                  const std::function<void(Picture&)>& build) {
    // The id names the slot and the key stands for its content, so a changed key rebuilds and
    // replaces the same slot. The key must cover everything build reads; whatever it leaves out
    // would keep showing the old picture.
    if (const auto it = cache.entries.find(id); it != cache.entries.end() && it->second.key == key) {
        ++cache.hits;
        it->second.picture.paint(p);
        return;
    }
    ++cache.misses;
    Picture shapes;
    build(shapes);
    // A simple bound: once more than 160 entries are held, the whole cache is dropped and refilled
    // on demand. This has to come before the reference below is taken, as clearing afterwards
    // would leave it dangling.
    if (cache.entries.size() > 160) cache.entries.clear();
    ShapeCache::Entry& e = cache.entries[id];
    e.key = key;
    e.picture = std::move(shapes);
    e.picture.paint(p);
}

}  // namespace quelvor::panel
