/*
 * Measures loudness, true peak and the stereo spectrum of a signal and publishes the results as
 * readouts and rings in a DelayBank. setup_mireth_meters must run first, as it sets the
 * rate-dependent sizes, filters and band tables. After that meter_block drives everything:
 * run_mireth_meters takes the samples one by one, closes a sub-block every 100 ms and analyses a
 * spectrum every hop, then the publish functions copy the results out. Sub-blocks feed the
 * loudness windows and two histograms, and the short-term loudness from there decides in which
 * loudness row a spectrum is collected. All state lives in MirethMeters, which the functions
 * change without locking.
 */
#include "dsp/mireth/meter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "services/analysis/stereo_width.h"

namespace quelvor::mireth {

namespace {

// Powers at or below this count as silence, which keeps zero out of logarithms and divisors.
constexpr double k_floor = 1e-30;

// A mean square of 1.0 gives -0.691, and silence gives -200 rather than minus infinity.
double lufs_of(double mean_square) noexcept {
    return mean_square <= k_floor ? -200.0 : 10.0 * std::log10(mean_square) - 0.691;
}

// The floor of 1e-9 makes a peak of zero read -180 dB.
float db_of_peak(float peak) noexcept { return 20.0f * std::log10(std::max(peak, 1e-9f)); }

// max() that ignores a NaN operand on either side.
float raise(float held, float v) noexcept { return v > held || std::isnan(held) ? v : held; }

// Bins are 0.1 LU wide from -70 upward: bin 0 is centred on -69.95 and bin 899 on 19.95.
double bin_centre(std::size_t b) noexcept { return -70.0 + 0.1 * (static_cast<double>(b) + 0.5); }

std::size_t gate_bin(double gamma) noexcept {
    double f = std::floor((gamma + 70.0) * 10.0);
    // Written as a negated test so that NaN also ends in bin 0; casting NaN or a negative number
    // to an unsigned index would be undefined.
    if (!(f > 0.0)) return 0;
    return f >= 899.0 ? 899 : static_cast<std::size_t>(f);
}

// First bin of a gated set: above the bin holding the gate when the gate lies
// past that bin's centre.
std::size_t gated_start(double gamma) noexcept {
    // A gate of -32.96 lies in bin 370, below its centre of -32.95, so the set starts at 370. A
    // gate of -32.93 lies in the same bin but past the centre, so it starts at 371.
    std::size_t i = gate_bin(gamma);
    return gamma >= bin_centre(i) ? i + 1 : i;
}

double response_power(const Biquad& q, double w) noexcept { return biquad_power(q.b0, q.b1, q.b2, q.a1, q.a2, w); }

void finish_sub_block(MirethMeters& m) noexcept;

// Transforms both channels with one complex FFT, left as the real part and right as the imaginary
// part, then separates them by symmetry. The band energies go to the smoothed spectrum and, when
// the passage is loud enough, to the row of its loudness.
void analyse(MirethMeters& m) noexcept {
    const std::size_t n = m.n;
    for (std::size_t i = 0; i < n; ++i) {
        // write_pos points at the oldest sample, so the window runs over the ring in time order.
        // The mask replaces a modulo and needs n to be a power of two.
        std::size_t j = (i + m.write_pos) & (n - 1);
        m.work[i] = Complex(m.window[i] * m.in_l[j], m.window[i] * m.in_r[j]);
    }
    m.fft->forward(m.work, m.work);
    auto bin_powers = [&](std::size_t k, double& pl, double& pr, double& c) {
        // Bin k and its mirror n - k together hold both channels: their conjugate-symmetric part
        // is the left spectrum, the rest is the right one. The mask sends the mirror of bin 0 back
        // to 0.
        const Complex x = m.work[k], y = m.work[(n - k) & (n - 1)];
        const float lr = (x.real() + y.real()) * 0.5f, li = (x.imag() - y.imag()) * 0.5f;
        const float rr = (x.imag() + y.imag()) * 0.5f, ri = -(x.real() - y.real()) * 0.5f;
        pl = static_cast<double>(lr * lr + li * li);
        pr = static_cast<double>(rr * rr + ri * ri);
        // The real part of the cross spectrum: positive where the channels are in phase, negative
        // where they oppose each other.
        c = static_cast<double>(lr * rr + li * ri);
    };
    for (std::size_t b = 0; b < k_bands; ++b) {
        Energies e;
        const std::size_t first = m.third.first[b], off = m.third.offset[b];
        for (std::size_t j = 0; j < m.third.count[b]; ++j) {
            double pl, pr, c;
            bin_powers(first + j, pl, pr, c);
            const double w = m.third.weights[off + j];
            e.l += w * pl;
            e.r += w * pr;
            e.c += w * c;
        }
        // The unsmoothed energies are kept too, because the loudness rows below add up single
        // analyses and must not count the smoothing's past again.
        m.current[b] = e;
        Energies& s = m.smoothed[b];
        s.l += (e.l - s.l) * m.alpha1;
        s.r += (e.r - s.r) * m.alpha1;
        s.c += (e.c - s.c) * m.alpha1;
    }
    for (std::size_t b = 0; b < k_fine_bands; ++b) {
        double e = 0.0;
        const std::size_t first = m.sixth.first[b], off = m.sixth.offset[b];
        for (std::size_t j = 0; j < m.sixth.count[b]; ++j) {
            double pl, pr, c;
            bin_powers(first + j, pl, pr, c);
            e += m.sixth.weights[off + j] * (pl + pr) * 0.5;
        }
        m.fine[b] += (e - m.fine[b]) * m.alpha2;
    }
    // Needs at least ten sub-blocks, one second, behind the short-term value. The -70 limit also
    // keeps the row index from going negative.
    if (m.short_term > -70.0 && m.ring_fill >= 10) {
        // Rows are 1 LU wide, so -23.4 falls in row 46; values past the top go to the last row.
        std::size_t row = std::min(static_cast<std::size_t>(std::floor(m.short_term + 70.0)), k_loud_rows - 1);
        for (std::size_t b = 0; b < k_bands; ++b) {
            m.rows[row][b].l += m.current[b].l;
            m.rows[row][b].r += m.current[b].r;
            m.rows[row][b].c += m.current[b].c;
        }
        ++m.row_counts[row];
        ++m.row_total;
    }
}

// Applies the relative gate, 10 LU below the mean of all blocks that passed -70, then averages
// what remains. The histogram keeps each bin's energy sum, so only the gate's edge is rounded to
// bins and the cost does not grow with playing time.
void update_integrated(MirethMeters& m) noexcept {
    const Histogram& h = m.momentary_hist;
    if (h.total == 0) {
        m.integrated = -120.0;
        return;
    }
    const double mean = h.sum / static_cast<double>(h.total);
    // A mean of 0.01 is -20.691 LUFS, which puts the gate at -30.691 and the first bin at 393.
    const double gamma = mean <= k_floor ? -210.0 : 10.0 * std::log10(mean) - 0.691 - 10.0;
    std::uint64_t count = 0;
    double energy = 0.0;
    for (std::size_t b = gated_start(gamma); b < k_hist_bins; ++b) {
        count += h.counts[b];
        energy += h.energy[b];
    }
    if (count == 0) m.integrated = -120.0;
    else m.integrated = lufs_of(energy / static_cast<double>(count));
}

// The range is the distance between the 10th and 95th percentiles of the short-term values above a
// gate 20 LU below their mean. Fewer than two values, before or after gating, give 0.
void update_range(MirethMeters& m) noexcept {
    const Histogram& h = m.short_hist;
    if (h.total < 2) {
        m.range = 0.0;
        return;
    }
    const double mean = h.sum / static_cast<double>(h.total);
    const double gamma = mean <= k_floor ? -220.0 : 10.0 * std::log10(mean) - 0.691 - 20.0;
    const std::size_t start = gated_start(gamma);
    std::uint64_t n = 0;
    for (std::size_t b = start; b < k_hist_bins; ++b) n += h.counts[b];
    if (n < 2) {
        m.range = 0.0;
        return;
    }
    // Walks the counts to the value with the given zero-based rank and returns its bin centre, so
    // results come in steps of 0.1 LU.
    auto percentile = [&](std::uint64_t rank) {
        std::uint64_t run = 0;
        for (std::size_t b = start; b < k_hist_bins; ++b) {
            run += h.counts[b];
            if (run > rank) return bin_centre(b);
        }
        // Both ranks are at most n - 1 and the running count ends at n, so the loop returns first;
        // the lambda still needs a value on this path.
        return 20.0;
    };
    const double last = static_cast<double>(n - 1);
    // With 21 values, last is 20 and the two ranks are 19 and 2.
    const double p95 = percentile(static_cast<std::uint64_t>(std::llround(0.95 * last)));
    const double p10 = percentile(static_cast<std::uint64_t>(std::llround(0.1 * last)));
    m.range = std::max(p95 - p10, 0.0);
}

// Closes one 100 ms sub-block and derives the loudness values from the last 30 of them, three
// seconds. The ring has to advance before the windows are read, as they look back from ring_pos.
void finish_sub_block(MirethMeters& m) noexcept {
    m.sub_ring[m.ring_pos] = m.sub_energy / static_cast<double>(m.sub_count);
    m.ring_pos = (m.ring_pos + 1) % 30;
    m.ring_fill = std::min<std::uint64_t>(m.ring_fill + 1, 30);
    m.sub_energy = 0.0;
    m.sub_count = 0;
    ++m.sub_blocks;

    m.peak_ring[m.sub_blocks % 30] = m.peak_sub;
    // The sub-block's peak must reach the overall and the unpublished peak before it is cleared
    // below.
    m.peak_all = raise(m.peak_all, m.peak_sub);
    m.peak_since_pub = raise(m.peak_since_pub, m.peak_sub);
    m.peak_sub = 0.0f;

    // Momentary and integrated loudness.
    if (m.ring_fill < 4) {
        double sum = 0.0;
        // Steps back from the newest entry. Adding 30 first keeps the unsigned index from
        // wrapping: at ring_pos 0 the newest slot is 29. Until four sub-blocks exist, the average
        // covers what is there and stays out of the histogram.
        for (std::size_t i = 0; i < m.ring_fill; ++i) sum += m.sub_ring[(m.ring_pos + 30 - 1 - i) % 30];
        m.momentary = lufs_of(sum / static_cast<double>(m.ring_fill));
    } else {
        double sum = 0.0;
        // Four sub-blocks make a 400 ms window, renewed every 100 ms, so neighbouring windows
        // overlap by 75 percent.
        for (std::size_t i = 0; i < 4; ++i) sum += m.sub_ring[(m.ring_pos + 30 - 1 - i) % 30];
        const double e = sum / 4.0;
        m.momentary = lufs_of(e);
        // The absolute gate. It also meets the precondition of Histogram::add, which cannot take a
        // value below -70.
        if (m.momentary > -70.0) {
            m.momentary_hist.add(m.momentary, e);
            update_integrated(m);
        }
    }

    // Short-term loudness, its maximum and the loudness range.
    double sum = 0.0;
    // Order does not matter for a sum, and while the ring fills, its used slots are the first
    // ring_fill ones.
    for (std::size_t i = 0; i < m.ring_fill; ++i) sum += m.sub_ring[i];
    const double e = sum / static_cast<double>(m.ring_fill);
    m.short_term = lufs_of(e);
    // Partly filled windows are shown as short-term loudness but enter neither the maximum nor the
    // range.
    if (m.ring_fill == 30) {
        if (m.short_term > -70.0) m.short_hist.add(m.short_term, e);
        m.max_short_term = std::max(m.max_short_term, m.short_term);
        // Every tenth sub-block is once a second, which spares the histogram scans in between.
        if (m.sub_blocks % 10 == 0) update_range(m);
    }
}

}  // namespace

// The squared magnitude of the filter's response at w radians per sample, found by putting z =
// e^(jw) into both polynomials. The floor keeps a zero of the denominator from dividing by zero.
double biquad_power(double b0, double b1, double b2, double a1, double a2, double w) noexcept {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    return std::norm(b0 + b1 * z1 + b2 * z2) / std::max(std::norm(1.0 + a1 * z1 + a2 * z2), k_floor);
}

// Third-octave steps around index 16: index 16 is 1000 Hz, 19 is 2000 Hz and 0 is about 24.8 Hz.
const std::array<float, k_bands>& band_centres_hz() {
    static const std::array<float, k_bands> centres = [] {
        std::array<float, k_bands> c{};
        for (int k = 0; k < static_cast<int>(k_bands); ++k)
            c[static_cast<std::size_t>(k)] = static_cast<float>(1000.0 * std::exp2((k - 16) / 3.0));
        return c;
    }();
    return centres;
}

// Designs the two K-weighting stages for the given rate instead of using a fixed table. The
// tangent warps each corner frequency so that it stays in place after the bilinear transform.
std::array<Biquad, 2> mireth_k_weighting(double fs) {
    std::array<Biquad, 2> q{};
    {
        const double k = std::tan(std::numbers::pi * 1681.974450955533 / fs);
        const double Q = 0.7071752369554196, vh = 1.5848647011308556, vb = 1.2587209302325617;
        const double a0 = 1.0 + k / Q + k * k;
        // A high shelf: these terms give a gain of 1 at DC and vh, about 4 dB, at Nyquist.
        q[0].b0 = (vh + vb * k / Q + k * k) / a0;
        q[0].b1 = 2.0 * (k * k - vh) / a0;
        q[0].b2 = (vh - vb * k / Q + k * k) / a0;
        q[0].a1 = 2.0 * (k * k - 1.0) / a0;
        q[0].a2 = (1.0 - k / Q + k * k) / a0;
    }
    {
        const double k = std::tan(std::numbers::pi * 38.13547087602444 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + k / Q + k * k;
        // The numerator 1, -2, 1 sums to zero, so this high-pass stage blocks DC completely. It is
        // not divided by a0, unlike the first stage.
        q[1].b0 = 1.0;
        q[1].b1 = -2.0;
        q[1].b2 = 1.0;
        q[1].a1 = 2.0 * (k * k - 1.0) / a0;
        q[1].a2 = (1.0 - k / Q + k * k) / a0;
    }
    return q;
}

// Four phases of 12 taps each, for estimating the signal at four times the sample rate. Phases 2
// and 3 are phases 1 and 0 read backwards, so two rows of integers are enough.
const std::array<std::array<float, 12>, 4>& true_peak_phases() {
    static const std::array<std::array<float, 12>, 4> phases = [] {
        constexpr int p0[12] = {14, 90, -161, 272, -487, 1125, 7964, -838, 390, -218, 122, -68};
        constexpr int p1[12] = {-239, 240, -424, 730, -1364, 3810, 6388, -1641, 832, -477, 271, -155};
        std::array<std::array<float, 12>, 4> p{};
        for (std::size_t i = 0; i < 12; ++i) {
            p[0][i] = static_cast<float>(p0[i] / 8192.0);
            p[1][i] = static_cast<float>(p1[i] / 8192.0);
            p[2][i] = static_cast<float>(p1[11 - i] / 8192.0);
            p[3][i] = static_cast<float>(p0[11 - i] / 8192.0);
        }
        return p;
    }();
    return phases;
}

// Lists, for each band, the FFT bins it touches and the share of each bin's width inside it. At 48
// kHz and n = 16384 a bin is about 2.93 Hz wide; the 1000 Hz third-octave band spans 890.9 to
// 1122.5 Hz, where bin 304 gets about 0.41 and bin 383 about 0.63.
BandTable make_band_table(std::span<const float> centres, double edge_octaves, double fs, std::size_t n) {
    BandTable t;
    const double nyquist = fs / 2.0, delta = fs / static_cast<double>(n);
    const auto half = static_cast<double>(n / 2);
    for (float centre : centres) {
        const double lo = centre * std::exp2(-edge_octaves), hi = centre * std::exp2(edge_octaves);
        // Recorded before the Nyquist test so that offset, first and count keep one entry per
        // band, even for a band with no bins.
        t.offset.push_back(t.weights.size());
        if (lo >= nyquist) {
            t.first.push_back(0);
            t.count.push_back(0);
            continue;
        }
        const double top = std::min(hi, nyquist);
        // Starting at 1 leaves out the DC bin, and half is the Nyquist bin.
        const double first = std::min(std::max(std::floor(lo / delta - 0.5), 1.0), half);
        const double last = std::max(std::min(std::ceil(top / delta + 0.5), half), first);
        for (double k = first; k <= last; k += 1.0) {
            // The search range is a little wide, so an outer bin may have a negative overlap; the
            // clamp turns that into weight 0.
            double w = (std::min(top, (k + 0.5) * delta) - std::max(lo, (k - 0.5) * delta)) / delta;
            t.weights.push_back(static_cast<float>(std::clamp(w, 0.0, 1.0)));
        }
        t.first.push_back(static_cast<std::uint64_t>(first));
        t.count.push_back(static_cast<std::uint64_t>(last - first) + 1);
    }
    return t;
}

void Histogram::clear() noexcept {
    counts.fill(0);
    energy.fill(0.0);
    total = 0;
    sum = 0.0;
}

// Expects lufs to be at least -70, which callers check. A value of -23.04 goes to bin 469, and
// values past the top are counted in the last bin. The energy is stored beside the count so that
// averages need not rely on bin centres.
void Histogram::add(double lufs, double e) noexcept {
    const std::size_t b = std::min(static_cast<std::size_t>(std::floor((lufs + 70.0) * 10.0)), k_hist_bins - 1);
    ++counts[b];
    energy[b] += e;
    ++total;
    sum += e;
}

MirethMeters::MirethMeters() : rows(k_loud_rows) { band_kw.fill(1.0); }

// Does all the work that depends on the rate and sizes the buffers, so metering afterwards only
// writes into them. It ends with a reset, so any measurement in progress is lost.
void setup_mireth_meters(MirethMeters& m, double fs) {
    const auto kw = mireth_k_weighting(fs);
    m.kw = {kw, kw};
    m.setup_rate = fs;
    // 0.1 s in samples: 4800 at 48 kHz and 4410 at 44.1 kHz.
    m.sub_length = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(0.1 * fs)), 1);
    std::size_t n = 16384;
    while (0.3 * fs > static_cast<double>(n)) n *= 2;
    // The window covers at least 0.3 s: 16384 is enough at 48 kHz, while 96 kHz needs 28800
    // samples and gets 32768. Doubling keeps n a power of two, which the index masks need.
    m.n = n;
    // A quarter of the window, so successive analyses overlap by 75 percent.
    m.hop = n / 4;
    m.fft = std::make_unique<ComplexFft>(n);
    m.window.assign(n, 0.0f);
    fill_periodic_hann(m.window);
    m.in_l.assign(n, 0.0f);
    m.in_r.assign(n, 0.0f);
    m.work.assign(n, Complex{});
    std::array<float, k_fine_bands> fine_centres{};
    for (std::size_t k = 0; k < k_fine_bands; ++k)
        fine_centres[k] = 20.0f * std::exp2((static_cast<float>(k) + 0.5f) / 6.0f);
    // The edge is half the band's width on each side: a sixth of an octave for third-octave bands,
    // a twelfth for sixth-octave ones.
    m.third = make_band_table(band_centres_hz(), 1.0 / 6.0, fs, n);
    m.sixth = make_band_table(fine_centres, 1.0 / 12.0, fs, n);
    // The FFT sees the signal without K-weighting, so the filters' power at each band centre is
    // kept to weight band energies later. The cap keeps the frequency below Nyquist.
    for (std::size_t b = 0; b < k_bands; ++b) {
        const double f = std::min(static_cast<double>(band_centres_hz()[b]), 0.98 * fs / 2.0);
        const double w = 2.0 * std::numbers::pi * f / fs;
        m.band_kw[b] = response_power(kw[0], w) * response_power(kw[1], w);
    }
    // Time constants of 3 s and 0.5 s. At 48 kHz the hop is 4096 samples, which gives about 0.028
    // and 0.157 per analysis.
    m.alpha1 = 1.0 - std::exp(-static_cast<double>(m.hop) / (3.0 * fs));
    m.alpha2 = 1.0 - std::exp(-2.0 * static_cast<double>(m.hop) / fs);
    reset_mireth_meters(m);
}

