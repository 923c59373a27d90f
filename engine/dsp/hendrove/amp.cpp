/*
 * Turns a voicing row and a set of amp settings into filter coefficients and stage gains, then
 * runs audio through them one sample at a time. A sample passes the input filters and shaper
 * stages, then an optional neural model, then the tone filters and cabinet convolution;
 * play_rig_chain drives this over a buffer, by blocks where the model allows. All running state
 * lives in the RigChannel, so a channel's samples must go through in order.
 * update_amp_coefficients has to run before the first sample and whenever settings change, because
 * the per-sample code reads its cached results.
 */
#include "dsp/hendrove/amp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/fast_tanh.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/hendrove/cab.h"
#include "dsp/pitch/dot8.h"

namespace quelvor::hendrove {

namespace {

// The shares of the stages in use sum to 1, so the stage gains in dB add up to drive_db: high_gain
// at 46 dB splits into 18.4, 16.1 and 11.5. Row order matters too, as find_amp_voicing falls back
// to the third row of each table.
constexpr AmpVoicing k_guitar[] = {
    {"clean", "Clean", "one soft stage; headroom, a little warmth when hit", 1, {1, 0, 0}, {0.1f, 0, 0}, {0, 0, 0},
     30, 12000, 0.5f},
    {"edge", "Edge", "one stage on the edge of breakup; cleans up when played softly", 1, {1, 0, 0}, {0.22f, 0, 0},
     {0.2f, 0, 0}, 40, 10000, 1.0f},
    {"crunch", "Crunch", "two stages; chords stay readable, single notes sing", 2, {0.6f, 0.4f, 0},
     {0.15f, -0.1f, 0}, {0.1f, 0.25f, 0}, 120, 7500, 1.0f},
    {"high_gain", "High gain", "three cascaded stages with tight coupling; saturated and compressed", 3,
     {0.4f, 0.35f, 0.25f}, {0.1f, -0.1f, 0.05f}, {0.1f, 0.3f, 0.5f}, 180, 6500, 0.8f},
    {"fuzz", "Fuzz", "two hard, lopsided stages; squared-off and buzzy", 2, {0.55f, 0.45f, 0}, {0.35f, 0.3f, 0},
     {0.6f, 0.9f, 0}, 40, 9000, 0.6f},
};
constexpr AmpVoicing k_bass[] = {
    {"clean", "Clean", "one soft stage; full lows, gentle levelling", 1, {1, 0, 0}, {0.08f, 0, 0}, {0, 0, 0}, 20,
     9000, 0.6f},
    {"grit", "Grit", "one stage breaking up; growl on the attack", 1, {1, 0, 0}, {0.2f, 0, 0}, {0.25f, 0, 0}, 25,
     7000, 1.0f},
    {"driven", "Driven", "two stages; sustained, harmonically dense", 2, {0.6f, 0.4f, 0}, {0.15f, -0.12f, 0},
     {0.15f, 0.4f, 0}, 60, 6000, 1.0f},
};
// With zero stages run_amp_stages returns right after the input filters, so the bias, coupling and
// ceiling values here are not used for sound.
constexpr AmpVoicing k_linear = {"linear", "EQ only", "no gain stages", 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 20,
                                 20000, 0.0f};

// Rig settings a fresh rig gets per voicing; 64-bit so a rig prints these decimals.
struct VoicingSettings {
    std::string_view id;
    double gain_db, tight_hz, push_db, sag, low_clean, level_db;
};
constexpr VoicingSettings k_guitar_settings[] = {
    {"clean", 10, 70, 1, 0.15, 0, 6},
    {"edge", 18, 80, 3, 0.3, 0, 0},
    {"crunch", 30, 95, 5, 0.3, 0, -4},
    {"high_gain", 46, 130, 7, 0.2, 0, -4},
};
// Applies when no row above has the voicing's id, which for guitar means fuzz and linear; the bass
// counterpart below serves driven and linear.
constexpr VoicingSettings k_guitar_other = {"", 40, 60, 2, 0.1, 0, -4};
constexpr VoicingSettings k_bass_settings[] = {
    {"clean", 8, 30, 0, 0.3, 0, 6},
    {"grit", 18, 35, 2, 0.3, 0.5, 0},
};
constexpr VoicingSettings k_bass_other = {"", 28, 40, 3, 0.25, 0.5, -4};

constexpr float k_two_pi = 6.2831855f;

// Keeps a corner below half the sample rate, where the filter design would break down: 4200 Hz at
// a rate of 8000 becomes 3920.
float corner(float f, float rate) { return std::min(f, 0.49f * rate); }

// Cookbook sections whose width is given as alpha = sin w / d, i.e. Q = d / 2.
BiquadCoefficients section(BiquadKind kind, float rate, float f, float divisor, float gain_db = 0.0f) {
    // A divisor of 1.414 thus gives Q = 0.707, the maximally flat response, for the high-pass and
    // low-pass sections.
    return design_biquad(kind, rate, corner(f, rate), divisor * 0.5f, gain_db);
}

float cubic_clip(float t) {
    // The cubic reaches 1 at c = 1 with zero slope (1.5 - 1.5), so the clamped part joins it
    // without a corner.
    float c = std::clamp(t, -1.0f, 1.0f);
    return 1.5f * c - 0.5f * c * c * c;
}

// Hardness h crossfades from the tanh curve at 0 to the cubic at 1, which goes fully flat at |v| =
// 1.25.
float shaper_raw(float v, float h) { return h * cubic_clip(0.8f * v) + (1.0f - h) * fast_tanh(v); }


void clear_biquads(RigChannel& ch) {
    // A section added to RigChannel belongs in this list and in those of flush_rig_channel_filters
    // and copy_rig_channel_state; left out here, its old signal would ring on after a reset.
    for (BiquadSection* b : {&ch.tight, &ch.push, &ch.low_band, &ch.bass, &ch.mid, &ch.treble, &ch.presence}) b->clear();
    for (auto& s : ch.oversampler.interpolation) s.clear();
    for (auto& s : ch.oversampler.decimation) s.clear();
}

}  // namespace

std::array<float, k_amp_settings_count> settings_values(const AmpSettings& s) noexcept {
    // The order must match the declaration order in AmpSettings, because settings_from_values
    // fills the struct by position. All fields are floats, so a swapped pair would compile and
    // silently exchange two settings.
    return {s.input_gain, s.drive_db,  s.tight_hz,     s.push_db,   s.sag,       s.low_clean,   s.bass_db,
            s.mid_db,     s.treble_db, s.presence_db, s.cab_blend, s.out_gain, s.capture_gain};
}

AmpSettings settings_from_values(const std::array<float, k_amp_settings_count>& v) noexcept {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]};
}

