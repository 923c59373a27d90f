// The classic split against the driver and mask code it replaced, kept here
// as the reference: the spectra, the overlap-add back to audio and the
// medians now run on the workers (the medians as sliding sorted windows, a
// selection that gives the same values), with the same arithmetic in the same
// order, so every stem must match bit for bit for any worker count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "dsp/fenlowe/split.h"
#include "services/fft/fft.h"

namespace quelvor::fenlowe {
namespace {

// Built once, on the first call, and shared from then on. Dividing by k_fft rather than k_fft - 1
// makes the window periodic: it starts at 0, peaks at 1 in the middle, and its next zero would be
// the first sample after the end.
const std::array<float, k_fft>& hann() {
    static const auto w = [] {
        std::array<float, k_fft> a{};
        for (std::size_t k = 0; k < k_fft; ++k)
            a[k] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * static_cast<double>(k) / k_fft));
        return a;
    }();
    return w;
}

// Runs in two phases. Worker threads compute chunk masks and blend them under one lock into acc,
// with the blend weights in weight; once they have joined, the calling thread alone rebuilds audio
// stem by stem. Only the first two channels are used. Progress runs from 0 to 900 over the chunks
// and on to 1000 over the stems.
Result<std::vector<AudioChannels>> reference_split_stems(const ChunkMaskFn& masks, const AudioChannels& audio,
                                               std::atomic<std::uint32_t>& progress, const std::atomic<bool>& cancel,
                                               unsigned workers) {
    if (audio.empty() || audio[0].empty()) return fail("the audio is empty");
    const std::size_t n = audio[0].size();
    if (static_cast<double>(n) / k_split_rate > k_longest_seconds) return fail("the audio is longer than 15 minutes");
    const std::size_t used = std::min<std::size_t>(audio.size(), 2);
    constexpr std::size_t classes = 4;

    try {
        std::vector<Spectrum> spectra;
        for (std::size_t c = 0; c < used; ++c) spectra.push_back(forward_spectrum(audio[c]));
        const std::size_t T = spectra[0].frames;
        const std::vector<std::size_t> starts = chunk_starts(T);

        // Chunks are blended into the song as they finish, in chunk order, so a
        // worker keeps at most a couple of chunk masks at a time.
        std::vector<float> acc(classes * T * k_mask_bins, 0.0f);
        // Sum of the blend weights each frame received. The rebuild divides by it, so overlapping
        // chunks average instead of adding up.
        std::vector<float> weight(T, 0.0f);
        const unsigned count = workers != 0 ? workers : split_worker_count(std::thread::hardware_concurrency());
        std::atomic<std::size_t> finished{0};
        std::atomic<bool> failed{false};
        std::string failure;
        std::mutex blend_lock;
        std::condition_variable blended;
        std::size_t next_to_blend = 0;
        // One slot per chunk for masks that finished ahead of their turn. An empty vector means
        // not ready, which works because a mask of the wrong size, empty included, is refused
        // before it is stored.
        std::vector<std::vector<float>> ready(starts.size());

        auto blend = [&](std::size_t q) {
            const std::vector<float>& m = ready[q];
            const std::size_t s = starts[q];
            for (std::size_t f = 0; f < k_chunk && s + f < T; ++f) {
                // A ramp up and down over the chunk: the first and the last frame both weigh 1 /
                // k_ramp, and each frame inwards adds another 1 / k_ramp until the weight is
                // capped at 1. No frame weighs 0, so every frame a chunk covers can be normalised
                // later.
                const float w = std::min(static_cast<float>(std::min(f, k_chunk - 1 - f) + 1) / k_ramp, 1.0f);
                weight[s + f] += w;
                for (std::size_t k = 0; k < classes; ++k) {
                    float* dst = acc.data() + (k * T + s + f) * k_mask_bins;
                    const float* src = m.data() + k * k_mask_bins * k_chunk + f;
                    // The chunk mask is stored bin by bin with k_chunk frames in a row, while acc
                    // holds whole frames of k_mask_bins, so the source is read with a stride of
                    // k_chunk.
                    for (std::size_t b = 0; b < k_mask_bins; ++b) dst[b] += w * src[b * k_chunk];
                }
            }
        };

        auto worker = [&](unsigned me) {
            // Chunks are dealt out in turn without a shared queue: with 3 workers, worker 1 takes
            // chunks 1, 4, 7 and so on.
            for (std::size_t q = me; q < starts.size(); q += count) {
                if (cancel.load(std::memory_order_relaxed) || failed.load()) return;
                Result<std::vector<float>> m = fail("");
                // An exception leaving a thread's function would end the whole program, so it
                // becomes an ordinary error result here. The mask call runs before the lock is
                // taken, which lets the workers compute side by side.
                try {
                    m = masks(spectra, starts[q]);
                } catch (const std::exception&) {
                    m = fail(std::string("the splitter stopped unexpectedly"));
                }
                std::unique_lock g(blend_lock);
                // The size has to match exactly because blend indexes the mask without any bounds
                // check.
                if (!m || m->size() != classes * k_mask_bins * k_chunk) {
                    // Only the first failure keeps its text; later ones find failed already set.
                    // The text is written under the lock and read after the threads have joined.
                    if (!failed.exchange(true)) failure = m ? "the splitter stopped unexpectedly" : m.error();
                    blended.notify_all();
                    return;
                }
                ready[q] = std::move(*m);
                // Blends every chunk that is now next in line, whichever worker made it. Float
                // addition depends on order, so adding strictly by chunk number keeps the sums
                // identical for any timing. If chunk 1 finishes before chunk 0, it waits in its
                // slot and the worker that delivers chunk 0 blends both.
                while (next_to_blend < starts.size() && !ready[next_to_blend].empty()) {
                    blend(next_to_blend);
                    // Swapping with an empty vector gives the memory back at once; clear() would
                    // keep the capacity allocated.
                    std::vector<float>().swap(ready[next_to_blend]);
                    ++next_to_blend;
                }
                const std::size_t d = finished.fetch_add(1) + 1;
                // With 3 chunks this stores 300, 600 and 900.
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
            // The jthreads join when this block closes, so everything below reads acc, weight and
            // failure without the lock.
            std::vector<std::jthread> threads;
            for (unsigned m = 0; m < count; ++m) threads.emplace_back(worker, m);
        }
        // The last look at the cancel flag: a cancel during the rebuild has no effect. Cancelling
        // also wins over a failure that happened in the same run.
        if (cancel.load()) return fail("cancelled");
        if (failed.load()) return fail(failure);

        std::vector<AudioChannels> stems(classes, AudioChannels(used, std::vector<float>(n)));
        RealFft fft(k_fft);
        const auto& w = hann();
        std::vector<std::complex<float>> bins(k_bins);
        std::vector<float> frame(k_fft);
        // The last frame starts at (T - 1) * k_hop and is 2048 samples long; with a hop of 512 it
        // ends exactly at this length.
        const std::size_t len = k_hop * T + 1536;
        std::vector<float> out(len), power(len);
        for (std::size_t k = 0; k < classes; ++k) {
            for (std::size_t c = 0; c < used; ++c) {
                std::fill(out.begin(), out.end(), 0.0f);
                std::fill(power.begin(), power.end(), 0.0f);
                for (std::size_t f = 0; f < T; ++f) {
                    const float scale = weight[f] != 0.0f ? 1.0f / weight[f] : 0.0f;
                    const float* a = acc.data() + (k * T + f) * k_mask_bins;
                    const std::complex<float>* x = spectra[c].frame(f);
                    for (std::size_t b = 0; b < k_mask_bins; ++b) bins[b] = x[b] * (a[b] * scale);
                    // The spectrum has one bin more than the mask. The top bin borrows the gain of
                    // bin 1023, so it is shared among the stems like its neighbour.
                    bins[1024] = x[1024] * (a[1023] * scale);
                    fft.inverse(bins, frame);
                    for (std::size_t i = 0; i < k_fft; ++i) {
                        out[f * k_hop + i] += frame[i] * (1.0f / 2048.0f) * w[i];
                        // Sums the squared window, the gain a sample has picked up if it was
                        // windowed once before the forward transform and once after the inverse.
                        // Dividing by it below undoes both.
                        power[f * k_hop + i] += w[i] * w[i];
                    }
                }
                // Song sample i sits at i + 1024 on the frame timeline, half a window in, so the
                // lead-in is skipped. Where hardly any window power was gathered, the sample
                // becomes 0 instead of a division by almost nothing.
                for (std::size_t i = 0; i < n; ++i)
                    stems[k][c][i] = power[i + 1024] > 1e-8f ? out[i + 1024] / power[i + 1024] : 0.0f;
            }
            // Stores 925, 950, 975 and 1000 as the four stems are completed.
            progress.store(static_cast<std::uint32_t>(900 + (k + 1) * 100 / classes), std::memory_order_relaxed);
        }
        return stems;
    } catch (const std::bad_alloc&) {
        return fail("not enough memory to split this song");
    } catch (const std::system_error&) {
        return fail("the splitter stopped unexpectedly");
    }
}

// Separates by shape: a steady tone stays strong along time and a hit stays strong across
// frequency, so a median in each direction estimates the two parts. The harmonic part is then
// split by frequency and by how central it is. Returns four masks of H bins by W frames, in the
// order vocals, percussive, bass, other.
Result<std::vector<float>> reference_chunk_masks(const std::vector<Spectrum>& spectra, std::size_t start) {
    constexpr std::size_t H = k_mask_bins, W = k_chunk, reach = 8;  // medians over 17 frames and 17 bins
    const std::size_t T = spectra[0].frames;
    std::vector<float> mag(H * W), centre(H * W, 1.0f);
    for (std::size_t j = 0; j < W; ++j) {
        // Frames past the end wrap round to the start of the song, so a chunk is full even if the
        // song has fewer frames than it.
        const std::size_t f = (start + j) % T;
        for (std::size_t b = 0; b < H; ++b) {
            std::complex<float> mid{};
            for (const auto& s : spectra) mid += s.frame(f)[b];
            // The channels are averaged as complex values before the magnitude is taken, so
            // content in opposite phase cancels out of mag.
            mag[b * W + j] = std::abs(mid / static_cast<float>(spectra.size()));
            if (spectra.size() == 2) {
                const float l = std::abs(spectra[0].frame(f)[b]), r = std::abs(spectra[1].frame(f)[b]);
                const float e = l * l + r * r;
                // 1 when both sides are equally loud and 0 when one is silent; levels of 1 and 0.5
                // give 2 * 0.5 / 1.25 = 0.8. Near silence, and for mono, the bin counts as
                // central.
                centre[b * W + j] = e > 1e-20f ? 2.0f * l * r / e : 1.0f;
            }
        }
    }
    std::vector<float> masks(4 * H * W);
    std::array<float, 2 * reach + 1> win{};
    const double bin_hz = k_split_rate / static_cast<double>(k_fft);
    for (std::size_t b = 0; b < H; ++b) {
        const double hz = static_cast<double>(b) * bin_hz;
        for (std::size_t j = 0; j < W; ++j) {
            std::size_t m = 0;
            // The window shrinks at the edges: frame 0 sees frames 0 to 8, nine values, and takes
            // the one at sorted position 4. For an even count m / 2 picks the upper of the two
            // middle values. The test on j keeps the unsigned subtraction from wrapping.
            for (std::size_t t = j >= reach ? j - reach : 0; t <= std::min(W - 1, j + reach); ++t) win[m++] = mag[b * W + t];
            std::nth_element(win.begin(), win.begin() + m / 2, win.begin() + m);
            const float harmonic = win[m / 2];
            m = 0;
            for (std::size_t k = b >= reach ? b - reach : 0; k <= std::min(H - 1, b + reach); ++k) win[m++] = mag[k * W + j];
            std::nth_element(win.begin(), win.begin() + m / 2, win.begin() + m);
            const float percussive = win[m / 2];
            const float hh = harmonic * harmonic, pp = percussive * percussive;
            // Squared medians of 9 and 1 give h = 0.9 and p = 0.1. Silence would be 0 / 0, so it
            // is shared evenly.
            const float h = hh + pp > 1e-30f ? hh / (hh + pp) : 0.5f;
            const float p = 1.0f - h;
            float vocals = 0.0f, bass = 0.0f, other = 0.0f;
            // At 44100 Hz a bin is about 21.5 Hz wide, so bins 0 to 6 (129 Hz) go to the bass and
            // bin 7 (151 Hz) is the first that can hold vocals. In each branch the four shares add
            // up to 1 apart from rounding, which makes the stems sum to the song.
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


// A stereo song: two tones and a pulse train panned apart, and noise.
AudioChannels test_song(std::size_t frames, std::size_t channels) {
    AudioChannels song(channels, std::vector<float>(frames));
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run. The top 24
        // bits fit a float exactly and map to -0.5 up to just below 0.5.
        noise = noise * 1664525u + 1013904223u;
        const float n = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
        // 200 samples out of every 11025, so four pulses a second at 44100 Hz.
        const float pulse = i % 11025 < 200 ? 0.6f : 0.0f;
        song[0][i] = 0.3f * std::sin(0.031f * i) + 0.1f * std::sin(0.0077f * i) + pulse + 0.05f * n;
        if (channels > 1) song[1][i] = 0.3f * std::sin(0.029f * i) + 0.5f * pulse - 0.05f * n;
    }
    return song;
}

TEST(ClassicSplitRegression, MasksMatchTheSelectionTheyReplaced) {
    const AudioChannels song = test_song(44100 * 4, 2);
    const std::vector<Spectrum> stereo = {forward_spectrum(song[0]), forward_spectrum(song[1])};
    const std::vector<Spectrum> mono = {stereo[0]};
    const std::size_t T = stereo[0].frames;
    // The start at T - 100 leaves 100 frames before the end of the song, so the remaining 156 of
    // the chunk's 256 must wrap. The mono run covers the path where the centre stays 1.
    for (const auto* spectra : {&stereo, &mono})
        for (std::size_t start : {std::size_t{0}, std::size_t{192}, T - 100}) {
            auto now = classic_chunk_masks(*spectra, start);
            auto old = reference_chunk_masks(*spectra, start);
            ASSERT_TRUE(now && old);
            EXPECT_TRUE(*now == *old) << spectra->size() << " channels, start " << start;
        }
}

TEST(ClassicSplitRegression, StemsMatchTheDriverTheyReplacedOnAnyWorkerCount) {
    struct Case {
        std::size_t frames, channels;
        unsigned workers;
    };
    // Song length and worker count vary independently: 7 seconds spans several chunks, while 700
    // samples is less than one 2048-sample window and leaves more workers than chunks.
    for (const Case c : {Case{44100 * 7, 2, 1}, Case{44100 * 7, 2, 3}, Case{44100 * 7, 2, 8}, Case{30000, 1, 4},
                         Case{700, 2, 8}}) {
        const AudioChannels song = test_song(c.frames, c.channels);
        std::atomic<std::uint32_t> p1{0}, p2{0};
        std::atomic<bool> cancel{false};
        auto now = split_stems(classic_chunk_masks, song, p1, cancel, c.workers);
        // The comparison side runs on a single worker, so its chunks are computed and blended one
        // after another and no timing can influence the expected samples.
        auto old = reference_split_stems(reference_chunk_masks, song, p2, cancel, 1);
        ASSERT_TRUE(now && old);
        EXPECT_EQ(p1.load(), 1000u);
        ASSERT_EQ(now->size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            ASSERT_EQ((*now)[k].size(), c.channels);
            for (std::size_t ch = 0; ch < c.channels; ++ch)
                EXPECT_TRUE((*now)[k][ch] == (*old)[k][ch])
                    << c.frames << " frames, " << c.workers << " workers, stem " << k << " channel " << ch;
        }
    }
}

}  // namespace
}  // namespace quelvor::fenlowe
