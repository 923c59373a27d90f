/*
 * Packs float audio into 16-bit values with a scale per block, and reads it back at fractional
 * positions. pack_pcm settles the channel, frame and block counts, then has pack_channel append
 * one whole channel after another, which is the order the reader's offsets rely on. read_pcm_cubic
 * turns four neighbouring values back into floats, each by its own block's scale, and runs a cubic
 * through them.
 */
#include "services/samples/packed_samples.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvor {

namespace {

bool channels_equal(const std::vector<float>& a, const std::vector<float>& b) {
    // Frames past the shorter channel are not compared.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-7f)) return false;  // NaN counts as unequal
    return true;
}

void pack_channel(const std::vector<float>& x, std::uint64_t frames, std::uint64_t blocks, PackedSamples& out) {
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const std::uint64_t begin = b * k_pack_block;
        const std::uint64_t end = std::min(begin + k_pack_block, frames);
        float peak = 0.0f;
        for (std::uint64_t k = begin; k < end; ++k) {
            const float m = std::fabs(x[k]);
            if (m > peak) peak = m;  // NaN never compares greater
        }
        // The block's peak lands on 32767: with a peak of 0.5, a sample of -0.5 is stored as
        // -32767. A silent block gets scale 0, and the inverse is then set to 0 to avoid dividing
        // by zero.
        const float scale = peak / 32767.0f;
        out.scales.push_back(scale);
        const float inverse = scale > 0.0f ? 1.0f / scale : 0.0f;
        for (std::uint64_t k = begin; k < end; ++k) {
            const float r = std::round(x[k] * inverse);
            // NaN is sorted out and the range bounded before the cast, because converting NaN or
            // an out-of-range float to an integer is undefined.
            out.samples.push_back(std::isnan(r) ? std::int16_t{0}
                                                : static_cast<std::int16_t>(std::clamp(r, -32767.0f, 32767.0f)));
        }
    }
}

}  // namespace

PackedSamples pack_pcm(const AudioChannels& channels, float sample_rate) {
    PackedSamples out;
    out.sample_rate = sample_rate;
    if (channels.empty()) return out;
    out.stereo_source = channels.size() >= 2;
    out.channels = out.stereo_source && !channels_equal(channels[0], channels[1]) ? 2 : 1;
    out.frames = channels[0].size();
    // Rounds up, so 257 frames give (257 + 255) / 256 = 2 blocks. A channel without frames still
    // gets one block, whose scale is 0.
    out.blocks_per_channel = std::max<std::uint64_t>(1, (out.frames + k_pack_block - 1) / k_pack_block);
    out.samples.reserve(out.channels * out.frames);
    out.scales.reserve(out.channels * out.blocks_per_channel);
    for (std::uint64_t c = 0; c < out.channels; ++c) pack_channel(channels[c], out.frames, out.blocks_per_channel, out);
    return out;
}

float read_pcm_cubic(const PackedSamples& store, std::uint64_t channel, double position) {
    std::int64_t i = 0;
    // The floor is held to the int64 range before the cast, which is undefined outside it. The
    // upper literal becomes 2^63 as a double, so each smaller floor still converts.
    if (!std::isnan(position)) {
        const double f = std::floor(position);
        if (f <= -9223372036854775808.0)
            i = std::numeric_limits<std::int64_t>::min();
        else if (f >= 9223372036854775807.0)
            i = std::numeric_limits<std::int64_t>::max();
        else
            i = static_cast<std::int64_t>(f);
    }
    const std::uint64_t frames = store.frames;
    // Returning here also keeps channels - 1 below from wrapping round at zero.
    if (store.channels == 0 || frames == 0) return 0.0f;
    // Beyond two frames outside the sample every neighbour is silence.
    if (i < -2 || (i >= 0 && static_cast<std::uint64_t>(i) > frames)) return 0.0f;
    const std::uint64_t c = std::min(channel, store.channels - 1);
    const std::int16_t* v = store.samples.data() + c * frames;
    const float* scale = store.scales.data() + c * store.blocks_per_channel;
    // Neighbours may lie in different blocks: frame 255 takes the first scale, frame 256 the
    // second.
    auto at = [&](std::int64_t k) {
        const auto u = static_cast<std::uint64_t>(k);
        return static_cast<float>(v[u]) * scale[u / k_pack_block];
    };
    float p0, p1, p2, p3;
    // True when all four neighbours exist: with 100 frames, for i from 1 to 97. Elsewhere the
    // missing ones are read as 0.
    if (i >= 1 && static_cast<std::uint64_t>(i) + 2 < frames) {
        p0 = at(i - 1);
        p1 = at(i);
        p2 = at(i + 1);
        p3 = at(i + 2);
    } else {
        auto s = [&](std::int64_t k) {
            return k < 0 || static_cast<std::uint64_t>(k) >= frames ? 0.0f : at(k);
        };
        p0 = s(i - 1);
        p1 = s(i);
        p2 = s(i + 1);
        p3 = s(i + 2);
    }
    // Subtracted as doubles and narrowed afterwards, so the fraction stays precise far into a long
    // sample.
    const auto t = static_cast<float>(position - static_cast<double>(i));
    const float c1 = 0.5f * (p2 - p0);
    const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
    // Gives p1 at t = 0 and approaches p2 as t nears 1, so neighbouring segments join.
    return ((c3 * t + c2) * t + c1) * t + p1;
}

}  // namespace quelvor
