// The kit bus's drive against the plain form it replaces: each frame and its
// three stuffed zeros one sub-sample at a time through the interpolation,
// the curve's tanh and the decimation, every fourth output kept. The curve is
// our own tanh (glibc's bits, checked in the lane maths' tests), not the
// machine's C library, whose tanhf rounds its own way elsewhere.
#include "dsp/gurnick/bus_drive.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "services/math/fixed_math.h"

namespace quelvor {
namespace {

void drive_one_at_a_time(Oversampler (&os)[2], float* left, float* right, std::size_t n, float k) {
    float* const ch[2] = {left, right};
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < n; ++i) {
            float out = 0.0f;
            for (int sub = 0; sub < 4; ++sub) {
                const float y = oversampler_filter_sample(os[c], sub == 0 ? ch[c][i] : 0.0f, sub != 0);
                const float d = oversampler_decimate_sample(os[c], tanh_fixed(k * y) / k);
                if (sub == 0) out = d;
            }
            ch[c][i] = out;
        }
}

// Both builds, every run length around the stretches the chains hand over
// (and a chunk's worth), quiet to clipping levels and drive amounts, the
// states carried from run to run: the same bits as the plain form.
TEST(BusDrive, MatchesOneSubSampleAtATime) {
    using Drive = void (*)(Oversampler (&)[2], float*, float*, std::size_t, float, float*) noexcept;
    const struct {
        const char* name;
        Drive drive;
    } builds[] = {{"widest", bus_drive_4x}, {"baseline", bus_drive_4x_baseline}};
    for (const auto& build : builds)
        for (const std::size_t n : {1u, 2u, 31u, 32u, 33u, 64u, 97u, 256u, 1000u})
            for (const float level : {0.01f, 0.7f, 6.0f}) {
                const float k = 1.0f + 3.0f * (level < 1.0f ? 0.5f : 1.0f);
                Oversampler ref[2], got[2];
                for (int c = 0; c < 2; ++c) {
                    oversampler_prepare(ref[c], 48000.0f, 4);
                    oversampler_prepare(got[c], 48000.0f, 4);
                }
                std::vector<float> scratch(8 * n);
                std::uint32_t seed = 4242;
                for (int pass = 0; pass < 3; ++pass) {
                    std::vector<float> l(n), r(n);
                    for (std::size_t i = 0; i < n; ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        l[i] = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                        r[i] = level * std::sin(0.01f * static_cast<float>(i + n * static_cast<std::size_t>(pass)));
                    }
                    std::vector<float> want_l = l, want_r = r;
                    drive_one_at_a_time(ref, want_l.data(), want_r.data(), n, k);
                    build.drive(got, l.data(), r.data(), n, k, scratch.data());
                    for (std::size_t i = 0; i < n; ++i) {
                        ASSERT_EQ(l[i], want_l[i]) << build.name << " n " << n << " level " << level << " pass " << pass
                                                   << " frame " << i;
                        ASSERT_EQ(r[i], want_r[i]) << build.name << " n " << n << " level " << level << " pass " << pass
                                                   << " frame " << i;
                    }
                    for (int c = 0; c < 2; ++c)
                        for (int s = 0; s < 6; ++s) {
                            ASSERT_EQ(got[c].interpolation[s].z1, ref[c].interpolation[s].z1) << build.name;
                            ASSERT_EQ(got[c].interpolation[s].z2, ref[c].interpolation[s].z2) << build.name;
                            ASSERT_EQ(got[c].decimation[s].z1, ref[c].decimation[s].z1) << build.name;
                            ASSERT_EQ(got[c].decimation[s].z2, ref[c].decimation[s].z2) << build.name;
                        }
                }
            }
}

}  // namespace
}  // namespace quelvor
