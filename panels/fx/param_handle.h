#pragma once
// The graph handle of the effect panels: a threshold line, a knee or ratio
// point, a crossover or a filter point bound to one parameter. Each panel
// gives the name, the hit rectangle, the cursor and how pointer travel maps to
// a value; the handle does the rest: one host gesture per drag, writes
// quantised by the unit and throttled to one per 33 ms, a final write at
// release, a short wait for the value to read back, and MIDI learn.
// [main-thread] Runs every frame inside the editor pass.
#include <cstdint>
#include <functional>
#include <string_view>

#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

// Kept in the toolkit's per-id memory under the handle's id; absent = idle.
struct HandleDragState {
    enum class Mode : std::uint8_t { dragging, released } mode = Mode::dragging;
    double release_time = 0.0;
    double start = 0.0;
    double candidate = 0.0;
    std::uint64_t drag_number = 0;
    double last_sent = 0.0;
    double last_send_time = 0.0;
};

// New value from the start value, the travel since the press (pixels, y down) and Shift.
using HandleMapping = std::function<double(double start, wx::Vec2 travel, bool shift)>;

struct HandleResponse {
    bool hovered = false;
    bool dragged = false;
    bool active() const noexcept { return hovered || dragged; }
};

// The quantising step of a value by the unit text of its catalogue row.
double handle_step(std::string_view unit, double value) noexcept;
// Stepped (halves away from zero), then clamped.
double quantise_handle_value(std::string_view unit, double value, double min, double max) noexcept;

// The id a handle's state lives under.
wx::Id handle_id(const wx::Ui& ui, const CommandContext& command, std::string_view name);

HandleResponse drag_param_handle(PanelContext& ctx, const wx::Ui& ui, const CommandContext& command,
                                 std::string_view name, const Rect& hit, std::string_view key,
                                 const HandleMapping& mapping, wx::CursorIcon cursor);

// The same under an id of the caller's making (a panel whose ids follow its own scheme).
HandleResponse drag_param_handle(PanelContext& ctx, const wx::Ui& ui, wx::Id id, const Rect& hit, std::string_view key,
                                 const HandleMapping& mapping, wx::CursorIcon cursor);

// The drag steps of a handle on a response registered by the caller, its
// state under `id`: for two bindings that share one area and one press (the
// synth's filter point moves cutoff across and resonance up and down).
HandleResponse run_param_handle(PanelContext& ctx, const wx::Ui& ui, wx::Id id, const wx::Response& r,
                                std::string_view key, const HandleMapping& mapping, wx::CursorIcon cursor);

}  // namespace quelvor::panel
