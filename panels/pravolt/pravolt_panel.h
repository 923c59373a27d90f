#pragma once
// The Pravolt faceplate: a plain function the panel switch calls once per
// frame, and the memory it keeps between frames. One frame runs, in order:
// state intake and look, faceplate and title, stick or wheels and HOLD, the
// knobs, last the keys. The faceplate talks to the running engine only through
// `pravolt_set` (synchronously in the frame) and the shared LiveLink / meter
// records (single atomic loads and stores, no lock).
// [main-thread] UI thread only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "dsp/pravolt/live_link.h"
#include "dsp/pravolt/pravolt_state.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "pravolt/look.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct KnobReadout {
    std::uint64_t index = 0;
    double until = 0.0;
};

struct PravoltPanelMemory {
    std::optional<KnobReadout> knob_readout;
    std::optional<std::optional<std::string>> last_state_text;  // outer: whether anything was parsed yet
    std::optional<PravoltState> cached_state;
    std::optional<Theme> instance_look;
    std::optional<Theme> pending_look;
    std::optional<std::optional<Theme>> saved_look;  // outer absent: not read yet
    double previous_time = 0.0;
    bool look_changed = false;
    bool look_editor_open = false;
    float shown_x = 0.0f, shown_y = 0.0f;
    std::array<bool, 3> dragging{};  // wheel 0, wheel 1, stick
    std::string drag_key;
    bool key_sounding = false;
    std::uint8_t sounding_note = 0;
    std::uint8_t pending_note_off = 0;  // 1 + note of a note-off the key slots had no room for
    float meter_left = 0.0f, meter_right = 0.0f;
    struct PadWave {
        std::uint32_t revision = 0, recorded = 0;
        std::vector<float> peaks;
    };
    std::array<float, 8> pad_level{};
    std::array<PadWave, 8> pad_wave{};
};

// The colours every section draws with in one frame, all opaque.
struct FacePalette {
    std::array<wx::Color, 8> pads;
    wx::Color deck, ink, dim, knob, stick, accent, keys, sharps, shade;
    std::array<wx::Color, 5> sounds;
};
FacePalette face_palette(const Theme& look);

// The faceplate and the places every section puts its controls in.
struct FaceGeometry {
    Rect face;
    float content_top = 0.0f, content_bottom = 0.0f;
    float keys_top = 0.0f;
    float strip_top = 0.0f, strip_bottom = 0.0f;
    float left = 0.0f, right = 0.0f;
    std::array<float, 4> column_left{};
    std::array<float, 4> column_right{};
};
FaceGeometry face_geometry(const Rect& available);
// The pad squares (pads 1-4 the bottom row, 5-8 the top one).
std::array<Rect, 8> pad_squares(const FaceGeometry& g);

// The first present of the pending, instance and saved look, else the default.
Theme frame_look(const PravoltPanelMemory& memory);
// Whether the wheels show, from the look's layout and the controller family.
bool wheels_shown(const Theme& look, const DelayBank* taps);
// Morph weights home, up, right, down, left of a stick position.
std::array<float, 5> morph_weights(float x, float y) noexcept;
// Re-reads the engine state when its text changed.
void take_state(PravoltPanelMemory& memory, const std::optional<std::string>& text);

void draw_pravolt_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, std::string_view target,
                        CommandContext& command, PravoltPanelMemory& memory);

}  // namespace quelvor::panel