// Clears what was measured and keeps filter coefficients, tables and sizes. The loudness values
// start at -120, which stands for no measurement yet. The publication count is left alone.
void reset_mireth_meters(MirethMeters& m) noexcept {
    for (auto& ch : m.kw)
        for (auto& q : ch) q.s1 = q.s2 = 0.0;
    m.sub_energy = 0.0;
    m.sub_count = 0;
    m.sub_ring.fill(0.0);
    m.ring_pos = m.ring_fill = 0;
    m.momentary = m.short_term = m.max_short_term = m.integrated = -120.0;
    m.range = 0.0;
    m.sub_blocks = 0;
    m.momentary_hist.clear();
    m.short_hist.clear();
    m.peak_all = m.peak_since_pub = m.peak_sub = m.sample_peak = 0.0f;
    m.peak_ring.fill(0.0f);
    for (auto& h : m.history) h.fill(0.0f);
    m.hist_pos = 0;
    std::fill(m.in_l.begin(), m.in_l.end(), 0.0f);
    std::fill(m.in_r.begin(), m.in_r.end(), 0.0f);
    m.write_pos = m.hop_count = 0;
    m.current.fill({});
    m.smoothed.fill({});
    m.fine.fill(0.0);
    for (auto& row : m.rows) row.fill({});
    m.row_counts.fill(0);
    m.row_total = 0;
}

