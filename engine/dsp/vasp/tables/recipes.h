#pragma once
// The recipe table: built-in tables 52-159, each a kind name and six numbers
// that one of fifteen kind renderers turns into a frame at every position.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "dsp/vasp/wavetable.h"

namespace quelvor {

struct TableRecipe {
    std::string name;
    std::string category;
    std::string about;
    std::string kind;
    std::uint64_t frames = 1;
    float p0 = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0;
};

inline constexpr std::size_t recipe_first_index = 52;
inline constexpr std::size_t recipe_count = 108;

// The 108 rows; row = built-in index - 52. [thread-safe] made once on first use.
std::span<const TableRecipe> recipe_table();

// What a kind renderer receives: the row's numbers, its built-in index and t.
struct RecipeArgs {
    float p[6];
    std::size_t index;
    float t;
};
using RecipeKind = void (*)(const RecipeArgs& a, FrameSpectrum& s);

// The renderer of a kind text, compared exactly; null for an unknown kind.
RecipeKind find_recipe_kind(std::string_view kind) noexcept;

// Spectral kinds.
void add_basic_wave(float type, FrameSpectrum& s);
void kind_additive(const RecipeArgs& a, FrameSpectrum& s);
void kind_morph(const RecipeArgs& a, FrameSpectrum& s);
void kind_comb(const RecipeArgs& a, FrameSpectrum& s);
void kind_band(const RecipeArgs& a, FrameSpectrum& s);
void kind_walk(const RecipeArgs& a, FrameSpectrum& s);
void kind_vocal(const RecipeArgs& a, FrameSpectrum& s);
void kind_metal(const RecipeArgs& a, FrameSpectrum& s);
void kind_organ(const RecipeArgs& a, FrameSpectrum& s);
void kind_growl(const RecipeArgs& a, FrameSpectrum& s);
// Waveform kinds.
void kind_pd(const RecipeArgs& a, FrameSpectrum& s);
void kind_fm(const RecipeArgs& a, FrameSpectrum& s);
void kind_sync(const RecipeArgs& a, FrameSpectrum& s);
void kind_fold(const RecipeArgs& a, FrameSpectrum& s);
void kind_crush(const RecipeArgs& a, FrameSpectrum& s);
void kind_chip(const RecipeArgs& a, FrameSpectrum& s);

// The console chip shapes; each renders its own cycle and assigns bins 1-1023.
void pulse_spectrum(FrameSpectrum& s, float duty);
void stepped_triangle_spectrum(FrameSpectrum& s, float levels);
void octave_pulse_spectrum(FrameSpectrum& s, float amount);
void shift_register_spectrum(FrameSpectrum& s, std::uint32_t width);
void stepped_saw_spectrum(FrameSpectrum& s, float amount);

}  // namespace quelvor
