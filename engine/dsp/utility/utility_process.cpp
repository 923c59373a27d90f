#include "dsp/utility/utility.h"

namespace quelvor {

void utility_process(UtilityState& s, std::span<float> left, std::span<float> right) noexcept {
    constexpr std::uint64_t mask = k_utility_ring - 1;
    const std::size_t frames = left.size();
    float* dl = s.delay_left.get();
    float* dr = s.delay_right.get();
    const float gl = s.polarity_left * s.gain;
    const float gr = s.polarity_right * s.gain;
    for (std::size_t i = 0; i < frames; ++i) {
        dl[s.write_pos] = left[i];
        dr[s.write_pos] = right[i];
        std::uint64_t at = (s.write_pos - s.delay_frames) & mask;
        float l = dl[at] * gl;
        float r = dr[at] * gr;
        if (s.mono) {
            float m = (r + l) * 0.5f;
            left[i] = right[i] = m;
        } else {
            left[i] = l;
            right[i] = r;
        }
        s.write_pos = (s.write_pos + 1) & mask;
    }
}

}  // namespace quelvor
