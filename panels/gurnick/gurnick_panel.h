#pragma once
// The Gurnick drum-kit panel: the header (kit stepping, mixed or raw, mix
// choice, load status, output meter), the pads grid, the pad knobs, the pad
// editor with its sample view, hit strip and controls, the kit bus and mic
// mixer cards, and the kit browser with installed kits, packs and saving.
//
//   I.  Every frame the frame function takes the replies of the panel's
//       background commands (the kit list, a kit save, file picks), rebuilds
//       its reading of the drum sampler's state when the state text, the rate
//       or the kit library moved (at the latest every 3 s), feeds the per-note
//       meters from the taps and lays out the sections.
//   II. Pad, mic and kit actions go out as drum-kit commands; kit-wide
//       parameters are host parameters written inside host gestures.
//
// [main-thread] Everything here runs on the editor's UI thread inside the
// frame; the taps are read without locks (the output peaks by an atomic
// exchange against 0); the kit load and pack install tables take their own locks.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "commands/gurnick/gurnick_commands.h"
#include "dsp/gurnick/kit_manifest.h"
#include "dsp/gurnick/kit_state.h"
#include "dsp/gurnick/loaded_kit.h"
#include "dsp/gurnick/pad_params.h"
#include "param/param_view.h"
#include "services/json/json.h"
#include "widgets/knob.h"
#include "widgets/value_text.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct PickedHit {
    std::uint32_t layer = 0;
    std::uint32_t hit = 0;
};

// What the panel keeps between frames; made empty when the editor opens.
struct GurnickPanelMemory {
    // The frame's.
    std::vector<float> pad_glow;        // by MIDI note, 0..1
    std::vector<float> pad_reduction;   // by MIDI note, dB
    std::vector<double> pad_click_time; // by MIDI note, GUI seconds of the last on-screen audition
    KitState kit_state;
    std::optional<std::string> kit_state_text;
    std::optional<KitManifest> kit_layout;     // the playable layout of the state's kit
    std::optional<KitMixParams> resolved_pads;
    double cache_sample_rate = 0.0;
    std::uint64_t load_fingerprint = 0;
    double cache_time = 0.0;
    std::uint64_t cache_install_count = 0;
    bool any_solo = false;
    // The missing kit's install, asked again at most every 0.25 s (it searches the library).
    std::optional<std::optional<KitAvailability>> availability;
    double availability_time = 0.0;
    std::optional<json::Value> kit_list;
    bool kit_list_pending = false;
    bool kit_list_outdated = false;  // the library changed while the fetch under way ran: its answer may miss it
    bool browser_open = false;
    bool open_browser_request = false;
    std::optional<std::uint8_t> selected_pad;
    std::uint8_t pick_target_pad = 0;
    std::optional<PickedHit> selected_hit;
    // The pads grid's.
    std::uint32_t pad_bank = 0;
    wx::Rect pads_area;
    double pads_area_time = 0.0;
    // The kit browser's.
    std::uint8_t browser_tab = 0;  // 0 Installed, 1 Download
    std::string kit_search;
    std::uint32_t kit_category = 0;
    float kit_list_scroll = 0.0f;
    std::optional<std::string> selected_kit_id;
    std::string new_kit_name;
    double kit_list_requested_at = 0.0;
    bool online_list_requested = false;
};

// The drag record of the panel's own draggable controls, in the toolkit's
// per-widget memory under the control's id while a drag runs and shortly
// after: the knob's record (start_value is the value at the press,
// shown_value the dragged one, serial the gesture number).
using ControlDrag = widgets::KnobDrag;

struct DragStep {
    double shown = 0.0;
    std::optional<double> send;  // a write due this frame
    bool stopped = false;        // the drag ended this frame (after the final write, if any)
    bool active = false;         // a drag runs
    std::uint64_t gesture = 0;
};
// One frame of a control's drag: start, throttled writes (0.033 s, 1e-12),
// the final write at release and the hold until the read value catches up
// (1e-9) or 0.5 s pass. `map` gives the dragged value from the record.
DragStep run_control_drag(wx::Ui& ui, const wx::Response& r, wx::Id id, double read_value,
                          const std::function<double(const ControlDrag&)>& map);

// ---- The frame ----------------------------------------------------------------

void draw_gurnick_panel(PanelContext& ctx, wx::Ui& ui, wx::Rect rect, const CommandContext& command,
                        std::array<float, 2>& output_meter, GurnickPanelMemory& memory);

// Bar width fraction of the header's output meter for a linear peak.
float output_meter_fill(float m);
// The installed entry Previous (-1) or Next (+1) loads, by kit id; none for an empty list.
std::optional<std::size_t> kit_step_pick(const json::Value& installed, std::string_view loaded_id, int direction);
// The header's load status text of a loaded kit.
std::string loaded_kit_text(const LoadedKit& kit);

