/*
 * Runs a synth voice from note start to its end, one control block at a time. voice_sources turns
 * modulation into per-row offsets and renders the oscillators, sub and noise into stereo buses;
 * the filters then work on buses 0 and 1 in place, and voice_amp mixes out and frees a voice that
 * has ended. The single, pair, quad and octet entry points keep this order and differ in how many
 * voices share a filter call. The engine is read-only here, and vasp_voice_start must set up a
 * voice before its first block.
 */
#include "dsp/vasp/voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/vasp/engine.h"
#include "dsp/vasp/lanes.h"
#include "dsp/vasp/osc.h"
#include "dsp/vasp/voice_mix.h"

namespace quelvor {

namespace {

namespace R = vasp_row;

void seed_voice_lfo(VaspVoice& v, const VaspEngine& e, int j, std::uint32_t seed) {
    lfo_seed(v.lfo[j], e.raw[R::lfo(j) + R::lfo_phase], seed);
}

// Times and the sustain level go through vasp_voice_value, while the three curves come straight
// from the engine's raw values and are the same for each voice.
VaspEnvSettings env_settings(const VaspEngine& e, const VaspVoice& v, int j) {
    const std::uint16_t b = R::env(j);
    VaspEnvSettings s;
    s.attack = vasp_voice_value(e, v, b + R::env_attack);
    s.hold = vasp_voice_value(e, v, b + R::env_hold);
    s.decay = vasp_voice_value(e, v, b + R::env_decay);
    s.sustain = vasp_voice_value(e, v, b + R::env_sustain);
    s.release = vasp_voice_value(e, v, b + R::env_release);
    s.attack_curve = e.raw[b + R::env_attack_curve];
    s.decay_curve = e.raw[b + R::env_decay_curve];
    s.release_curve = e.raw[b + R::env_release_curve];
    return s;
}

// Envelope j's step over dt ms: a sustaining envelope reads only its
// sustain level, the one setting its step uses.
float envelope_step(VaspVoice& v, const VaspEngine& e, int j, float dt) {
    VaspEnvelope& env = v.env[j];
    if (env.stage == EnvStage::sustain) return env.level = vasp_voice_value(e, v, R::env(j) + R::env_sustain);
    return vasp_env_step(env, dt, env_settings(e, v, j));
}

}  // namespace


// Takes a voice slot for a new note and resets what the last note left in it: envelopes, phases,
// noise and filter memory, offsets and gain. The same seed and settings give the same random
// value, LFO seeds and phases again.
void vasp_voice_start(VaspVoice& v, const VaspEngine& e, std::uint8_t note, std::uint8_t channel, float velocity,
                      float glide_start, std::uint64_t serial, std::uint32_t seed) noexcept {
    v.state = VoiceState::held;
    v.note = note;
    v.channel = channel;
    v.velocity = velocity;
    v.serial = serial;
    v.target_pitch = note;
    v.pitch = glide_start;
    const float glide = e.effective[R::glide_ms];
    // The rate is in semitones per ms: from 48 to 60 in 100 ms is 0.12, so wide and narrow glides
    // take the same time. At 0.5 ms or less the rate is 0, which makes the first block jump to the
    // note.
    v.glide_rate = glide > 0.5f ? std::fabs(static_cast<float>(note) - glide_start) / glide : 0.0f;

    // Setting the lowest bit keeps the seed from being 0, a value xorshift never leaves. The
    // values drawn after it chain on, so the four LFOs get a seed each.
    std::uint32_t x1 = xorshift32(seed | 1u);
    v.random = xorshift_bipolar(x1);
    std::uint32_t x2 = xorshift32(x1), x3 = xorshift32(x2), x4 = xorshift32(x3), x5 = xorshift32(x4);
    v.generator = x5;
    for (auto& env : v.env) env = VaspEnvelope{0.0f, 0.0f, 0.0f, EnvStage::attack};
    seed_voice_lfo(v, e, 0, x2);
    seed_voice_lfo(v, e, 1, x3);
    seed_voice_lfo(v, e, 2, x4);
    seed_voice_lfo(v, e, 3, x5);

    for (int k = 0; k < 3; ++k) {
        VaspOscState& o = v.osc[k];
        const float phase = vasp_voice_value(e, v, R::osc(k) + R::osc_phase);
        const float rand = vasp_voice_value(e, v, R::osc(k) + R::osc_phase_rand);
        for (std::size_t j = 0; j < vasp_max_unison; ++j) {
            v.generator = xorshift32(v.generator);
            // The top 24 bits fit a float exactly, so u lies in 0..1 without reaching 1: a
            // generator of 0x80000000 gives 0.5.
            float u = static_cast<float>(v.generator >> 8) * (1.0f / 16777216.0f);
            float p = phase + u * rand;
            // Keeps the fraction of a turn and scales it to 32 bits, where overflow is the wrap. A
            // phase of 0.75 with u = 0.5 and rand = 1 gives 1.25, then 0.25, then 1073741824.
            double ph = static_cast<double>(p - std::floor(p)) * 4294967296.0;
            // For a tiny negative p the fraction rounds up to 1, which would be 2^32 and does not
            // fit the cast below.
            ph = std::clamp(ph, 0.0, 4294967295.0);
            o.phases[j] = static_cast<std::uint32_t>(ph);
        }
        o.mod_phase = 0;
        o.first = true;
    }
    v.generator = xorshift32(v.generator);
    const std::uint32_t g = v.generator;
    // Both noise generators must start nonzero. This one is made odd by the | 1; the second is odd
    // because an even number is combined with an odd constant.
    v.noise_gen[0] = g | 1u;
    std::uint32_t m = g * 0x9E3779B9u;
    m = (m << 13) | (m >> 19);
    v.noise_gen[1] = (m & ~1u) ^ 0x5BD1E995u;
    v.sub_phase = 0;
    v.digital_clock = 0.0f;

    std::memset(v.pink, 0, sizeof v.pink);
    v.brown[0] = v.brown[1] = v.digital[0] = v.digital[1] = v.colour[0] = v.colour[1] = 0.0f;
    clear_filter_state(v.filters[0]);
    clear_filter_state(v.filters[1]);
    // Walks the touched list and not the whole offset array, so each row with an offset has to be
    // on that list.
    for (std::size_t i = 0; i < v.touched_count; ++i) v.offsets[v.touched[i]] = 0.0f;
    v.touched_count = 0;
    std::fill(std::begin(v.sources), std::end(v.sources), 0.0f);
    v.amp_gain = 0.0f;
    v.fade = 1.0f;
    v.first_block = true;
}

// Moves a sounding voice to another note. Without retrigger a held voice changes its pitch alone
// and keeps its velocity, envelopes and LFOs, which gives legato; a released or stolen voice is
// started again in either case.
void vasp_voice_change(VaspVoice& v, const VaspEngine& e, std::uint8_t note, float velocity, bool retrigger,
                       std::uint64_t serial) noexcept {
    v.note = note;
    v.serial = serial;
    v.target_pitch = note;
    const float glide = e.effective[R::glide_ms];
    if (glide > 0.5f) {
        // The glide starts from the pitch reached so far, so a change in the middle of a glide
        // does not jump.
        v.glide_rate = std::fabs(static_cast<float>(note) - v.pitch) / glide;
    } else {
        v.pitch = note;
        v.glide_rate = 0.0f;
    }
    if (!retrigger && v.state == VoiceState::held) return;
    v.velocity = velocity;
    // A fading voice taken over by a new note plays at full level again;
    // held voices no longer fade, so it would stay quiet.
    if (v.state == VoiceState::stolen) v.fade = 1.0f;
    v.state = VoiceState::held;
    for (auto& env : v.env) vasp_env_retrigger(env);
    for (int j = 0; j < 4; ++j) {
        if (e.raw[R::lfo(j) + R::lfo_retrig] > 0.5f) {
            v.generator = xorshift32(v.generator);
            seed_voice_lfo(v, e, j, v.generator);
        }
    }
}

// The voice goes on sounding after this; voice_amp frees it once its first envelope is idle.
void vasp_voice_release(VaspVoice& v) noexcept {
    v.state = VoiceState::released;
    for (auto& env : v.env) vasp_env_release(env);
}

// Offsets, filter memory and generators keep their values here, so a freed voice must go through
// vasp_voice_start before it plays again.
void vasp_voice_clear(VaspVoice& v) noexcept {
    v.state = VoiceState::free;
    for (auto& env : v.env) env = VaspEnvelope{};
    v.amp_gain = 0.0f;
}

void vasp_voice_filter_settings(VaspFilterSettings& s, const VaspEngine& e, const VaspVoice& v, int index) noexcept {
    const std::uint16_t b = R::filter(index);
    float t = e.raw[b + R::filter_type];
    // Zero, negative and NaN values give type 0, since casting a negative float to an unsigned
    // type is undefined.
    s.type = t > 0.0f ? static_cast<std::uint64_t>(t) : 0;
    s.cutoff = vasp_voice_value(e, v, b + R::filter_cutoff);
    s.resonance = vasp_voice_value(e, v, b + R::filter_res);
    s.drive = vasp_voice_value(e, v, b + R::filter_drive);
    s.morph = vasp_voice_value(e, v, b + R::filter_morph);
    s.mix = vasp_voice_value(e, v, b + R::filter_mix);
    const float kt = e.raw[b + R::filter_keytrack];
    if (kt != 0.0f) {
        // Remembers the last factor for each filter, so exp2 runs again only when the tracking
        // amount or the pitch changes. Full tracking doubles the cutoff per octave above note 60:
        // kt = 1 at pitch 72 gives 2, and kt = 0.5 gives about 1.41.
        VaspMemo& m = v.keytrack[index & 1];
        if (kt != m.a || v.pitch != m.b) {
            m.a = kt;
            m.b = v.pitch;
            m.x = std::exp2(kt * (v.pitch - 60.0f) / 12.0f);
        }
        s.cutoff *= m.x;
    }
}

namespace {

// Modulation, pitch and the sources of one control block into the buses.
void voice_sources(VaspVoice& v, const VaspEngine& e, std::size_t n, VoiceBuses& buses) noexcept {
    using S = VaspModSource;
    // The block's length in ms: 16 frames at 48 kHz are 0.333 ms.
    const float dt = static_cast<float>(n) * 1000.0f / e.sample_rate;
    float* src = v.sources;

    // Envelope times and voice LFO rates read last block's offsets.
    src[1] = envelope_step(v, e, 0, dt);
    // Envelope 1 is stepped above whatever the routes use, because the amp stage needs its level.
    // The others stand still while unused.
    for (int j = 1; j < 4; ++j)
        if (e.env_used[j]) src[1 + j] = envelope_step(v, e, j, dt);
    for (int j = 0; j < 4; ++j) {
        if (!e.lfo_used[j]) continue;
        const std::uint16_t b = R::lfo(j);
        // A polyphonic LFO runs with the voice's own state. Otherwise the voice copies the
        // engine's shared output, so all voices move together.
        if (e.raw[b + R::lfo_poly] > 0.5f) {
            const VaspLfoSettings& st = e.lfo_settings[j];
            float rate = st.rate;
            // The rate is worked out again only for an unsynced LFO whose rate row has an offset;
            // the offset is added before row_range_value maps the sum to the row's range.
            if (e.raw[b + R::lfo_sync] < 0.5f && v.offsets[b + R::lfo_rate] != 0.0f)
                rate =
                    row_range_value(e.ranges[b + R::lfo_rate], e.current[b + R::lfo_rate] + v.offsets[b + R::lfo_rate]);
            src[5 + j] = lfo_run(v.lfo[j], st, rate, dt, &e.raw[b + R::lfo_s1]);
        } else {
            src[5 + j] = e.lfo_out[j];
        }
    }
    src[static_cast<int>(S::velocity)] = v.velocity;
    if (!(v.pitch == v.key_source.a)) {
        v.key_source.a = v.pitch;
        // Note 60 gives 0 and an octave is 0.2, so the source reaches -1 at pitch 0 and 1 at pitch
        // 120.
        v.key_source.x = std::clamp((v.pitch - 60.0f) / 60.0f, -1.0f, 1.0f);
    }
    src[static_cast<int>(S::keytrack)] = v.key_source.x;
    src[static_cast<int>(S::aftertouch)] = e.aftertouch;
    src[static_cast<int>(S::modwheel)] = e.modwheel;
    src[static_cast<int>(S::pitchbend)] = e.bend;
    src[static_cast<int>(S::random)] = v.random;
    for (int j = 0; j < 4; ++j) src[static_cast<int>(S::macro1) + j] = e.macros[j];
    src[static_cast<int>(S::chaos)] = e.chaos.value;
    src[static_cast<int>(S::follower)] = e.follower;
    // Channel 0 takes the common aftertouch and the other channels their own pressure. The mask
    // keeps the index within 0..15.
    src[static_cast<int>(S::note_pressure)] = v.channel != 0 ? e.channel_pressure[v.channel & 15] : e.aftertouch;
    src[static_cast<int>(S::note_slide)] = e.channel_slide[v.channel & 15];

    // Routes.
    for (std::size_t i = 0; i < v.touched_count; ++i) v.offsets[v.touched[i]] = 0.0f;
    // The offsets are rebuilt from zero in each block. This has to come after the envelopes and
    // LFOs above, which still read the old ones.
    v.touched_count = 0;
    for (std::size_t i = 0; i < e.voice_route_count; ++i) {
        const VaspModRoute& r = e.voice_routes[i];
        // An amount of 0.5 with the source at 0.8 and the via source at 0.5 adds 0.2 to the row.
        // Routes to the same row add up.
        float val = r.amount * src[r.source];
        if (r.via != 0) val *= src[r.via];
        // A route adding 0 leaves its row as it is (an offset is never -0,
        // so adding -0 does not change it either): the voice's offsets stay
        // untouched, a macro or controller at 0 costing nothing.
        if (val == 0.0f) continue;
        // An offset of 0 means the row is not in use yet, so it is listed now. If two routes
        // cancel exactly, a third may list the row again, which merely clears it twice.
        if (v.offsets[r.row] == 0.0f && v.touched_count < vasp_mod_slots) v.touched[v.touched_count++] = r.row;
        v.offsets[r.row] += val;
    }

    // Glide.
    if (v.pitch != v.target_pitch) {
        if (v.glide_rate > 0.0f) {
            // At 0.12 semitones per ms a 0.333 ms block moves the pitch by 0.04. The last step
            // lands on the target itself, so the glide cannot overshoot and the comparison above
            // then ends it.
            float step = v.glide_rate * dt;
            float dist = v.target_pitch - v.pitch;
            if (step >= std::fabs(dist))
                v.pitch = v.target_pitch;
            else
                v.pitch += dist > 0.0f ? step : -step;
        } else {
            v.pitch = v.target_pitch;
        }
    }

    // Frequencies.
    float bend = e.bend * e.raw[R::bend_range];
    // A voice on a channel other than 0 adds that channel's bend, with its own range, to the
    // common one.
    if (v.channel != 0) bend += e.channel_bend[v.channel & 15] * e.raw[R::mpe_bend_range];
    const float base =
        v.pitch + vasp_voice_value(e, v, R::pitch) + vasp_voice_value(e, v, R::fine) / 100.0f + bend;
    OscFrame f{};
    for (int k = 0; k < 3; ++k) {
        const std::uint16_t b = R::osc(k);
        // An oscillator that is off still needs its frequency while any modulator is in use;
        // otherwise it gets 0 and the work is saved.
        if (!(e.raw[b + R::osc_on] >= 0.5f) && !e.modulator_needed[k] && !e.modulator_needed[0] &&
            !e.modulator_needed[1] && !e.modulator_needed[2] && !e.modulator_needed[3]) {
            f.freq[k] = 0.0f;
            continue;
        }
        // Everything here is in semitones from note 69, which is 440 Hz: pitch 57 with no other
        // shift gives -12 and so 220 Hz.
        float st = vasp_voice_value(e, v, b + R::osc_fine) / 100.0f + e.raw[b + R::osc_octave] * 12.0f + base +
                   vasp_voice_value(e, v, b + R::osc_semi) - 69.0f;
        VaspOscState& o = v.osc[k];
        // Steady notes keep the frequency from the block before and skip exp2.
        if (st != o.memo_semis) {
            o.memo_semis = st;
            o.memo_freq = 440.0f * std::exp2(st / 12.0f);
        }
        f.freq[k] = o.memo_freq;
    }
    const float sub_st = base + e.raw[R::sub_octave] * 12.0f - 69.0f;
    if (sub_st != v.sub_pitch.a) {
        v.sub_pitch.a = sub_st;
        v.sub_pitch.x = 440.0f * std::exp2(sub_st / 12.0f);
    }
    f.sub_freq = v.sub_pitch.x;

    // Sources into the buses.
    for (auto& bus : buses.s)
        for (auto& ch : bus) vasp_zero(ch, n);
    // Without FM or ring warps no oscillator reads a modulator (f's are null).
    float mod_store[4][vasp_max_block];
    // Modulators come before the oscillators because the loop below reads them through f.
    // mod_store therefore has to live until the end of this function.
    if (e.modulator_needed[0] || e.modulator_needed[1] || e.modulator_needed[2] || e.modulator_needed[3])
        render_modulators(v, e, f, mod_store, n);
    for (int k = 0; k < 3; ++k)
        if (e.raw[R::osc(k) + R::osc_on] >= 0.5f) render_oscillator(v, e, k, f, buses, n);
    if (e.raw[R::sub_on] > 0.5f)
        render_sub(v, e, f, buses, n);
    else if (e.modulator_needed[3])
        advance_sub(v, e, f, n);
    if (e.raw[R::noise_on] > 0.5f) render_noise(v, e, buses, n);

}

// The filters' wet weights of the routing and balance (filter 1, filter 2).
void filter_weights(const VaspEngine& e, const VaspVoice& v, bool f2, float& w1, float& w2) noexcept {
    const float bal = vasp_voice_value(e, v, R::filter_balance);
    if (e.raw[R::routing] < 0.5f) {
        // Serial with the second filter on: a balance of 0 hears bus 0 alone, 0.25 hears both at
        // half, and 0.5 or more hears bus 1 alone. With that filter off all the weight goes to bus
        // 1, which stands for the sum of both.
        w1 = f2 ? std::max(1.0f - 2.0f * bal, 0.0f) : 0.0f;
        w2 = f2 ? std::min(2.0f * bal, 1.0f) : 1.0f;
    } else {
        // In parallel the middle balance of 0.5 leaves both filters at full level, and moving to
        // one side lowers the other alone: 0.25 gives 1 and 0.5.
        w1 = std::min(2.0f * (1.0f - bal), 1.0f);
        w2 = std::min(2.0f * bal, 1.0f);
    }
}

// Serial routing: filter 1's output joins filter 2's input.
void serial_into_second(VoiceBuses& b, std::size_t n) noexcept {
    for (int ch = 0; ch < 2; ++ch) vasp_add_into(b.s[1][ch], b.s[0][ch], n);
}

// The amp stage into the main and dry buses, and the end of a silent voice.
// With serial_sum bus 1 still waits for filter 1's output (no second filter
// comes between): the mix adds it on the way.
void voice_amp(VaspVoice& v, const VaspEngine& e, std::size_t n, const VoiceBuses& buses, float w1, float w2,
               bool serial_sum, float* main_l, float* main_r, float* dry_l, float* dry_r) noexcept {
    const float dt = static_cast<float>(n) * 1000.0f / e.sample_rate;
    // A stolen voice loses 0.25 of its level per ms, so it is gone after 4 ms.
    if (v.state == VoiceState::stolen) v.fade = std::max(v.fade - 0.25f * dt, 0.0f);
    const float va = e.raw[R::velocity_amp];
    // va blends between no velocity effect and a squared one: at velocity 0.5 the factor is 1 for
    // va = 0, 0.625 for va = 0.5 and 0.25 for va = 1.
    const float target = (va * v.velocity * v.velocity + 1.0f - va) * v.env[0].level * v.fade * 0.4f;
    const float start = v.first_block ? 0.0f : v.amp_gain;
    // The gain moves in a straight line over the block, and a new voice starts from 0, so no step
    // is heard. For 16 frames, 0.0625 is exactly 1/16 and saves the division.
    const float dg = n == 16 ? (target - start) * 0.0625f : (target - start) / static_cast<float>(n);
    const VaspAmpMix mix{{{buses.s[0][0], buses.s[0][1]},
                          {buses.s[1][0], buses.s[1][1]},
                          {buses.s[2][0], buses.s[2][1]},
                          {buses.s[3][0], buses.s[3][1]}},
                         w1, w2, start, dg, serial_sum, main_l, main_r, dry_l, dry_r};
    vasp_amp_mix(mix, n);
    // The next block's ramp starts where this one ended.
    v.amp_gain = target;
    v.first_block = false;

    // End.
    const std::uint16_t sus = R::env(0) + R::env_sustain;
    // A voice resting at a sustain of 0 is freed although its key is still down. The checks on the
    // setting and its offset keep a voice whose sustain is being modulated, since it may become
    // audible again.
    const bool silent_sustain = target == 0.0f && v.env[0].stage == EnvStage::sustain && e.effective[sus] == 0.0f &&
                                v.offsets[sus] == 0.0f;
    // The test comes after the mix, so the last ramp has already been written out when the voice
    // is cleared.
    if (silent_sustain || v.env[0].stage == EnvStage::idle || (v.state == VoiceState::stolen && v.fade <= 0.0f))
        vasp_voice_clear(v);
}

}  // namespace

// Renders one voice. The order is fixed: sources, filter 1, the serial join, filter 2, then the
// amp stage, as each step works on the buses the one before it left.
void vasp_voice_block(VaspVoice& v, const VaspEngine& e, std::size_t n, float* main_l, float* main_r, float* dry_l,
                      float* dry_r) noexcept {
    VoiceBuses buses;
    voice_sources(v, e, n, buses);
    const bool f1 = e.raw[R::filter(0) + R::filter_on] > 0.5f;
    const bool f2 = e.raw[R::filter(1) + R::filter_on] > 0.5f;
    VaspFilterSettings fs;
    // A filter that is off leaves its bus as it is, so the sources still reach the mix.
    if (f1) {
        vasp_voice_filter_settings(fs, e, v, 0);
        vasp_filter_process(v.filters[0], fs, buses.s[0][0], n, buses.s[0][1], n);
    }
    const bool serial = e.raw[R::routing] < 0.5f;
    // Has to stand between the two filters, so that filter 2 hears filter 1's output and not its
    // input.
    if (serial && f2) serial_into_second(buses, n);
    if (f2) {
        vasp_voice_filter_settings(fs, e, v, 1);
        vasp_filter_process(v.filters[1], fs, buses.s[1][0], n, buses.s[1][1], n);
    }
    float w1, w2;
    filter_weights(e, v, f2, w1, w2);
    // In serial routing without filter 2 the join was not made above, so the mix is told to make
    // it.
    voice_amp(v, e, n, buses, w1, w2, serial && !f2, main_l, main_r, dry_l, dry_r);
}

// Does the work of two vasp_voice_block calls with both voices' filters in one call. The two
// voices must be different, since each one's state is advanced in place.
void vasp_voice_pair_block(VaspVoice& a, VaspVoice& b, const VaspEngine& e, std::size_t n, float* main_l,
                           float* main_r, float* dry_l, float* dry_r) noexcept {
    VoiceBuses ba, bb;
    voice_sources(a, e, n, ba);
    voice_sources(b, e, n, bb);
    const bool f1 = e.raw[R::filter(0) + R::filter_on] > 0.5f;
    const bool f2 = e.raw[R::filter(1) + R::filter_on] > 0.5f;
    VaspFilterSettings fa, fb;
    if (f1) {
        // Each voice needs its own settings, as offsets and key tracking differ from voice to
        // voice.
        vasp_voice_filter_settings(fa, e, a, 0);
        vasp_voice_filter_settings(fb, e, b, 0);
        vasp_filter_process_pair(a.filters[0], fa, ba.s[0][0], ba.s[0][1], b.filters[0], fb, bb.s[0][0], bb.s[0][1], n);
    }
    const bool serial = e.raw[R::routing] < 0.5f;
    if (serial && f2) {
        serial_into_second(ba, n);
        serial_into_second(bb, n);
    }
    if (f2) {
        vasp_voice_filter_settings(fa, e, a, 1);
        vasp_voice_filter_settings(fb, e, b, 1);
        vasp_filter_process_pair(a.filters[1], fa, ba.s[1][0], ba.s[1][1], b.filters[1], fb, bb.s[1][0], bb.s[1][1], n);
    }
    float w1, w2;
    filter_weights(e, a, f2, w1, w2);
    voice_amp(a, e, n, ba, w1, w2, serial && !f2, main_l, main_r, dry_l, dry_r);
    filter_weights(e, b, f2, w1, w2);
    voice_amp(b, e, n, bb, w1, w2, serial && !f2, main_l, main_r, dry_l, dry_r);
}

namespace {

// V voices' blocks, their filters side by side (V is 4 or 8).
template <int V>
void voice_group_block(VaspVoice* const* v, const VaspEngine& e, std::size_t n, float* main_l, float* main_r,
                       float* dry_l, float* dry_r) noexcept {
    VoiceBuses buses[V];
    // The buses of all voices must be full before the first filter call, which handles them
    // together.
    for (int k = 0; k < V; ++k) voice_sources(*v[k], e, n, buses[k]);
    // The on switches and the routing come from the engine and not from a voice, so one decision
    // holds for the whole group.
    const bool f1 = e.raw[R::filter(0) + R::filter_on] > 0.5f;
    const bool f2 = e.raw[R::filter(1) + R::filter_on] > 0.5f;
    VaspFilterSettings fs[V];
    VaspFilterState* states[V];
    const VaspFilterSettings* settings[V];
    float* left[V];
    float* right[V];
    // Points the argument arrays at filter `index` and its bus in each voice. The second call
    // overwrites them, which works because the first has finished by then.
    auto filter = [&](int index) {
        for (int k = 0; k < V; ++k) {
            vasp_voice_filter_settings(fs[k], e, *v[k], index);
            settings[k] = &fs[k];
            states[k] = &v[k]->filters[index];
            left[k] = buses[k].s[index][0];
            right[k] = buses[k].s[index][1];
        }
        if constexpr (V == 8)
            vasp_filter_process_octet(states, settings, left, right, n);
        else
            vasp_filter_process_quad(states, settings, left, right, n);
    };
    if (f1) filter(0);
    const bool serial = e.raw[R::routing] < 0.5f;
    if (serial && f2)
        for (VoiceBuses& b : buses) serial_into_second(b, n);
    if (f2) filter(1);
    for (int k = 0; k < V; ++k) {
        float w1, w2;
        // The weights are taken per voice because the balance can be modulated.
        filter_weights(e, *v[k], f2, w1, w2);
        voice_amp(*v[k], e, n, buses[k], w1, w2, serial && !f2, main_l, main_r, dry_l, dry_r);
    }
}

}  // namespace

// v must point to four different voices that are playing.
void vasp_voice_quad_block(VaspVoice* const* v, const VaspEngine& e, std::size_t n, float* main_l, float* main_r,
                           float* dry_l, float* dry_r) noexcept {
    voice_group_block<4>(v, e, n, main_l, main_r, dry_l, dry_r);
}

// As the quad call, but for eight voices.
void vasp_voice_octet_block(VaspVoice* const* v, const VaspEngine& e, std::size_t n, float* main_l, float* main_r,
                            float* dry_l, float* dry_r) noexcept {
    voice_group_block<8>(v, e, n, main_l, main_r, dry_l, dry_r);
}

}  // namespace quelvor
