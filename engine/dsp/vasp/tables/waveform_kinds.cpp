// Recipe kinds that draw one cycle in the time domain, and the console chip
// shapes.
#include <vector>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/recipes.h"

namespace quelvor {

namespace {

// Fills a cycle with f(x, theta) and assigns the frame's bins from it.
template <class F>
void draw_cycle(FrameSpectrum& s, F f) {
    // x advances by 1/16384 a sample, so 16384 samples make one turn of theta. The functions
    // passed in run before this returns, so they may capture locals by reference.
    std::vector<float> y(table_wave_samples);
    for (std::size_t n = 0; n < table_wave_samples; ++n) {
        float x = static_cast<float>(n) / 16384.0f;
        y[n] = f(x, x * table_two_pi);
    }
    cycle_spectrum(y, s);
}

}  // namespace

// The depth m grows with t up to the clamped p[1], and p[0] picks the shape. With m = 0 modes 2
// and the default are plain cosines, since both halves of their phase then run at the same speed.
void kind_pd(const RecipeArgs& a, FrameSpectrum& s) {
    const float m = a.t * clampf(a.p[1], 0.0f, 1.0f);
    const std::uint64_t mode = whole(a.p[0]);
    if (mode == 1) {
        // The window (1 - x)^(2m + 1) falls to 0 at the end of the cycle, so a c that is not whole
        // leaves no jump at the wrap. With m = 1 and p[2] = 8 the sine runs at 9 times the pitch
        // under (1 - x)^3, and the added fundamental is gone.
        float c = 1.0f + m * std::fmax(a.p[2], 1.0f);
        draw_cycle(s, [=](float x, float th) {
            return std::pow(1.0f - x, 2.0f * m + 1.0f) * std::sin(c * th) + 0.3f * (1.0f - m) * std::sin(th);
        });
    } else if (mode == 2) {
        // For m in 0..1 Q stays within 0.04..0.5, so neither division meets zero. At m = 1 the
        // first half of each half turn is over after 4% of its time.
        float Q = 0.5f - 0.46f * m;
        draw_cycle(s, [=](float x, float) {
            float f = frac(2.0f * x);
            float ph = f < Q ? 0.5f * f / Q : 0.5f + 0.5f * (f - Q) / (1.0f - Q);
            return std::cos(table_pi * (std::floor(2.0f * x) + ph));
        });
    } else {
        // K is the point where the phase reaches one half and the wave its peak. At m = 1 that is
        // x = 0.02, and the remaining 98% of the cycle falls back.
        float K = 0.5f - 0.48f * m;
        draw_cycle(s, [=](float x, float) {
            float ph = x < K ? 0.5f * x / K : 0.5f + 0.5f * (x - K) / (1.0f - K);
            return -std::cos(table_two_pi * ph);
        });
    }
}

void kind_fm(const RecipeArgs& a, FrameSpectrum& s) {
    const float* p = a.p;
    float I = p[2] * a.t, B = p[4];
    if (a.index == 122) {  // the fixed index with a sweeping inner modulator
        I = -p[2];
        B = p[4] * a.t;
    }
    // Feedback grows with t and takes the mean of the last two outputs, (y1 + y2) / 2, scaled by
    // fb.
    const float fb = p[5] * a.t;
    std::vector<float> y(table_wave_samples);
    float y1 = 0.0f, y2 = 0.0f;
    // With feedback the start of the cycle depends on its end. y1 and y2 carry over from pass to
    // pass while y is overwritten, so the third pass is the one kept, after two passes of
    // settling.
    const int passes = fb > 0.0f ? 3 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t n = 0; n < table_wave_samples; ++n) {
            float th = (static_cast<float>(n) * table_two_pi) * 0x1p-14f;
            float mod = p[3] > 0.0f ? std::sin(p[1] * th + B * std::sin(p[3] * th)) : std::sin(p[1] * th);
            float v = std::sin(p[0] * th + I * mod + (fb / 2.0f) * (y1 + y2));
            y2 = y1;
            y1 = v;
            y[n] = v;
        }
    }
    cycle_spectrum(y, s);
}

void kind_sync(const RecipeArgs& a, FrameSpectrum& s) {
    float lo = std::fmax(a.p[1], 1.0f), hi = std::fmax(a.p[2], 1.0f);
    // R is how many times the synced wave restarts its own phase within one cycle: lo = 1, hi = 5
    // and t = 0.5 give 3. Both ends are held at 1 or more.
    float R = lo + (hi - lo) * a.t;
    float soft = clampf(a.p[3], 0.0f, 1.0f);
    std::uint64_t wave = whole(a.p[0]);
    draw_cycle(s, [=](float x, float th) {
        float ph = frac(R * x);
        float v;
        if (wave == 1) v = ph < 0.5f ? 1.0f : -1.0f;
        else if (wave == 2) v = std::sin(table_two_pi * ph);
        else if (wave == 3) v = 1.0f - 4.0f * std::fabs(ph - 0.5f);
        else v = 1.0f - 2.0f * ph;
        // The hard window stays at 1 until x = 23/24 and then drops straight to 0, which takes the
        // jump out of the wrap when R is not whole. soft blends it towards a Hann window over the
        // whole cycle.
        float hard = std::fmin(1.0f, 24.0f * (1.0f - x));
        float hann = 0.5f - 0.5f * std::cos(th);
        return (hard + (hann - hard) * soft) * v;
    });
}

