/*
 * Builds built-in wavetable frames as 1024-bin spectra brought to a common level. For each frame
 * table_frame_spectra asks a coded generator or a recipe row for the raw content, and a
 * time-domain generator passes through cycle_spectrum on the way. The result then goes to
 * normalize_table_frame, which renders it with render_frame_cycle to measure peak and RMS. The
 * steps share one convention: the real part of a bin is its cosine amplitude and the imaginary
 * part is minus its sine amplitude, so a unit sine is (0, -1).
 */
#include "dsp/vasp/tables/frames.h"

#include <algorithm>
#include <cstdlib>

#include "dsp/vasp/tables/generators.h"
#include "dsp/vasp/tables/recipes.h"
#include "services/fft/fft.h"

namespace quelvor {

namespace {

// Plans are reused within a thread; a build never shares one across threads.
ComplexFft& plan(std::size_t n) {
    thread_local ComplexFft p2048(2048);
    thread_local ComplexFft p16384(16384);
    // Any size but 2048 gets the 16384 plan, so callers may ask only for these two sizes.
    return n == 2048 ? p2048 : p16384;
}

}  // namespace

void cycle_spectrum(std::span<const float> cycle, FrameSpectrum& s) {
    std::vector<Complex> buf(table_wave_samples);
    // A short cycle is padded with zeros and samples past 16384 are ignored.
    for (std::size_t n = 0; n < table_wave_samples && n < cycle.size(); ++n) buf[n] = Complex(cycle[n], 0.0f);
    plan(table_wave_samples).forward(buf, buf);
    // 2^-13 is 2 / 16384: a unit sine transforms to -8192i in bin 1 and is stored as -1i.
    for (std::size_t k = 1; k < table_bins; ++k) s.bins[k] = buf[k] * 0x1p-13f;
}

std::vector<float> render_frame_cycle(std::span<const TableBin> spectrum, std::size_t h) {
    if (h >= spectrum.size()) std::abort();  // a caller's bug, never data
    std::vector<Complex> buf(wavetable_cycle);
    for (std::size_t j = 1; j <= h && j < wavetable_cycle / 2; ++j) {
        const TableBin& b = spectrum[j];  // callers pass more than h bins
        // Half of each bin goes to j and its conjugate to the mirrored bin, which makes the
        // inverse transform real with the full amplitude.
        buf[j] = Complex(b.real() * 0.5f, b.imag() * 0.5f);
        buf[wavetable_cycle - j] = Complex(b.real() * 0.5f, -b.imag() * 0.5f);
    }
    plan(wavetable_cycle).inverse(buf, buf);
    std::vector<float> out(wavetable_cycle);
    for (std::size_t n = 0; n < wavetable_cycle; ++n) out[n] = buf[n].real();
    return out;
}

FrameSpectrum normalize_table_frame(std::span<const TableBin> spectrum) {
    FrameSpectrum s;
    std::copy_n(spectrum.begin(), std::min(spectrum.size(), table_bins), s.bins);
    s.bins[0] = {0.0f, 0.0f};
    std::vector<float> x = render_frame_cycle(s.bins, table_bins - 1);
    float peak = 0.0f;
    float sum = 0.0f;
    for (float v : x) {
        if (std::isnan(v)) continue;
        peak = std::max(peak, std::fabs(v));
    }
    // Samples that are all NaN leave the peak at 0 and so also end up here.
    if (!(peak >= 1e-9f)) {
        s = FrameSpectrum{};
        s.bins[1] = {0.0f, -1.0f};
        return s;
    }
    for (float v : x) sum += v * v;
    float rms = std::sqrt(sum / 2048.0f);
    float ratio = std::max(rms / peak, 1e-6f);
    // An RMS of 0.25 needs a peak of 0.25 / ratio, held to 1 .. 3.5. With ratio 0.125 the frame is
    // scaled to peak 2.
    float gain = std::min(3.5f, std::max(1.0f, 0.25f / ratio)) / peak;
    for (auto& b : s.bins) b = TableBin(b.real() * gain, b.imag() * gain);
    return s;
}

float triangle_fold(float u) noexcept {
    // The fold repeats every 4: 1.25 becomes 2.25 and returns 0.75, while -1.25 becomes -0.25,
    // wraps to 3.75 and returns -0.75.
    float r = std::fmod(u + 1.0f, 4.0f);
    if (r < 0.0f) r += 4.0f;
    return r < 2.0f ? r - 1.0f : 3.0f - r;
}

std::vector<FrameSpectrum> table_frame_spectra(std::size_t index, std::size_t frames) {
    std::vector<FrameSpectrum> list;
    list.reserve(frames);
    std::vector<float> wave;
    for (std::size_t i = 0; i < frames; ++i) {
        float t = frames == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(frames - 1);
        FrameSpectrum s;
        if (index < table_generator_count) {
            const TableGenerator& g = table_generators()[index];
            if (g.time_domain) {
                wave.assign(table_wave_samples, 0.0f);
                g.render_wave(t, wave);
                cycle_spectrum(wave, s);
            } else {
                g.render_spectrum(t, std::span<TableBin>(s.bins));
            }
        } else {
            const TableRecipe& r = recipe_table()[std::min(index - recipe_first_index, recipe_count - 1)];
            // An unknown kind leaves the spectrum empty, and the level step then turns it into a
            // unit sine.
            if (RecipeKind kind = find_recipe_kind(r.kind)) {
                RecipeArgs args{{r.p0, r.p1, r.p2, r.p3, r.p4, r.p5}, std::min<std::size_t>(index, 159), t};
                kind(args, s);
            }
        }
        list.push_back(normalize_table_frame(s.bins));
    }
    return list;
}

}  // namespace quelvor
