/*
 * Gives the phase at a block's first sample and the step per sample. A synced block takes them
 * from a beat position, a free one from samples counted since its rate last changed. Both store
 * the end phase in the caller's state, so blocks must come in playing order with their true
 * lengths.
 */
#include "dsp/common/lfo.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/host_tempo.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

namespace {

double wrap(double x) {
    double r = std::fmod(x, 1.0);
    // fmod keeps the sign of x: -0.25 stays -0.25 and is moved up to 0.75.
    return r < 0.0 ? r + 1.0 : r;
}

}  // namespace

LfoBlock lfo_block_start(LfoState& lfo, const ProcessContext& ctx, float sample_rate, float rate_hz, float sync_beats,
                         std::size_t frames) noexcept {
    const double sr = sample_rate;
    double start, increment;
    if (sync_beats > 0.0f) {
        const double beats_per_sample = std::max(host_tempo(ctx), 20.0) / 60.0 / sr;
        double beat;
        if (ctx.playing) {
            beat = ctx.tempo_map ? seconds_to_beats(ctx.tempo_map->segments, static_cast<double>(ctx.position) / sr)
                                 : static_cast<double>(ctx.position) * beats_per_sample;
        } else {
            beat = lfo.free_beats;
        }
        // Stored while playing too, so a stop carries on from the beat where the last block ended.
        lfo.free_beats = beat + beats_per_sample * static_cast<double>(frames);
        // Makes the next nonzero free rate open a new segment at lfo.phase.
        lfo.segment_increment = 0.0;
        start = wrap(beat / sync_beats);
        increment = beats_per_sample / sync_beats;
    } else {
        increment = rate_hz / sr;
        std::uint64_t n;
        if (increment != lfo.segment_increment || std::isnan(increment) || std::isnan(lfo.segment_increment)) {
            // A new rate continues from the current phase: no jump.
            lfo.segment_phase = lfo.phase;
            lfo.segment_increment = increment;
            n = 0;
        } else {
            n = lfo.segment_count;
        }
        // Multiplying the count, not adding up increments, keeps rounding errors from piling up
        // within a segment.
        start = wrap(static_cast<double>(n) * increment + lfo.segment_phase);
        lfo.segment_count = n + frames;
    }
    lfo.phase = wrap(static_cast<double>(frames) * increment + start);
    return {start, increment, static_cast<float>(sr * increment)};
}

}  // namespace quelvor
