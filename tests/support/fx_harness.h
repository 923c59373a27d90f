#pragma once
// Small helpers for effect tests: stereo signals and block-wise runs.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace quelvor::testing {

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(std::size_t n, float value = 0.0f) : l(n, value), r(n, value) {}
    std::size_t size() const { return l.size(); }
};

inline Stereo impulse(std::size_t n, float left = 1.0f, float right = 1.0f, std::size_t at = 0) {
    Stereo s(n);
    s.l[at] = left;
    s.r[at] = right;
    return s;
}

inline Stereo sine(std::size_t n, float hz, float rate, float amplitude = 0.5f) {
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = amplitude * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / rate);
    return s;
}

// Calls f(left, right) on consecutive blocks of at most `block` frames.
template <class F>
void run_blocks(Stereo& s, std::size_t block, F f) {
    for (std::size_t at = 0; at < s.size(); at += block) {
        std::size_t n = std::min(block, s.size() - at);
        f(std::span<float>(s.l.data() + at, n), std::span<float>(s.r.data() + at, n));
    }
}

// A/B run of an optimised processor against its reference: both get the same
// input in blocks whose sizes cycle through `sizes` until `total` frames.
// `input(at, l, r)` fills a block starting at frame `at`; `before(block)` runs
// before each block (parameter changes, checks of the previous block). The
// result counts frames whose output bits differ, the largest difference and
// the difference's level under the reference output in dB.
struct Comparison {
    std::size_t differ = 0;
    float worst = 0.0f;
    double below_db = 0.0;
};

template <class Input, class Before, class Ours, class Ref>
Comparison compare_blocks(std::size_t total, std::span<const std::size_t> sizes, Input input, Before before, Ours ours,
                          Ref ref) {
    Comparison c;
    double error = 0.0, power = 0.0;
    for (std::size_t block = 0, at = 0; at < total; ++block) {
        before(block);
        const std::size_t n = std::min(sizes[block % sizes.size()], total - at);
        std::vector<float> l(n), r(n);
        input(at, l, r);
        std::vector<float> l2 = l, r2 = r;
        ours(std::span<float>(l), std::span<float>(r));
        ref(std::span<float>(l2), std::span<float>(r2));
        for (std::size_t i = 0; i < n; ++i) {
            if (std::memcmp(&l[i], &l2[i], sizeof(float)) != 0 || std::memcmp(&r[i], &r2[i], sizeof(float)) != 0) ++c.differ;
            const float dl = std::fabs(l[i] - l2[i]), dr = std::fabs(r[i] - r2[i]);
            c.worst = std::max({c.worst, dl, dr});
            error += static_cast<double>(dl) * dl + static_cast<double>(dr) * dr;
            power += static_cast<double>(l2[i]) * l2[i] + static_cast<double>(r2[i]) * r2[i];
        }
        at += n;
    }
    c.below_db = 10.0 * std::log10(power / std::max(error, 1e-300));
    return c;
}

// Seeded uniform noise in [-1, 1) (a linear congruential step per value).
inline float lcg_noise(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
}

// Index of the largest magnitude in [from, to).
inline std::size_t peak_index(const std::vector<float>& v, std::size_t from, std::size_t to) {
    std::size_t best = from;
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
    return best;
}

inline float rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

}  // namespace quelvor::testing
