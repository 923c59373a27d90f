// The spectrum rows of the coded generators: closed formulas in t.
#include "dsp/vasp/filter.h"
#include "dsp/vasp/tables/generators.h"

namespace quelvor::generator_rows {

namespace {

float fk(std::size_t k) { return static_cast<float>(k); }

// Adds sines at harmonics first, first + step and so on, with last included. The amplitude
// callback gets the harmonic as a float for the formula and as an integer for parity tests.
template <class F>
void sine_series(std::span<TableBin> s, std::size_t first, std::size_t last, std::size_t step, F amp) {
    for (std::size_t k = first; k <= last; k += step) add_sine(s, k, amp(fk(k), k));
}

// Formant amplitude of harmonic k for a voice at f0 with formants F.
float formant_level(float f, const float F[3], float D, const float w[3]) {
    // The second argument of each peak grows with its formant: F = 900 with D = 9 gives 100, so a
    // larger D narrows all three peaks in proportion.
    return w[0] * peak_p(f - F[0], F[0] / D) + w[1] * peak_p(f - F[1], F[1] / D) + w[2] * peak_p(f - F[2], F[2] / D);
}

void vowel_path(float t, float F[3]) {
    float p = 4.0f * clamp01(t);
    // Four segments join five vowels. At t = 0.6, p is 2.4 and the result lies 0.4 of the way from
    // row 2 to row 3. The cap at 3 lets t = 1 land exactly on row 4 without reading a row beyond
    // it.
    float r = std::fmin(std::floor(p), 3.0f);
    std::size_t i = static_cast<std::size_t>(r);
    for (int j = 0; j < 3; ++j) F[j] = vowel_formants[i][j] + (vowel_formants[i + 1][j] - vowel_formants[i][j]) * (p - r);
}

// Samples the formant curve at the harmonics of f0 and tilts it by k^-e. Scattered phases depend
// on k alone, so they stay put from frame to frame and only the levels move with t.
void formant_series(std::span<TableBin> s, const float F[3], float f0, float D, const float w[3], float e,
                    std::size_t last, bool scattered) {
    for (std::size_t k = 1; k <= last; ++k) {
        float a = formant_level(f0 * fk(k), F, D, w) / std::pow(fk(k), e);
        if (scattered)
            add_partial(s, k, a, table_two_pi * unit_hash(static_cast<std::uint32_t>(k) * 0x9E3779B9u));
        else
            add_sine(s, k, a);
    }
}

}  // namespace

void basic_shapes(float t, std::span<TableBin> s) {
    // Rounding gives four fixed shapes with no morph between them: sine, triangle, saw and square.
    // Four frames put t at 0, 1/3, 2/3 and 1, one for each.
    std::uint64_t shape = whole(std::round(3.0f * t));
    if (shape == 0) {
        if (s.size() >= 2) add_sine(s, 1, 1.0f);
    } else if (shape == 1) {
        // The triangle needs odd harmonics with alternating signs and 1/k^2 levels; j = 511
        // reaches harmonic 1023, the last bin.
        for (std::size_t j = 0; j < 512; ++j) {
            float k = fk(2 * j + 1);
            add_sine(s, 2 * j + 1, (j % 2 == 0 ? 1.0f : -1.0f) / (k * k));
        }
    } else if (shape == 2) {
        sine_series(s, 1, 1023, 1, [](float k, std::size_t) { return 1.0f / k; });
    } else {
        sine_series(s, 1, 1023, 2, [](float k, std::size_t) { return 1.0f / k; });
    }
}

void saw(float t, std::span<TableBin> s) {
    // The exponent runs from 1 to 2.2, so harmonic 2 falls from 0.5 to about 0.22 as the saw
    // darkens.
    sine_series(s, 1, 1023, 1, [t](float k, std::size_t) { return 1.0f / std::pow(k, 1.0f + 1.2f * t); });
}

void square_pwm(float t, std::span<TableBin> s) {
    // The pulse width narrows from 0.5 to 0.04. Each bin is a cosine delayed by q, which places
    // the pulse from phase 0 to w. At w = 0.5 the sine of q is zero for even k, leaving a square.
    float w = 0.5f - 0.46f * t;
    for (std::size_t k = 1; k <= 1023; ++k) {
        float q = fk(k) * table_pi * w;
        float g = 2.0f * std::sin(q) / fk(k);
        add_bin(s, k, g * std::cos(q), -g * std::sin(q));
    }
}

void sine_to_saw(float t, std::span<TableBin> s) {
    float u = (1.0f - t) * (1.0f - t);
    // At t = 0 the decay is exp(-45 (k - 1)), which leaves practically only the fundamental; at t
    // = 1 u is 0 and a 1/k saw remains. The 0.02 keeps the divisor above zero.
    sine_series(s, 1, 1023, 1, [&](float k, std::size_t) { return std::exp(-0.9f * (k - 1.0f) * u / (t + 0.02f)) / k; });
}

void saw_to_square(float t, std::span<TableBin> s) {
    // Only the even harmonics fade, so t = 1 ends on the odd 1/k series of a square.
    sine_series(s, 1, 1023, 1, [t](float k, std::size_t i) { return i % 2 == 1 ? 1.0f / k : (1.0f - t) / k; });
}

void double_saw(float t, std::span<TableBin> s) {
    for (std::size_t k = 1; k <= 1023; ++k) {
        add_sine(s, k, 0.5f / fk(k));
        // A phase proportional to k is a time shift of the whole series, reaching half a cycle at
        // t = 1.
        add_partial(s, k, 0.5f / fk(k), fk(k) * table_pi * t);
    }
}

void acid_blend(float t, std::span<TableBin> s) {
    for (std::size_t k = 1; k <= 1023; ++k) {
        // The pulse uses the formula of square_pwm at a fixed width of 0.42 and fades in with t,
        // while the saw in m1 fades out.
        float q = 0.42f * table_pi * fk(k);
        float m0 = 2.0f * t * std::sin(q) / fk(k);
        float m1 = (1.0f - t) / fk(k);
        add_bin(s, k, m0 * std::cos(q), -m1 - m0 * std::sin(q));
    }
}

void harmonic_sweep(float t, std::span<TableBin> s) {
    add_sine(s, 1, 1.0f);
    sine_series(s, 2, 63, 1, [t](float k, std::size_t) { return 0.9f * peak_p(k - (38.0f * t + 2.0f), 0.7f); });
}

void resonant_sweep(float t, std::span<TableBin> s) {
    // The corner b runs from 1 to 81. Squaring t spends more frames on the low harmonics: t = 0.5
    // gives 21. The low-pass term is halved at k = b.
    float b = 80.0f * t * t + 1.0f;
    sine_series(s, 1, 1023, 1, [b](float k, std::size_t) {
        float r = k / b;
        return (1.6f * peak_p(k - b, 0.06f * b + 0.6f) + 1.0f / (1.0f + r * r * r * r)) / k;
    });
}

void odd_build(float t, std::span<TableBin> s) {
    // Harmonic k starts at 40t = k - 3 and is full at k - 1, so one odd harmonic fades in at a
    // time. At t = 1 harmonic 41 is full and 43 is still silent.
    sine_series(s, 1, 95, 2, [t](float k, std::size_t) { return clamp01((40.0f * t + 1.0f - k) * 0.5f + 1.0f) / k; });
}

void even_build(float t, std::span<TableBin> s) {
    add_sine(s, 1, 1.0f);
    sine_series(s, 2, 94, 2, [t](float k, std::size_t) { return 0.8f * clamp01((40.0f * t - k) * 0.5f + 1.0f) / k; });
}

void octaves(float t, std::span<TableBin> s) {
    static const float g[7] = {1.0f, 1.0f / 1.5f, 0.5f, 1.0f / 2.5f, 1.0f / 3.0f, 1.0f / 3.5f, 0.25f};
    // Harmonics 1 to 64 enter an octave at a time, each sixth of t. At t = 0.25 the first two are
    // full, the third is at half and the rest are silent.
    for (std::size_t j = 0; j < 7; ++j) add_sine(s, std::size_t{1} << j, clamp01(6.0f * t - fk(j) + 1.0f) * g[j]);
}

void fifths_stack(float t, std::span<TableBin> s) {
    static const std::size_t bins[9] = {1, 2, 3, 4, 6, 8, 12, 16, 24};
    static const float d[9] = {1.0f, 1.4f, 1.8f, 2.2f, 2.6f, 3.0f, 3.4f, 3.8f, 4.2f};
    for (std::size_t j = 0; j < 9; ++j) add_sine(s, bins[j], clamp01(8.0f * t - fk(j) + 1.0f) / d[j]);
}

void spectral_comb(float t, std::span<TableBin> s) {
    sine_series(s, 1, 1023, 1, [t](float k, std::size_t) {
        // The comb is even in log k, with peaks a factor of about 4.8 apart that move down as t
        // rises. The phase turns by 4 pi over the table, so the last frame matches the first.
        float c = 0.5f * std::cos(4.0f * std::log(k) + 4.0f * table_pi * t) + 0.5f;
        return c * c / k;
    });
}

void harmonic_build(float t, std::span<TableBin> s) {
    // Harmonics enter one by one from the fundamental alone at t = 0 to the first 64 at t = 1.
    sine_series(s, 1, 79, 1, [t](float k, std::size_t) { return clamp01(63.0f * t + 2.0f - k) / std::sqrt(k); });
}

void bright_tilt(float t, std::span<TableBin> s) {
    for (std::size_t k = 1; k <= 1023; ++k)
        add_partial(s, k, 1.0f / std::pow(fk(k), 2.2f - 1.7f * t), k % 3 == 0 ? 0.4f : 0.0f);
}

void vowels(float t, std::span<TableBin> s) {
    float F[3];
    vowel_path(t, F);
    static const float w[3] = {1.0f, 0.6f, 0.35f};
    formant_series(s, F, 110.0f, 9.0f, w, 0.6f, 1023, false);
}

void formant_sweep(float t, std::span<TableBin> s) {
    float c = 44.0f * t + 2.0f;
    // The constant 0.25 leaves a quiet saw under the peak, so harmonics far from the centre keep
    // some level.
    sine_series(s, 1, 1023, 1, [c](float k, std::size_t) { return (2.5f * peak_p(k - c, 0.08f * c + 1.0f) + 0.25f) / k; });
}

void choir(float t, std::span<TableBin> s) {
    const float F[3] = {730.0f - 430.0f * t, 1090.0f - 220.0f * t, 2440.0f - 200.0f * t};
    static const float w[3] = {1.0f, 0.6f, 0.35f};
    formant_series(s, F, 180.0f, 6.0f, w, 1.1f, 1023, false);
}

void throat(float t, std::span<TableBin> s) {
    sine_series(s, 1, 1023, 1, [t](float k, std::size_t) {
        // The two peaks move against each other, from 3 up to 23 and from 26 down to 8, and cross
        // near harmonic 15 at t = 0.6.
        return (2.0f * peak_p(k - (20.0f * t + 3.0f), 1.2f) + 1.6f * peak_p(k - (26.0f - 18.0f * t), 1.6f) + 0.3f) / k;
    });
}

void talk(float t, std::span<TableBin> s) {
    static const std::size_t order[4] = {0, 3, 1, 2};
    // Three segments visit the vowel rows in the order 0, 3, 1, 2. The cap at 2 keeps the index of
    // the second row inside the list at t = 1.
    float st = std::fmin(std::floor(3.0f * t), 2.0f);
    float x = 3.0f * t - st;
    // The smooth step has no slope at either end, so the formants linger on each vowel.
    float sm = x * x * (3.0f - 2.0f * x);
    std::size_t a = order[static_cast<std::size_t>(st)], b = order[static_cast<std::size_t>(st) + 1];
    float F[3];
    for (int j = 0; j < 3; ++j) F[j] = vowel_formants[a][j] + (vowel_formants[b][j] - vowel_formants[a][j]) * sm;
    static const float w[3] = {1.0f, 0.6f, 0.35f};
    formant_series(s, F, 82.0f, 16.0f, w, 0.5f, 1023, false);
}

void whisper(float t, std::span<TableBin> s) {
    float F[3];
    vowel_path(t, F);
    static const float w[3] = {1.0f, 0.7f, 0.5f};
    formant_series(s, F, 140.0f, 5.0f, w, 0.3f, 399, true);
}

void drawbar_organ(float t, std::span<TableBin> s) {
    float a = clamp01(8.0f * t + 1.0f);
    add_sine(s, 1, a);
    add_sine(s, 2, 0.9f * a);
    static const std::size_t bins[7] = {3, 4, 6, 8, 10, 12, 16};
    static const float st[7] = {0.15f, 0.3f, 0.45f, 0.55f, 0.7f, 0.8f, 0.9f};
    static const float g[7] = {0.8f, 0.7f, 0.6f, 0.6f, 0.5f, 0.5f, 0.5f};
    // Each harmonic starts fading in 0.125 before its entry in st and is full when t reaches it;
    // harmonic 3 goes from 0.025 to 0.15.
    for (std::size_t j = 0; j < 7; ++j) add_sine(s, bins[j], g[j] * clamp01(8.0f * (t - st[j]) + 1.0f));
}

void pipe_organ(float t, std::span<TableBin> s) {
    for (std::size_t k = 1; k <= 39; ++k) {
        // Raising t brings out multiples of 3 and 4: harmonic 3 gains up to 0.29, harmonic 5 only
        // 0.016.
        float m = (k % 3 == 0 || k % 4 == 0) ? 0.5f / std::sqrt(fk(k)) : 0.08f / fk(k);
        add_partial(s, k, std::pow(fk(k), -1.6f) + t * m, 0.3f * fk(k));
    }
}

void bell_partials(float t, std::span<TableBin> s) {
    struct P { std::size_t bin; float g, q, x, y; };
    static const P rows[9] = {{2, 0.6f, 0.45f, 0.963558f, -0.267499f},  {3, 0.35f, 0.9f, 0.515501f, 0.856889f},
                              {5, 0.5f, 1.35f, -0.687766f, 0.725932f},  {7, 0.3f, 1.8f, -0.883455f, -0.468516f},
                              {11, 0.4f, 2.25f, 0.215120f, -0.976588f}, {14, 0.22f, 2.7f, 0.998543f, -0.053956f},
                              {19, 0.25f, 3.15f, 0.319099f, 0.947721f}, {27, 0.15f, 3.6f, -0.827826f, 0.560985f},
                              {38, 0.1f, 4.05f, -0.761984f, -0.647596f}};
    float b = 0.88f * t + 0.12f;
    add_sine(s, 1, 1.0f);
    for (const P& r : rows) {
        // x and y form a unit vector holding the phase, so a alone sets the level. Higher rows
        // have larger exponents and open later: at t = 0 the first factor is about 0.39 and the
        // last about 0.0002.
        float a = r.g * std::pow(b, r.q);
        add_bin(s, r.bin, r.x * a, r.y * a);
    }
}

void glass(float t, std::span<TableBin> s) {
    struct P { std::size_t bin; float d, x, y; };
    static const P rows[7] = {{4, 1.35f, 0.644218f, -0.764842f},  {9, 1.7f, 0.985450f, -0.169967f},
                              {13, 2.05f, 0.863209f, 0.504846f},  {22, 2.4f, 0.334988f, 0.942222f},
                              {31, 2.75f, -0.350783f, 0.936457f}, {47, 3.1f, -0.871576f, 0.490261f},
                              {62, 3.45f, -0.982453f, -0.186512f}};
    add_sine(s, 1, clamp01(7.0f * t + 2.0f));
    for (std::size_t j = 1; j <= 7; ++j) {
        const P& r = rows[j - 1];
        // Row j is full at t = (j - 1) / 7, so the first row sounds from the start and the seventh
        // is complete shortly before the end.
        float a = clamp01(7.0f * t - fk(j) + 2.0f) / r.d;
        add_bin(s, r.bin, r.x * a, r.y * a);
    }
}

void tine(float t, std::span<TableBin> s) {
    add_sine(s, 1, 1.0f);
    add_sine(s, 2, 0.12f + 0.2f * t);
    add_sine(s, 3, 0.05f + 0.1f * t);
    float a = 0.1f + 0.25f * t;
    // The factors are the sine and minus the cosine of 0.5 radians, and of 1 radian for harmonic
    // 21. They fix the phase while a and b set the levels.
    add_bin(s, 15, 0.47942555f * a, -0.87758255f * a);
    float b = 0.2f * t;
    add_bin(s, 21, 0.84147096f * b, -0.5403023f * b);
}

void mallet(float t, std::span<TableBin> s) {
    add_sine(s, 1, 1.0f);
    add_sine(s, 4, 0.25f + 0.4f * t);
    add_sine(s, 10, 0.08f + 0.3f * t);
    add_sine(s, 20, 0.15f * t);
}

void strings(float t, std::span<TableBin> s) {
    // The seed restarts in every frame and wraps as an unsigned value, so a harmonic has the same
    // phase throughout the table.
    std::uint32_t seed = 0x34E7165Eu;
    for (std::size_t k = 1; k <= 1023; ++k, seed += 0x9E3779B9u) {
        float f = 196.0f * fk(k);
        float a = (peak_p(f - 480.0f, 220.0f) + 0.55f + 0.8f * (0.4f + t) * peak_p(f - 2600.0f, 900.0f)) /
                  std::pow(fk(k), 1.25f - 0.3f * t);
        add_partial(s, k, a, 0.9f * unit_hash(seed));
    }
}

void brass(float t, std::span<TableBin> s) {
    sine_series(s, 1, 1023, 1, [t](float k, std::size_t) {
        // The corner opens from harmonic 2 to 24; at the corner the level is half that of a 1/k
        // saw.
        float r = k / (22.0f * t + 2.0f);
        return 1.0f / (k * (1.0f + r * r * r));
    });
}

void soft_pad(float t, std::span<TableBin> s) {
    for (std::size_t k = 1; k <= 23; ++k)
        add_partial(s, k, (0.5f * std::sin(1.9f * fk(k) + table_two_pi * t) + 0.5f) / std::pow(fk(k), 1.5f),
                    0.6f * fk(k));
}

void spectral_noise(float t, std::span<TableBin> s) {
    // Separate counters feed the phase and level hashes, so the two vary independently. Neither
    // depends on t; only the tilt moves, from k^-1.4 to flat.
    std::uint32_t h = 0x9E3779B9u, q = 0x78DDE6E4u;
    for (std::size_t k = 1; k <= 1023; ++k, h += 0x9E3779B9u, q += 0xDAA66D2Bu)
        add_partial(s, k, (0.4f + 0.6f * unit_hash(q)) / std::pow(fk(k), 1.4f - 1.4f * t), table_two_pi * unit_hash(h));
}

void metal_clusters(float t, std::span<TableBin> s) {
    std::uint32_t h = 0xD93F681Du, g = 0x6A99B4ACu;
    for (std::size_t k = 1; k <= 1023; ++k, h += 0x9E3779B9u, g += 0x5384540Fu) {
        float m = std::fmin(fk(k) / (60.0f * t + 12.0f), 1.0f);
        // The hash picks the same loud harmonics in every frame. With t, only the low-end ramp
        // moves: its corner goes from 12 to 72, and harmonic 6 starts at a quarter of its level.
        float level = unit_hash(g) > 0.72f ? 1.0f : 0.06f;
        add_partial(s, k, m * m * level / std::pow(fk(k), 0.35f), table_two_pi * unit_hash(h));
    }
}

}  // namespace quelvor::generator_rows