void kind_fold(const RecipeArgs& a, FrameSpectrum& s) {
    // The floor of 0.05 keeps some signal when the sweep would bring the drive to zero or below.
    float drive = std::fmax(0.05f, a.p[1] + (a.p[2] - a.p[1]) * a.t);
    float bias = a.p[3] * a.t;
    std::uint64_t wave = whole(a.p[0]), folder = whole(a.p[4]);
    draw_cycle(s, [=](float x, float th) {
        float w = wave == 1 ? 1.0f - 4.0f * std::fabs(x - 0.5f) : wave == 2 ? 1.0f - 2.0f * x : std::sin(th);
        float u = w * drive + bias;
        if (folder == 1) return std::sin(u * table_pi * 0.5f);
        if (folder == 2) return std::tanh(u);
        if (folder == 3) {
            // Wraps u into -1..1: u = 1.5 gives 1.25, then 0.25, then -0.5. fmod keeps the sign of
            // its input, so negative remainders are moved up by 1 first.
            float r = std::fmod(0.5f * u + 0.5f, 1.0f);
            if (r < 0.0f) r += 1.0f;
            return 2.0f * r - 1.0f;
        }
        return triangle_fold(u);
    });
}

void kind_crush(const RecipeArgs& a, FrameSpectrum& s) {
    float bits = clampf(a.p[1] + (a.p[2] - a.p[1]) * a.t, 1.0f, 12.0f);
    // L is the number of steps from 0 to full level: 3 bits give 4, so values land on multiples of
    // 0.25. At 1 bit the values left are -1, 0 and 1.
    float L = std::exp2(bits) * 0.5f;
    float N = std::fmax(2.0f, a.p[3] + (a.p[4] - a.p[3]) * a.t);
    std::uint64_t wave = whole(a.p[0]);
    draw_cycle(s, [=](float x, float) {
        // Holds x at the middle of its step: with N = 4, x = 0.3 falls in step 1 and reads 0.375.
        // An N that is not whole leaves a shorter last step.
        float q = std::floor(x * N) / N + 0.5f / N;
        float w = wave == 0 ? 1.0f - 2.0f * q
                : wave == 1 ? (q < 0.5f ? 1.0f : -1.0f)
                : wave == 2 ? 1.0f - 4.0f * std::fabs(q - 0.5f)
                            : std::sin(table_two_pi * q);
        return std::round(w * L) / L;
    });
}

void kind_chip(const RecipeArgs& a, FrameSpectrum& s) {
    const float t = a.t;
    switch (whole(a.p[0])) {
        case 1: stepped_triangle_spectrum(s, std::round(16.0f - 12.0f * t)); break;
        case 2: octave_pulse_spectrum(s, t); break;
        case 3: shift_register_spectrum(s, whole32(5.0f * t) + 3u); break;
        case 4: stepped_saw_spectrum(s, t); break;
        default: {
            static const float widths[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
            float d = 3.0f * t;
            // The cap at 2 keeps widths[i + 1] inside the array: t = 1 gives d = 3, i = 2 and f =
            // 1, which is the last width, 0.0625. Cubing f holds each width for longer before it
            // moves to the next.
            std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(whole(d), 2));
            float f = d - static_cast<float>(i);
            pulse_spectrum(s, widths[i] + (widths[i + 1] - widths[i]) * f * f * f);
            break;
        }
    }
}

void pulse_spectrum(FrameSpectrum& s, float duty) {
    draw_cycle(s, [duty](float x, float) { return x < duty ? 1.0f : -1.0f; });
}

void stepped_triangle_spectrum(FrameSpectrum& s, float levels) {
    draw_cycle(s, [levels](float x, float) {
        // The quarter turn makes the triangle start at 0 and peak at x = 0.25. With 4 levels the
        // values round to multiples of 0.5, so 0.6 becomes 0.5.
        float tri = 1.0f - 4.0f * std::fabs(frac(x + 0.25f) - 0.5f);
        return std::round(tri * levels * 0.5f) / (0.5f * levels);
    });
}

void octave_pulse_spectrum(FrameSpectrum& s, float amount) {
    // At amount 0 this is a plain square. The octave layer fades in from there, while the layer
    // two octaves up waits until amount passes 0.5.
    float b = 1.0f - 0.6f * amount, e = 0.5f - 0.25f * amount, g = std::fmax(amount - 0.5f, 0.0f);
    draw_cycle(s, [=](float x, float) {
        return (frac(x) < 0.5f ? b : -b) + amount * (frac(2.0f * x) < e ? 0.6f : -0.6f) +
               g * (frac(4.0f * x) < 0.5f ? 0.25f : -0.25f);
    });
}

void shift_register_spectrum(FrameSpectrum& s, std::uint32_t width) {
    // The mask keeps the index below 64, the length of reg. Width 3 repeats 8 entries eight times
    // a cycle; widths of 6 and more use all 64 and differ by their seed.
    std::uint32_t mask = (1u << std::min<std::uint32_t>(width, 6)) - 1u;
    std::uint32_t reg[64];
    // Widths 3 to 8 give a start value that is not zero and fits 16 bits. A zero would stay zero
    // through each shift.
    reg[0] = 977u * width + 44257u;
    for (std::size_t j = 1; j < 64; ++j) reg[j] = (reg[j - 1] >> 1) ^ ((reg[j - 1] & 1u) ? 0xB400u : 0u);
    draw_cycle(s, [&](float x, float) {
        std::uint32_t m = whole32(64.0f * x) & mask;
        return (reg[m] & 2u) ? 0.8f : -0.8f;
    });
}

void stepped_saw_spectrum(FrameSpectrum& s, float amount) {
    // The steps grow from 0.25 at amount 0 (L = 4) to 0.5 at amount 1 (L = 2).
    float L = 4.0f - 2.0f * amount;
    draw_cycle(s, [L](float x, float) { return std::round((1.0f - 2.0f * x) * L) / L; });
}

}  // namespace quelvor
