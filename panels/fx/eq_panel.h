#pragma once
// The parametric EQ's panel: a header row (graph range, analyser, auto gain,
// scale, output), the response graph with a handle per band, the selected
// band's strip, and the graph's right-click band menu.
//
// Everything the panel changes goes out as parameter writes through the panel
// context; the one command, "eq_band_add", runs on a worker thread and its
// answer (the band it switched on) is taken on a later frame.
// [main-thread] UI thread only, inside the frame; the meter taps are read
// without locks and may be torn or stale, which the display tolerates.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "dsp/eq/eq_band.h"
#include "fx/dispatch.h"
#include "fx/effect_memory.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

using EqBands = std::array<EqBandSettings, k_eq_bands>;

inline constexpr double k_eq_graph_low = 16.0, k_eq_graph_high = 24000.0;

// Band colours by band index mod 8.
wx::Color eq_band_colour(std::size_t band) noexcept;
inline constexpr std::string_view k_eq_type_labels[8] = {"Bell",     "Low Shelf", "High Shelf", "Low Cut",
                                                         "High Cut", "Notch",     "Band Pass",  "Tilt"};
inline bool eq_is_cut(std::uint8_t type) noexcept { return type == k_eq_low_cut || type == k_eq_high_cut; }

// The graph's mapping for one frame.
struct EqGraphGeometry {
    Rect plot;
    float centre = 0.0f;       // y of 0 dB
    float range = 12.0f;       // dB at the half height
    float half_height = 0.0f;  // px
    double scale = 1.0;        // the "scale" parameter
    float x_of(double hz) const noexcept;
    double freq_of(float x) const noexcept;
    float y_of(double db) const noexcept;
    double db_of(float y) const noexcept;
    // Where the band's handle sits; the dynamic handle lies at gain + dyn_range.
    Point handle_of(const EqBandSettings& b) const noexcept;
    Point dynamic_handle_of(const EqBandSettings& b) const noexcept;
};
EqGraphGeometry eq_graph_geometry(const Rect& plot, float range, double scale) noexcept;

// Frequencies as the panel writes them: clamped to 10..30000 Hz and rounded
// to 100 Hz from 10 kHz, 10 Hz from 1 kHz, 1 Hz from 100 Hz, else 0.1 Hz.
double eq_round_freq(double hz) noexcept;
double eq_round_tenth(double v) noexcept;      // to 0.1, halves away from zero
double eq_round_hundredth(double v) noexcept;  // to 0.01
// The band type a double-click on empty graph adds at a frequency.
std::uint8_t eq_type_for_freq(double hz) noexcept;
// The soloed band number: "solo_band" rounded (halves away), negatives and NaN as 0.
std::uint32_t eq_solo_number(double solo) noexcept;
// The range selector's cell for a range: 0 for 3, 1 for 6, 3 for 30, else 2.
std::size_t eq_range_option(float range) noexcept;
// The dB grid's step for a range.
float eq_grid_step(float range) noexcept;

// The band nearest to the point among those that are on, closer than 12 px;
// the selected band counts 2 px nearer; ties go to the lower index.
std::optional<std::uint8_t> eq_band_under_pointer(const EqBands& bands, const EqGraphGeometry& g,
                                                  std::optional<std::uint8_t> selected, Point p);
// The selected band when the point grabs its dynamic handle (not its main one).
std::optional<std::uint8_t> eq_dynamic_hit(std::optional<std::uint8_t> selected, const EqBands& bands,
                                           const EqGraphGeometry& g, Point p);

// ---- band edits: every change the panel makes to a band ----
// The request "eq_band_add" is sent with.
json::Value eq_band_add_args(std::string_view target, const CommandContext& command, std::uint8_t type, double hz,
                             double gain);
void add_eq_band(PanelContext& ctx, std::string_view target, const CommandContext& command, std::uint8_t type,
                 double hz, double gain);
// The (field, value) pairs of a type change: the type, a default Q when the
// kind of Q changes, slope 24 when a non-cut becomes a cut.
std::vector<std::pair<int, double>> eq_type_change_fields(std::uint8_t old_type, std::uint8_t new_type);
void set_eq_band_type(PanelContext& ctx, std::uint8_t band, std::uint8_t old_type, std::uint8_t new_type);
void delete_eq_band(PanelContext& ctx, EqPanelState& state, std::uint8_t band);
void write_eq_band_fields(PanelContext& ctx, std::uint8_t band, std::span<const std::pair<int, double>> fields,
                          std::optional<std::string_view> drag_key = std::nullopt);
void stage_eq_band_field(std::uint8_t band, json::Value& pending, int field, double value);

// ---- the panel ----
void draw_eq_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command);

// The Delete key after the panel: deletes the selected band while the graph
// was hovered or dragged within the last 0.25 s, or when the press was
// `asked` for (the window took it because that rule held when it was
// pressed, so it reached no one else). The caller checks the key press and
// that no text field holds the keyboard.
void on_eq_delete_key(PanelContext& ctx, EffectPanelMemory& memory, std::string_view builtin_id, bool asked = false);
// Whether a Delete or Backspace pressed now would delete a band (the same
// test): only then are those keys the panel's rather than the host's.
bool eq_delete_key_live(const PanelContext& ctx, const EffectPanelMemory& memory, std::string_view builtin_id);

// What the graph hands the band menu each frame while it is open.
struct EqBandMenuArgs {
    std::optional<std::uint8_t> band;
    const EqBands& bands;
    PanelContext& panel;
    EqPanelState& state;
    std::string_view target;
    const CommandContext& command;
    double freq = 1000.0;
    double gain = 0.0;
};
void draw_eq_band_menu(const EqBandMenuArgs& args, const wx::Ui& menu);

// ---- pieces of the panel (eq_graph.cpp, eq_strip.cpp) ----
struct EqFrame {
    EffectPanelContext& fx;
    const wx::Ui& ui;
    CommandContext& command;
    EqPanelState& state;
    EqBands bands;
    std::array<float, k_eq_bands> dyn_gain{};
    EqGraphGeometry geo;
    double sample_rate = 48000.0;
    double solo = 0.0;
    bool wide = true;
    bool two_rows = false;  // the strip's placement and dynamics on a second row
    std::optional<std::uint8_t> hovered;  // this frame's hovered band
};
void paint_eq_graph_back(EqFrame& f);
void run_eq_graph_input(EqFrame& f);
void paint_eq_graph_front(EqFrame& f);
void draw_eq_strip(EqFrame& f, const Rect& strip);
// Whether the strip needs its second row: always in the narrow form, and in
// the wide form while one row would run into the bypass, listen and delete buttons.
bool eq_strip_two_rows(bool wide, float strip_width) noexcept;
// The readout of a band under the pointer or dragged.
std::string eq_readout_text(const EqBandSettings& b);

}  // namespace quelvor::panel
