#pragma once
// The coded wavetable generators: built-in tables 0-51. Each row renders one
// frame for a position t in 0..1, either as a spectrum or as one cycle of
// 16384 samples that the frame loop transforms.
#include <cstddef>
#include <span>
#include <string>

#include "dsp/vasp/tables/table_math.h"

namespace quelvor {

using SpectrumRender = void (*)(float t, std::span<TableBin> bins);
using WaveRender = void (*)(float t, std::span<float> samples);

struct TableGenerator {
    bool time_domain = false;
    SpectrumRender render_spectrum = nullptr;  // when !time_domain
    WaveRender render_wave = nullptr;          // when time_domain
    std::string name;
    std::string category;
    std::string about;
    std::size_t frames = 1;
};

inline constexpr std::size_t table_generator_count = 52;

// The 52 rows in built-in index order. [thread-safe] made once on first use.
std::span<const TableGenerator> table_generators();

}  // namespace quelvor
