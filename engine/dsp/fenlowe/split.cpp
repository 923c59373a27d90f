#include "dsp/fenlowe/split.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <exception>
#include <new>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "services/audio/resample.h"
#include "services/fft/fft.h"

namespace quelvor::fenlowe {

namespace {

const std::array<float, k_fft>& hann() {
    static const auto w = [] {
        std::array<float, k_fft> a{};
        for (std::size_t k = 0; k < k_fft; ++k)
            a[k] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * static_cast<double>(k) / k_fft));
        return a;
    }();
    return w;
}

// Reflection without repeating the edge sample.
std::size_t reflect(std::int64_t p, std::int64_t n) {
    if (n == 1) return 0;
    while (p < 0 || p >= n) p = p < 0 ? -p : 2 * n - 2 - p;
    return static_cast<std::size_t>(p);
}

// Runs job(i) for every i below `jobs` on up to `count` threads (the caller
// is one of them), each thread taking the next index. A job's exception stops
// the others from starting new jobs and is thrown again here.
template <class Job>
void run_jobs(unsigned count, std::size_t jobs, const Job& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> thrown{false};
    std::exception_ptr first;
    std::mutex first_lock;
    auto body = [&] {
        try {
            for (std::size_t i; !thrown.load() && (i = next.fetch_add(1)) < jobs;) job(i);
        } catch (...) {
            std::lock_guard g(first_lock);
            if (!thrown.exchange(true)) first = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        const std::size_t helpers = std::min<std::size_t>(count, jobs);
        for (std::size_t m = 1; m < helpers; ++m) threads.emplace_back(body);
        body();
    }
    if (first) std::rethrow_exception(first);
}

struct FftScratch {
    RealFft fft{k_fft};
    std::vector<float> frame = std::vector<float>(k_fft);
};

// For every i below n, the median (the (m / 2)-th smallest of the m values)
// of x[p * step] over p from i - reach to i + reach clipped to [0, n), written
// to out[i * out_step]: a sorted window that drops one value and takes one in
// as it slides, so each step is a short insertion instead of a selection.
void sliding_medians(std::size_t n, std::size_t reach, const float* x, std::size_t step, float* out,
                     std::size_t out_step) {
    std::array<float, 64> w{};
    std::size_t m = 0;
    auto insert = [&](float value) {
        std::size_t at = m;
        while (at > 0 && w[at - 1] > value) {
            w[at] = w[at - 1];
            --at;
        }
        w[at] = value;
        ++m;
    };
    auto remove = [&](float value) {
        // The same bits, so that a value that compares unequal to itself is found too.
        std::size_t at = 0;
        while (at + 1 < m && std::bit_cast<std::uint32_t>(w[at]) != std::bit_cast<std::uint32_t>(value)) ++at;
        for (; at + 1 < m; ++at) w[at] = w[at + 1];
        --m;
    };
    for (std::size_t p = 0; p <= reach && p < n; ++p) insert(x[p * step]);
    for (std::size_t i = 0; i < n; ++i) {
        out[i * out_step] = w[m / 2];
        if (i >= reach) remove(x[(i - reach) * step]);
        if (i + 1 + reach < n) insert(x[(i + 1 + reach) * step]);
    }
}

// Frames [first, last) of one channel's spectrum.
void spectrum_frames(const std::vector<float>& x, Spectrum& s, std::size_t first, std::size_t last, RealFft& fft,
                     std::vector<float>& frame) {
    const auto n = static_cast<std::int64_t>(x.size());
    const auto& w = hann();
    for (std::size_t r = first; r < last; ++r) {
        const auto base = static_cast<std::int64_t>(r * k_hop) - 1024;
        for (std::size_t k = 0; k < k_fft; ++k) frame[k] = x[reflect(base + static_cast<std::int64_t>(k), n)] * w[k];
        fft.forward(frame, std::span(s.bins.data() + r * k_bins, k_bins));
    }
}

Spectrum empty_spectrum(std::size_t samples) {
    Spectrum s;
    s.frames = samples / k_hop + 1;
    s.bins.resize(s.frames * k_bins);
    return s;
}

}  // namespace

Spectrum forward_spectrum(const std::vector<float>& x) {
    Spectrum s = empty_spectrum(x.size());
    RealFft fft(k_fft);
    std::vector<float> frame(k_fft);
    spectrum_frames(x, s, 0, s.frames, fft, frame);
    return s;
}

std::vector<std::size_t> chunk_starts(std::size_t frames) {
    std::vector<std::size_t> out;
    std::size_t s = 0;
    for (; s + k_chunk < frames; s += k_chunk_hop) out.push_back(s);
    const std::size_t last = frames < k_chunk ? 0 : frames - k_chunk;
    if (out.empty() || out.back() != last) out.push_back(last);
    return out;
}

unsigned split_worker_count(unsigned processors) {
    if (processors == 0) return 2;
    return std::clamp(processors > 2 ? processors - 2 : 1u, 1u, 8u);
}

