#pragma once
// Small helpers for effect tests: stereo signals and block-wise runs.
#include <algorithm>
#include <cmath>
#include <cstddef>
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
