#pragma once
// The stem splitter's panel: record what the track hears or take a song file,
// follow the split's stage and progress, then mix, play, save and drag out
// the four stems (vocals, drums, bass, other).
//
// [main-thread] Every function here runs on the host's UI thread inside a
// panel frame. The live session is shared with the audio thread and the split
// worker: the panel copies the job fields under the session's job lock (and
// runs no command while holding it), exchanges the peaks with 0 and reads
// everything else as single atomic loads.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "dsp/fenlowe/session.h"
#include "param/geometry.h"
#include "param/panel_jobs.h"
#include "param/param_view.h"
#include "services/json/json.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct FenlowePanelMemory {
    std::array<float, 5> levels{};  // smoothed peaks: the four stems in order, then the track's input
    bool landed = false;            // fenlowe_land already ran for the pending result the session holds
};

// The stems in their one order, with their names and colours.
struct StemRow {
    std::string_view key;   // "vocals", ...
    std::string_view name;  // "Vocals", ...
    std::uint32_t rgb;
};
inline constexpr std::array<StemRow, 4> k_stem_rows = {{{"vocals", "Vocals", 0xFF6F5E},
                                                        {"drums", "Drums", 0xF3B33D},
                                                        {"bass", "Bass", 0x8D7CFF},
                                                        {"other", "Other", 0x3CCFA6}}};

void draw_fenlowe_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                        FenlowePanelMemory& memory);

// The mixer of a split song; `live` may be null (no live session).
void draw_fenlowe_stem_mixer(PanelContext& ctx, const wx::Ui& ui, const Rect& area, std::string_view plugin_key,
                             const fenlowe::StemSession& session, const fenlowe::LiveStemSession* live,
                             const std::array<float, 5>& levels);

// ---- the panel's small controls

bool draw_fenlowe_button(const wx::Ui& ui, const Rect& r, std::string_view id, std::string_view label, bool primary,
                         bool enabled);
bool draw_fenlowe_latch(const wx::Ui& ui, const Rect& r, std::string_view id, std::string_view label, bool on,
                        wx::Color on_colour, std::string_view hover);
void draw_fenlowe_split_icon(const wx::Painter& p, float x, float y, float s, bool dimmed);
// {"target": "plugin", "plugin": key}: what every command of the panel starts from.
json::Value fenlowe_command_args(std::string_view plugin_key);

// The audio files dropped on the window, in drop order. Takes (clears) the
// whole dropped list only when it holds at least one audio file.
std::optional<std::vector<std::string>> take_dropped_audio_files(PanelJobs& jobs);
// An audio file (a path of valid UTF-8 text) is among the files dragged over the window.
bool audio_file_hovering(const PanelJobs& jobs);

// ---- rules open to tests

// A colour at strength a: all four channels times a/255, rounded.
wx::Color stem_strength(std::uint32_t rgb, int a) noexcept;
// "m:ss" of whole minutes and seconds; negative and non-numbers count as 0.
std::string fenlowe_time_text(double seconds);
// The engine's stage text as the splitting view shows it.
std::string_view fenlowe_stage_text(std::string_view stage);
// The fader's position 0..1 of a level in dB, and the level of a position.
double fader_position(double db) noexcept;
double fader_level(double position) noexcept;
// The fader's level after a drag of dx points over a fader `length` long.
double fader_drag_level(double start_db, float dx, float length, bool shift) noexcept;
// "-inf" at or below -59.9 dB, else the signed level with one decimal and " dB".
std::string fader_level_text(double db);
// The ruler's tick step in seconds for a span of `span` seconds over `width` points.
double ruler_step(float width, double span) noexcept;
// The largest peak of each of `columns` columns over a peak list (NaNs skipped, from 0).
std::vector<float> overview_columns(const std::vector<float>& peaks, std::size_t columns);
// Cut to fit `width` at the font, ending with "…" when cut.
std::string elide_text(const wx::Painter& p, std::string_view text, wx::FontId font, float width);

}  // namespace quelvor::panel
