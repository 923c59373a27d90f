#pragma once
// Small drawing forms of tables for the wavetable panels: at most 48 frames
// of 256 points each, from harmonics 1-100. Built-in previews are built once
// and kept for the life of the process.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "dsp/vasp/wavetable.h"

namespace quelvor {

inline constexpr std::size_t preview_points = 256;
inline constexpr std::size_t preview_max_frames = 48;

struct TablePreview {
    std::size_t frames = 0;
    std::vector<float> points;  // frames * 256, frame after frame
};

using TablePreviewPtr = std::shared_ptr<const TablePreview>;

// [thread-safe] touches no shared state; the panels also use it for user tables.
TablePreview build_table_preview(std::span<const FrameSpectrum> spectra);

// The preview of built-in table `index` (callers pass 0-159; larger values
// read table 159). [thread-safe] builds under the preview cache's lock.
TablePreviewPtr builtin_table_preview(std::size_t index);

}  // namespace quelvor