bool same_settings(const AmpSettings& a, const AmpSettings& b) noexcept {
    auto x = settings_values(a), y = settings_values(b);
    for (std::size_t i = 0; i < k_amp_settings_count; ++i)
        if (!(x[i] == y[i])) return false;
    return true;
}

std::span<const AmpVoicing> amp_voicings(Instrument instrument) noexcept {
    if (instrument == Instrument::bass) return k_bass;
    return k_guitar;
}

const AmpVoicing& linear_voicing() noexcept { return k_linear; }

const AmpVoicing& find_amp_voicing(Instrument instrument, std::string_view id) noexcept {
    // Tested before the tables, so the id works for both instruments.
    if (id == "linear") return k_linear;
    auto rows = amp_voicings(instrument);
    for (const auto& row : rows)
        if (row.id == id) return row;
    // The default is crunch for guitar and driven for bass.
    return rows[2];
}

Rig new_amp_rig(Instrument instrument, std::string_view id) {
    // Everything below uses the row found, not the id passed in, so an unknown guitar id yields a
    // rig named "Crunch guitar" whose stored voicing is "crunch".
    const AmpVoicing& row = find_amp_voicing(instrument, id);
    bool bass = instrument == Instrument::bass;
    Rig rig;
    rig.format = 1;
    rig.name = std::string(row.display_name) + (bass ? " bass" : " guitar");
    rig.instrument = instrument;
    rig.voicing = std::string(row.id);
    const VoicingSettings* set = bass ? &k_bass_other : &k_guitar_other;
    for (const auto& s : bass ? std::span<const VoicingSettings>(k_bass_settings)
                              : std::span<const VoicingSettings>(k_guitar_settings))
        if (s.id == row.id) set = &s;
    rig.gain_db = set->gain_db;
    rig.tight_hz = set->tight_hz;
    rig.push_db = set->push_db;
    rig.sag = set->sag;
    rig.low_clean = set->low_clean;
    rig.level_db = set->level_db;
    auto bands = default_cab_bands(instrument);
    // The cabinet curve is sampled once at each of its fixed frequencies and limited to -60 to 12
    // dB before it is stored.
    for (std::size_t i = 0; i < k_cab_points; ++i)
        rig.cab_db[i] = std::clamp(eq_curve_db(bands, cab_curve_frequency(i)), -60.0f, 12.0f);
    rig.chain = default_rig_chain();
    return rig;
}

