/*
 * Runs the synth from host block to stereo output: it holds the parameters, tracks the held keys,
 * drives glide and envelopes, and cuts each block at note events. MIDI notes go straight to the
 * voice, or into the pattern engine while its arpeggiator or sequencer is on, and come back from
 * there as pattern events. Both routes meet in the list of voice keys, from which the sounding
 * notes are chosen. Preparing sizes the delay lines for the sample rate and then resets the
 * playing state. Meter readouts are published after every block.
 */
#include "dsp/vintrel/processor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "dsp/common/host_tempo.h"
#include "dsp/vasp/fx/denormal_guard.h"

namespace quelvor {

// ---- key lists ------------------------------------------------------------------

int VintrelKeyList::find(std::uint8_t key) const noexcept {
    for (std::uint32_t i = 0; i < count; ++i)
        if (keys[i].key == key) return static_cast<int>(i);
    return -1;
}

// Shifts the later keys down instead of swapping, because the list order is the order of playing,
// oldest first. The index must be below count.
void VintrelKeyList::remove_at(std::uint32_t i) noexcept {
    for (std::uint32_t j = i + 1; j < count; ++j) keys[j - 1] = keys[j];
    --count;
}

bool VintrelKeyList::remove(std::uint8_t key) noexcept {
    int i = find(key);
    if (i < 0) return false;
    remove_at(static_cast<std::uint32_t>(i));
    return true;
}

// A key already present keeps its place and velocity, and a new key is dropped when the list is
// full.
void VintrelKeyList::add_unique(std::uint8_t key, std::uint8_t vel) noexcept {
    if (find(key) >= 0 || count >= keys.size()) return;
    keys[count++] = {key, vel};
}

// A repeated key moves to the newest place. When the list is full the oldest key makes room, so
// the new one is always taken.
void VintrelKeyList::push_latest(std::uint8_t key, std::uint8_t vel) noexcept {
    remove(key);
    if (count >= keys.size()) remove_at(0);
    keys[count++] = {key, vel};
}

// ---- construction and the operations ----------------------------------------------

std::unique_ptr<VintrelProcessor> make_vintrel_processor() {
    auto v = std::make_unique<VintrelProcessor>();
    auto table = vintrel_param_table();
    for (std::size_t i = 0; i < vintrel_param_count; ++i) {
        v->p[i] = static_cast<float>(table[i].default_value);
        v->p_min[i] = static_cast<float>(table[i].min);
        v->p_max[i] = static_cast<float>(table[i].max);
        // Every kind of row except a continuous one is rounded to a whole number when stored.
        v->p_round[i] = vintrel_param_kind(i) != VintrelKind::continuous;
    }
    v->meter = new_delay_bank(1, 8192);
    design_halfband_fir(v->dec1);
    design_halfband_fir(v->dec2);
    const std::uint32_t drift_seeds[4] = {11, 23, 37, 53};
    for (int i = 0; i < 4; ++i) v->drift[i].state = drift_seeds[i];
    v->lfo[0].state = 7;
    v->lfo[1].state = 19;
    float targets[vintrel_smoothed_count];
    vintrel_smoothing_targets(*v, targets);
    // Both smoothing stages start at their targets, so the first sound does not sweep in from
    // zero. The targets are computed after the defaults are in place.
    for (std::size_t i = 0; i < vintrel_smoothed_count; ++i) v->smooth1[i] = v->smooth2[i] = targets[i];
    return v;
}

void vintrel_prepare(VintrelProcessor& v, float sample_rate) {
    // Every line keeps at least a few samples at the lowest accepted rate.
    float r = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
    v.rate = r;
    v.delay.rate = r;
    // Room for 2.2 seconds plus 8 spare samples, which is 105608 at 48000 Hz.
    v.delay.line.assign(static_cast<std::size_t>(2.2 * r) + 8, 0.0f);
    const double ms[6] = {3.1, 4.7, 6.3, 8.9, 11.3, 13.9};
    for (int i = 0; i < 6; ++i)
        v.allpass[i].samples.assign(std::max<std::size_t>(static_cast<std::size_t>(ms[i] * 0.001 * r), 2), 0.0f);
    v.line_a.samples.assign(std::max<std::size_t>(static_cast<std::size_t>(0.0373 * r), 1), 0.0f);
    v.line_b.samples.assign(std::max<std::size_t>(static_cast<std::size_t>(0.0439 * r), 1), 0.0f);
    v.meter->sample_rate.store(r, std::memory_order_relaxed);
    // The divisor is a whole number of samples: 48000 Hz gives 400 and exactly 120 points a
    // second, 44100 Hz gives 368 and about 119.8.
    v.meter->point_rate.store(r / std::max(std::round(r / 120.0f), 1.0f), std::memory_order_relaxed);
    // Has to follow the resizing: at a lower rate the lines are shorter, and an old position could
    // lie past their end until the reset puts it back to 0.
    vintrel_reset(v);
}

// Brings a value into the form the engine reads. NaN keeps the current value, since clamping would
// let it through; infinities end at the row's limits; stepped rows are rounded after the clamp.
static inline float store_value(const VintrelProcessor& v, std::size_t i, double value) noexcept {
    double x = std::isnan(value) ? static_cast<double>(v.p[i]) : value;
    x = std::clamp(x, static_cast<double>(v.p_min[i]), static_cast<double>(v.p_max[i]));
    if (v.p_round[i]) x = std::round(x);
    return static_cast<float>(x);
}

void vintrel_apply_params(VintrelProcessor& v, const ParamMap* params) {
    auto table = vintrel_param_table();
    for (std::size_t i = 0; i < vintrel_param_count; ++i) {
        // A full apply starts from the default, so a key that is absent or NaN returns to it
        // instead of keeping its earlier value.
        double value = table[i].default_value;
        if (params != nullptr) {
            auto it = params->find(table[i].key);
            if (it != params->end() && !std::isnan(it->second)) value = it->second;
        }
        v.p[i] = store_value(v, i, value);
    }
    // Only the first apply jumps to the new values; later ones leave the smoothing state alone.
    if (!v.params_applied) {
        v.params_applied = true;
        vintrel_snap_smoothing(v);
    }
}

void vintrel_set_param(VintrelProcessor& v, std::uint32_t index, double value) noexcept {
    if (index >= vintrel_param_count) return;
    v.p[index] = store_value(v, index, value);
}

void vintrel_clear_lines(VintrelProcessor& v) noexcept {
    std::fill(v.delay.line.begin(), v.delay.line.end(), 0.0f);
    v.delay.write = 0;
    v.delay.current = 0.0;
    v.delay.lowpass = v.delay.highpass = 0.0f;
    for (VintrelLine* l : {&v.allpass[0], &v.allpass[1], &v.allpass[2], &v.allpass[3], &v.allpass[4], &v.allpass[5],
                           &v.line_a, &v.line_b}) {
        std::fill(l->samples.begin(), l->samples.end(), 0.0f);
        l->position = 0;
        l->lowpass = 0.0f;
    }
}

// Clears sound, held keys, controllers and pattern but keeps the parameters. With note_played
// false, the next note starts at its own pitch instead of gliding from an old one.
void vintrel_reset(VintrelProcessor& v) noexcept {
    for (double& s : v.ladder) s = 0.0;
    for (VintrelEnvelope* e : {&v.fenv, &v.aenv}) {
        e->state = env_idle;
        e->level = 0.0f;
    }
    for (HalfBandFilter* f : {&v.dec1, &v.dec2}) {
        std::fill(std::begin(f->history), std::end(f->history), 0.0f);
        f->position = 0;
    }
    v.feedback_sample = 0.0f;
    v.bend = v.cc_wheel = v.pressure = 0.0f;
    vintrel_clear_lines(v);
    pattern_clear(v.pattern);
    v.voice_keys.clear();
    v.note_played = false;
    v.quiet = true;
    // Published at once: before the first block the panel would read the
    // record's 0 as an engine at work and take its zeros for live values.
    v.meter->set_readout(vslot_quiet, 1.0f);
    v.silence = 0;
    vintrel_snap_smoothing(v);
}

// ---- notes --------------------------------------------------------------------------

void vintrel_release_envelopes(VintrelProcessor& v) noexcept {
    for (VintrelEnvelope* e : {&v.fenv, &v.aenv})
        if (e->state != env_idle) e->state = env_release;
}

// Sets the stage but not the level, so a retriggered envelope starts its attack from wherever it
// stands.
static void trigger_envelopes(VintrelProcessor& v) noexcept {
    v.fenv.state = env_attack;
    v.aenv.state = env_attack;
    // The restart switch is read as the third row after the LFO's shape, so these rows must keep
    // their order in the table.
    if (v.p[vr::lfo1_shape + 3] > 0.5f) v.lfo[0].phase = 0.0;
    if (v.p[vr::lfo2_shape + 3] > 0.5f) v.lfo[1].phase = 0.0;
}

void select_vintrel_notes(VintrelProcessor& v, bool glide_allowed, float glide_ms) noexcept {
    const VintrelKeyList& keys = v.voice_keys;
    if (keys.count == 0) return;
    float n1, n2;
    // Two-note voicing takes the two newest keys and sorts them: with 60, 67 and 64 held in that
    // order, the notes are 64 and 67.
    if (std::round(v.p[vr::voicing]) == 1.0f && keys.count >= 2) {
        std::uint8_t a = keys.keys[keys.count - 2].key, b = keys.keys[keys.count - 1].key;
        n1 = std::min(a, b);
        n2 = std::max(a, b);
    } else {
        // Otherwise both notes are the same key. With 60, 67 and 64 held, priority 1 gives the
        // lowest, 60; 2 gives the highest, 67; other values give the newest, 64.
        int prio = static_cast<int>(std::round(v.p[vr::priority]));
        std::uint8_t k = keys.keys[keys.count - 1].key;
        if (prio == 1 || prio == 2) {
            k = keys.keys[0].key;
            for (std::uint32_t i = 1; i < keys.count; ++i)
                k = prio == 1 ? std::min(k, keys.keys[i].key) : std::max(k, keys.keys[i].key);
        }
        n1 = n2 = k;
    }
    v.main_note = n1;
    const float targets[2] = {n1, n2};
    if (glide_allowed && glide_ms > 0.0f && v.note_played) {
        float m = std::max(glide_ms * 0.001f * v.rate, 1.0f);
        bool exponential = std::round(v.p[vr::glide_curve]) == 1.0f;
        for (int i = 0; i < 2; ++i) {
            VintrelGlide& g = v.glide[i];
            g.exponential = exponential;
            g.target = targets[i];
            if (exponential) {
                // The constant is ln 100, so the coefficient raised to the power m is 0.01: one
                // percent of the distance remains after the glide time.
                g.coefficient = std::exp(-4.60517f / m);
            } else {
                // Starting from the current pitch lets a new note take over in the middle of a
                // glide without a jump.
                g.start = g.current;
                g.steps_left = g.total_steps = static_cast<std::uint32_t>(std::lround(m));
            }
        }
    } else {
        for (int i = 0; i < 2; ++i) {
            v.glide[i].current = v.glide[i].target = targets[i];
            v.glide[i].steps_left = 0;
        }
    }
    v.note_played = true;
}

static void direct_note_on(VintrelProcessor& v, std::uint8_t k, std::uint8_t vel) noexcept {
    // Removed before counting, so that striking a held key again does not make it count as another
    // held key.
    v.voice_keys.remove(k);
    bool others = v.voice_keys.count > 0;
    v.voice_keys.push_latest(k, vel);
    v.velocity = vel / 127.0f;
    v.accent = 0.0f;
    float glide_ms = v.p[vr::glide_ms];
    // Glide mode 0 glides on every note; other modes need another key still held.
    bool allowed = glide_ms > 0.0f && (others || std::round(v.p[vr::glide_mode]) == 0.0f);
    select_vintrel_notes(v, allowed, glide_ms);
    // Trigger mode 0 restarts the envelopes on every note. Other modes do so only for a first key
    // or when the amplitude envelope has run out, as the note would otherwise stay silent.
    if (!others || std::round(v.p[vr::env_trigger]) == 0.0f || v.aenv.state == env_idle) trigger_envelopes(v);
    v.quiet = false;
    v.silence = 0;
}

// Keys not in the list are ignored. Releasing the last key starts the release; otherwise the note
// is chosen again from the remaining keys, without a new attack.
static void direct_note_off(VintrelProcessor& v, std::uint8_t k) noexcept {
    if (!v.voice_keys.remove(k)) return;
    if (v.voice_keys.count == 0)
        vintrel_release_envelopes(v);
    else
        select_vintrel_notes(v, v.p[vr::glide_ms] > 0.0f, v.p[vr::glide_ms]);
}

void apply_pattern_event(VintrelProcessor& v, const PatternEvent& e) noexcept {
    if (e.kind == 2) {
        direct_note_off(v, e.key);
        v.quiet = false;
        return;
    }
    // Kind 1 replaces whatever is sounding. This leaves no other keys to count, so the glide and
    // trigger rules below test for the kind themselves.
    if (e.kind == 1) v.voice_keys.clear();
    v.voice_keys.remove(e.key);
    bool others = v.voice_keys.count > 0;
    v.voice_keys.push_latest(e.key, e.velocity);
    v.velocity = e.velocity / 127.0f;
    v.accent = e.accent ? 1.0f : 0.0f;
    float glide_ms = v.p[vr::glide_ms];
    bool allowed;
    float time = glide_ms;
    if (e.glide) {
        allowed = true;
        // A step marked for glide slides even when the glide time is practically off: 0 ms becomes
        // 70 ms, while 120 ms stays as it is.
        time = glide_ms < 1.0f ? 70.0f : glide_ms;
    } else {
        allowed = glide_ms > 0.0f && (others || e.kind == 1 || std::round(v.p[vr::glide_mode]) == 0.0f);
    }
    select_vintrel_notes(v, allowed, time);
    bool trigger = e.kind == 1 ? v.aenv.state == env_idle
                               : (!others || std::round(v.p[vr::env_trigger]) == 0.0f || v.aenv.state == env_idle);
    if (trigger) trigger_envelopes(v);
    v.quiet = false;
    v.silence = 0;
}

static bool pattern_active(const VintrelProcessor& v) noexcept {
    return v.pattern.settings.arp_on || v.pattern.settings.seq_on;
}

static void midi_event(VintrelProcessor& v, const MidiEvent& e, double position) noexcept {
    // Dropping the low four bits ignores the MIDI channel. A note-on with velocity 0 falls through
    // to the note-off branch, as MIDI defines it.
    std::uint8_t hi = e.status >> 4;
    if (hi == 0x9 && e.data2 > 0) {
        ++v.note_ons;
        v.last_key = e.data1;
        if (pattern_active(v))
            pattern_key_down(v, e.data1 & 0x7F, e.data2 & 0x7F, position);
        else
            direct_note_on(v, e.data1 & 0x7F, e.data2 & 0x7F);
    } else if (hi == 0x8 || hi == 0x9) {
        if (pattern_active(v))
            pattern_key_up(v, e.data1 & 0x7F);
        else
            direct_note_off(v, e.data1 & 0x7F);
    } else if (hi == 0xB) {
        if (e.data1 == 1) {
            v.cc_wheel = e.data2 / 127.0f;
        } else if (e.data1 == 120 || e.data1 == 123) {
            // Pending pattern notes go as well, or the pattern would play on after the keys are
            // cleared. The sound fades through its release instead of being cut.
            pattern_clear(v.pattern);
            v.voice_keys.clear();
            vintrel_release_envelopes(v);
        }
    } else if (hi == 0xD) {
        v.pressure = e.data1 / 127.0f;
    } else if (hi == 0xE) {
        // Joins two 7-bit halves into 0 to 16383 around the centre 8192: 0 gives -1, 8192 gives 0
        // and 16383 just under 1.
        v.bend = static_cast<float>(((e.data1 | (e.data2 << 7)) - 8192) * (1.0 / 8192.0));
    }
}

// ---- the block loop -------------------------------------------------------------------

void vintrel_process(VintrelProcessor& v, std::span<float> left, std::span<float> right,
                     const ProcessContext& host_ctx) noexcept {
    FlushDenormalsScope flush;
    auto started = std::chrono::steady_clock::now();
    const std::uint32_t frames = static_cast<std::uint32_t>(std::min(left.size(), right.size()));
    std::fill(left.begin() + frames, left.end(), 0.0f);
    std::fill(right.begin() + frames, right.end(), 0.0f);
    float* l = left.data();
    float* r = right.data();
    // A tempo that is not finite counts as 120 bpm; it is held within 1 to 10000 bpm so
    // that synced rates stay finite.
    ProcessContext ctx = host_ctx;
    ctx.tempo = std::clamp(host_tempo(host_ctx), 1.0, 10000.0);
    const float tempo = static_cast<float>(ctx.tempo);

    pattern_block_start(v, ctx);
    // Pattern times are absolute sample positions, taken from the host while it plays and from the
    // processor's own counter while it is stopped.
    const std::uint64_t base = ctx.playing ? ctx.position : v.internal_clock;

    std::uint32_t frame = 0;
    auto render_to = [&](std::uint32_t end) {
        if (end > frame) {
            render_vintrel_voice(v, l + frame, r + frame, end - frame, tempo);
            frame = end;
        }
    };
    // Renders up to each due pattern event before applying it, so the event changes only the sound
    // after it.
    auto run_pattern_until = [&](std::uint32_t seg_end) {
        PatternEvent pe;
        double at = 0.0;
        while (v.pattern.clock.running &&
               pattern_next_event(v, static_cast<double>(base) + seg_end, pe, at)) {
            double rel = at - static_cast<double>(base);
            // With base 48000, an event at 48100.7 lands on frame 100. The lower bound keeps a
            // late event from moving back into audio already rendered.
            auto f = static_cast<std::uint32_t>(std::clamp(rel, static_cast<double>(frame), static_cast<double>(frames)));
            render_to(f);
            apply_pattern_event(v, pe);
        }
    };
    for (const MidiEvent& e : ctx.events) {
        // An event earlier than the one before it plays where the loop already is.
        std::uint32_t seg_end = std::max(std::min(e.offset, frames), frame);
        // Pattern events due first, then the audio, then the MIDI event: each sees the state left
        // by everything earlier in the block.
        run_pattern_until(seg_end);
        render_to(seg_end);
        midi_event(v, e, static_cast<double>(base) + seg_end);
    }
    run_pattern_until(frames);
    render_to(frames);

    // Stands still while the host plays, because the host position is used then.
    if (!ctx.playing) v.internal_clock += frames;
    if (!v.quiet) {
        // The scope's samples in blocks: one count update per block, not per sample.
        float mono[256];
        for (std::uint32_t i = 0; i < frames; i += 256) {
            const std::uint32_t n = std::min(frames - i, 256u);
            for (std::uint32_t k = 0; k < n; ++k) mono[k] = (l[i + k] + r[i + k]) * 0.5f;
            v.meter->push_block(0, {mono, n});
        }
    }

    DelayBank& m = *v.meter;
    m.set_readout(vslot_amp_env, v.aenv.level);
    m.set_readout(vslot_filter_env, v.fenv.level);
    m.set_readout(vslot_step, v.pattern.clock.running ? static_cast<float>(v.pattern.clock.current_step) : -1.0f);
    m.set_readout(vslot_note_ons, static_cast<float>(v.note_ons));
    m.set_readout(vslot_last_key, v.last_key);
    m.set_readout(vslot_keys_held, v.voice_keys.count > 0 ? 1.0f : 0.0f);
    m.set_readout(vslot_quiet, v.quiet ? 1.0f : 0.0f);
    float voices = v.voice_keys.count == 0 ? 0.0f
                   : (std::round(v.p[vr::voicing]) == 1.0f && v.voice_keys.count >= 2) ? 2.0f
                                                                                       : 1.0f;
    m.set_readout(vslot_voices, voices);
    m.set_readout(vslot_clock, v.pattern.clock.running ? 1.0f : 0.0f);

    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The share of the block's real-time length spent computing: 1 ms for 480 frames at 48000 Hz
    // is 0.1. The load moves 5 percent of the way there per block, from 0 to 0.005 here. An empty
    // block counts as one frame to avoid dividing by zero.
    double ratio = elapsed / (std::max(frames, 1u) / static_cast<double>(v.rate));
    v.load += static_cast<float>((ratio - v.load) * 0.05);
    m.set_readout(vslot_load, v.load);
}

// ---- the operation table ------------------------------------------------------------------

namespace {

class VintrelBuiltin final : public Builtin {
public:
    VintrelBuiltin() : v_(make_vintrel_processor()) {}
    void prepare(float sample_rate, std::uint32_t) override { vintrel_prepare(*v_, sample_rate); }
    void apply_params(const ParamMap& params) override { vintrel_apply_params(*v_, &params); }
    bool set_param(std::uint32_t index, double value) override {
        vintrel_set_param(*v_, index, value);
        return true;
    }
    void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
        vintrel_process(*v_, left, right, ctx);
    }
    void reset() override { vintrel_reset(*v_); }
    std::uint32_t latency() const override { return 24; }
    // Shares ownership of the meter, so a reader can keep it after the processor is gone.
    std::shared_ptr<DelayBank> taps() override { return v_->meter; }

private:
    std::unique_ptr<VintrelProcessor> v_;
};

}  // namespace

BuiltinPtr new_vintrel_processor() { return std::make_unique<VintrelBuiltin>(); }

}  // namespace quelvor
