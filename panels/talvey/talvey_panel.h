#pragma once
// The vocoder's panel (Talvey): what carries the voice and where its notes
// come from, the voice and shaped-carrier bands as the engine hears them, the
// sung and played notes, and the sound controls.
// [main-thread] Drawn once per frame on the UI thread; it reads the engine's
// meter taps without locks and writes parameters only through set_params.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "builtin/meter_taps.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct TalveyPanelMemory {
    std::string key;             // the record holds only while this is "plugin"
    std::vector<float> scratch;  // reused for every meter read
    std::array<float, 32> voice_levels{};
    std::array<float, 32> carrier_levels{};
    float held_sung_note = 0.0f;  // MIDI note
    float sung_hold = 0.0f;       // seconds the held note stays shown
};

void draw_talvey_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, TalveyPanelMemory& memory);

// The panel's small-capitals label (8.8 pt, 1.5 pt letter spacing); the rect it painted.
wx::Rect paint_caps_label(const wx::Painter& p, wx::Vec2 at, wx::Align2 anchor, std::string_view text, wx::Color colour);

// ---- Rules with tests of their own ----------------------------------------------

// What the parameters say this frame.
struct TalveyFrame {
    bool sidechain_carrier = false;
    std::uint32_t notes_mode = 3;  // 0 follow, 1 held chord, 2 MIDI, 3 harmony
    std::uint32_t chord = 3;       // 0 unison .. 5 open
    std::uint32_t key = 0;         // 0-11, C = 0
    std::uint32_t scale = 0;       // 0-12
    std::int32_t root = 48;
};
TalveyFrame talvey_frame(const ParamView& view);
// The header's sentence of what the vocoder plays.
std::string talvey_status_sentence(const TalveyFrame& f);
// "C4" for 60; sharps only.
std::string talvey_note_name(std::int32_t note);
// The knobs' value texts.
std::string talvey_formant_text(double st);
std::string talvey_release_text(double ms);
// A grid line's label: "200", "1k", "10k".
std::string talvey_grid_label(double hz);
// Whether a grid line at hz shows between low and high.
bool talvey_grid_shows(double hz, double low, double high);

// A tap value as a display level: 0 at -60 dB and below, 1 at 0 dB and above.
float talvey_level(float x) noexcept;
// The band gradient at t in 0..3.
wx::Color talvey_band_colour(float t) noexcept;
// Falls by k towards target, jumps up at once.
inline float talvey_smoothed(float v, float target, float k) noexcept { return target > v ? target : v + k * (target - v); }
// The newest n whole 32-sample blocks of the ring, oldest first, into out
// (storage reused); zeros before the oldest sample the ring still holds.
void read_tap_blocks(const TapRing& ring, std::size_t n, std::vector<float>& out);

}  // namespace quelvor::panel