RigChannel new_rig_channel(float sample_rate) {
    RigChannel ch;
    ch.sample_rate = sample_rate;
    // The factor 4 has to agree with the four passes per sample in run_amp_stages and with r4 in
    // update_amp_coefficients.
    oversampler_prepare(ch.oversampler, sample_rate, 4);
    return ch;
}

void reserve_cab_history(RigChannel& ch, std::size_t taps) {
    // Growing the line also zeroes it; one that is already long enough keeps its contents.
    if (ch.cab.history.size() < 2 * taps) ch.cab.history.assign(2 * taps, 0.0f);
    ch.cab.taps.reserve(taps);
}

void set_fir_taps(CabFir& cab, std::span<const float> taps) {
    if (taps.empty()) {
        // An empty response becomes a single tap of 1, which passes the signal unchanged and keeps
        // the tap count above zero, as the position arithmetic in finish_rig_sample requires. The
        // value is static because the span still points at it after this block ends.
        static constexpr float unit = 1.0f;
        taps = std::span<const float>(&unit, 1);
    }
    cab.taps.assign(taps.begin(), taps.end());
    if (cab.history.size() < 2 * taps.size()) cab.history.resize(2 * taps.size());
    // The layout of the line depends on the tap count, so old contents mean nothing to the new
    // taps. The position must restart as well: one left over from a longer response could put the
    // second write of finish_rig_sample past the end.
    std::fill(cab.history.begin(), cab.history.end(), 0.0f);
    cab.position = 0;
}

void update_amp_coefficients(RigChannel& ch, const AmpSettings& s, const AmpVoicing& v, Instrument instrument) noexcept {
    auto inst = static_cast<std::uint8_t>(instrument);
    // Only the instrument and the settings are compared. A change of voicing alone keeps the old
    // coefficients until cached_instrument is set back to 2. A NaN setting never equals itself, so
    // it causes a recomputation on every call.
    if (ch.cached_instrument != 2 && inst == ch.cached_instrument && same_settings(s, ch.cached)) return;
    float r = ch.sample_rate;
    bool bass = instrument == Instrument::bass;
    ch.tight.set(section(BiquadKind::HighPass, r, std::max(10.0f, s.tight_hz), 1.414f));
    ch.push.set(section(BiquadKind::Peak, r, bass ? 600.0f : 800.0f, 1.0f, s.push_db));
    ch.low_band.set(section(BiquadKind::LowPass, r, 160.0f, 1.414f));
    ch.bass.set(design_biquad(BiquadKind::LowShelf, r, corner(bass ? 80.0f : 130.0f, r), 0.707f, s.bass_db));
    ch.mid.set(section(BiquadKind::Peak, r, bass ? 500.0f : 650.0f, 1.4f, s.mid_db));
    ch.treble.set(design_biquad(BiquadKind::HighShelf, r, corner(bass ? 2500.0f : 3200.0f, r), 0.707f, s.treble_db));
    ch.presence.set(section(BiquadKind::Peak, r, bass ? 3500.0f : 4200.0f, 1.8f, s.presence_db));
    float* gains[3] = {&ch.g1, &ch.g2, &ch.g3};
    // Crunch at 30 dB gives stage gains of 18 dB (7.94) and 12 dB (3.98), together 31.6 or 30 dB.
    // Stages the voicing lacks get a neutral 1.
    for (std::uint32_t k = 0; k < 3; ++k)
        *gains[k] = k < v.stages ? std::pow(10.0f, v.share[k] * s.drive_db / 20.0f) : 1.0f;
    // Must use the same bias and hardness as the shaper calls in run_amp_stages, or a constant
    // offset would remain in each stage's output.
    for (std::size_t k = 0; k < 3; ++k) ch.rest[k] = shaper_raw(v.bias[k], v.hardness[k]);
    // The one-pole filters and the sag envelope are updated inside the oversampled loop, so their
    // coefficients are worked out for four times the host rate.
    float r4 = 4.0f * r;
    ch.c_hp = 1.0f - std::exp(-k_two_pi * v.coupling_hz / r4);
    // The limit follows the host rate, not r4, so the low-pass corner stays inside the band that
    // survives decimation. At 48 kHz it is 21600 Hz, above every row's value.
    ch.c_lp = 1.0f - std::exp(-k_two_pi * std::min(v.interstage_hz, 0.45f * r) / r4);
    // The sag envelope rises with a time constant of 2 ms and falls with one of 150 ms.
    ch.c_att = 1.0f - std::exp(-1.0f / (0.002f * r4));
    ch.c_rel = 1.0f - std::exp(-1.0f / (0.15f * r4));
    ch.cached = s;
    ch.cached_instrument = inst;
}

