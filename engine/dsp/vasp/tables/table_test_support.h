#pragma once
// Helpers for the table tests: a spectrum's raw (unnormalised) render and
// what a cycle looks like.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/generators.h"
#include "dsp/vasp/tables/recipes.h"

namespace quelvor::table_testing {

// The generator row's frame at t before normalisation.
inline FrameSpectrum raw_generator_frame(std::size_t row, float t) {
    FrameSpectrum s;
    const TableGenerator& g = table_generators()[row];
    if (g.time_domain) {
        std::vector<float> w(table_wave_samples, 0.0f);
        g.render_wave(t, w);
        cycle_spectrum(w, s);
    } else {
        g.render_spectrum(t, std::span<TableBin>(s.bins));
    }
    return s;
}

inline std::vector<float> raw_generator_wave(std::size_t row, float t) {
    std::vector<float> w(table_wave_samples, 0.0f);
    table_generators()[row].render_wave(t, w);
    return w;
}

// A recipe kind run on the row's own numbers at t, before normalisation.
inline FrameSpectrum raw_recipe_frame(std::size_t index, float t) {
    const TableRecipe& r = recipe_table()[index - recipe_first_index];
    FrameSpectrum s;
    RecipeArgs a{{r.p0, r.p1, r.p2, r.p3, r.p4, r.p5}, index, t};
    if (RecipeKind k = find_recipe_kind(r.kind)) k(a, s);
    return s;
}

inline FrameSpectrum run_kind(RecipeKind k, std::initializer_list<float> p, float t, std::size_t index = 52) {
    RecipeArgs a{{0, 0, 0, 0, 0, 0}, index, t};
    std::size_t i = 0;
    for (float v : p) a.p[i++] = v;
    FrameSpectrum s;
    k(a, s);
    return s;
}

inline float mag(const FrameSpectrum& s, std::size_t k) { return std::abs(s.bins[k]); }

// The strongest harmonic from `first` up.
inline std::size_t peak_harmonic(const FrameSpectrum& s, std::size_t first = 1) {
    std::size_t best = first;
    for (std::size_t k = first; k < table_bins; ++k)
        if (mag(s, k) > mag(s, best)) best = k;
    return best;
}

inline float peak_of(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

inline float rms_of(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return static_cast<float>(std::sqrt(sum / double(x.size())));
}

}  // namespace quelvor::table_testing
