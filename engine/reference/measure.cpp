/*
 * Measures a decoded song into a Profile of loudness, peaks, a short-term curve, and level and
 * stereo width per band. The profile starts out with floor values that later stages overwrite.
 * K-weighted 100 ms block energies come before the spectrum, because they yield both the
 * short-term curve and the mask of loud blocks that decides which frames the spectrum averages.
 * Input too short or too faint skips all of this and keeps its floors, so the closing loudness
 * check refuses it.
 */
#include "reference/measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>

#include "dsp/mireth/meter.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/fft/fft.h"
#include "services/loudness/loudness.h"
#include "services/text/utf8.h"

namespace quelvor::reference {

namespace {

double round2(double x) { return std::round(x * 100.0) / 100.0; }
double round1(double x) { return std::round(x * 10.0) / 10.0; }

// Expects the K-weighted mean square summed over both channels; a mean of 1 gives -0.691. The
// first test keeps zero away from the logarithm, and nothing goes below -120.
double block_lufs(double mean) { return mean <= 1e-30 ? -120.0 : std::max(10.0 * std::log10(mean) - 0.691, -120.0); }

double stage_power(const BiquadSection& q, double w) {
    return mireth::biquad_power(q.b0, q.b1, q.b2, q.a1, q.a2, w);
}

// Copies each valid sequence whole and puts U+FFFD in place of a byte that does not decode. It
// moves on by just one byte after a bad one, so valid text behind it is still picked up.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (auto c = decode_utf8_at(s, i)) {
            out.append(s.substr(i, c->length));
            i += c->length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string reference_name(const std::string& path) {
    // Trailing separators are dropped first, so "/a/b/" is named "b". Both slash kinds count on
    // every platform.
    std::string_view rest = path;
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
    const auto slash = rest.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // A path made only of separators leaves nothing, and ".." is no name to show.
    if (last.empty() || last == "..") return "Reference";
    const auto dot = last.rfind('.');
    // Only the last extension goes, so "song.final.wav" becomes "song.final". A dot in first place
    // is kept, otherwise ".wav" would end up empty.
    if (dot != std::string_view::npos && dot > 0) last = last.substr(0, dot);
    return lossy_utf8(last);
}

Result<RefEntry> make_reference_entry(const std::string& path) {
    auto decoded = decode_audio_file(platform::path_from_utf8(path));
    if (!decoded) return fail(decoded.error());
    return measure_reference(path, *decoded);
}

Result<RefEntry> measure_reference(const std::string& path, const DecodedAudio& audio) {
    if (audio.channels.empty()) return fail("that file has no audio channels");
    const std::vector<float>& left = audio.channels[0];
    // A mono song serves as both sides, which gives it no side signal and a correlation of 1.
    // Channels after the second are ignored.
    const std::vector<float>& right = audio.channels.size() >= 2 ? audio.channels[1] : audio.channels[0];
    const double fs = audio.sample_rate;
    // Compares frames with frames per second: at 48000 Hz, 43200 frames are refused and 48000
    // pass. The negated form also refuses a rate that is NaN.
    if (!(fs <= static_cast<double>(left.size())))
        return fail("that file is shorter than a second: a reference needs to be a piece of music");
    const std::size_t n = std::min(left.size(), right.size());

    Profile p;
    p.duration_s = static_cast<double>(n) / fs;
    // From here on the fields get the values they keep if nothing is measured, for example in
    // bands at or above the Nyquist frequency.
    p.integrated_lufs = -120;
    p.true_peak_dbtp = -120;
    p.short_term_max_lufs = -120;
    for (float c : mireth::band_centres_hz()) p.band_hz.push_back(c);
    p.spectrum_db.assign(30, -120.0f);
    p.width_db.assign(30, -60.0f);
    p.correlation.assign(30, 1.0f);
    p.width_overall_db = -60;
    p.correlation_overall = 1;
    p.low_side_db = -60;
    p.low_correlation = 1;
    p.short_term_hop_s = 1.0;

    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = std::fabs(left[i]), b = std::fabs(right[i]);
        if (a > peak) peak = a;
        if (b > peak) peak = b;
    }
    if (n >= 64 && peak >= 1e-6f) {
        std::span<const float> l(left.data(), n), r(right.data(), n);
        const auto rate = static_cast<float>(fs);
        const LoudnessMeasurement m = measure_loudness(l, r, rate);
        p.integrated_lufs = round2(m.integrated_lufs);
        p.loudness_range_lu = round2(m.loudness_range_lu);
        p.short_term_max_lufs = round2(m.short_term_max_lufs);
        // Taking the sample peak into the maximum keeps the reported true peak from falling below
        // it.
        const float tp = std::max({peak, true_peak(l), true_peak(r)});
        p.true_peak_dbtp = round2(20.0 * std::log10(static_cast<double>(tp)));
        double energy = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            energy += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
        // Mean square averaged over the two channels. A full-scale sine in both gives 0.5, and so
        // a crest of about 3.01 dB.
        const double v = energy / (2.0 * static_cast<double>(n));
        p.crest_db = round2(20.0 * std::log10(static_cast<double>(peak)) - (v <= 1e-30 ? -300.0 : 10.0 * std::log10(v)));

        // 100 ms block energies of the K-weighted signal.
        const auto block = std::max<std::size_t>(static_cast<std::size_t>(0.1f * rate), 1);
        // Each channel needs its own copy, because the filters carry state from sample to sample.
        auto kl = k_weighting_filters(rate), kr = kl;
        std::vector<double> blocks;
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float zl = kl[1].process(kl[0].process(l[i]));
            const float zr = kr[1].process(kr[0].process(r[i]));
            sum += static_cast<double>(zl) * zl + static_cast<double>(zr) * zr;
            if (++count == block) {
                blocks.push_back(sum / static_cast<double>(block));
                sum = 0.0;
                count = 0;
            }
        }
        // A tail longer than half a block counts as a block, averaged over its own length; at 48
        // kHz 2401 samples are kept and 2400 dropped. If there is no full block the tail is kept
        // at any length.
        if (count > 0 && (count > block / 2 || blocks.empty())) blocks.push_back(sum / static_cast<double>(count));
        const std::size_t nb = blocks.size();
        // Running sums make the mean of any half-open range [a, b) a matter of two lookups.
        std::vector<double> prefix(nb + 1, 0.0);
        for (std::size_t k = 0; k < nb; ++k) prefix[k + 1] = prefix[k] + blocks[k];
        auto mean = [&](std::size_t a, std::size_t b) { return (prefix[b] - prefix[a]) / static_cast<double>(std::max<std::size_t>(b - a, 1)); };