// ---- Pads ---------------------------------------------------------------------

// The pad's values before (base) and after (effective) the state's overrides.
PadParams pad_base_values(const GurnickPanelMemory& memory, std::uint8_t note);
PadParams pad_effective_values(const GurnickPanelMemory& memory, std::uint8_t note);

// Runs gurnick_pad_set {"track", "pad", "set", "gesture"} at once.
void send_pad_set(PanelContext& ctx, std::uint8_t note, json::Value set, std::optional<std::uint64_t> gesture = {});
void audition_pad(PanelContext& ctx, GurnickPanelMemory& memory, std::uint8_t note, double velocity,
                  std::optional<std::uint32_t> hit = {});

struct PadKnobEntry {
    std::size_t row = 0;
    std::string_view label;
};
// Knobs for pad parameters in a row from (left, top) to right.
void draw_pad_knob_row(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& memory, wx::Rect row, float size,
                       std::uint8_t note, std::span<const PadKnobEntry> entries, wx::Color accent);
// The arc origin of a pad row on the knob's 0..1 scale.
double pad_arc_origin(std::size_t row);
// A dragged pad value: the knob's travel from the press and the row's step rule.
double pad_drag_value(std::size_t row, double press_value, float dy, bool shift);

void draw_pad_toggle(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& memory, wx::Rect r, std::uint8_t note,
                     std::size_t row, std::string_view label, wx::Color accent);

void draw_pads_grid(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& memory, wx::Rect card,
                    std::span<const PadDef> pads, std::uint8_t selected);
// Velocity of a click at y in a cell from top to bottom: 40 at the bottom edge, 127 at the top.
double pad_click_velocity(float top, float bottom, std::optional<float> y);

void draw_pad_editor(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& memory, wx::Rect rect,
                     std::span<const PadDef> pads, std::uint8_t note, const LoadedKit* kit);
void draw_pad_controls(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& memory, wx::Rect box, std::uint8_t note,
                       const PadParams& values, const PadDef* pad);

// The sample view's timing, worked out from the pad values.
struct SampleViewTiming {
    double ratio = 1.0;
    double start = 0.0, attack = 0.0, hold = 0.0, decay = 0.0;  // seconds; decay infinite when off
    double span = 0.0;         // the part of the sample that sounds
    std::size_t columns = 0;   // overview pairs shown
    double shown = 0.0;        // seconds the view shows
    double start_fraction = 0.0;
};
SampleViewTiming sample_view_timing(const PadParams& v, double length, std::size_t pairs);
// The time ruler's step for a shown duration.
double time_ruler_step(double shown);
// The choke dropdown's selected option for a choke value.
std::size_t choke_choice_index(double choke);
// The dropdown's first option, naming the group the kit gives (0: none).
std::string kit_choke_option(std::int64_t kit_group);
// The group a pad chokes in, as its header shows it: the pad's choke setting,
// or the kit's group when the setting is -1 (0: none).
long shown_choke_group(double choke, std::int64_t kit_group);

// ---- Kit bus, mics and browser ------------------------------------------------------

void draw_kit_param_knob(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& memory, float cx, float cy,
                         float size, const ParamMap& values, std::string_view key, std::string_view label,
                         wx::Color accent, const widgets::ValueTextFn& format);
void draw_mic_knob(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& memory, float cx, float cy, float size,
                   std::string_view mic, std::size_t index, std::string_view label);
std::string mic_level_text(double v);

void draw_kit_bus_card(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& memory, wx::Rect card,
                       const ParamMap& values, float glue_reduction);
void draw_mic_mixer_card(PanelContext& ctx, wx::Ui& ui, const GurnickPanelMemory& memory, wx::Rect card,
                         std::span<const std::string> mics);

void request_kit_list(PanelContext& ctx, GurnickPanelMemory& memory, bool online);
// After a kit was saved or installed: the list is fetched again, and a fetch
// already under way is answered but not believed.
void refetch_kit_list(GurnickPanelMemory& memory);
void draw_kit_browser(PanelContext& ctx, wx::Ui& ui, GurnickPanelMemory& memory, wx::Rect rect,
                      std::string_view loaded_kit_id);

// The browser's search words: lower-cased, split at white space.
std::vector<std::string> kit_search_terms(std::string_view search);
// Whether a list entry passes the category row (0-6) and every search word.
bool kit_entry_kept(const json::Value& entry, std::uint32_t category, std::span<const std::string> terms);
// The row's size text ("16 pads  ·  84 MB").
std::string kit_size_text(const json::Value& entry, bool download_tab);
// The details' credits line.
std::string kit_credits_line(const json::Value& entry);

}  // namespace quelvor::panel