// Starts a new measurement and publishes at once, so readers see empty meters without waiting for
// the next block.
void restart_mireth_measurement(MirethMeters& m, DelayBank& taps) noexcept {
    reset_mireth_meters(m);
    m.peak_since_pub = 0.0f;
    // Must follow sub_blocks back to 0, or the loop in publish_mireth_loudness would push nothing
    // until the new count passed the old one.
    m.published_sub_blocks = 0;
    // Publishing only ever raises the held peak, so it has to be lowered here.
    taps.set_readout(slot_held_peak, -120.0f);
    // Relies on the ring numbers from ring_live_balance to ring_fine being consecutive.
    for (std::size_t r = ring_live_balance; r <= ring_fine; ++r) {
        TapRing& ring = *taps.rings[r];
        for (std::uint32_t i = 0; i < ring.capacity; ++i) ring.samples[i].store(0.0f, std::memory_order_relaxed);
    }
    publish_mireth_spectrum(m, taps);
    publish_mireth_loudness(m, taps);
}

// Returns true when at least one spectrum was analysed, which tells the caller that there are new
// bands to publish.
bool run_mireth_meters(MirethMeters& m, const float* left, const float* right, std::size_t frames) noexcept {
    bool analysed = false;
    const auto& phases = true_peak_phases();
    for (std::size_t i = 0; i < frames; ++i) {
        const float l = left[i], r = right[i];
        const double zl = m.kw[0][1].run(m.kw[0][0].run(l));
        const double zr = m.kw[1][1].run(m.kw[1][0].run(r));
        // Both channels add with equal weight, and the sum is divided by frames alone, so the same
        // signal in both channels reads 3 LU above one channel.
        m.sub_energy += zl * zl + zr * zr;
        ++m.sub_count;

        const float mag = raise(std::fabs(l), std::fabs(r));
        m.sample_peak = raise(m.sample_peak, mag);

        // Each sample is stored twice, 12 apart, so the last 12 can be read as one run without
        // wrapping. After a write at 4 and 16 the position is 5, and the run 5 to 16 goes from
        // oldest to newest.
        m.history[0][m.hist_pos] = m.history[0][m.hist_pos + 12] = l;
        m.history[1][m.hist_pos] = m.history[1][m.hist_pos + 12] = r;
        m.hist_pos = m.hist_pos == 11 ? 0 : m.hist_pos + 1;
        // Starting from the sample's own size keeps the true peak from falling below it when the
        // interpolated points are lower.
        float tp = mag;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const float* h = &m.history[ch][m.hist_pos];
            for (const auto& phase : phases) {
                float acc = 0.0f;
                for (std::size_t t = 0; t < 12; ++t) acc += phase[t] * h[t];
                tp = raise(tp, std::fabs(acc));
            }
        }
        m.peak_sub = raise(m.peak_sub, tp);

        if (m.fft) {
            m.in_l[m.write_pos] = l;
            m.in_r[m.write_pos] = r;
            m.write_pos = (m.write_pos + 1) & (m.n - 1);
            if (++m.hop_count >= m.hop) {
                m.hop_count = 0;
                analyse(m);
                analysed = true;
            }
        }
        // Comes after the analysis, so a spectrum finished on the same sample is filed under the
        // short-term loudness of the sub-block before.
        if (m.sub_count >= m.sub_length) finish_sub_block(m);
    }
    return analysed;
}

