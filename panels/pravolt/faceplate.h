#pragma once
// The sections of one faceplate frame and what they share: the frame record
// built by draw_pravolt_panel, and the painting routines of the faceplate.
#include <array>
#include <string>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pravolt/art.h"
#include "pravolt/pravolt_panel.h"

namespace quelvor::panel {

struct PadSummary {
    std::optional<std::size_t> recording;  // the last pad recording or layering
    bool any_busy = false;
    int playing = 0;
};
struct FaceFrame {
    PanelContext& ctx;
    const wx::Ui& ui;
    wx::Painter painter;
    Rect rect;
    std::string_view target;
    CommandContext& command;
    PravoltPanelMemory& memory;
    const PravoltState& state;
    const Theme& look;
    const FacePalette& palette;
    FaceGeometry geometry;
    std::optional<ArtTexture> plate;
    bool wheels = false;
    DelayBank* taps = nullptr;  // the engine's meter record; its peaks are taken (exchanged with 0)
    LiveLink* link = nullptr;
    double now = 0.0;
    float dt = 0.0f;
    // Handed forward by the sections.
    float title_bottom = 0.0f;
    std::array<float, 5> weights{1, 0, 0, 0, 0};
    wx::Color blended;
    PadSummary pads;
};

void draw_faceplate(FaceFrame& f);
void draw_stick_and_hold(FaceFrame& f);
void draw_knobs(FaceFrame& f);
void draw_sounds_and_scenes(FaceFrame& f);
// The LOOK button; gives whether the look editor is open for the rest of the frame.
bool draw_look_button(FaceFrame& f);
void draw_look_editor(FaceFrame& f);
void draw_controller(FaceFrame& f);
// The CONTROLLER menu's content; the clicked line's one-key object, if any.
std::optional<json::Value> draw_controller_menu(const wx::Ui& menu, std::string_view pads_on, std::uint8_t y_down);
// The current map as `pravolt_set` takes it, with the given fields changed.
json::Value map_with(const Map& map, const json::Value& change);
// Runs `pravolt_set` with the panel's target text under "target".
void run_pravolt_set(FaceFrame& f, json::Value args);
// The display's two lines for this frame.
std::pair<std::string, std::string> display_lines(const FaceFrame& f);
// The scene a step count walks to from the active scene (one scene per frame).
std::optional<std::size_t> next_scene(std::string_view active, int steps);
// The sound menu's categories in menu order; the menu leaves out "fx" and "drums".
inline constexpr std::array<std::string_view, 23> sound_menu_categories = {
    "bass", "lead",  "supersaw", "pluck", "keys",  "pad",     "strings", "brass", "bell",  "arp", "fx",       "drums",
    "vocal", "texture", "huge",  "funk",  "house", "electro", "dubstep", "dnb",   "drone", "edm", "synthwave"};
// One sound spot: the play area and, at its right end, the 24-point strip that
// opens the menu of the synth's factory sounds. Its hover, press and open menu
// live in the toolkit's memory under id.
struct SoundSpotResponse {
    std::optional<std::string> picked;  // a sound chosen in the menu this frame
    bool clicked = false;               // the play area was clicked
};
SoundSpotResponse draw_sound_spot(const wx::Ui& ui, wx::Color face, const Rect& r, wx::Id id, std::string_view label,
                                  std::string_view sound, wx::Color colour, float weight);
// The menu's content; a picked sound's name (from the factory list) goes into picked.
void draw_sound_menu(const wx::Ui& ui, std::string_view current, std::optional<std::string_view>& picked);
void draw_category_submenu(const wx::Ui& ui, std::string_view category, std::string_view current,
                           std::optional<std::string_view>& picked);
void draw_category_sounds(const wx::Ui& ui, std::string_view category, std::string_view current,
                          std::optional<std::string_view>& picked);
PadSummary draw_pads(FaceFrame& f);
// The status label of a pad; empty for none.
std::string pad_label(std::uint8_t state, std::uint32_t length, std::uint32_t beats);
// Forty column peaks of a pad's loop (n samples, at most the buffer's length).
std::vector<float> pad_peaks(const LoopPad& pad, std::uint64_t capacity, std::uint64_t n);
void draw_keys(FaceFrame& f);

// Painting routines of the faceplate.
void paint_sound_glow(const wx::Painter& p, wx::Vec2 centre, float radius, wx::Color colour, float weight);
void paint_vertical_gradient(const wx::Painter& p, const Rect& r, wx::Color top, wx::Color bottom);
void draw_faceplate_button(const wx::Painter& p, wx::Color face, const Rect& r, bool hovered, bool pressed,
                           wx::Color light, float level);
std::vector<wx::Vec2> faceplate_arc_points(float cx, float cy, float r, float a0, float a1);

// A pitch or modulation wheel: its well and rim, the ribbed cylinder turned
// by value (-1..1, up positive) and shaded at both ends, and a sound light
// above it (and another below when given).
struct WheelColours {
    wx::Color rim, body, marker;
};
struct WheelLight {
    wx::Color colour;
    float level = 0.0f;
};
void paint_wheel(const wx::Painter& p, const WheelColours& c, const Rect& r, float value, WheelLight first,
                 std::optional<WheelLight> second);
// A colour brightened so its largest channel nears 255, at most by `cap`.
wx::Color brightened(wx::Color c, float cap) noexcept;
// The colour at opacity alpha/255.
wx::Color at_alpha(wx::Color c, std::uint8_t alpha) noexcept;
wx::Color towards(wx::Color from, wx::Color to, float t) noexcept;

// Knob drag arithmetic: the value a drag of `dy` points (down positive) gives.
double knob_drag_value(const ParamDescriptor& row, double base, float dy, bool fine);

// The 25 keys: note of a point, or none.
struct KeyLayout {
    struct Key {
        Rect rect;
        int note;
    };
    std::vector<Key> whites, blacks;
    Rect area;
};
KeyLayout key_layout(const FaceGeometry& g);
std::optional<int> key_at(const KeyLayout& k, wx::Vec2 p);
// Offers a value to the first free key slot; false when all are taken.
bool offer_key_slot(LiveLink& link, std::uint32_t value);

}  // namespace quelvor::panel
