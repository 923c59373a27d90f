#pragma once
// The mix reference's panel: the mix's tonal balance, loudness, dynamics and
// stereo against a genre or a reference song, plain sentences about what
// stands out, and the reference songs with A/B listening.
// [main-thread] Drawn once per frame on the UI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "reference/advice.h"
#include "reference/target.h"
#include "wx/wx.h"

namespace quelvor::panel {

// One consistent copy of the meters' taps.
struct MirethReading {
    std::array<float, 60> fine;
    std::array<float, 30> tone, width, correlation;
    std::uint32_t generation = 0;
    float momentary = -120.0f, short_term = -120.0f, integrated = -120.0f, loudness_range = 0.0f, true_peak = -120.0f,
          peak_over_short_term = 0.0f, measured_seconds = 0.0f;
    std::uint32_t loud_blocks = 0;
    float correlation_overall = 1.0f;
    MirethReading() {
        fine.fill(-120.0f);
        tone.fill(-120.0f);
        width.fill(-60.0f);
        correlation.fill(1.0f);
    }
    bool enough() const noexcept { return loud_blocks >= 24 && measured_seconds >= 4.0f; }
};

struct MirethPanelMemory {
    bool measuring = false;
    std::array<float, 300> history{};
    std::vector<std::pair<std::string, reference::MixTarget>> ref_targets;
    std::vector<reference::AdviceItem> advice;
    std::string advice_label;
    MirethReading reading;
    std::array<float, 30> band_levels, width_levels, correlation_levels;
    std::array<float, 60> fine_levels;
    std::uint64_t state_hash = ~std::uint64_t{0};
    double advice_time = -10.0;
    std::optional<std::pair<float, float>> highlight;
    float shown_integrated = -120.0f, shown_short_term = -120.0f, shown_momentary = -120.0f;
    float reset_count = 0.0f;
    bool readings_ready = false;
    bool difference_view = true;
    double last_frame_time = -1.0;  // GUI time of the last frame, for the smoothing's step
    MirethPanelMemory() {
        band_levels.fill(-120.0f);
        fine_levels.fill(-120.0f);
        width_levels.fill(-60.0f);
        correlation_levels.fill(1.0f);
    }
};

void draw_mireth_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                       MirethPanelMemory& memory);
void draw_mireth_tonal_balance(const wx::Ui& ui, const wx::Painter& p, const Rect& r, MirethPanelMemory& memory,
                               const reference::MixTarget* target, bool has_reading);

// Pieces with rules of their own, open to tests.
void read_mireth_taps(const DelayBank& taps, MirethPanelMemory& memory);
void smooth_mireth_levels(MirethPanelMemory& memory, double dt);
std::uint64_t fnv1a64(std::string_view text) noexcept;
// The "{} releases" label of a genre legend ("middle half of all releases").
std::string tonal_target_label(const reference::MixTarget* target);

}  // namespace quelvor::panel