Result<std::vector<AudioChannels>> split_stems(const ChunkMaskFn& masks, const AudioChannels& audio,
                                               std::atomic<std::uint32_t>& progress, const std::atomic<bool>& cancel,
                                               unsigned workers) {
    if (audio.empty() || audio[0].empty()) return fail("the audio is empty");
    const std::size_t n = audio[0].size();
    if (static_cast<double>(n) / k_split_rate > k_longest_seconds) return fail("the audio is longer than 15 minutes");
    const std::size_t used = std::min<std::size_t>(audio.size(), 2);
    constexpr std::size_t classes = 4;

    try {
        const unsigned count = workers != 0 ? workers : split_worker_count(std::thread::hardware_concurrency());
        // Both channels' spectra in runs of 64 frames over the workers.
        constexpr std::size_t run = 64;
        std::vector<Spectrum> spectra;
        for (std::size_t c = 0; c < used; ++c) spectra.push_back(empty_spectrum(n));
        const std::size_t T = spectra[0].frames;
        const std::size_t runs = (T + run - 1) / run;
        run_jobs(count, used * runs, [&](std::size_t job) {
            FftScratch scratch;
            const std::size_t c = job / runs, first = job % runs * run;
            spectrum_frames(audio[c], spectra[c], first, std::min(first + run, T), scratch.fft, scratch.frame);
        });
        const std::vector<std::size_t> starts = chunk_starts(T);

        // Chunks are blended into the song as they finish, in chunk order, so a
        // worker keeps at most a couple of chunk masks at a time.
        std::vector<float> acc(classes * T * k_mask_bins, 0.0f);
        std::vector<float> weight(T, 0.0f);
        std::atomic<std::size_t> finished{0};
        std::atomic<bool> failed{false};
        std::string failure;
        std::mutex blend_lock;
        std::condition_variable blended;
        std::size_t next_to_blend = 0;
        std::vector<std::vector<float>> ready(starts.size());

        auto blend = [&](std::size_t q) {
            const std::vector<float>& m = ready[q];
            const std::size_t s = starts[q];
            for (std::size_t f = 0; f < k_chunk && s + f < T; ++f) {
                const float w = std::min(static_cast<float>(std::min(f, k_chunk - 1 - f) + 1) / k_ramp, 1.0f);
                weight[s + f] += w;
                for (std::size_t k = 0; k < classes; ++k) {
                    float* dst = acc.data() + (k * T + s + f) * k_mask_bins;
                    const float* src = m.data() + k * k_mask_bins * k_chunk + f;
                    for (std::size_t b = 0; b < k_mask_bins; ++b) dst[b] += w * src[b * k_chunk];
                }
            }
        };

        auto worker = [&](unsigned me) {
            for (std::size_t q = me; q < starts.size(); q += count) {
                if (cancel.load(std::memory_order_relaxed) || failed.load()) return;
                Result<std::vector<float>> m = fail("");
                try {
                    m = masks(spectra, starts[q]);
                } catch (const std::exception&) {
                    m = fail(std::string("the splitter stopped unexpectedly"));
                }
                std::unique_lock g(blend_lock);
                if (!m || m->size() != classes * k_mask_bins * k_chunk) {
                    if (!failed.exchange(true)) failure = m ? "the splitter stopped unexpectedly" : m.error();
                    blended.notify_all();
                    return;
                }
                ready[q] = std::move(*m);
                while (next_to_blend < starts.size() && !ready[next_to_blend].empty()) {
                    blend(next_to_blend);
                    std::vector<float>().swap(ready[next_to_blend]);
                    ++next_to_blend;
                }
                const std::size_t d = finished.fetch_add(1) + 1;
                progress.store(static_cast<std::uint32_t>(std::clamp(
                                   static_cast<double>(d) / static_cast<double>(starts.size()) * 900.0, 0.0, 4294967295.0)),
                               std::memory_order_relaxed);
                blended.notify_all();
                // Hold back while more than two chunks wait to be blended.
                // (A cancel arrives without a notification, so look again now and then.)
                while (!(failed.load() || cancel.load() || q < next_to_blend + 2 * count))
                    blended.wait_for(g, std::chrono::milliseconds(20));
            }
        };
        {
            std::vector<std::jthread> threads;
            for (unsigned m = 0; m < count; ++m) threads.emplace_back(worker, m);
        }
        if (cancel.load()) return fail("cancelled");
        if (failed.load()) return fail(failure);

        // Overlap-add back to audio, one job per stem and channel; the window's
        // power sum is the same for all of them.
        const auto& w = hann();
        std::vector<float> power(k_hop * T + 1536, 0.0f);
        for (std::size_t f = 0; f < T; ++f)
            for (std::size_t i = 0; i < k_fft; ++i) power[f * k_hop + i] += w[i] * w[i];
        std::vector<AudioChannels> stems(classes, AudioChannels(used, std::vector<float>(n)));
        // Progress steps once per stem, when its last channel is back: jobs end
        // in any order, so it counts finished stems (925, 950, 975, 1000 for four).
        std::vector<std::atomic<std::size_t>> channels_left(classes);
        for (auto& left : channels_left) left.store(used, std::memory_order_relaxed);
        std::atomic<std::size_t> stems_done{0};
        // The cancel flag is not looked at from here on: a split whose chunks
        // are all done is finished, and the job decides what to keep.
        run_jobs(count, classes * used, [&](std::size_t job) {
            const std::size_t k = job / used, c = job % used;
            RealFft fft(k_fft);
            std::vector<std::complex<float>> bins(k_bins);
            std::vector<float> frame(k_fft);
            // The stem is its own overlap-add sum: sample i is sum position i + 1024.
            std::vector<float>& stem = stems[k][c];
            for (std::size_t f = 0; f < T; ++f) {
                const float scale = weight[f] != 0.0f ? 1.0f / weight[f] : 0.0f;
                const float* a = acc.data() + (k * T + f) * k_mask_bins;
                const std::complex<float>* x = spectra[c].frame(f);
                for (std::size_t b = 0; b < k_mask_bins; ++b) bins[b] = x[b] * (a[b] * scale);
                bins[1024] = x[1024] * (a[1023] * scale);
                fft.inverse(bins, frame);
                const std::size_t at = f * k_hop;
                const std::size_t lo = at < 1024 ? 1024 - at : 0, hi = std::min(k_fft, n + 1024 - at);
                for (std::size_t i = lo; i < hi; ++i) stem[at + i - 1024] += frame[i] * (1.0f / 2048.0f) * w[i];
            }
            for (std::size_t i = 0; i < n; ++i)
                stem[i] = power[i + 1024] > 1e-8f ? stem[i] / power[i + 1024] : 0.0f;
            if (channels_left[k].fetch_sub(1) == 1) {
                const std::size_t d = stems_done.fetch_add(1) + 1;
                progress.store(static_cast<std::uint32_t>(900 + d * 100 / classes), std::memory_order_relaxed);
            }
        });
        return stems;
    } catch (const std::bad_alloc&) {
        return fail("not enough memory to split this song");
    } catch (const std::system_error&) {
        return fail("the splitter stopped unexpectedly");
    }
}

