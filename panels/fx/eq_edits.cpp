// The EQ panel's band edits: every user action on a band becomes one JSON
// object of parameter writes, or the background command "eq_band_add".
#include <algorithm>
#include <cmath>
#include <string>

#include "commands/eq/eq_command.h"
#include "fx/eq_panel.h"
#include "param/panel_jobs.h"

namespace quelvor::panel {

namespace {

// JSON has no NaN or infinity, so such a value goes out as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// Bell, notch and band-pass share one Q, tilt another, shelves and cuts a third.
int q_class(std::uint8_t type) noexcept {
    if (type == k_eq_bell || type == k_eq_notch || type == k_eq_band_pass) return 0;
    return type == k_eq_tilt ? 1 : 2;
}

}  // namespace

// The rounding step grows with the frequency: 1234 Hz falls in the 10 Hz step and gives 1230,
// while 57.26 Hz gives 57.3.
double eq_round_freq(double hz) noexcept {
    const double f = std::clamp(hz, 10.0, 30000.0);
    const double step = f >= 10000.0 ? 100.0 : f >= 1000.0 ? 10.0 : f >= 100.0 ? 1.0 : 0.1;
    return std::round(f / step) * step;
}

double eq_round_tenth(double v) noexcept { return std::round(v * 10.0) / 10.0; }
double eq_round_hundredth(double v) noexcept { return std::round(v * 100.0) / 100.0; }

// The outer limits are tested first, or 20 Hz would match the shelf test. Exactly 90 and 9000 Hz
// give a bell, exactly 16000 Hz a high shelf.
std::uint8_t eq_type_for_freq(double hz) noexcept {
    if (hz < 30.0) return k_eq_low_cut;
    if (hz > 16000.0) return k_eq_high_cut;
    if (hz < 90.0) return k_eq_low_shelf;
    if (hz > 9000.0) return k_eq_high_shelf;
    return k_eq_bell;
}

std::uint32_t eq_solo_number(double solo) noexcept {
    // The negated test also turns NaN into 0, and the cap below keeps the cast within 32 bits.
    if (!(solo > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(std::round(solo), 1e9));
}

json::Value eq_band_add_args(std::string_view target, const CommandContext& command, std::uint8_t type, double hz,
                             double gain) {
    json::Value args = json::Value::object();
    args["target"] = std::string(target);
    args["plugin"] = command.origin;
    args["freq"] = number_or_null(eq_round_freq(hz));
    // The cap keeps an unknown type inside the name table.
    args["type"] = std::string(k_eq_type_names[std::min<std::uint8_t>(type, 7)]);
    if (eq_type_has_gain(type)) args["gain"] = number_or_null(eq_round_tenth(std::clamp(gain, -30.0, 30.0)));
    if (eq_is_cut(type)) args["slope"] = 24;
    return args;
}

void add_eq_band(PanelContext& ctx, std::string_view target, const CommandContext& command, std::uint8_t type,
                 double hz, double gain) {
    run_command_async(ctx, "eq_band_add", "eq_band_add", eq_band_add_args(target, command, type, hz, gain));
}

std::vector<std::pair<int, double>> eq_type_change_fields(std::uint8_t old_type, std::uint8_t new_type) {
    std::vector<std::pair<int, double>> out;
    if (old_type == new_type) return out;
    out.emplace_back(k_eq_type, new_type);
    // Q is replaced only when the change crosses a group: bell to notch keeps it, bell to tilt
    // writes the default for tilt.
    if (q_class(old_type) != q_class(new_type)) out.emplace_back(k_eq_q, eq_default_q(new_type));
    // A change from one cut to the other keeps the slope the band already has.
    if (!eq_is_cut(old_type) && eq_is_cut(new_type)) out.emplace_back(k_eq_slope, 24.0);
    return out;
}

void set_eq_band_type(PanelContext& ctx, std::uint8_t band, std::uint8_t old_type, std::uint8_t new_type) {
    const auto fields = eq_type_change_fields(old_type, new_type);
    if (!fields.empty()) write_eq_band_fields(ctx, band, fields);
}

void delete_eq_band(PanelContext& ctx, EqPanelState& state, std::uint8_t band) {
    const int n = band + 1;
    json::Value w = json::Value::object();
    // Frequency, gain, Q and type are left as they are; only these three switch to 0.
    for (int field : {k_eq_on, k_eq_bypass, k_eq_dyn_range}) w[std::string(eq_band_key(band, field).view())] = 0.0;
    // "solo_band" counts from 1, so deleting band 2 ends listening only when it holds 3.
    if (eq_solo_number(param_value(ctx.view, "solo_band")) == static_cast<std::uint32_t>(n)) w["solo_band"] = 0.0;
    apply_params_json(ctx, w);
    if (state.selected_band == band) state.selected_band.reset();
}

void write_eq_band_fields(PanelContext& ctx, std::uint8_t band, std::span<const std::pair<int, double>> fields,
                          std::optional<std::string_view> drag_key) {
    json::Value w = json::Value::object();
    for (const auto& [field, value] : fields) stage_eq_band_field(band, w, field, value);
    apply_params_json(ctx, w, drag_key);
}

// Staging a key again replaces its value, so a drag's pending object holds just the newest number
// for each parameter.
void stage_eq_band_field(std::uint8_t band, json::Value& pending, int field, double value) {
    pending[std::string(eq_band_key(band, field).view())] = number_or_null(value);
}

bool eq_delete_key_live(const PanelContext& ctx, const EffectPanelMemory& memory, std::string_view builtin_id) {
    const EqPanelState& s = memory.eq;
    // The graph must have been hovered or dragged within the last quarter second. The starting
    // value of -1 keeps this false at time 0, since 0 - (-1) is 1.
    return builtin_id == "eq" && s.selected_band && ctx.time - s.last_graph_time <= 0.25;
}

void on_eq_delete_key(PanelContext& ctx, EffectPanelMemory& memory, std::string_view builtin_id, bool asked) {
    EqPanelState& s = memory.eq;
    // An explicit request waives the time limit but not the selection, so the dereference below
    // has a value on both paths.
    if (!eq_delete_key_live(ctx, memory, builtin_id) && !(asked && builtin_id == "eq" && s.selected_band)) return;
    delete_eq_band(ctx, s, *s.selected_band);
}

}  // namespace quelvor::panel
