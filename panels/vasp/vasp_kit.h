#pragma once
// The wavetable synth panel's widget kit, shared by every page of the panel:
// the one-row parameter writer, the number field, dropdown, lamp and latch,
// the arc knob with its modulation ring, buttons, chips, segments and tabs,
// section cards, the star, wavetable drawings and the live-modulation record
// the frame lends to all of them.
//
// Rows are rows 0-500 of the synth's parameter table; callers pass only rows
// of that table. [main-thread] UI thread only, inside the editor's frame;
// nothing here keeps memory between frames beyond the toolkit's per-widget
// records (drag records, popups).
#include <array>
#include <functional>
#include <unordered_map>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/mod_routes.h"
#include "dsp/vasp/tables/previews.h"
#include "fx/space/space_text.h"
#include "param/param_view.h"
#include "services/json/json.h"
#include "wx/wx.h"

namespace quelvor::panel {

namespace vasp_colour {
inline constexpr wx::Color bright = wx::Color::hex(0xddeeef);
inline constexpr wx::Color mid = wx::Color::hex(0x8aabb1);
inline constexpr wx::Color dim = wx::Color::hex(0x517077);
inline constexpr wx::Color highlight = wx::Color::hex(0xd6e6ff);
inline constexpr wx::Color accent = wx::Color::hex(0x38e2c4);
inline constexpr wx::Color cream = wx::Color::hex(0xe6dfc4);
inline constexpr wx::Color envelope = wx::Color::hex(0x9ef0d2);
inline constexpr wx::Color lfo = wx::Color::hex(0x5cb0ff);
inline constexpr wx::Color body = wx::Color::hex(0x10252e);
inline constexpr wx::Color body_hot = wx::Color::hex(0x17333e);
inline constexpr wx::Color outline = wx::Color::hex(0x152c35);
inline constexpr wx::Color outline_hot = wx::Color::hex(0x224450);
inline constexpr wx::Color card = wx::Color::hex(0x0a1a21);
inline constexpr wx::Color well = wx::Color::hex(0x040c10);
inline constexpr wx::Color segment_text = wx::Color::hex(0x7fe4df);  // the selected segment's label
inline constexpr std::array<wx::Color, 3> osc = {wx::Color::hex(0x38e2c4), wx::Color::hex(0x58c8f0),
                                                 wx::Color::hex(0x9ab4ff)};
}  // namespace vasp_colour

// Capitals labels: size 8.8 with 1.6 px spacing.
inline constexpr wx::FontId k_vasp_caps{8.8f, wx::Family::proportional};
inline constexpr float k_vasp_caps_spacing = 1.6f;
// Tab strip labels: size 9.5 with 1.4 px spacing.
inline constexpr wx::FontId k_vasp_tab_font{9.5f, wx::Family::proportional};
inline constexpr float k_vasp_tab_spacing = 1.4f;

// The frame's per-frame view of the sound's modulation, lent to every page.
struct LiveModState {
    std::vector<ModRow> routes;                   // active routes, slot order
    std::array<float, vasp_source_count> levels{};  // live value by source id
    float voices = 0.0f;
    float cpu = 0.0f;  // 0..1
    double time_step = 0.0;  // GUI time floored to 1/20 s
    bool live = false;
};

// All four premultiplied channels times f.
wx::Color vasp_scaled(wx::Color c, float f) noexcept;
// The colour taken opaque, drawn at alpha a (premultiplied).
wx::Color vasp_at_alpha(wx::Color c, std::uint8_t a) noexcept;
// Each channel moved the fraction f toward t, rounded and clamped; opaque.
wx::Color vasp_toward(wx::Color c, wx::Color t, float f) noexcept;
// The colour of a modulation source's family.
wx::Color vasp_source_colour(std::size_t source) noexcept;
std::string vasp_mod_source_label(std::size_t source);

// Ids and cache keys.
std::uint64_t make_widget_id(std::string_view name, std::uint64_t number);
wx::Id vasp_widget_id(const wx::Ui& ui, std::string_view tag, std::uint64_t salt, std::uint64_t row);

// One row written as one complete host gesture; a non-finite value writes nothing.
void set_vasp_param(PanelContext& ctx, std::size_t row, double value);
std::string_view vasp_row_key(std::size_t row);

// The right-click MIDI-learn menu of a control registered by the caller, with
// the learn pulse around `area` while the key is armed.
void run_vasp_learn_menu(PanelContext& ctx, const wx::Ui& ui, const wx::Response& resp, wx::Rect area,
                         std::string_view key, bool with_reset);

// Controls bound to one row.
void draw_vasp_number_field(PanelContext& ctx, const wx::Ui& ui, wx::Rect r, std::uint64_t salt, std::size_t row);
void draw_vasp_dropdown(PanelContext& ctx, const wx::Ui& ui, wx::Rect r, std::uint64_t salt, std::size_t row);
bool draw_vasp_lamp(PanelContext& ctx, const wx::Ui& ui, wx::Rect r, std::uint64_t salt, std::size_t row, wx::Color section);
wx::Response draw_vasp_latch(PanelContext& ctx, const wx::Ui& ui, wx::Rect r, std::uint64_t salt, std::size_t row,
                             std::string_view label, wx::Color section);

// The dropdown's options of a row: route labels for "*_route" rows, else the row's choices.
std::vector<std::string> vasp_dropdown_options(std::size_t row);
// Latch "on" label colour: moved 40 % toward #d6e6ff.
wx::Color vasp_latch_label(wx::Color section) noexcept;
// The number field's text of a shown value (k: the row's kind).
std::string vasp_number_text(double shown, VaspParamKind k);
// A dragged number-field value quantised by the row's unit text.
double vasp_field_quantise(std::string_view unit, double x);

// The arc knob of every page. dragged_source: a source being dragged from the
// modulation view this frame (a release over the knob adds a route).
void draw_vasp_knob(PanelContext& ctx, const wx::Ui& ui, std::optional<std::size_t> dragged_source,
                    const LiveModState& live, float cx, float cy, float size, const CommandContext& command,
                    std::size_t row, std::string_view label, wx::Color accent);

// The modulation range the routes aimed at a row give: lo, hi (position units), colour, live offset.
struct ModRange {
    float lo = 0.0f, hi = 0.0f;
    wx::Color colour;
    float live = 0.0f;
};
std::optional<ModRange> vasp_mod_range(const LiveModState& live, std::size_t row);
std::vector<std::string> vasp_mod_route_labels(const LiveModState& live, std::size_t row);
double modulated_param_value(const LiveModState& live, std::size_t row, double value);

// Small controls.
wx::Response draw_vasp_button(const wx::Ui& ui, wx::Rect r, std::string_view id, std::string_view label, bool accent);
wx::Response draw_vasp_chip(const wx::Ui& ui, wx::Rect r, wx::Id id, std::string_view label, bool selected);
// Segments and tabs return the index of a clicked one that is not already
// selected; a click on the selected one returns nothing (the tabs set
// *selected_clicked instead, for the one view tab that toggles). With no
// labels the segments paint only their well, the tabs nothing.
std::optional<std::size_t> draw_vasp_segments(const wx::Ui& ui, wx::Rect r, std::string_view id,
                                              std::span<const std::string_view> labels, std::size_t selected);
std::optional<std::size_t> draw_vasp_activity_tabs(const wx::Ui& ui, wx::Rect r, std::string_view id,
                                                   std::span<const std::string_view> labels, std::size_t selected,
                                                   std::span<const float> activity = {},
                                                   bool* selected_clicked = nullptr);
// The body of every option popup: one selectable row per option, scrolling
// past 420 px; the clicked row's index. A selected index past the end marks none.
std::optional<std::size_t> draw_option_list(const wx::Ui& list, std::span<const std::string> options, std::size_t selected);
// A box showing the selected option ("\u2014" past the end) tinted 35 % from
// `tint` toward the bright text, and its option popup; every pick is
// returned, the selected one too.
std::optional<std::size_t> draw_vasp_combo(const wx::Ui& ui, wx::Rect r, wx::Id id, std::span<const std::string> options,
                                           std::size_t selected, wx::Color tint);
// The combo's text colour for a tint (the bright text stays as it is).
wx::Color vasp_combo_text(wx::Color tint) noexcept;

// The `synth_patch` arguments of route edits: one "mods" entry per route
// (amount 0 removes it), on the plug-in's own track.
json::Value vasp_mod_entry(std::size_t source, std::string_view to, json::Value amount);
json::Value vasp_mod_patch_args(json::Value mods);
// One route added or removed; a failure becomes the panel's status line.
void send_vasp_mod_patch(PanelContext& ctx, std::size_t source, std::size_t row, json::Value amount);

// Painting.
void paint_star(const wx::Painter& p, float cx, float cy, float r, bool filled, wx::Color c);
void paint_section_well(const wx::Painter& p, wx::Rect r);
void paint_section_outline(const wx::Painter& p, wx::Rect r);
wx::Rect draw_section_card(const wx::Painter& p, wx::Rect r, std::string_view title, std::string_view subtitle,
                           wx::Color accent);
// A vertical level meter (|value| clamped to 1) and a bipolar modulation amount bar (centre is 0).
void draw_meter_bar(const wx::Painter& p, wx::Rect r, float value, wx::Color colour);
void draw_mod_amount_bar(const wx::Painter& p, wx::Rect r, float amount, wx::Color colour, bool active,
                         std::optional<float> live = std::nullopt);
void stroke_glow_polyline(const wx::Painter& p, std::span<const wx::Vec2> pts, wx::Color c, float width);
void fill_under_vasp_curve(const wx::Painter& p, std::span<const wx::Vec2> pts, float base_y, wx::Color top,
                           wx::Color base);
std::vector<wx::Vec2> arc_points(wx::Vec2 centre, float radius, float a, float b);
void paint_table_preview(const wx::Painter& p, wx::Rect r, const TablePreview& preview, std::size_t frame,
                         wx::Color colour, bool accent);
// The same drawings into a picture (the shape list a cache keeps).
void paint_table_preview(Picture& shapes, wx::Rect r, const TablePreview& preview, std::size_t frame, wx::Color colour,
                         bool accent);
void fill_under_vasp_curve(Picture& shapes, std::span<const wx::Vec2> pts, float base_y, wx::Color top, wx::Color base);
void stroke_glow_polyline(Picture& shapes, std::span<const wx::Vec2> pts, wx::Color c, float width);

// Drawings kept between frames by widget id and content key; emptied whole
// when a miss finds more than 160 entries.
struct ShapeCache {
    struct Entry {
        std::uint64_t key = 0;
        Picture picture;
    };
    std::unordered_map<std::uint64_t, Entry> entries;
    std::uint64_t hits = 0, misses = 0;
};
// Paints the cached picture of (id, key), building it with `build` on a miss.
void paint_cached(const wx::Painter& p, ShapeCache& cache, std::uint64_t id, std::uint64_t key,
                  const std::function<void(Picture&)>& build);
// A content key folded with the display scale, so a scale change repaints.
std::uint64_t with_display_scale(std::uint64_t key, float pixels_per_point) noexcept;

}  // namespace quelvor::panel
