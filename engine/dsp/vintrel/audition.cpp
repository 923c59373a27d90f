/*
 * Renders notes offline through a new processor. Note times in seconds become MIDI events stamped
 * with absolute sample positions, which are sorted and then handed out block by block as the
 * render moves forward. A single patch render is a phrase of one held note, so both entry points
 * take the same path.
 */
#include "dsp/vintrel/audition.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/vintrel/processor.h"

namespace quelvor {

AudioChannels render_vintrel_patch(const VintrelPatch& patch, const VaspAudition& audition) {
    const VintrelPhraseNote held{0.0, audition.hold_s, audition.note, audition.velocity};
    return render_vintrel_phrase(patch, std::span<const VintrelPhraseNote>(&held, 1), audition);
}

AudioChannels render_vintrel_phrase(const VintrelPatch& patch, std::span<const VintrelPhraseNote> notes,
                                    const VaspAudition& audition) {
    auto v = make_vintrel_processor();
    vintrel_prepare(*v, static_cast<float>(audition.sample_rate));
    vintrel_apply_params(*v, &patch);
    const auto total = static_cast<std::size_t>(std::ceil(audition.length_s * audition.sample_rate));
    std::vector<MidiEvent> all;
    for (const auto& n : notes) {
        const auto on = static_cast<std::uint32_t>(std::llround(n.on_s * audition.sample_rate));
        const auto off = static_cast<std::uint32_t>(std::llround(n.off_s * audition.sample_rate));
        // Events at or past the end are dropped, so a note whose release falls there is still held
        // when the render stops.
        if (on < total) all.push_back({on, 0x90, n.note, n.velocity, 3});
        if (off < total) all.push_back({off, 0x80, n.note, 0, 3});
    }
    // Stable, so a release pushed before the next note's start stays ahead of it when both land on
    // one sample.
    std::stable_sort(all.begin(), all.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.offset < b.offset; });
    AudioChannels out(2, std::vector<float>(total, 0.0f));
    constexpr std::size_t block = 256;
    std::size_t next = 0;
    std::vector<MidiEvent> events;
    for (std::size_t pos = 0; pos < total; pos += block) {
        const std::size_t n = std::min(block, total - pos);
        events.clear();
        // The processor wants offsets within the block: an event at sample 300 goes to the block
        // starting at 256 with offset 44.
        for (; next < all.size() && all[next].offset < pos + n; ++next) {
            MidiEvent e = all[next];
            e.offset = static_cast<std::uint32_t>(e.offset - pos);
            events.push_back(e);
        }
        ProcessContext ctx;
        ctx.events = events;
        ctx.tempo = audition.tempo;
        ctx.playing = true;
        ctx.position = pos;
        ctx.sample_rate = static_cast<float>(audition.sample_rate);
        vintrel_process(*v, std::span<float>(out[0].data() + pos, n), std::span<float>(out[1].data() + pos, n), ctx);
    }
    return out;
}

std::uint8_t vintrel_audition_note(std::string_view category) {
    if (category == "bass") return 36;
    if (category == "sequence" || category == "perc" || category == "modern") return 48;
    return 60;
}

}  // namespace quelvor
