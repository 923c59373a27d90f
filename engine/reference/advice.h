#pragma once
// Mix advice: at most five plain sentences on where the mix sits outside its
// target, ranked by importance.
//
// [thread-safe] Pure functions; the panel calls them on the GUI thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "builtin/meter_taps.h"
#include "reference/target.h"

namespace quelvor::reference {

enum class AdviceKind : std::uint8_t { Tone, Loudness, TruePeak, Dynamics, Width, Phase, LowStereo, Notice };

struct AdviceItem {
    std::string text;
    float score = 0.0f;
    float lo_hz = 0.0f, hi_hz = 0.0f;
    bool above = false;
    AdviceKind kind = AdviceKind::Notice;
};

struct MixState {
    std::span<const float> balance_db;   // long-term tonal balance per band (ring 1)
    std::span<const float> correlation;  // long-term correlation per band (ring 3)
    MixMeasures measures;
    double seconds = 0.0;  // slot 8
    double moments = 0.0;  // slot 9
};

// The mix as the meters last published it (their long-term rings and slots),
// copied so that the advice reads one consistent set.
struct LiveMix {
    std::array<float, 30> balance_db{}, side_to_mid_db{}, correlation{};
    MixMeasures measures;
    double seconds = 0.0, moments = 0.0;
    MixState state() const { return {balance_db, correlation, measures, seconds, moments}; }
};
// [editor-thread] any time; the audio thread may be publishing meanwhile.
LiveMix read_live_mix(const DelayBank& taps);

inline constexpr float k_band_edge = 1.122462f;  // 2^(1/6)

struct ToneDeviation {
    std::vector<float> dev;  // raw deviation from each band's range, 0 when unusable
    std::vector<float> sm;   // smoothed over the usable neighbours
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // (first, last) band
};

ToneDeviation tone_runs(const MixTarget& target, std::span<const float> levels_db,
                        std::span<const float> centres_hz);
std::vector<AdviceItem> band_advice(const ToneDeviation& deviation, std::span<const float> levels_db,
                                    const MixTarget& target, std::span<const float> centres_hz, float k6);
// "140–450 Hz", "710 Hz–2.2 kHz", "below 56 Hz", "above 8.9 kHz".
std::string format_frequency(float lo_hz, float hi_hz);
std::vector<AdviceItem> mix_advice(const MixTarget& target, const MixState& mix);

}  // namespace quelvor::reference