float run_amp_stages(RigChannel& ch, float x, const AmpSettings& s, const AmpVoicing& v) noexcept {
    x *= s.input_gain;
    float a = ch.tight.process(x);
    float b = ch.push.process(a);
    // The EQ-only path leaves here, so it skips the meter, the sag, the DC blocker and the halving
    // of the output.
    if (v.stages == 0) return b;
    // The lows are taken before any distortion and added back at the end, which keeps them clean
    // however hard the stages are driven.
    float e = ch.low_band.process(b);
    float drive = std::fabs(b * ch.g1);
    // The meter holds a peak: processing can only raise it, and reset_rig_channel does not touch
    // it.
    if (drive > ch.drive_meter) ch.drive_meter = drive;
    float out = 0.0f;
    for (int j = 0; j < 4; ++j) {
        float u = oversampler_filter_sample(ch.oversampler, b, j != 0);
        float y = shaper_raw(u * ch.g1 + v.bias[0], v.hardness[0]) - ch.rest[0];
        if (v.stages >= 2) {
            // couple2 follows the slow part of y, and subtracting it below makes a high-pass that
            // removes the offset a biased stage produces. The 1e-20 keeps the decaying state away
            // from denormal numbers, which are slow to compute, and is far too small to hear.
            ch.couple2 = ch.couple2 + (y - ch.couple2) * ch.c_hp + 1e-20f;
            ch.inter2 = ch.inter2 + ((y - ch.couple2) - ch.inter2) * ch.c_lp;
            y = shaper_raw(ch.inter2 * ch.g2 + v.bias[1], v.hardness[1]) - ch.rest[1];
        }
        if (v.stages >= 3) {
            // Three stages imply that the block above ran too, so y is the second stage's output
            // here.
            ch.couple3 = ch.couple3 + (y - ch.couple3) * ch.c_hp + 1e-20f;
            ch.inter3 = ch.inter3 + ((y - ch.couple3) - ch.inter3) * ch.c_lp;
            y = shaper_raw(ch.inter3 * ch.g3 + v.bias[2], v.hardness[2]) - ch.rest[2];
        }
        float mag = std::fabs(y);
        ch.sag_env = ch.sag_env + (mag - ch.sag_env) * (ch.sag_env < mag ? ch.c_att : ch.c_rel) + 1e-20f;
        // An envelope of 0.5 with sag 0.3 gives 1 / (1 + 0.24), about 0.81; louder playing turns
        // itself down further, and sag 0 leaves the gain at 1.
        float gain_s = 1.0f / (1.0f + ch.sag_env * s.sag * 1.6f);
        y *= gain_s;
        // Small signals pass at about unity gain while peaks are held near 1 / ceiling, so a
        // ceiling of 0.5 limits near 2. The test also prevents a division by zero.
        if (v.ceiling > 0.0f) y = fast_tanh(y * v.ceiling) / v.ceiling;
        // The decimation filter has to take in all four samples although just one result is kept,
        // otherwise its history would have gaps.
        if (ch.oversampler.factor >= 2) y = oversampler_decimate_sample(ch.oversampler, y);
        if (j == 0) {
            out = y;
            ch.last_sag_gain = gain_s;
        }
    }
    // A one-pole DC blocker at the host rate, with its corner near 19 Hz at 48 kHz. It removes the
    // offset that asymmetric shaping leaves after the last stage.
    ch.dc_state = 0.9975f * ch.dc_state + out - ch.dc_prev;
    ch.dc_prev = out;
    float d = ch.dc_state;
    ch.dc_state = d + 1e-20f;
    return 0.5f * d + 3.0f * s.low_clean * e;
}