// Gives each band's unweighted power in dB relative to the K-weighted total, so the overall level
// drops out: a band mean of 0.01 against a total of 1 is -20 dB. The total is returned for callers
// that relate other values to it.
double relative_band_levels(std::span<const Energies, k_bands> e, std::span<const double, k_bands> kw,
                            std::span<float, k_bands> out) noexcept {
    double total = 0.0;
    for (std::size_t b = 0; b < k_bands; ++b) total += kw[b] * (e[b].l + e[b].r) / 2.0;
    for (std::size_t b = 0; b < k_bands; ++b) {
        // The negated test catches a NaN total as well as silence, and each band then reads -120.
        if (!(total > k_floor)) {
            out[b] = -120.0f;
            continue;
        }
        const double mean = (e[b].l + e[b].r) / 2.0;
        const double d = mean <= k_floor ? -300.0 : 10.0 * std::log10(mean);
        out[b] = static_cast<float>(std::max(d - 10.0 * std::log10(total), -120.0));
    }
    return total;
}

float side_to_mid_db(const Energies& e) noexcept {
    return static_cast<float>(quelvor::side_to_mid_db(e.l, e.r, e.c));
}

float correlation_of(const Energies& e) noexcept { return static_cast<float>(quelvor::correlation_of(e.l, e.r, e.c)); }