        if (nb < 30) {
            p.short_term_lufs.push_back(static_cast<float>(round1(block_lufs(mean(0, nb)))));
        } else {
            // Thirty blocks are a 3 s window and ten are the hop of 1 s stored above. Fifty blocks
            // give starts at 0, 10 and 20; what follows the last full window is left out.
            for (std::size_t start = 0; start + 30 <= nb; start += 10)
                p.short_term_lufs.push_back(static_cast<float>(round1(block_lufs(mean(start, start + 30)))));
        }

        std::vector<double> local(nb), above;
        for (std::size_t k = 0; k < nb; ++k) {
            // Level over about 3 s around block k, cut off at the song's ends: k = 4 covers blocks
            // 0 to 18. Taking the minimum before subtracting keeps the unsigned index from
            // wrapping.
            local[k] = block_lufs(mean(k - std::min<std::size_t>(k, 15), std::min(k + 15, nb)));
            if (local[k] > -70.0) above.push_back(local[k]);
        }
        sort_levels(above);
        // The threshold lies 3 dB under the entry nine tenths of the way through the sorted
        // levels, index 9 of 11. With no level above -70 it is -123, below the -120 floor, so
        // every block counts as loud.
        const double threshold =
            above.empty() ? -123.0
                          : above[static_cast<std::size_t>(std::llround(0.9 * static_cast<double>(above.size() - 1)))] - 3.0;
        std::vector<bool> loud(nb);
        std::size_t loud_count = 0;
        for (std::size_t k = 0; k < nb; ++k) loud_count += (loud[k] = threshold <= local[k]) ? 1 : 0;
        p.loud_share = round2(static_cast<double>(loud_count) / static_cast<double>(std::max<std::size_t>(nb, 1)));

