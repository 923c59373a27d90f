#pragma once
// The tempo-sync pieces of the space panels: the two-row note-value picker
// bound to one length-in-beats parameter (0 = free), the rate row of the
// modulation panels, the parameter map the echo and reverb graphs are computed
// from, and the per-thread cache the space graphs keep their pictures in.
// [main-thread] The draw functions run inside the editor pass; the rest is pure.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "fx/dispatch.h"
#include "fx/layouts.h"
#include "fx/space/space_text.h"
#include "param/geometry.h"
#include "param/labels.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct SyncRow {
    double beats = 0.0;  // 0: the "Free" row
    std::string_view label;
};
inline constexpr SyncRow k_echo_sync[] = {{0, "Free"}, {0.25, "1/16"}, {0.5, "1/8"}, {1, "1/4"}, {2, "1/2"}, {4, "Bar"}};
inline constexpr SyncRow k_predelay_sync[] = {{0, "Free"}, {0.0625, "1/64"}, {0.125, "1/32"}, {0.25, "1/16"}, {0.5, "1/8"}};
inline constexpr SyncRow k_mod_sync[] = {{0, "Free"}, {1, "1/4"}, {2, "1/2"}, {4, "1 bar"}, {8, "2 bars"}, {16, "4 bars"}};
inline constexpr SyncRow k_tremolo_sync[] = {{0, "Free"}, {0.125, "1/32"}, {0.25, "1/16"}, {0.5, "1/8"}, {1, "1/4"}, {2, "1/2"}};

// Straight, Dotted, Triplet.
inline constexpr double k_sync_multipliers[3] = {1.0, 1.5, 2.0 / 3.0};

struct SyncMatch {
    std::size_t row = 0;
    std::size_t modifier = 0;  // index into k_sync_multipliers
};
// The table row and modifier a synced length lies within 0.004 beats of; none for 0 or below.
std::optional<SyncMatch> recognise_sync(std::span<const SyncRow> rows, double beats) noexcept;
// Every row length times 1, 1.5 and 2/3 up to the maximum, ascending, without repeats.
std::vector<double> sync_stops(std::span<const SyncRow> rows, double max_beats);

using ParamWrites = std::vector<std::pair<std::string, double>>;
struct RestorePair {
    std::string_view key;
    double value = 0.0;
};
// What a click on note cell k or modifier cell k writes, given the present length d.
ParamWrites sync_note_click(std::span<const SyncRow> rows, std::string_view key, double d, std::size_t k,
                            double max_beats, const std::optional<RestorePair>& restore);
ParamWrites sync_modifier_click(std::span<const SyncRow> rows, std::string_view key, double d, std::size_t k,
                                double max_beats);

// The writes as one complete gesture each (nothing for an empty list).
void write_params(PanelContext& ctx, const ParamWrites& writes);

void draw_tempo_sync_selector(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, const CommandContext& command,
                              std::string_view key, std::span<const SyncRow> rows, double max_beats, wx::Color accent,
                              const std::optional<RestorePair>& restore);

using ValueFormatter = std::string (*)(double);
struct KnobSpec {
    std::string_view key;
    std::string_view label;
    std::uint8_t style = 0;  // 0 linear, 1 logarithmic, 2 square root
    ValueFormatter format = nullptr;
};
// The TEMPO SYNC picker, the RATE knob and the panel's knobs; gives the part of
// the second row left of its knobs (empty for split 0).
Rect draw_rate_sync_row(EffectPanelContext& ctx, const wx::Ui& ui, const SpaceLayout& layout,
                        const CommandContext& command, wx::Color accent, std::span<const SyncRow> rows,
                        std::span<const KnobSpec> first, std::span<const KnobSpec> second, float split);
// The knob forms the space panels use.
void space_knob(EffectPanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
                const KnobSpec& spec, wx::Color accent, bool large);
void note_knob(EffectPanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
               std::string_view key, std::string_view label, std::span<const double> stops, wx::Color accent);

// The host tempo at the song position (the record's tempo without points).
double song_tempo(const EffectPanelContext& ctx);

inline constexpr std::array<std::string_view, 14> k_echo_keys = {
    "time_ms", "sync", "feedback", "ping_pong", "low_cut", "high_cut", "mix",
    "style",   "feel", "saturation", "wobble", "duck",    "width",    "heads"};
inline constexpr std::array<std::string_view, 14> k_reverb_keys = {
    "size",   "damping",  "predelay_ms", "low_cut",  "width",    "mix",   "algo",
    "decay_s", "predelay_sync", "high_cut", "mod_depth", "mod_rate", "early", "duck"};
ParamValues read_space_param_map(const ParamView& view, std::span<const std::string_view> keys);
// The present values of the keys, in their order (a graph's content values).
template <std::size_t N>
std::array<double, N> read_param_values(const ParamView& view, const std::string_view (&keys)[N]) {
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = param_value(view, keys[i]);
    return out;
}

// One graph's cached picture, keyed by the track text and a byte per graph
// (echo 0, reverb 1, phaser 2, flanger 3, tremolo 4).
struct TapBar {
    Rect rect;
    float level_db = 0.0f;
};
struct SpaceGraphEntry {
    std::uint64_t content = 0;
    std::shared_ptr<const Picture> picture;
    std::vector<TapBar> bars;                     // the echo's tap bars
    std::vector<std::pair<float, float>> values;  // what the graph keeps besides
};
// [main-thread] One cache per thread, emptied when a store finds more than 96 entries.
class SpaceGraphCache {
public:
    const SpaceGraphEntry* find(std::uint64_t key, std::uint64_t content) const;
    const SpaceGraphEntry& store(std::uint64_t key, SpaceGraphEntry entry);
    std::size_t size() const noexcept { return entries_.size(); }
    // The entry under the key whatever its content hash, or null.
    const SpaceGraphEntry* peek(std::uint64_t key) const;

private:
    std::unordered_map<std::uint64_t, SpaceGraphEntry> entries_;
};
SpaceGraphCache& space_graph_cache();

}  // namespace quelvor::panel