// Publishes the live bands from the smoothed energies and the long-term bands from the loudness
// rows. The order of the pushes is the band order a reader finds in each ring.
void publish_mireth_spectrum(MirethMeters& m, DelayBank& taps) noexcept {
    std::array<float, k_bands> levels{};
    const double total = relative_band_levels(m.smoothed, m.band_kw, levels);
    for (float v : levels) taps.push(ring_live_balance, v);

    // Long-term selection: the loud passages, from 3 LU below the 90th
    // percentile of the short-term loudness upward.
    std::array<Energies, k_bands> selected{};
    std::uint64_t moments = 0;
    if (m.row_total > 0) {
        std::size_t first = 0;
        const Histogram& h = m.short_hist;
        // With fewer than 20 short-term values the percentile means little, so all rows are used.
        if (h.total >= 20) {
            // A zero-based rank: with 101 values it is 90.
            const auto target = static_cast<std::uint64_t>(std::llround(static_cast<double>(h.total - 1) * 0.9));
            first = 87;
            std::uint64_t run = 0;
            for (std::size_t b = 0; b < k_hist_bins; ++b) {
                run += h.counts[b];
                if (run > target) {
                    // If the percentile falls in bin 500, centred on -19.95, the result is 47.05
                    // and the selection starts at row 47, which is -23 LUFS.
                    double f = std::floor(bin_centre(b) - 3.0 + 70.0);
                    first = static_cast<std::size_t>(std::clamp(f, 0.0, 89.0));
                    break;
                }
            }
        }
        auto sum_rows = [&](std::size_t from) {
            selected.fill({});
            moments = 0;
            for (std::size_t r = from; r < k_loud_rows; ++r) {
                for (std::size_t b = 0; b < k_bands; ++b) {
                    selected[b].l += m.rows[r][b].l;
                    selected[b].r += m.rows[r][b].r;
                    selected[b].c += m.rows[r][b].c;
                }
                moments += m.row_counts[r];
            }
        };
        sum_rows(first);
        // Rows fill after one second but the histogram only after three, so the chosen rows can be
        // empty; then all rows count.
        if (moments == 0) sum_rows(0);
    }
    taps.set_readout(slot_moments, static_cast<float>(moments));
    // Reuses the array, which is fine as the live levels have been pushed. The live total stays in
    // total for the fine bands below.
    relative_band_levels(selected, m.band_kw, levels);
    for (float v : levels) taps.push(ring_long_balance, v);
    // Summing energies over the bands first gives one correlation in which strong bands weigh
    // more, unlike an average of the band values.
    Energies all;
    for (const Energies& e : selected) {
        taps.push(ring_long_width, side_to_mid_db(e));
        all.l += e.l;
        all.r += e.r;
        all.c += e.c;
    }
    for (const Energies& e : selected) taps.push(ring_long_correlation, correlation_of(e));
    taps.set_readout(slot_correlation, correlation_of(all));
    for (const Energies& e : m.smoothed) taps.push(ring_live_correlation, correlation_of(e));
    for (double f : m.fine) {
        const float v = total > k_floor
                            ? static_cast<float>(std::max(10.0 * std::log10(std::max(f, k_floor) / total), -120.0))
                            : -120.0f;
        taps.push(ring_fine, v);
    }
    taps.set_readout(slot_live_total, total <= k_floor ? -200.0f : static_cast<float>(10.0 * std::log10(total)));
    // Counted up last, after the rings and the other spectrum readouts have been written.
    ++m.publications;
    taps.set_readout(slot_publications, static_cast<float>(m.publications));
}

