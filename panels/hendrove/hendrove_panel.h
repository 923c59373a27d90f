#pragma once
// The Hendrove panel: the amp-and-cabinet matcher's two pages, "Rig" (the
// stage of pedals, amp, cabinet and rack with its header and control strip)
// and "Capture from a song" (how a record's tone is captured, NAM capture
// loading and the tone knobs on top of a captured tone).
//
// A plain function of the panel context, the cached command snapshot and a
// memory record the editor keeps; every rig edit goes to the engine as a
// command and shows once the new state text comes back.
// [main-thread] UI thread only, inside the frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_context.h"
#include "hendrove/rig_summary.h"
#include "param/geometry.h"
#include "param/panel_jobs.h"
#include "param/param_view.h"
#include "services/json/json.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct HeldKnob {
    std::string key;
    std::uint32_t slot = 0;
    double value = 0.0;
};
inline constexpr std::uint32_t k_distance_slot = 0xFFFFFFFFu;

struct SlotDrag {
    std::uint32_t active = 0;
    std::uint32_t slot = 0;
    float offset = 0.0f;
};

struct RigListEntry {
    std::string name;
    std::string instrument;
    std::optional<double> score;
    std::string nam;
    std::string source;
    std::string voicing;
    std::string about;
    bool user = false;
};

struct HendrovePanelMemory {
    std::uint8_t page = 0;  // 0 "Rig", 1 "Capture from a song"
    RigSummary rig_summary;
    std::string summary_text;
    bool summary_valid = false;
    std::string load_instrument;

    std::uint32_t selection_kind = 0;  // 0 amp, 1 cabinet, 2 a chain unit
    std::uint32_t selected_slot = 0;
    std::uint8_t shelf_tab = 0;
    float shelf_scroll = 0.0f;
    std::optional<HeldKnob> held_knob;
    std::optional<double> held_mic_pos;
    std::string gesture_key;
    double last_send_time = 0.0;
    SlotDrag slot_drag;
    bool naming = false;
    std::string save_name;
    std::optional<std::vector<RigListEntry>> rig_list;
    bool rig_list_requested = false;
    bool rig_list_outdated = false;  // a rig was saved while the fetch under way ran: its answer may miss it
    float rig_list_scroll = 0.0f;
};

void draw_hendrove_panel(PanelContext& ctx, const wx::Ui& region, const Rect& rect, CommandContext& command,
                         HendrovePanelMemory& memory, std::uint64_t revision);

// Brings the summary in step with the state text; true when it was rebuilt.
bool refresh_rig_summary(HendrovePanelMemory& memory, const std::optional<std::string>& state);

// Asks for an open-file dialog for a .nam capture of this instrument.
void pick_nam_capture(PanelJobs& jobs, HendrovePanelMemory& memory, std::string_view instrument_word);
// The frame's handling of the picker's and the load's replies.
void handle_nam_replies(PanelContext& ctx, HendrovePanelMemory& memory);

// Capture page measures.
struct CaptureLayout {
    bool compact = false;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0, content_top = 0;
    float left_right = 0;    // xL, wide only
    float right_column = 0;  // xR, wide only
    float knob_spacing = 0;  // wide tone band
    float knob_start = 0;    // wide tone band: the running x's start
};
CaptureLayout capture_layout(const Rect& panel, const Rect& body);
// Whether the header starts its tabs 14 px in (narrow panel) rather than 26.
inline float header_tab_inset(float panel_width) { return panel_width < 800.0f ? 14.0f : 26.0f; }

// Every rig edit of the panel: "track" set, then hendrove_rig synchronously.
void rig_command(PanelContext& ctx, std::string_view track, json::Value args);

}  // namespace quelvor::panel
