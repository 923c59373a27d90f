#pragma once
// The vocal slicer's panel (Pelk): open or drop a recording, cut it in the
// background, hear and reverse its cuts on the waveform and the pads, and set
// the slicer's sound.
// [main-thread] Drawn once per frame on the UI thread. Cuts run as background
// commands; auditions and reverses run through the synchronous command path.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "dsp/pelk/pelk_state.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "services/samples/packed_samples.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct PelkOverview {
    std::string source_path;
    std::vector<std::pair<float, float>> peaks;  // 1200 (minimum, maximum) pairs
    double duration_s = 0.0;
};

struct PelkPanelState {
    std::string context_key;  // the command context's origin the record was drawn for
    std::vector<float> cut_levels;  // glow 0..1 per cut
    std::optional<PelkOverview> overview;
    std::optional<std::string> cutting_label;  // a file's name or "re-cut" while a cut runs
};

void draw_pelk_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, const CommandContext& command,
                     PelkPanelState& memory);

// Starts cutting `path` in the background (reply "pelk_cut"); an empty mode cuts by notes.
void start_pelk_cut(PanelContext& ctx, PelkPanelState& memory, std::string_view path, std::string_view how);
// Plays cut `cut` now, selecting it first in the split and keys maps.
void audition_pelk_cut(PanelContext& ctx, const CommandContext& command, std::uint32_t cut, std::uint32_t keymap);

// ---- Rules with tests of their own ----------------------------------------------

inline constexpr std::size_t k_pelk_overview_points = 1200;

// "C4" for 60.
std::string pelk_note_name(std::int64_t note);
// A cut's sung note: its pitch rounded (not a number gives 0).
std::int64_t pelk_sung_note(float pitch);
// The last component of a path by the Windows rules ("C:\" has none).
std::string pelk_file_name(std::string_view path);
// A dropped path the slicer takes: its whole text, lower-cased, ends with "."
// and one of its audio extensions.
bool pelk_takes_dropped_path(std::string_view path);
// The header's summary line.
std::string pelk_summary_text(const PelkState& state, std::uint32_t keymap, std::uint32_t selected, double split);
// A cut's hover text on the waveform.
std::string pelk_cut_hover_text(const Slice& cut, std::size_t index);
// Columns and rows of the pads for n cuts.
std::pair<std::uint32_t, std::uint32_t> pelk_pad_grid(std::size_t n);
// The overview of a recording: 1200 pairs of every fourth frame (channels averaged).
PelkOverview build_pelk_overview(const PackedSamples& audio, std::string source);
// Glow levels after one frame of dt seconds, taking the peak slots of the meter block.
void update_pelk_levels(std::vector<float>& levels, DelayBank* taps, float dt);
// The cutting method's arguments for pick p (0 notes, 1 transients, 2 1/8 grid, 3 1/16 grid).
json::Value pelk_recut_args(std::size_t pick, std::size_t cuts);
// The shown cutting method of a state's "how".
std::size_t pelk_how_index(std::string_view how);

}  // namespace quelvor::panel