float process_rig_sample(RigChannel& ch, float x, const AmpSettings& s, const AmpVoicing& v) noexcept {
    float y = run_amp_stages(ch, x, s, v);
    if (ch.nam) {
        // The capture's input level also feeds the peak meter. The block path of play_rig_chain
        // repeats this gain and meter step, so the two have to change together.
        const float in = s.capture_gain * y;
        ch.drive_meter = std::max(ch.drive_meter, std::fabs(in));
        y = neural::nam_process(ch.nam->model, ch.nam->snapshot, in);
    } else if (ch.learned) {
        neural::LearnedNet& net = *ch.learned;
        // A solo net replaces the stage output. Otherwise the net sees the amplified input beside
        // the stage output, and its result is added to that output as a correction.
        if (net.solo) {
            const float in = s.capture_gain * y;
            y = neural::learned_process(net, &in, 1) - net.offset;
        } else {
            const float in[2] = {x * s.input_gain, y};
            y += neural::learned_process(net, in, 2) - net.offset;
        }
    }
    return finish_rig_sample(ch, y, s);
}

float finish_rig_sample(RigChannel& ch, float y, const AmpSettings& s) noexcept {
    y = ch.bass.process(y);
    y = ch.mid.process(y);
    y = ch.treble.process(y);
    y = ch.presence.process(y);
    // Silence (and a capture's flushed input) reaches the filters as exact
    // zeros: their states are flushed as they are written, or a long block
    // would carry them into denormals before its end.
    flush_rig_channel_filters(ch);
    CabFir& cab = ch.cab;
    std::size_t n = cab.taps.size();
    // The position walks backwards through 0 to n - 1 and each sample is written twice, n apart,
    // so the n newest samples always lie in one run, newest first, with no wrap inside the
    // convolution. With n = 4, position 0 moves to 3, slots 3 and 7 are written and slots 3 to 6
    // are read.
    cab.position = cab.position == 0 ? n - 1 : cab.position - 1;
    // The cabinet's line is written flushed, as every delay line is; the dry
    // path takes the same value, so a unit tap stays the dry path exactly.
    y = flush_denormal(y);
    cab.history[cab.position] = y;
    cab.history[cab.position + n] = y;
    // A nearly dry blend skips the convolution, but the line above has been written anyway, so
    // raising the blend later finds a current history.
    if (s.cab_blend > 0.0005f) {
        const float* h = cab.history.data() + cab.position;
        const float* t = cab.taps.data();
        float w = dot8(t, h, n);
        y = y * (1.0f - s.cab_blend) + w * s.cab_blend;
    }
    return y * s.out_gain;
}

void play_rig_chain(RigChannel& ch, neural::RateConverterPair* pair, float* samples, std::size_t n,
                    const AmpSettings& settings, const AmpSettings& from, const AmpVoicing& v) noexcept {
    AmpSettings s = settings;
    const float inv_n = 1.0f / static_cast<float>(n);
    auto ramp = [&](std::size_t i) {
        // The fraction runs from 1/n to 1, so the last sample plays the target values and a
        // following call that starts from them continues without a step.
        const float t = static_cast<float>(i + 1) * inv_n;
        s.input_gain = from.input_gain + (settings.input_gain - from.input_gain) * t;
        s.cab_blend = from.cab_blend + (settings.cab_blend - from.cab_blend) * t;
        s.out_gain = from.out_gain + (settings.out_gain - from.out_gain) * t;
    };
    constexpr std::size_t piece = neural::wavenet_block_frames;
    const std::size_t per_step = pair ? neural::max_outputs_per_push(pair->into_model) : 1;
    // Blocks are used only if one host sample makes at most a quarter of a piece in model samples.
    // This also guarantees that the filling loop below takes at least one sample each round, so i0
    // advances.
    const bool blocks = ch.nam && std::holds_alternative<neural::WaveNetModel>(ch.nam->model) && per_step <= piece / 4;
    if (!blocks) {
        for (std::size_t i = 0; i < n; ++i) {
            ramp(i);
            auto chain = [&](float y) { return process_rig_sample(ch, y, s, v); };
            samples[i] = pair ? neural::run_rate_converter_pair(*pair, samples[i], chain) : chain(samples[i]);
        }
        return;
    }
    // Each converter sees its pushes and pulls in the sample-by-sample order:
    // the first pass records how many model-rate samples each host sample made.
    float model_io[piece];
    std::uint8_t made[piece];
    for (std::size_t i0 = 0; i0 < n;) {
        std::size_t count = 0, k = 0;
        auto stages = [&](float x) {
            const float u = s.capture_gain * run_amp_stages(ch, x, s, v);
            ch.drive_meter = std::max(ch.drive_meter, std::fabs(u));
            model_io[count++] = u;
        };
        // Stops while a further host sample could still overflow model_io, counting per_step as
        // the worst case.
        for (; i0 + k < n && k < piece && count + per_step <= piece; ++k) {
            ramp(i0 + k);
            const std::size_t before = count;
            if (pair) {
                neural::push_sample(pair->into_model, samples[i0 + k]);
                while (count < piece && neural::can_produce(pair->into_model)) stages(neural::produce(pair->into_model));
            } else {
                stages(samples[i0 + k]);
            }
            made[k] = static_cast<std::uint8_t>(count - before);
        }
        neural::nam_process_block(ch.nam->model, ch.nam->snapshot, model_io, count);
        for (std::size_t i = 0, j = 0; i < k; ++i) {
            // The ramp is computed again because s still holds the values of the piece's last
            // sample after the first pass, and finish_rig_sample reads the blend and output gain
            // from it.
            ramp(i0 + i);
            if (pair) {
                for (std::size_t e = 0; e < made[i]; ++e)
                    neural::push_sample(pair->out_of_model, finish_rig_sample(ch, model_io[j++], s));
                // When the converter has no output ready yet, the host sample is silent.
                samples[i0 + i] = neural::can_produce(pair->out_of_model) ? neural::produce(pair->out_of_model) : 0.0f;
            } else {
                samples[i0 + i] = finish_rig_sample(ch, model_io[j++], s);
            }
        }
        i0 += k;
    }
}