        // Spectrum of the loud frames (all frames when none is loud).
        std::size_t N = 16384;
        while (0.3 * fs > static_cast<double>(N)) N *= 2;
        while (N > std::max<std::size_t>(n, 1024)) N /= 2;
        // N remains a power of two, doubled until it spans 0.3 s and halved while it exceeds both
        // the song and 1024. At 48 kHz 0.3 s is 14400 samples, so 16384 stands; at 96 kHz it grows
        // to 32768.
        const std::size_t hop = N / 2, bins = N / 2 + 1;
        std::vector<float> window(N);
        fill_periodic_hann(window);
        ComplexFft fft(N);
        std::vector<Complex> fl(N), fr(N);
        std::vector<double> pl(bins, 0.0), pr(bins, 0.0), pc(bins, 0.0);
        std::size_t frames = 0;
        // The second pass runs only if the first found no loud frame, and then takes them
        // regardless of the mask.
        for (int pass = 1; pass <= 2 && frames == 0; ++pass) {
            for (std::size_t start = 0; start < n; start += hop) {
                const std::size_t length = std::min(N, n - start);
                // A partial frame is used only at the very start, zero-padded, so that a song
                // shorter than N still yields one.
                if (length < N && start != 0) continue;
                if (pass == 1) {
                    // The frame's middle selects the block. The clamp is needed because a dropped
                    // tail has no block of its own.
                    const std::size_t b = std::min((start + length / 2) / block, nb - 1);
                    if (!loud[b]) continue;
                }
                for (std::size_t i = 0; i < N; ++i) {
                    const float w = i < length ? window[i] : 0.0f;
                    fl[i] = Complex(i < length ? w * l[start + i] : 0.0f, 0.0f);
                    fr[i] = Complex(i < length ? w * r[start + i] : 0.0f, 0.0f);
                }
                fft.forward(fl, fl);
                fft.forward(fr, fr);
                for (std::size_t k = 0; k < bins; ++k) {
                    pl[k] += std::norm(std::complex<double>(fl[k]));
                    pr[k] += std::norm(std::complex<double>(fr[k]));
                    // Real part of the left spectrum times the conjugate of the right. Identical
                    // channels make it equal to pl and pr.
                    pc[k] += static_cast<double>(fl[k].real()) * fr[k].real() + static_cast<double>(fl[k].imag()) * fr[k].imag();
                }
                ++frames;
            }
        }
        if (frames > 0) {
            const BinPowers powers{fs / static_cast<double>(N), bins, pl, pr, pc};
            const double nyquist = fs / 2.0;
            const auto kw = k_weighting_filters(rate);
            std::array<double, 30> means{};
            double total = 0.0;
            for (std::size_t b = 0; b < 30; ++b) {
                const double centre = p.band_hz[b];
                // The factors are 2 to the power of -1/6 and 1/6, the edges of a third-octave
                // band: 1000 Hz spans about 891 to 1122 Hz.
                const double lo = centre * 0.8908987181403393, hi = centre * 1.122462048309373;
                if (lo >= nyquist) continue;
                const BandSums s = band_sums(powers, lo, std::min(hi, nyquist));
                means[b] = (s.l + s.r) / 2.0;
                const double f = std::min(centre, 0.98 * nyquist), w = 2.0 * std::numbers::pi * f / fs;
                // Only the total is K-weighted; means[b] stays unweighted. Dividing by this total
                // further down cancels the song's gain, so a louder copy gets the same spectrum.
                total += stage_power(kw[0], w) * stage_power(kw[1], w) * means[b];
                p.width_db[b] = static_cast<float>(round2(side_to_mid_db(s.l, s.r, s.c)));
                // With next to no energy in one channel the correlation is undefined and stays at
                // 1.
                if (s.l * s.r > 1e-60) p.correlation[b] = static_cast<float>(round2(correlation_of(s.l, s.r, s.c)));
            }
            if (total > 1e-30)
                for (std::size_t b = 0; b < 30; ++b) {
                    const double d = means[b] <= 1e-30 ? -300.0 : 10.0 * std::log10(means[b]);
                    p.spectrum_db[b] = static_cast<float>(round2(std::max(d - 10.0 * std::log10(total), -120.0)));
                }
            const double top = std::min(nyquist, 20000.0);
            const BandSums wide = band_sums(powers, 150.0, top), all = band_sums(powers, 20.0, top);
            const BandSums low = band_sums(powers, 20.0, 120.0);
            p.width_overall_db = round2(side_to_mid_db(wide.l, wide.r, wide.c));
            p.correlation_overall = round2(correlation_of(all.l, all.r, all.c));
            p.low_side_db = round2(side_to_mid_db(low.l, low.r, low.c));
            p.low_correlation = round2(correlation_of(low.l, low.r, low.c));
        }
    }
    // Catches the untouched -120 as well as real signals that are merely very faint.
    if (p.integrated_lufs < -70.0) return fail("that file is silent");
    return RefEntry{path, reference_name(path), std::move(p)};
}

}  // namespace quelvor::reference