std::vector<AudioChannels> stems_back_to_rate(std::vector<AudioChannels> stems, double rate, std::size_t frames) {
    for (auto& st : stems) {
        if (!st.empty()) st = resample_to_rate(std::move(st), k_split_rate, rate);
        for (auto& ch : st) ch.resize(frames, 0.0f);
    }
    return stems;
}

Result<std::vector<float>> classic_chunk_masks(const std::vector<Spectrum>& spectra, std::size_t start) {
    constexpr std::size_t H = k_mask_bins, W = k_chunk, reach = 8;  // medians over 17 frames and 17 bins
    const std::size_t T = spectra[0].frames;
    std::vector<float> mag(H * W), centre(H * W, 1.0f);
    for (std::size_t j = 0; j < W; ++j) {
        const std::size_t f = (start + j) % T;
        for (std::size_t b = 0; b < H; ++b) {
            std::complex<float> mid{};
            for (const auto& s : spectra) mid += s.frame(f)[b];
            mag[b * W + j] = std::abs(mid / static_cast<float>(spectra.size()));
            if (spectra.size() == 2) {
                const float l = std::abs(spectra[0].frame(f)[b]), r = std::abs(spectra[1].frame(f)[b]);
                const float e = l * l + r * r;
                centre[b * W + j] = e > 1e-20f ? 2.0f * l * r / e : 1.0f;
            }
        }
    }
    // The medians along time (per bin) and along frequency (per frame).
    std::vector<float> along_time(H * W), along_bins(H * W);
    for (std::size_t b = 0; b < H; ++b)
        sliding_medians(W, reach, mag.data() + b * W, 1, along_time.data() + b * W, 1);
    for (std::size_t j = 0; j < W; ++j) sliding_medians(H, reach, mag.data() + j, W, along_bins.data() + j, W);
    std::vector<float> masks(4 * H * W);
    const double bin_hz = k_split_rate / static_cast<double>(k_fft);
    for (std::size_t b = 0; b < H; ++b) {
        const double hz = static_cast<double>(b) * bin_hz;
        for (std::size_t j = 0; j < W; ++j) {
            const float harmonic = along_time[b * W + j], percussive = along_bins[b * W + j];
            const float hh = harmonic * harmonic, pp = percussive * percussive;
            const float h = hh + pp > 1e-30f ? hh / (hh + pp) : 0.5f;
            const float p = 1.0f - h;
            float vocals = 0.0f, bass = 0.0f, other = 0.0f;
            if (hz < 150.0) {
                bass = h;
            } else if (hz <= 8000.0) {
                vocals = h * centre[b * W + j];
                other = h - vocals;
            } else {
                other = h;
            }
            const std::size_t at = b * W + j;
            masks[0 * H * W + at] = vocals;
            masks[1 * H * W + at] = p;
            masks[2 * H * W + at] = bass;
            masks[3 * H * W + at] = other;
        }
    }
    return masks;
}

}  // namespace quelvor::fenlowe
