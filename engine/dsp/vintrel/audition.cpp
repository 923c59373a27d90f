#include "dsp/vintrel/audition.h"

#include <algorithm>
#include <cmath>

#include "dsp/vintrel/processor.h"

namespace quelvor {

AudioChannels render_vintrel_patch(const VintrelPatch& patch, const VaspAudition& audition) {
    auto v = make_vintrel_processor();
    vintrel_prepare(*v, static_cast<float>(audition.sample_rate));
    vintrel_apply_params(*v, &patch);
    const auto total = static_cast<std::size_t>(std::ceil(audition.length_s * audition.sample_rate));
    const auto off_at = static_cast<std::size_t>(std::llround(audition.hold_s * audition.sample_rate));
    AudioChannels out(2, std::vector<float>(total, 0.0f));
    constexpr std::size_t block = 256;
    for (std::size_t pos = 0; pos < total; pos += block) {
        const std::size_t n = std::min(block, total - pos);
        MidiEvent events[2];
        std::size_t count = 0;
        if (pos == 0) events[count++] = {0, 0x90, audition.note, audition.velocity, 3};
        if (off_at >= pos && off_at < pos + n && off_at < total)
            events[count++] = {static_cast<std::uint32_t>(off_at - pos), 0x80, audition.note, 0, 3};
        ProcessContext ctx;
        ctx.events = std::span<const MidiEvent>(events, count);
        ctx.tempo = audition.tempo;
        ctx.playing = true;
        ctx.position = pos;
        ctx.sample_rate = static_cast<float>(audition.sample_rate);
        vintrel_process(*v, std::span<float>(out[0].data() + pos, n), std::span<float>(out[1].data() + pos, n), ctx);
    }
    return out;
}

}  // namespace quelvor
