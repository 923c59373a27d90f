#pragma once
// The sampled-instrument player's panel: it follows the instrument the state
// text names through the process-wide load table, lists the installed
// instruments and imports SFZ files on background commands, and draws the
// header (artwork, title, picker), the articulation row, a fretboard or a
// keyboard with auditions, and the player's controls.
//
// [main-thread] Everything here runs on the host's UI thread inside a frame;
// the load table is read under its own lock, the meter block without one.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builtin/meter_taps.h"
#include "commands/command_context.h"
#include "dsp/sampled/loaded_instrument.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "sampled/sampled_art.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct UlvanListEntry {
    std::string name, path, family;
    std::string thumb_key;
    std::optional<std::string> thumb_file;
};

struct UlvanHeaderArt {
    std::string art_key;
    std::optional<std::filesystem::path> hero_file;
    std::string_view builtin_image;  // embedded data path of the art set's hero
    wx::Color accent, shade;
};

struct UlvanPanelState {
    std::optional<wx::Family> title_font;  // the serif family once the title was drawn
    ArtworkMap artwork;
    bool font_requested = false;  // the "sampler-font" thread was started
    std::string load_status;
    std::vector<std::pair<std::size_t, std::string>> articulation_labels;
    std::vector<std::string> string_names;
    std::vector<std::string> string_choices;
    std::vector<std::pair<std::uint8_t, std::int64_t>> keyswitch_keys;
    std::vector<std::string> fret_labels;
    std::vector<float> note_glow;
    std::string subtitle;
    std::optional<std::vector<UlvanListEntry>> instruments;
    std::optional<UlvanHeaderArt> header_art;
    bool state_seen = false;                // the seen state text is "never read" until set
    std::optional<std::string> seen_state;  // a copy of the text, or none for an absent text
    std::uint64_t load_key = 0;
    LoadedInstrumentPtr loaded;
    std::array<float, 8> string_glow{};
    std::array<std::int32_t, 8> string_fret{};
    std::uint8_t keyboard_low = 0, keyboard_high = 0;
    bool list_requested = false;
    bool list_outdated = false;  // an import or a load ended while the list request ran: its answer may miss it
    bool import_running = false;
};

inline constexpr wx::Color k_ulvan_accent = wx::Color::hex(0xff6a13);
inline constexpr std::string_view k_import_sfz_entry = "Import SFZ\u2026";

void draw_ulvan_panel(PanelContext& ctx, wx::Ui& ui, const Rect& rect, CommandContext& command, UlvanPanelState& state);

// ---- frame

// What the panel reads of the player's meter block (all zero without one, articulation -1).
struct UlvanMeter {
    bool present = false;
    float sample_rate = 0.0f;
    float load_state = 0.0f;
    std::int32_t articulation = -1;
    float hand = 0.0f;
    std::array<float, 8> fret{}, level{};
    std::array<float, 128> activity{};
};
UlvanMeter read_ulvan_meter(const DelayBank* taps);
// A float meter value as a signed 32-bit whole number (NaN 0, saturating).
std::int32_t meter_int(float v) noexcept;

// Steps 3 and 4: follows the named instrument; true when a ready load was just taken.
bool follow_ulvan_instrument(UlvanPanelState& state, const CommandContext& command, double engine_rate);
// Step 6: the glows; true when they still move.
bool update_ulvan_glows(UlvanPanelState& state, const UlvanMeter& meter);

// ---- replies and commands

std::vector<UlvanListEntry> read_ulvan_list(const json::Value& reply);
struct UlvanImportDone {
    std::string status;
    std::optional<std::string> load_path;
};
UlvanImportDone read_ulvan_import(const json::Value& reply);
void take_ulvan_replies(PanelContext& ctx, UlvanPanelState& state);
void request_ulvan_list(PanelContext& ctx, UlvanPanelState& state);
// After an import or a load: the list is fetched again, and a request
// already in flight is answered but not believed.
void refetch_ulvan_list(UlvanPanelState& state);
void pick_sfz_file(PanelContext& ctx, bool import_running);

// ---- view data of a loaded instrument

void build_ulvan_view(UlvanPanelState& state, const LoadedInstrument& inst);
std::string ulvan_note_name(int note);
// The accent lightened in 0.04 steps until it reads on the panel background.
wx::Color ulvan_readable_accent(wx::Color start);
// The darkest palette colour (else the backdrop) darkened and pulled toward #151619.
wx::Color ulvan_shade(const std::vector<std::string>& palette, std::string_view backdrop);

// ---- header, picker, empty state

struct UlvanLayout {
    bool large = false;
    float header = 58.0f;
    wx::Rect inner;
};
UlvanLayout ulvan_layout(const Rect& panel);
void draw_ulvan_header(PanelContext& ctx, wx::Ui& ui, const Rect& panel, const UlvanLayout& l, UlvanPanelState& state,
                       std::optional<std::string>& choice);
std::optional<std::string> draw_instrument_picker(wx::Ui& ui, UlvanPanelState& state, wx::Rect box,
                                                  std::optional<std::size_t> current, std::optional<std::string_view> label);
void draw_ulvan_empty_state(PanelContext& ctx, wx::Ui& ui, wx::Rect rect, bool import_running);

// ---- body

// The articulation the state text names (id or name, ASCII case folded), else the default.
std::size_t ulvan_state_articulation(const LoadedInstrument& inst, const std::optional<std::string>& state_text);
void draw_ulvan_articulations(PanelContext& ctx, wx::Ui& ui, float top, const UlvanLayout& l, UlvanPanelState& state,
                              const CommandContext& command, const UlvanMeter& meter);

struct UlvanBody {
    float hb = 30.0f;
    bool narrow = false;
    wx::Rect board;
    wx::Rect controls;  // left, top and width; its height is what the controls take
};
UlvanBody ulvan_body_layout(const wx::Rect& inner, float articulation_bottom);
// Fret positions: x(n) of a neck from x0 (nut) to right with N frets.
float ulvan_fret_x(int n, int frets, float nut, float right);
void draw_ulvan_board(PanelContext& ctx, wx::Ui& ui, const UlvanBody& body, UlvanPanelState& state,
                      const UlvanMeter& meter);
void draw_ulvan_controls(PanelContext& ctx, wx::Ui& ui, const UlvanBody& body, const wx::Rect& inner,
                         const UlvanPanelState& state);
// The knob entries the controls show for this instrument and width.
std::vector<std::pair<std::string_view, std::string_view>> ulvan_knob_entries(const LoadedInstrument& inst, float width);

}  // namespace quelvor::panel
