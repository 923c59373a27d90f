/*
 * Finds the clicks on the beat grid and renders them into the audio. click_process asks
 * next_click_tick for the first click at or after the block's position, starts a voice when the
 * loop reaches that sample, then asks again from one sample later. The grid comes from the tempo
 * map when the context has one, otherwise from the context's tempo and meter counted from sample
 * 0. No pending click is kept between blocks: one beyond the block's end is found again by the
 * next block.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/click/click.h"
#include "dsp/common/host_tempo.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

namespace {

// The first three columns are pitches in Hz by kind of click, the last is the length in seconds.
struct ClickSound {
    float beat, subdivision, accented, seconds;
};

constexpr ClickSound k_sounds[4] = {
    {1000, 1250, 1600, 0.03f},  // Beep
    {1800, 1500, 2350, 0.06f},  // Wood
    {3200, 2600, 4200, 0.02f},  // Tick
    {560, 480, 760, 0.25f},     // Bell
};

std::uint64_t sample_at(double seconds, double rate) {
    // Rounds up to a whole sample, with a slack of 1e-6 sample so that a product a hair above
    // 24000 stays 24000 and does not become 24001.
    double s = std::ceil(seconds * rate - 1e-6);
    return s > 0.0 ? static_cast<std::uint64_t>(s) : 0;
}

// Asks again just after an answer that rounds to before `from`; four answers
// that are all too early give no tick.
std::optional<ClickTick> map_tick(const TempoMap& map, double rate, std::uint32_t subdivision, std::uint64_t from) {
    double t = static_cast<double>(from) / rate;
    for (int tries = 0; tries < 4; ++tries) {
        MetronomeTick tick = next_metronome_tick(map, t, subdivision);
        std::uint64_t at = sample_at(tick.seconds, rate);
        if (at >= from) return ClickTick{at, static_cast<int>(tick.kind)};
        // A microsecond is about 0.05 sample at 48 kHz: enough to get past this tick without
        // skipping a later one.
        t = tick.seconds + 1e-6;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ClickTick> next_click_tick(float sample_rate, std::uint32_t subdivision, const ProcessContext& ctx,
                                         std::uint64_t from_sample) noexcept {
    const double rate = sample_rate;
    if (ctx.tempo_map != nullptr) return map_tick(*ctx.tempo_map, rate, subdivision, from_sample);
    const double sub = std::max<std::uint32_t>(subdivision, 1);
    // A beat is one note of the meter's denominator, so 6/8 clicks eighths.
    const double g = 60.0 / std::max(host_tempo(ctx), 1.0) * 4.0 / std::max<std::uint32_t>(ctx.time_sig_den, 1) / sub;
    // Grid steps in a bar: 4/4 with subdivision 4 has 16. The lower limits of 1 on tempo, meter
    // and subdivision keep the divisions finite.
    const double bar = sub * std::max<std::uint32_t>(ctx.time_sig_num, 1);
    // m counts grid steps from sample 0. At 120 bpm in 4/4 a step is 0.5 s, so sample 24001 at 48
    // kHz is step 1.00004 and rounds up to 2, while 24000 stays at 1.
    double m = std::max(std::ceil(static_cast<double>(from_sample) / rate / g - 1e-7), 0.0);
    for (int tries = 0; tries < 4; ++tries) {
        std::uint64_t at = sample_at(m * g, rate);
        if (at >= from_sample) {
            // The bar test has to come first, since a bar start is also a whole beat. With 4
            // subdivisions in 4/4, step 16 gives 0, step 4 gives 1 and step 5 gives 2.
            int kind = std::fmod(m, bar) == 0.0 ? 0 : (std::fmod(m, sub) == 0.0 ? 1 : 2);
            return ClickTick{at, kind};
        }
        m = std::ceil((m * g + 1e-6) / g - 1e-7);
    }
    return std::nullopt;
}

float click_voice_sample(ClickVoice& v, float sample_rate) noexcept {
    if (v.remaining == 0) return 0.0f;
    const double t = static_cast<double>(v.age) / sample_rate;
    const float tf = static_cast<float>(t);
    auto osc = [t](double hz) {
        // Dropping the whole cycles keeps the sine's argument within one turn.
        double p = hz * t;
        return static_cast<float>(std::sin(2.0 * std::numbers::pi * (p - std::floor(p))));
    };
    const double f = v.frequency;
    float value;
    switch (v.sound) {
        case 1:
            value = (osc(f) + 0.55f * osc(1.58 * f)) * std::exp(-tf / 0.009f) * 0.8f;
            break;
        case 2: {
            // The generator steps on each sample, also after the 1.5 ms burst is over. Its top 23
            // bits become a value from -1 up to 1, scaled by 0.6.
            v.noise = v.noise * 1664525u + 1013904223u;
            float burst = 0.0f;
            if (tf < 0.0015f) burst = (1.0f - tf / 0.0015f) * ((static_cast<float>(v.noise >> 9) * 0x1p-23f * 2.0f - 1.0f) * 0.6f);
            value = std::exp(-tf / 0.0025f) * osc(f) + burst;
            break;
        }
        case 3:
            // The tanh bounds the sum of the two partials, so the bell stays under 0.75 before the
            // amplitude.
            value = std::tanh((osc(f) + 0.8f * osc(1.504 * f)) * 1.6f) * std::exp(-tf / 0.055f) * 0.75f;
            break;
        default: {
            // remaining starts equal to length, so this falls from 1 towards 0; squared, it is
            // 0.25 halfway through. A sounding voice needs a length above 0.
            float left = static_cast<float>(v.remaining) / static_cast<float>(v.length);
            value = osc(f) * left * left;
            break;
        }
    }
    // 0.5 ms fade at the end.
    float tail = std::min(static_cast<float>(v.remaining) / (0.0005f * sample_rate), 1.0f);
    float out = value * v.amplitude * tail;
    ++v.age;
    --v.remaining;
    return out;
}

void click_process(ClickState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    std::optional<ClickTick> tick;
    // A stopped transport gives no tick, but the loop below still runs the voices, so a sounding
    // click finishes.
    if (ctx.playing) tick = next_click_tick(s.sample_rate, s.subdivision, ctx, ctx.position);
    for (std::size_t i = 0; i < frames; ++i) {
        // Equality is enough: the tick is never before the block's position, and each later one is
        // at least a sample further on.
        if (tick && ctx.position + i == tick->sample) {
            const ClickSound& snd = k_sounds[s.sound];
            const bool accented = tick->kind == 0 && s.accent;
            float hz = accented ? snd.accented : (tick->kind == 2 ? snd.subdivision : snd.beat);
            // 6 dB of accent is a factor of about 1.995; a subdivision is 8 dB below the beat.
            // With the accent off a bar start sounds like a beat.
            float gain = accented ? std::pow(10.0f, s.accent_db / 20.0f) : (tick->kind == 2 ? 0.39810717f : 1.0f);
            float amplitude = s.level * gain;
            s.taps.set_readout(0, static_cast<float>(tick->kind));
            s.taps.set_readout(1, amplitude);
            auto length = static_cast<std::uint32_t>(std::floor(snd.seconds * s.sample_rate));
            // The voice takes copies of all it needs. The fixed noise seed makes each Tick burst
            // run through the same sequence.
            s.voices[s.next_voice] = ClickVoice{length, 0, length, amplitude, hz, 0x2545F491u, s.sound};
            // The two voices take turns, so a new click replaces the older one even if that is
            // still ringing.
            s.next_voice ^= 1u;
            tick = next_click_tick(s.sample_rate, s.subdivision, ctx, tick->sample + 1);
        }
        float v = click_voice_sample(s.voices[0], s.sample_rate) + click_voice_sample(s.voices[1], s.sample_rate);
        left[i] += v;
        right[i] += v;
    }
}

}  // namespace quelvor
