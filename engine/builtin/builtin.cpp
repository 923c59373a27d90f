#include "builtin/builtin.h"

namespace quelvor {

double ProcessContext::beat_position() const noexcept {
    double seconds = sample_rate > 0.0f ? static_cast<double>(position) / static_cast<double>(sample_rate) : 0.0;
    // The plug-in never passes a tempo map; built-ins that get one convert through it themselves.
    return seconds * tempo / 60.0;
}

void Builtin::process_notes(std::uint32_t /*frames*/, const ProcessContext& ctx, std::span<const MidiEvent> in,
                            bool /*flag*/, EventList& out) {
    for (const MidiEvent& e : ctx.events)
        if (!out.push(e)) return;
    for (const MidiEvent& e : in)
        if (!out.push(e)) return;
}

}  // namespace quelvor
