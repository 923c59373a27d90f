#include "dsp/vasp/presets/preset_audition.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/vasp/engine.h"
#include "dsp/vasp/presets/preset_tables.h"
#include "dsp/vasp/tables/user_tables.h"

namespace quelvor {

namespace {

constexpr std::size_t block_frames = 256;

double to_db(double power) { return power > 1e-20 ? 10.0 * std::log10(power) : -200.0; }

}  // namespace

AudioChannels render_vasp_notes(const VaspPatch& patch, std::span<const AuditionNote> notes, double length_s,
                                double sample_rate, double tempo, std::array<WavetablePtr, 3> user_tables) {
    VaspEngine engine = new_vasp();
    const auto rate = static_cast<float>(sample_rate);
    vasp_prepare(engine, rate, block_frames);
    if (user_tables[0] || user_tables[1] || user_tables[2]) vasp_set_user_tables(engine, std::move(user_tables), 1);
    vasp_apply_params(engine, patch);

    struct Timed {
        std::size_t at;
        MidiEvent event;
    };
    std::vector<Timed> timed;
    timed.reserve(notes.size() * 2);
    auto frame = [&](double s) { return static_cast<std::size_t>(std::max(0.0, s) * sample_rate); };
    for (const AuditionNote& n : notes) {
        timed.push_back({frame(n.on_s), {0, 0x90, n.note, n.velocity, 3}});
        timed.push_back({frame(n.off_s), {0, 0x80, n.note, 0, 3}});
    }
    // Offs before ons at one frame, so a retriggered key starts again.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
        return a.at != b.at ? a.at < b.at : (a.event.status == 0x80 && b.event.status == 0x90);
    });

    const std::size_t total = frame(length_s);
    AudioChannels out(2, std::vector<float>(total, 0.0f));
    std::vector<MidiEvent> events;
    events.reserve(timed.size());
    std::size_t next = 0;
    for (std::size_t start = 0; start < total; start += block_frames) {
        const std::size_t n = std::min(block_frames, total - start);
        events.clear();
        for (; next < timed.size() && timed[next].at < start + n; ++next) {
            MidiEvent e = timed[next].event;
            e.offset = static_cast<std::uint32_t>(timed[next].at > start ? timed[next].at - start : 0);
            events.push_back(e);
        }
        ProcessContext ctx;
        ctx.events = events;
        ctx.tempo = tempo;
        ctx.position = start;
        ctx.sample_rate = rate;
        ctx.playing = true;
        vasp_process(engine, out[0].data() + start, out[1].data() + start, n, ctx);
    }
    return out;
}

AudioChannels render_vasp_patch(const VaspPatch& patch, const VaspAudition& audition,
                                std::array<WavetablePtr, 3> user_tables) {
    const AuditionNote note{0.0, audition.hold_s, audition.note, audition.velocity};
    return render_vasp_notes(patch, std::span(&note, 1), audition.length_s, audition.sample_rate, audition.tempo,
                             std::move(user_tables));
}

Result<std::array<WavetablePtr, 3>> vasp_preset_user_tables(const VaspPreset& preset) {
    auto state = vasp_preset_state(preset);
    if (!state) return fail(std::move(state.error()));
    std::array<WavetablePtr, 3> tables;
    for (std::size_t slot = 0; slot < tables.size() && slot < state->user.size(); ++slot)
        if (state->user[slot]) tables[slot] = build_user_wavetable(*state->user[slot]);
    return tables;
}

Result<AudioChannels> render_vasp_preset(const VaspPreset& preset, const VaspAudition& audition) {
    auto tables = vasp_preset_user_tables(preset);
    if (!tables) return fail(std::move(tables.error()));
    return render_vasp_patch(preset.params, audition, std::move(*tables));
}

AuditionLevels measure_audition(const AudioChannels& channels, double sample_rate) {
    AuditionLevels m;
    if (channels.empty()) return m;
    const std::size_t frames = channels.front().size();
    const auto window = std::max<std::size_t>(1, static_cast<std::size_t>(0.1 * sample_rate));
    double total = 0.0;
    double best = 0.0;
    for (std::size_t start = 0; start < frames; start += window) {
        const std::size_t end = std::min(frames, start + window);
        double sum = 0.0;
        for (const auto& ch : channels) {
            for (std::size_t i = start; i < end; ++i) {
                const double x = ch[i];
                if (!std::isfinite(x)) {
                    m.finite = false;
                    continue;
                }
                m.peak = std::max(m.peak, std::abs(x));
                sum += x * x;
            }
        }
        total += sum;
        best = std::max(best, sum / static_cast<double>((end - start) * channels.size()));
    }
    m.rms_db = to_db(total / static_cast<double>(std::max<std::size_t>(1, frames * channels.size())));
    m.loudest_db = to_db(best);
    return m;
}

}  // namespace quelvor