void publish_mireth_loudness(MirethMeters& m, DelayBank& taps) noexcept {
    taps.set_readout(slot_momentary, static_cast<float>(m.momentary));
    taps.set_readout(slot_short_term, static_cast<float>(m.short_term));
    taps.set_readout(slot_integrated, static_cast<float>(m.integrated));
    taps.set_readout(slot_range, static_cast<float>(m.range));
    taps.set_readout(slot_true_peak, db_of_peak(m.peak_all));
    // New peaks arrive only when a sub-block closes, so many calls find 0 here and leave the held
    // value as it is.
    if (m.peak_since_pub > 0.0f) {
        const float db = db_of_peak(m.peak_since_pub);
        if (db > taps.readout(slot_held_peak)) taps.set_readout(slot_held_peak, db);
    }
    // Covers the last 30 finished sub-blocks and the one still open. A recent peak of -1 dB over a
    // short-term loudness of -14 gives a ratio of 13.
    float recent = m.peak_sub;
    for (float p : m.peak_ring) recent = raise(recent, p);
    taps.set_readout(slot_plr, static_cast<float>(db_of_peak(recent) - m.short_term));
    taps.set_readout(slot_seconds, static_cast<float>(static_cast<double>(m.sub_blocks) * 0.1));
    taps.set_readout(slot_max_short_term, static_cast<float>(m.max_short_term));
    taps.set_readout(slot_sample_peak, db_of_peak(m.sample_peak));
    m.peak_since_pub = 0.0f;
    // Pushes one value per finished sub-block, which keeps the ring in 100 ms steps whatever the
    // block size. When one call spans several sub-blocks, they all get the latest value.
    for (; m.published_sub_blocks < m.sub_blocks; ++m.published_sub_blocks)
        taps.push(ring_short_term, static_cast<float>(m.short_term));
}

// Takes one block of audio. Loudness is published every time, the spectrum only when a new
// analysis is ready.
void meter_block(MirethMeters& m, DelayBank& taps, const float* left, const float* right, std::size_t frames) noexcept {
    const bool analysed = run_mireth_meters(m, left, right, frames);
    // After the sound stops the filter states decay towards zero without reaching it. Clearing
    // them once both are tiny keeps them out of the subnormal range, where arithmetic can be slow.
    for (auto& ch : m.kw)
        for (auto& q : ch)
            if (std::fabs(q.s1) < 1e-25 && std::fabs(q.s2) < 1e-25) q.s1 = q.s2 = 0.0;
    if (analysed) publish_mireth_spectrum(m, taps);
    publish_mireth_loudness(m, taps);
}

}  // namespace quelvor::mireth
