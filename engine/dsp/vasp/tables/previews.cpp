/*
 * Reduces table frames to short cycles for drawing and caches one shared result per built-in
 * table, filled when that table is first asked for.
 */
#include "dsp/vasp/tables/previews.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/table_info.h"

namespace quelvor {

TablePreview build_table_preview(std::span<const FrameSpectrum> spectra) {
    TablePreview p;
    p.frames = spectra.size();
    p.points.reserve(spectra.size() * preview_points);
    for (const FrameSpectrum& s : spectra) {
        std::vector<float> cycle = render_frame_cycle(s.bins, 100);
        // Takes each eighth sample, up to index 2040. With harmonics cut at 100, 256 points stay
        // above two per period, so thinning does not alias.
        for (std::size_t i = 0; i < preview_points; ++i) p.points.push_back(cycle[i * 8]);
    }
    return p;
}

TablePreviewPtr builtin_table_preview(std::size_t index) {
    static std::mutex lock;
    static std::array<TablePreviewPtr, builtin_table_count> slots;
    const std::size_t i = std::min(index, builtin_table_count - 1);
    // Held through the build too, so simultaneous first requests build a table once, while
    // requests for other tables wait.
    std::lock_guard<std::mutex> hold(lock);
    if (!slots[i]) {
        // Long tables are previewed at 48 positions over the same range, not
        // as a subset of their frames.
        std::size_t n = std::clamp<std::size_t>(builtin_table_info(i).frames, 1, preview_max_frames);
        slots[i] = std::make_shared<const TablePreview>(build_table_preview(table_frame_spectra(i, n)));
    }
    return slots[i];
}

}  // namespace quelvor
