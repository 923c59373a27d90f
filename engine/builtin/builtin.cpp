/*
 * Default behaviour shared by processors: a block's beat position and a pass-through for note
 * events.
 */
#include "builtin/builtin.h"

#include "services/tempo/tempo_map.h"

namespace quelvor {

double ProcessContext::beat_position() const noexcept {
    double seconds = sample_rate > 0.0f ? static_cast<double>(position) / static_cast<double>(sample_rate) : 0.0;
    if (tempo_map) return seconds_to_beats(tempo_map->segments, seconds);
    // Constant tempo: 96000 samples at 48 kHz are 2 s, or 4 beats at 120.
    return seconds * tempo / 60.0;
}

void Builtin::process_notes(std::uint32_t /*frames*/, const ProcessContext& ctx, std::span<const MidiEvent> in,
                            bool /*flag*/, EventList& out) {
    // Context events go first; a refused push ends the copy.
    for (const MidiEvent& e : ctx.events)
        if (!out.push(e)) return;
    for (const MidiEvent& e : in)
        if (!out.push(e)) return;
}

}  // namespace quelvor
