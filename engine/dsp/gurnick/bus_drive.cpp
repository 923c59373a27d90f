#include "dsp/gurnick/bus_drive.h"

#include <algorithm>

// The 8-lane tanh is always inlined into the AVX2 code below: no 256-bit value
// crosses a call, so the warning about their calling convention does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include "dsp/common/lane_math.h"
#include "services/math/vector_isa.h"

namespace quelvor {

namespace {

// Sub-samples handed from the interpolation to the tanh and the decimation
// at a time: long enough that the chains' fill and drain steps stay rare.
constexpr std::size_t k_stretch = 128;

// tanh(k y) / k + 1e-20 in place over `count` sub-samples (a multiple of four).
void shape_narrow(float* up, std::size_t count, float k) noexcept {
    for (std::size_t j = 0; j < count; j += 4) {
        lanes4 y;
        __builtin_memcpy(&y, up + j, sizeof y);
        const lanes4 d = tanh_lanes(k * y) / k + 1e-20f;
        __builtin_memcpy(up + j, &d, sizeof d);
    }
}

}  // namespace

QUELVOR_TARGET_BEGIN("avx2")
namespace {

typedef float lanes8 __attribute__((vector_size(32)));
typedef std::int32_t int_lanes8 __attribute__((vector_size(32)));
typedef std::uint32_t uint_lanes8 __attribute__((vector_size(32)));

void shape_wide(float* up, std::size_t count, float k) noexcept {
    std::size_t j = 0;
#if !defined(__clang__)
    // clang builds the tanh template (made outside this region) for the
    // baseline processor, which cannot take eight lanes: four at a time there.
    // The first half of the tanh for a stretch's vectors, then the second
    // half of each: more independent work in flight than whole tanhs one
    // after the other.
    TanhHalfway<lanes8, int_lanes8> mid[k_stretch / 8];
    while (j + 8 <= count) {
        const std::size_t groups = std::min<std::size_t>((count - j) / 8, k_stretch / 8);
        for (std::size_t g = 0; g < groups; ++g) {
            lanes8 y;
            __builtin_memcpy(&y, up + j + 8 * g, sizeof y);
            mid[g] = tanh_first_half<lanes8, int_lanes8>(k * y);
        }
        for (std::size_t g = 0; g < groups; ++g) {
            const lanes8 d = tanh_second_half<lanes8, int_lanes8, uint_lanes8>(mid[g]) / k + 1e-20f;
            __builtin_memcpy(up + j + 8 * g, &d, sizeof d);
        }
        j += 8 * groups;
    }
#endif
    shape_narrow(up + j, count - j, k);
}

}  // namespace
QUELVOR_TARGET_END

namespace {

using Shape = void (*)(float*, std::size_t, float) noexcept;
using Run = void (*)(BiquadSection (*const*)[6], float* const*, std::size_t, std::size_t) noexcept;

void drive(Oversampler (&os)[2], float* left, float* right, std::size_t n, float k, float* scratch, Shape shape,
           Run run) noexcept {
    if (n == 0) return;
    float* const ch[2] = {left, right};
    float* const up[2] = {scratch, scratch + 4 * n};
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < n; ++i) {
            up[c][4 * i] = ch[c][i] * 4.0f + 1e-20f;
            up[c][4 * i + 1] = up[c][4 * i + 2] = up[c][4 * i + 3] = 1e-20f;
        }
    BiquadSection(*const up_chains[2])[6] = {&os[0].interpolation, &os[1].interpolation};
    BiquadSection(*const down_chains[2])[6] = {&os[0].decimation, &os[1].decimation};
    BiquadSection(*const all_chains[4])[6] = {up_chains[0], up_chains[1], down_chains[0], down_chains[1]};
    const std::size_t total = 4 * n;
    // Stretch s is interpolated and shaped while stretch s-1 is decimated.
    std::size_t done = 0, at = std::min(k_stretch, total);
    {
        float* const runs[2] = {up[0], up[1]};
        run(up_chains, runs, 2, at);
        for (float* u : up) shape(u, at, k);
    }
    while (at < total) {
        const std::size_t len = std::min(k_stretch, total - at);
        if (len == at - done) {
            float* const runs[4] = {up[0] + at, up[1] + at, up[0] + done, up[1] + done};
            run(all_chains, runs, 4, len);
        } else {
            float* const next[2] = {up[0] + at, up[1] + at};
            float* const last[2] = {up[0] + done, up[1] + done};
            run(up_chains, next, 2, len);
            run(down_chains, last, 2, at - done);
        }
        for (float* u : up) shape(u + at, len, k);
        done = at;
        at += len;
    }
    float* const last[2] = {up[0] + done, up[1] + done};
    run(down_chains, last, 2, total - done);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < n; ++i) ch[c][i] = up[c][4 * i];
}

const bool k_wide = widest_vector_isa() != VectorIsa::baseline;

}  // namespace

void bus_drive_4x(Oversampler (&os)[2], float* left, float* right, std::size_t n, float k, float* scratch) noexcept {
    drive(os, left, right, n, k, scratch, k_wide ? shape_wide : shape_narrow, run_six_sections);
}

void bus_drive_4x_baseline(Oversampler (&os)[2], float* left, float* right, std::size_t n, float k,
                           float* scratch) noexcept {
    drive(os, left, right, n, k, scratch, shape_narrow, run_six_sections_baseline);
}

}  // namespace quelvor
