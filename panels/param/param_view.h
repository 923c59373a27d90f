#pragma once
// How panels read and write the plug-in's parameters: by key, never by index.
//
// A write lands at once in the shared value array (the audio thread sees it on
// its next block) and goes to the host as a gesture: begin, one or more values,
// end, carried by the instance's ParamEventRing to the host-event pass.
//
//   I.  A click, reset or menu choice: set_params without a drag key on an
//       untouched parameter sends begin, value and end together.
//   II. A drag: set_params with a drag key opens the gesture and leaves it open;
//       later dragged writes send values only; the widget's end_gesture (or the
//       frame's end_open_gestures once no button is down) closes it.
//
// [main-thread] Everything here runs on the host's UI thread, the ring's only
// producer. `touched` and `dirty` are the UI thread's alone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtin/meter_taps.h"
#include "catalogue/catalogue.h"
#include "params/editor_link.h"
#include "services/json/json.h"

namespace quelvor::panel {

struct PanelJobs;

// The plug-in instance as the editor sees it.
using ParamView = quelvor::ParamView;

// Built by the frame for each GUI pass and handed to every panel.
struct PanelContext {
    ParamView& view;
    std::vector<std::uint32_t>& touched;  // parameters whose host gesture is open, in opening order
    PanelJobs& jobs;
    std::shared_ptr<DelayBank> taps;  // the engine's published taps, or none
    double time = 0.0;                // editor clock, seconds
    bool dirty = false;               // an event was queued (or dropped) in this pass
};

using ParamPair = std::pair<std::string_view, double>;

// Index of the first host parameter with this key.
std::optional<std::uint32_t> param_index_of(const ParamView& view, std::string_view key) noexcept;

// The current value; else the catalogue default of the built-in; else 0.
double param_value(const ParamView& view, std::string_view key);

// Writes each pair in order (cleaned, stored, sent as a gesture). A drag key
// ("ui-" and the dragged control's id) keeps a gesture this call opens open.
void set_params(PanelContext& ctx, std::initializer_list<ParamPair> pairs,
                std::optional<std::string_view> drag_key = std::nullopt);
void set_params(PanelContext& ctx, const std::vector<std::pair<std::string, double>>& pairs,
                std::optional<std::string_view> drag_key = std::nullopt);
void set_param(PanelContext& ctx, std::string_view key, double value,
               std::optional<std::string_view> drag_key = std::nullopt);

// Every member of an object whose value is a number, written as set_params
// would; anything else does nothing.
void apply_params_json(PanelContext& ctx, const json::Value& object, std::optional<std::string_view> drag_key = std::nullopt);

void begin_gesture(PanelContext& ctx, std::string_view key);
void end_gesture(PanelContext& ctx, std::string_view key);

// Closes every open gesture, newest first: the frame's step once no pointer
// button is held, and the editor teardown's.
void end_open_gestures(PanelContext& ctx);

// Queues one event on the ring (dropped when full) and marks the pass dirty.
void queue_param_event(PanelContext& ctx, const ParamEvent& event);

// Knob and slider positions: logarithmic for "Q", "Hz", "ms" and ":1" rows
// with a positive minimum, linear otherwise.
double to_normalized(const ParamDescriptor& row, double value);
double from_normalized(const ParamDescriptor& row, double t);

// The catalogue row of a parameter of the view's built-in, or null.
const ParamDescriptor* param_row(const ParamView& view, std::string_view key) noexcept;

}  // namespace quelvor::panel