void reset_rig_channel(RigChannel& ch) noexcept {
    // Clears signal memories but leaves the coefficients' cache key alone, so unchanged settings
    // need no recomputation after a reset.
    clear_biquads(ch);
    ch.couple2 = ch.inter2 = ch.couple3 = ch.inter3 = 0.0f;
    ch.sag_env = 0.0f;
    ch.dc_prev = ch.dc_state = 0.0f;
    std::fill(ch.cab.history.begin(), ch.cab.history.end(), 0.0f);
    ch.cab.position = 0;
    if (ch.learned) neural::reset_learned_net(*ch.learned);
    // A capture goes back to its stored snapshot state instead of to zeros.
    if (ch.nam) neural::copy_nam_state(ch.nam->model, ch.nam->snapshot);
}

void copy_rig_channel_state(RigChannel& to, const RigChannel& from) noexcept {
    // The stage gains, resting offsets and one-pole coefficients are not copied, so the
    // destination needs its own update_amp_coefficients call.
    to.tight = from.tight;
    to.push = from.push;
    to.low_band = from.low_band;
    to.bass = from.bass;
    to.mid = from.mid;
    to.treble = from.treble;
    to.presence = from.presence;
    to.oversampler = from.oversampler;
    to.couple2 = from.couple2;
    to.inter2 = from.inter2;
    to.couple3 = from.couple3;
    to.inter3 = from.inter3;
    to.sag_env = from.sag_env;
    to.dc_prev = from.dc_prev;
    to.dc_state = from.dc_state;
    std::size_t n = from.cab.taps.size();
    // The line's layout depends on the tap count, so it is copied only between equal counts;
    // otherwise the destination keeps its own history.
    if (to.cab.taps.size() == n && to.cab.history.size() >= 2 * n && from.cab.history.size() >= 2 * n) {
        std::copy_n(from.cab.history.begin(), 2 * n, to.cab.history.begin());
        to.cab.position = from.cab.position;
    }
    if (to.learned && from.learned) neural::copy_learned_state(*to.learned, *from.learned);
    if (to.nam && from.nam) neural::copy_nam_state(to.nam->model, from.nam->model);
}

void flush_rig_channel_filters(RigChannel& ch) noexcept {
    // Both memories must be tiny before either is zeroed, because one of them can pass through
    // zero while the filter is still ringing.
    for (BiquadSection* b : {&ch.tight, &ch.push, &ch.low_band, &ch.bass, &ch.mid, &ch.treble, &ch.presence})
        if (std::fabs(b->z1) < 1e-20f && std::fabs(b->z2) < 1e-20f) b->z1 = b->z2 = 0.0f;
}

}  // namespace quelvor::hendrove
