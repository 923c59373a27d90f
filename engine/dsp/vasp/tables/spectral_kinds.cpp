// Recipe kinds that write partials straight into the frame spectrum.
#include <algorithm>
#include <vector>

#include "dsp/vasp/filter.h"
#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/recipes.h"
#include "services/fft/fft.h"

namespace quelvor {

namespace {

float fk(std::size_t k) { return static_cast<float>(k); }
// Keeps the hash seeds in 32-bit unsigned arithmetic, where products wrap by definition, so a
// partial gets the same scatter on each build.
std::uint32_t u32(std::size_t k) { return static_cast<std::uint32_t>(k); }

bool is_prime(std::size_t k) {
    if (k < 2) return false;
    for (std::size_t d = 2; d * d <= k; ++d)
        if (k % d == 0) return false;
    return true;
}

// Partial 1 passes under each choice, so a selection never drops the fundamental. Values without a
// case select all partials.
bool selected(std::uint64_t sel, std::size_t k) {
    switch (sel) {
        case 1: return k % 2 == 1;
        // A power of two has a single bit set, which k - 1 clears: 8 & 7 is 0, but 12 & 11 is 8.
        // Zero would pass too, so k must start at 1.
        case 2: return (k & (k - 1)) == 0;
        case 3: return k == 1 || is_prime(k);
        case 4: return k == 1 || k % 4 == 0 || k % 3 == 0;
        default: return true;
    }
}

// Entries index vowel_formants. Short rows are padded with 0, which is also a real vowel index, so
// the length has to come from the table below.
const std::uint8_t vowel_sequence_data[][6] = {
    {0, 1, 2, 3, 4}, {0, 3, 4}, {2, 1, 0}, {4, 2, 4}, {3, 0, 1}, {4, 0, 4}, {2, 1, 0, 3}, {0, 2}, {3, 2, 3, 0}, {1, 4, 0, 2, 3},
};
// Must follow the rows above in step. Each length has to be at least 2, because kind_vocal blends
// between two neighbouring entries.
const std::size_t vowel_sequence_length[10] = {5, 3, 3, 3, 3, 3, 4, 2, 4, 5};

// Levels run from 0 to 8 and kind_organ divides them by 8. Columns follow the order of
// drawbar_bins.
const std::uint8_t organ_registrations[8][9] = {
    {8, 0, 0, 0, 0, 0, 0, 0, 0}, {8, 8, 0, 0, 0, 0, 0, 0, 0}, {8, 8, 8, 0, 0, 0, 0, 0, 0}, {8, 0, 8, 8, 0, 0, 0, 0, 4},
    {8, 8, 8, 8, 8, 8, 8, 8, 8}, {0, 8, 0, 8, 0, 6, 0, 4, 2}, {8, 4, 8, 0, 0, 0, 6, 0, 8}, {6, 8, 6, 6, 4, 3, 5, 6, 7},
};
// Not in ascending order: the second column sounds harmonic 3 and the third harmonic 2, so {8, 8,
// 0, ...} is harmonics 1 and 3.
const std::size_t drawbar_bins[9] = {1, 3, 2, 4, 6, 8, 10, 12, 16};

float magnitude(const TableBin& b) { return std::hypot(b.real(), b.imag()); }

}  // namespace

// Adds to what the bins already hold, so pass an empty spectrum to get the pure shape. Bin 0 is
// left alone, and an unlisted type gives the saw.
void add_basic_wave(float type, FrameSpectrum& s) {
    std::uint64_t w = whole(type);
    for (std::size_t k = 1; k < table_bins; ++k) {
        float kf = fk(k);
        switch (w) {
            case 1:
                if (k % 2 == 1) add_sine(s.bins, k, 1.0f / kf);
                break;
            case 2:
                // The alternating sign (+1, -1/9, +1/25) is what makes the sum a triangle; equal
                // signs would give another waveform with the same magnitudes.
                if (k % 2 == 1) add_sine(s.bins, k, (k % 4 == 1 ? 1.0f : -1.0f) / (kf * kf));
                break;
            case 3:
                if (k == 1) add_sine(s.bins, k, 1.0f);
                break;
            case 4: {
                // These are the Fourier terms of a pulse 12 % of the cycle wide, without the
                // common 1/pi factor. Harmonic 1 has b = 0.377 and so a level of about 0.74. The
                // phase shift by b grows with k, which keeps the pulse edges lined up.
                float b = (kf * table_pi) * 0.12f;
                add_partial(s.bins, k, 2.0f * std::sin(b) / kf, table_pi / 2.0f - b);
                break;
            }
            case 5: add_sine(s.bins, k, std::pow(kf, -0.7f)); break;
            case 6: add_sine(s.bins, k, std::pow(kf, -1.6f)); break;
            case 7: add_partial(s.bins, k, 1.0f / kf, table_two_pi * unit_hash(0x7C3C1176u + u32(k - 1) * 0x28B7BD67u)); break;
            default: add_sine(s.bins, k, 1.0f / kf); break;
        }
    }
}

// Each partial passes three steps: the selection decides whether it sounds, the envelope gives its
// level at t, and the tilt divides by k to the power p1. A p1 of 0 leaves the envelope level as it
// is.
void kind_additive(const RecipeArgs& a, FrameSpectrum& s) {
    const float t = a.t;
    float N = std::fmin(400.0f, std::fmax(2.0f, a.p[0]));
    std::uint64_t K = whole(N);
    std::uint64_t sel = whole(a.p[2]);
    std::uint64_t env = whole(a.p[3]);
    std::uint32_t seed = whole32(a.p[4]);
    for (std::size_t k = 1; k <= K && k < table_bins; ++k) {
        if (!selected(sel, k)) continue;
        float kf = fk(k);
        float level;
        if (env == 0) {
            // Partials enter from the bottom, each over one unit of t * N. With N = 64 and t =
            // 0.5, partial 32 is full, 33 is at 0.5 and 34 is silent.
            level = clampf(t * N - kf + 1.5f, 0.0f, 1.0f);
        } else if (env == 1) {
            // A bell-shaped peak slides from partial 1 to N. The extra 0.6 on partial 1 keeps the
            // fundamental present after the peak has moved away.
            float c = 1.0f + (N - 1.0f) * t;
            float w = N / 7.0f + 1.0f;
            float d = (kf - c) / w;
            level = std::exp(-(d * d));
            if (k == 1) level += 0.6f;
        } else if (env == 2) {
            // Three humps across the partials move upwards with t and arrive at t = 1 where they
            // began, so the table loops. Levels stay within 0.15 to 1.
            float c = 0.5f + 0.5f * std::cos(table_two_pi * (3.0f * kf / N - t));
            level = c * c * 0.85f + 0.15f;
        } else if (env == 3) {
            level = k % 2 == 1 ? 1.0f - 0.9f * t : 0.9f * t + 0.1f;
        } else {
            // Each partial gets its own start point and a rate of 1 to 4 swells over the table, so
            // they do not rise together.
            float r1 = 1.0f + 3.0f * unit_hash((13u * u32(k) + seed) * 0x9E3779B9u);
            float r2 = unit_hash((29u * u32(k) + seed) * 0x9E3779B9u);
            float sn = std::sin(table_pi * (r2 + r1 * t));
            level = sn * sn;
            if (k == 1) level += 0.5f;
        }
        level = level / std::pow(kf, a.p[1]);
        float phase = env == 4 ? table_two_pi * unit_hash((5u * u32(k) + seed) * 0x9E3779B9u) : 0.0f;
        add_partial(s.bins, k, level, phase);
    }
}

void kind_morph(const RecipeArgs& a, FrameSpectrum& s) {
    const float t = a.t;
    FrameSpectrum A, B;
    add_basic_wave(a.p[0], A);
    add_basic_wave(a.p[1], B);
    float am = a.p[3] == 0.0f ? 1.0f : a.p[3];
    float ap = am * t;
    std::uint64_t mode = whole(a.p[2]);
    // Blends magnitudes rather than complex bins, so partials of opposite phase in A and B do not
    // cancel on the way.
    auto mag = [&](std::int64_t j) {
        float ma = magnitude(A.bins[j]);
        return ma + (magnitude(B.bins[j]) - ma) * t;
    };
    for (std::size_t k = 1; k < table_bins; ++k) {
        float kf = fk(k);
        if (mode == 1) {
            // Reading from below moves A upwards, by 24 harmonics at ap = 1. At ap = 0.1 the shift
            // is 2.4, so bin 10 reads position 7.6: 0.4 of bin 7 plus 0.6 of bin 8.
            float src = kf - 24.0f * ap;
            float jf = std::floor(src);
            float f = src - jf;
            auto j = static_cast<std::int64_t>(jf);
            // The two neighbours are checked separately, since at the low edge j can be 0 or less
            // while j + 1 is already a valid bin.
            TableBin lo = (j >= 1 && j <= 1023) ? A.bins[j] : TableBin{};
            TableBin hi = (j + 1 >= 1 && j + 1 <= 1023) ? A.bins[j + 1] : TableBin{};
            s.bins[k] = (1.0f - f) * lo + f * hi + B.bins[k] * (t / 2.0f);
        } else if (mode == 2) {
            // The blur width grows from 1 harmonic to 13 at ap = 1, and the window covers two
            // widths on each side.
            float w = 1.0f + 12.0f * ap;
            std::uint64_t first = whole(std::fmax(kf - 2.0f * w, 1.0f));
            std::uint64_t last = std::min<std::uint64_t>(whole(kf + 2.0f * w), 1023);
            float num = 0.0f, den = 0.0f;
            for (std::uint64_t j = first; j <= last; ++j) {
                float d = (static_cast<float>(j) - kf) / w;
                float g = std::exp(-(d * d));
                num += mag(static_cast<std::int64_t>(j)) * g;
                den += g;
            }
            // Dividing by the summed weights keeps the level right where the window is cut off at
            // bin 1 or 1023.
            float m = first <= last ? num / std::fmax(den, 1e-6f) : 0.0f;
            float phi = table_two_pi * unit_hash(u32(k) * 0x81AF1549u) * t;
            s.bins[k] = TableBin(m * std::cos(phi), m * std::sin(phi));
        } else if (mode == 3) {
            // Stretches the harmonics apart while bin 1 stays put. At ap = 1 the exponent is
            // 0.625, so bin 64 reads position 13.5.
            float src = std::pow(kf, 1.0f / (1.0f + 0.6f * ap));
            float jf = std::floor(src);
            float f = src - jf;
            auto j = static_cast<std::int64_t>(jf);
            float ma = (j >= 1 && j <= 1023) ? mag(j) : 0.0f;
            float mb = (j <= 1022) ? mag(j + 1) : 0.0f;
            s.bins[k] = TableBin(0.0f, -((1.0f - f) * ma + f * mb));
        } else {
            s.bins[k] = A.bins[k] * (1.0f - t) + B.bins[k] * t;
        }
    }
}

void kind_comb(const RecipeArgs& a, FrameSpectrum& s) {
    add_basic_wave(a.p[0], s);
    // The floor of 1.5 also keeps the spacing D, a divisor below, away from zero.
    float lo = std::fmax(a.p[1], 1.5f), hi = std::fmax(a.p[2], 1.5f);
    float D = lo + (hi - lo) * a.t;
    // An exponent of 0 would make the gain the same for all harmonics and remove the comb.
    float e = std::fmax(a.p[3], 0.2f);
    for (std::size_t k = 1; k < table_bins; ++k) {
        // Peaks sit at multiples of D. With D = 4, harmonics 4 and 8 get 1.08 while 2 and 6 get
        // the 0.08 floor.
        float g = std::pow((1.0f + std::cos(table_two_pi * fk(k) / D)) / 2.0f, e) + 0.08f;
        s.bins[k] = TableBin(s.bins[k].real() * g, s.bins[k].imag() * g);
    }
}

void kind_band(const RecipeArgs& a, FrameSpectrum& s) {
    float lo = std::fmax(a.p[0], 1.0f), hi = std::fmax(a.p[1], 1.0f);
    float c = lo + (hi - lo) * a.t;
    // With at least half a harmonic of width, a centre midway between two harmonics still gives
    // both a weight of 0.37, so the band does not fall silent between them.
    float w = std::fmax(a.p[2], 0.5f);
    std::uint32_t seed = whole32(a.p[3]);
    for (std::size_t k = 1; k < table_bins; ++k) {
        float d = (fk(k) - c) / w;
        float g = std::exp(-(d * d));
        // Keeps partials within about 3.03 widths of the centre. The negated test also skips a NaN
        // weight.
        if (!(g > 1e-4f)) continue;
        float phi = table_two_pi * unit_hash(u32(k) * 0x9E3779B9u + seed * 0xD1B78B09u);
        float level = g * (0.4f + 0.6f * unit_hash(u32(k) * 0xDAA66D2Bu + seed * 0x9E3779B9u)) / std::pow(fk(k), a.p[4]);
        add_partial(s.bins, k, level, phi);
    }
}

// Each partial's level follows its own smooth random curve: hashed values at whole positions,
// blended in between. Moving t slides along the curves, while phases depend only on partial and
// seed and so hold still.
void kind_walk(const RecipeArgs& a, FrameSpectrum& s) {
    std::uint32_t seed = whole32(a.p[0]);
    std::uint64_t N = std::min<std::uint64_t>(whole(std::fmin(300.0f, std::fmax(4.0f, a.p[1]))), 1023);
    float T = 4.0f * a.t * std::fmax(a.p[3], 0.2f);
    for (std::size_t k = 1; k <= N; ++k) {
        float pos = 3.7f * fk(k) + T;
        auto j = static_cast<std::int32_t>(std::floor(pos));
        float f = pos - static_cast<float>(j);
        // This easing has zero slope at both ends, so the level passes each node without a corner.
        float sm = f * f * (3.0f - 2.0f * f);
        auto node = [&](std::int32_t m) {
            return unit_hash(static_cast<std::uint32_t>(m) * 0xDE500ECDu + u32(k) * 0x6BE305FDu + seed * 0x9E3779B9u);
        };
        float v = node(j) + (node(j + 1) - node(j)) * sm;
        float level = v * v / std::pow(fk(k), a.p[2]);
        float phi = table_two_pi * unit_hash(u32(k) * 0x9E3779B9u + seed * 0x5384540Fu);
        add_partial(s.bins, k, level, phi);
    }
    // A fixed sine part is added to the fundamental, whose random level could otherwise drop to
    // almost nothing.
    s.bins[1] -= TableBin(0.0f, 0.5f);
}

// Walks a vowel sequence as t goes from 0 to 1, blending the three formant frequencies between
// neighbouring vowels, then weighs each harmonic of f0 by its distance from them.
void kind_vocal(const RecipeArgs& a, FrameSpectrum& s) {
    std::size_t q = static_cast<std::size_t>(whole(a.p[0]) % 10);
    const std::uint8_t* seq = vowel_sequence_data[q];
    std::size_t L = vowel_sequence_length[q];
    float pos = std::fmin(1.0f, a.t) * static_cast<float>(L - 1);
    // Capping at L - 2 keeps seg + 1 inside the sequence. With L = 5 and t = 1, pos is 4, seg is 3
    // and f is 1, which lands exactly on the last vowel.
    std::size_t seg = static_cast<std::size_t>(std::min<std::uint64_t>(whole(std::floor(pos)), L - 2));
    float f = pos - static_cast<float>(seg);
    float sm = f * f * (3.0f - 2.0f * f);
    float F[3], W[3];
    float f0 = clampf(a.p[1], 40.0f, 600.0f);
    float d = clampf(a.p[2], 2.0f, 30.0f);
    for (int j = 0; j < 3; ++j) {
        float Fa = vowel_formants[seq[seg]][j], Fb = vowel_formants[seq[seg + 1]][j];
        F[j] = Fa + (Fb - Fa) * sm;
        // The width scales with the frequency, so a larger d gives narrower peaks. One width away
        // from the centre the resonance is at half level.
        W[j] = F[j] / d;
    }
    for (std::size_t k = 1; k < table_bins && fk(k) * f0 <= 12000.0f; ++k) {
        float fh = fk(k) * f0;
        float lam[3];
        for (int j = 0; j < 3; ++j) {
            float r = (fh - F[j]) / W[j];
            lam[j] = 1.0f / (1.0f + r * r);
        }
        float level = (lam[0] + 0.6f * lam[1] + 0.35f * lam[2]) / std::pow(fk(k), a.p[3]);
        float phi = table_two_pi * a.p[4] * unit_hash(0xA708A81Eu + u32(k - 1) * 0xDAA66D2Bu);
        add_partial(s.bins, k, level, phi);
    }
}

// Scatters N partials by seed and brings them in one after another as t rises, over a fundamental
// that sounds from the start.
void kind_metal(const RecipeArgs& a, FrameSpectrum& s) {
    s.bins[1] -= TableBin(0.0f, 0.8f);
    std::uint64_t N = whole(std::fmin(60.0f, std::fmax(2.0f, a.p[1])));
    float r = std::fmax(a.p[2], 1.0f);
    float hi = std::fmin(std::fmax(a.p[3], a.p[2] + 2.0f), 900.0f);
    float R = hi / r;
    float grow = a.t * (a.p[4] + 1.0f);
    std::uint32_t seed = whole32(a.p[0]);
    float Nf = static_cast<float>(N);
    for (std::uint64_t m = 0; m < N; ++m) {
        auto mu = static_cast<std::uint32_t>(m);
        float mf = static_cast<float>(m);
        // Raising the ratio R to a random power spreads partials evenly by pitch between r and hi,
        // not by harmonic number. Several may land in one bin, where they add up.
        std::uint64_t bin = whole(std::round(r * std::pow(R, unit_hash(seed * 0xF66349ABu + mu * 0xC17C334Du))));
        if (bin < 1 || bin > 1023) continue;
        float phi = table_two_pi * unit_hash(0xDAA66D2Bu + mu * 0xCC623AF3u);
        // Partial m starts once grow passes p4 * m / N and takes one unit to open. With p4 = 3, N
        // = 20 and m = 10 it starts at t = 0.375 and is full at t = 0.625.
        float e = clampf(grow - a.p[4] * mf / Nf, 0.0f, 1.0f);
        float level = (0.3f + 0.7f * unit_hash(seed * 0x9E3779B9u + mu * 0x5384540Fu)) * std::pow(e, 0.7f) /
                      (1.0f + 1.5f * mf / Nf);
        add_partial(s.bins, static_cast<std::size_t>(bin), level, phi);
    }
}

void kind_organ(const RecipeArgs& a, FrameSpectrum& s) {
    // Capped to the last registration, unlike the vowel and growl choices, which wrap round.
    const std::uint8_t* ra = organ_registrations[std::min<std::uint64_t>(whole(a.p[0]), 7)];
    const std::uint8_t* rb = organ_registrations[std::min<std::uint64_t>(whole(a.p[1]), 7)];
    for (std::size_t j = 0; j < 9; ++j) {
        float la = ra[j], lb = rb[j];
        add_partial(s.bins, drawbar_bins[j], (la + (lb - la) * a.t) / 8.0f, 0.4f * fk(j));
    }
    float c = 0.03f * a.p[2];
    // Fourteen faint partials, from 20 to 59, that do not change with t; a p2 of 0 adds nothing.
    for (std::size_t h = 20; h <= 59; h += 3) add_partial(s.bins, h, c, fk(h));
}

// Builds a 1/k spectrum with two moving resonances, renders it to one cycle, folds that cycle and
// transforms it back, so the final partials come from the folding as well.
void kind_growl(const RecipeArgs& a, FrameSpectrum& s) {
    const float t = a.t;
    float Fa, Fb;
    switch (whole(a.p[0]) % 8) {
        case 0: Fa = 22.0f * t + 3.0f; Fb = 28.0f - 20.0f * t; break;
        case 1: Fa = 10.0f * std::sin(table_pi * t) + 4.0f; Fb = 30.0f * t + 14.0f; break;
        case 2: Fa = 18.0f * t * t + 6.0f; Fb = 4.0f * std::sin(table_two_pi * t) + 9.0f; break;
        case 3: Fa = 6.0f * t + 2.0f; Fb = 40.0f - 30.0f * std::sqrt(t); break;
        case 4: Fa = 3.0f * std::sin(4.0f * table_pi * t) + 5.0f; Fb = 18.0f * std::cos(table_two_pi * t) + 20.0f; break;
        case 5: Fa = 30.0f * t + 3.0f; Fb = 31.0f * t + 3.5f; break;
        case 6: Fa = 12.0f - 9.0f * t; Fb = 26.0f * t + 16.0f; break;
        default: {
            float sn = std::sin(table_pi * t);
            Fa = 14.0f * sn * sn + 2.5f;
            Fb = 30.0f * (1.0f - t) + 6.0f;
            break;
        }
    }
    for (std::size_t k = 1; k < table_bins; ++k) {
        float kf = fk(k);
        float da = (kf - Fa) / (0.07f * Fa + 0.9f), db = (kf - Fb) / (0.06f * Fb + 1.2f);
        float La = 1.0f / (1.0f + da * da), Lb = 1.0f / (1.0f + db * db);
        s.bins[k] -= TableBin(0.0f, (2.2f * La + 0.2f + 1.7f * Lb) / kf);
    }
    std::vector<float> x = render_frame_cycle(s.bins, 1023);
    // The small starting value keeps the division below defined for a silent cycle.
    float peak = 1e-9f;
    for (float v : x) peak = std::fmax(peak, std::fabs(v));
    // The cycle is scaled to a peak of 1 first, so drive has the same meaning at each t. With p1 =
    // 5 it runs from 3 at t = 0 to 8 at t = 1.
    float drive = 1.0f + (t + 0.4f) * a.p[1];
    float bias = 0.15f * a.p[1];
    std::vector<Complex> y(wavetable_cycle);
    for (std::size_t n = 0; n < wavetable_cycle; ++n) y[n] = Complex(triangle_fold(x[n] / peak * drive + bias), 0.0f);
    ComplexFft fft(wavetable_cycle);
    fft.forward(y, y);
    // Replaces the resonance spectrum instead of adding to it. The factor is 2/N for 2048 samples,
    // turning transform sums back into partial amplitudes. Bin 0 is not copied, so the offset
    // caused by bias is dropped.
    for (std::size_t k = 1; k < table_bins; ++k) s.bins[k] = k < 700 ? y[k] * 0x1p-10f : TableBin{};
    // Has to follow the loop above, which would overwrite it.
    s.bins[1] -= TableBin(0.0f, a.p[2]);
}

}  // namespace quelvor
