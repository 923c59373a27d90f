/*
 * Turns a tempo-division choice into a length in beats, and works out the beat at which a
 * processing call starts and how far one frame moves it.
 */
#include "dsp/vasp/fx/fx_common.h"

#include <algorithm>

#include "dsp/common/host_tempo.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

double tempo_cycle_beats(float choice) noexcept {
    static constexpr double beats[15] = {16.0, 8.0, 4.0,   2.0,       4.0 / 3.0, 1.5,  1.0,      2.0 / 3.0,
                                         0.75, 0.5, 1.0 / 3.0, 0.375, 0.25,      1.0 / 6.0, 0.125};
    // The choice is cut to a whole number, so 7.9 counts as 7 and gives beats[6], one beat.
    std::uint32_t c = unit_index(choice, 15);
    if (c == 0) c = 1;
    return beats[c - 1];
}

BeatClock start_beat_clock(double stored_phase, const ProcessContext& ctx, float sample_rate) noexcept {
    BeatClock c;
    // The tempo is held to at least 20 BPM; 120 BPM at 48 kHz gives about 0.0000417 beats per
    // frame.
    c.step = std::max(host_tempo(ctx), 20.0) / 60.0 / static_cast<double>(sample_rate);
    if (ctx.playing) {
        if (ctx.tempo_map != nullptr && !ctx.tempo_map->segments.empty())
            c.beat = seconds_to_beats(ctx.tempo_map->segments,
                                      static_cast<double>(ctx.position) / static_cast<double>(sample_rate));
        else
            c.beat = static_cast<double>(ctx.position) * c.step;
    } else {
        // With the transport stopped the song position stands still, so the clock carries on from
        // the stored phase.
        c.beat = stored_phase;
    }
    return c;
}

}  // namespace quelvor
