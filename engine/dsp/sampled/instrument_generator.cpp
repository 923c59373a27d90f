/*
 * Synthesises two sampled instruments, an electric piano and an electric bass, from sine partials
 * and seeded noise, and writes them to disk as FLAC takes with a manifest and a licence. Small
 * tone functions fill mono float vectors, shape them so they start and end without clicks, and
 * scale them to a set peak or RMS. The two generate functions loop over notes, write a take to
 * disk first and then record its path in a zone, and write the manifest only once the takes exist.
 * The piano also builds a matching SFZ instrument in step with its zones, so both descriptions
 * point at the same samples. The noise comes from fixed seeds, and errors travel back as a Status:
 * the first failure ends the run and leaves the files already written in place.
 */
#include "dsp/sampled/instrument_generator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/paths/content_files.h"
#include "services/filters/biquad.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

// The filter designs and the write_flac calls spell out 48000 themselves, so a new rate has to be
// changed there as well, or pitch and filter corners drift from the files' stated rate.
constexpr double k_rate = 48000.0;
constexpr double k_two_pi = 6.283185307179586;
constexpr double k_pi = 3.141592653589793;
// Velocity layers one level step apart: the player cross-fades neighbouring
// layers over twelve velocities, so a small step keeps every six velocities
// within 1.5 dB, while more layers give the range.
constexpr std::size_t k_tine_layers = 4;
// RMS of the hardest piano layer. With steps of 2 dB below it, the four layers land at about
// 0.115, 0.145, 0.183 and 0.23, softest first.
constexpr double k_tine_top_rms = 0.23;
constexpr double k_tine_layer_step_db = 2.0;
constexpr float k_bass_layer_step_db = 2.0f;
// The soft bass take is matched to the hard one over this window, so both must be measured with
// the same length.
constexpr std::size_t k_bass_level_frames = 14400;  // the first 300 ms

// Equal temperament with note 69 at 440 Hz; twelve notes up doubles the result, so note 81 gives
// 880 Hz.
double note_hz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

// A 32-bit xorshift generator. A state of zero would yield zero for ever, which is why the
// constructor swaps a zero seed for a fixed one. The same seed gives the same sequence, so takes
// can be reproduced.
struct Noise {
    std::uint32_t x;
    explicit Noise(std::uint32_t seed) : x(seed ? seed : 0x1234567u) {}
    float next() {  // uniform in [-1, 1)
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The top 24 bits fit a float exactly. Dividing by 2 to the 23rd maps them to 0 up to just
        // under 2, and subtracting 1 centres them on zero.
        return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
    }
};

float peak_of(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

void scale_to_peak(std::vector<float>& x, float target) {
    const float p = peak_of(x);
    // A silent or empty take is left as it is, which avoids a division by zero.
    if (p <= 0.0f) return;
    for (float& v : x) v *= target / p;
}

// Loudness as heard over the strike and early ring, capped below full scale.
float rms_of(const std::vector<float>& x, std::size_t frames) {
    double e = 0.0;
    // A take shorter than the window is averaged over its own length, so missing frames do not
    // count as silence.
    const std::size_t n = std::min(frames, x.size());
    for (std::size_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
    return n > 0 ? static_cast<float>(std::sqrt(e / static_cast<double>(n))) : 0.0f;
}

// Scales to the target RMS unless that would push the peak over max_peak; then the peak wins and
// the result is quieter than asked. With RMS 0.1, peak 0.5, target 0.23 and a cap of 0.95, the
// gains are 2.3 and 1.9, so 1.9 is used and the RMS ends at 0.19.
void scale_to_rms(std::vector<float>& x, float target, std::size_t frames, float max_peak) {
    const double r = rms_of(x, frames);
    if (r <= 0.0) return;
    const float g = std::min(static_cast<float>(target / r), max_peak / std::max(peak_of(x), 1e-9f));
    for (float& v : x) v *= g;
}

// A sum of sinusoids at exact frequencies, each with its own envelope.
struct Partial {
    double hz;
    double amp;
    double tau;  // seconds of exponential decay; 0 = none
    // Set for the inharmonic ring, which does not fit a whole number of cycles in the loop and so
    // must be gone before it. Only partials with this flag use tau.
    bool fades_before_loop = false;
};

// Smooth (C2) weight that is 1 at t = 0 and 0 from t = t_end on.
double fade_to_zero(double t, double t_end) {
    // The cube makes the value, slope and curvature all reach zero at t_end, so the envelope joins
    // the flat part without a kink. Halfway through, the weight is already down to 0.125.
    if (t >= t_end) return 0.0;
    const double u = 1.0 - t / t_end;
    return u * u * u;
}

// ---- Tine Keys ------------------------------------------------------------------

struct TineTake {
    std::vector<float> direct, amp;
    // Frame positions valid for both vectors, since the amp version has the same length as the
    // direct one. loop_end is exclusive: it is the first frame after the loop.
    std::uint64_t loop_start = 0, loop_end = 0;
};

// The cabinet: a speaker's band (high-pass, a low-mid body, a roll-off well
// below the direct signal's top) after a gentle saturation of the amplifier.
std::vector<float> amp_output(const std::vector<float>& x) {
    // The filters start from rest on each call and carry state from frame to frame, so the whole
    // take has to go through in one pass.
    BiquadSection hp, peak, lp1, lp2;
    hp.set(design_biquad(BiquadKind::HighPass, 48000.0f, 90.0f, 0.7f, 0.0f));
    peak.set(design_biquad(BiquadKind::Peak, 48000.0f, 400.0f, 0.8f, 3.0f));
    lp1.set(design_biquad(BiquadKind::LowPass, 48000.0f, 2500.0f, 0.7f, 0.0f));
    lp2.set(design_biquad(BiquadKind::LowPass, 48000.0f, 3500.0f, 0.6f, 0.0f));
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Dividing by tanh(1.2) keeps an input of 1 at 1, while quiet input is raised by about
        // 1.44. The amount of saturation therefore depends on the level of x, so callers scale the
        // take before they pass it in.
        const float driven = std::tanh(1.2f * x[i]) / std::tanh(1.2f);
        y[i] = lp2.process(lp1.process(peak.process(hp.process(driven))));
    }
    return y;
}

// One held electric-piano tone. Harmonic partials keep a whole number of
// cycles inside the loop, and everything that decays has died out by the
// loop start, so the loop is seamless.
// `hard` runs 0 (softest layer) to 1 (hardest); `level` is the RMS of the
// first 300 ms; every partial starts at `phase`, so neighbouring layers (a
// quarter cycle apart) cross-fade at an even power.
TineTake tine_take(int root, double hard, float level, double phase, int rr, bool staccato) {
    const double f_nominal = note_hz(root);
    const double attack_s = staccato ? 0.35 : 0.6;
    const auto loop_start = static_cast<std::uint64_t>(attack_s * k_rate);
    // About 120 ms worth of cycles, rounded to a whole number and at least four, so low notes
    // still get a usable loop.
    const double cycles = std::max(4.0, std::round(f_nominal * 0.12));
    const auto loop_len = static_cast<std::uint64_t>(std::llround(cycles * k_rate / f_nominal));
    // The loop must be a whole number of frames, so the pitch is bent slightly to fit it. For note
    // 69: 440 * 0.12 rounds to 53 cycles, 53 * 48000 / 440 rounds to 5782 frames, and f0 becomes
    // about 439.99 Hz. The partials are built on f0, not on f_nominal, or the loop would click.
    const double f0 = cycles * k_rate / static_cast<double>(loop_len);
    // The 256 frames past the loop end continue the same steady tone, so a reader that looks
    // slightly beyond the loop still finds matching audio. A staccato take stops where the loop
    // would begin.
    const std::uint64_t frames = staccato ? loop_start : loop_start + loop_len + 256;
    // Ratio between one harmonic and the next: 0.16 for the softest layer and 0.50 for the
    // hardest, so the third harmonic starts at about 0.026 or 0.25 of the fundamental.
    const double bright = 0.16 + 0.34 * hard;
    const double tine = 0.15 + 0.55 * hard;
    std::vector<Partial> parts;
    for (int k = 1; k <= 8; ++k) {
        const double hz = f0 * k;
        if (hz > 16000.0) break;
        // The attack is brighter than the sustain: upper harmonics fall to a
        // third of their strike level by the loop start.
        parts.push_back({hz, std::pow(bright, k - 1), 0.0, false});
    }
    // The tine's inharmonic ring, higher for harder strikes.
    const double bell = f0 * (rr == 0 ? 5.82 : 5.86);
    if (bell < 18000.0) parts.push_back({bell, tine * 0.5, 0.08, true});
    std::vector<float> x(frames);
    const double sustain_share = 0.55;
    for (const Partial& p : parts) {
        const double w = k_two_pi * p.hz / k_rate;
        const int k = static_cast<int>(std::lround(p.hz / f0));
        // The share of the strike level that a harmonic keeps in the loop. The fundamental keeps
        // all of it, the second harmonic 0.55, the third about 0.30 and the eighth about 0.015;
        // the ring keeps nothing.
        const double upper = p.fades_before_loop ? 0.0 : (k == 1 ? 1.0 : std::pow(sustain_share, k - 1));
        for (std::uint64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / k_rate;
            double env;
            // Both branches are settled by attack_s, the loop start: this one is exactly zero from
            // there on, and the other stays constant at its sustained share. Changing an envelope
            // so that it still moves after attack_s would make the loop audible.
            if (p.fades_before_loop) env = std::exp(-t / p.tau) * fade_to_zero(t, attack_s);
            else env = upper + (1.0 - upper) * fade_to_zero(t, attack_s);
            x[i] += static_cast<float>(p.amp * env * std::sin(w * static_cast<double>(i) + phase));
        }
    }
    // The hammer: a few milliseconds of noise, brighter when harder.
    Noise noise(static_cast<std::uint32_t>(0x71E0000u + root * 16 + static_cast<int>(hard * 12.0) + rr));
    const double hammer = 0.04 + 0.16 * hard;
    float lp = 0.0f;
    const auto coef = static_cast<float>(0.15 + 0.35 * hard);
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(frames, 480); ++i) {
        // A one-pole low-pass whose coefficient runs from 0.15 to 0.5, so harder strikes let more
        // high noise through. The burst covers 10 ms and decays with a time constant of 2 ms.
        lp += (noise.next() - lp) * coef;
        x[i] += static_cast<float>(hammer * lp * std::exp(-static_cast<double>(i) / 96.0));
    }
    // A 1 ms ramp from zero. Layers that start at a quarter cycle would otherwise begin at full
    // swing and click.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(frames, 48); ++i) x[i] *= static_cast<float>(i) / 48.0f;
    if (staccato)  // the key comes up after 150 ms: a short damped tail
        for (std::uint64_t i = static_cast<std::uint64_t>(0.15 * k_rate); i < frames; ++i) {
            const double t = static_cast<double>(i) / k_rate - 0.15;
            // The fade lasts 0.2 s from the 0.15 s mark, which is exactly the 0.35 s length of the
            // staccato take, so it ends in silence.
            x[i] *= static_cast<float>(std::exp(-t / 0.03) * fade_to_zero(t, 0.2));
        }
    // Runs before amp_output because the saturation reacts to level: louder layers are driven
    // harder. The second round robin sits about 0.26 dB below the first.
    scale_to_rms(x, level * (rr == 0 ? 1.0f : 0.97f), static_cast<std::size_t>(0.3 * k_rate), 0.95f);
    TineTake take;
    take.amp = amp_output(x);
    // The amp output as loud as the direct one, so the layers keep their steps on both.
    scale_to_rms(take.amp, rms_of(x, static_cast<std::size_t>(0.3 * k_rate)), static_cast<std::size_t>(0.3 * k_rate), 0.95f);
    take.direct = std::move(x);
    // A staccato take holds only loop_start frames, so these positions have meaning for sustained
    // takes alone, and generate_tine_keys copies them only for those.
    take.loop_start = loop_start;
    take.loop_end = loop_start + loop_len;
    return take;
}

// The damper meeting the tine: a soft low thump and a breath of noise.
std::vector<float> tine_release(int root) {
    const std::size_t frames = static_cast<std::size_t>(0.18 * k_rate);
    std::vector<float> x(frames);
    // The thump sounds an octave below the note.
    const double f = note_hz(root) * 0.5;
    Noise noise(static_cast<std::uint32_t>(0xDA3F000u + root));
    float lp = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / k_rate;
        lp += (noise.next() - lp) * 0.05f;
        x[i] = static_cast<float>(std::sin(k_two_pi * f * t) * std::exp(-t / 0.04) + 0.6 * lp * std::exp(-t / 0.02));
    }
    // A 2 ms ramp keeps the noise from starting with a step.
    for (std::size_t i = 0; i < 96; ++i) x[i] *= static_cast<float>(i) / 96.0f;
    scale_to_peak(x, 0.08f);
    return x;
}

// Gives a zone's key span, lowest and highest key included. The outer roots stretch 3 keys down
// and 4 up to cover the instrument's range; the others use below and above, which must add up to
// the root spacing minus one or keys are left out or claimed twice. With roots every 3 keys, 36
// covers 33 to 37, 39 covers 38 to 40 and 84 covers 83 to 88.
std::array<std::uint8_t, 2> keys_around(int root, int lo_root, int hi_root, int below, int above) {
    const int lo = root == lo_root ? root - 3 : root - below;
    const int hi = root == hi_root ? root + 4 : root + above;
    return {static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi)};
}

// ---- Wire Bass ------------------------------------------------------------------

struct BassVoice {
    // A fraction of the string length. Partials with a node near this point come out weak: at 0.22
    // the ninth nearly vanishes, since 9 * 0.22 is close to 2.
    double pluck = 0.22;     // pluck position along the string
    // Each partial is weaker than the one before by a further factor of exp(-damp), on top of the
    // 1/k fall-off.
    double damp = 0.08;      // brightness: larger is duller
    double seconds = 2.0;
    double tau0 = 1.6;       // decay of the fundamental
    double noise = 0.15;     // the pick's click
    double attack_s = 0.0015;
    double phase = 0.0;      // start phase of every partial (radians)
};

// Builds a plucked string from up to 40 harmonics below 9 kHz, adds the pick noise, then ramps the
// start and fades the end. The level is left as it falls out of the sum, so callers scale the
// result before writing it.
std::vector<float> bass_tone(int note, const BassVoice& v, std::uint32_t seed) {
    const double f0 = note_hz(note);
    const auto frames = static_cast<std::size_t>(v.seconds * k_rate);
    std::vector<float> x(frames);
    for (int k = 1; k <= 40; ++k) {
        const double hz = f0 * k;
        if (hz > 9000.0) break;
        const double amp = std::fabs(std::sin(3.141592653589793 * k * v.pluck)) / k * std::exp(-(k - 1) * v.damp);
        // Higher partials die sooner, so the tone darkens as it rings: with tau0 at 1.6 s the
        // second lasts about 1.19 s and the tenth about 0.39 s.
        const double tau = v.tau0 / (1.0 + 0.35 * (k - 1));
        // A recursive oscillator: exact frequency, cheap per frame.
        const double w = k_two_pi * hz / k_rate;
        const double decay = std::exp(-1.0 / (tau * k_rate));
        // The pair is a rotating vector: each frame turns it by w and shrinks it by decay, and im
        // is the output. The start phase is set here once, so no sine or exponential is needed
        // inside the loop.
        double re = amp * std::cos(v.phase), im = amp * std::sin(v.phase);
        const double cr = std::cos(w) * decay, ci = std::sin(w) * decay;
        for (std::size_t i = 0; i < frames; ++i) {
            x[i] += static_cast<float>(im);
            const double nre = re * cr - im * ci;
            im = re * ci + im * cr;
            // nre holds the new real part until im has been computed from the old one; writing re
            // directly would distort the rotation.
            re = nre;
        }
    }
    Noise noise(seed);
    float lp = 0.0f;
    for (std::size_t i = 0; i < std::min<std::size_t>(frames, 400); ++i) {
        lp += (noise.next() - lp) * 0.35f;
        x[i] += static_cast<float>(v.noise * lp * std::exp(-static_cast<double>(i) / 60.0));
    }
    const auto ramp = static_cast<std::size_t>(v.attack_s * k_rate);
    // An attack shorter than one frame gives a ramp of zero, the loop does not run and nothing is
    // divided by zero.
    for (std::size_t i = 0; i < std::min(ramp, frames); ++i) x[i] *= static_cast<float>(i) / static_cast<float>(ramp);
    // The last 60 ms fade out, so the take ends in silence.
    const auto tail = static_cast<std::size_t>(0.06 * k_rate);
    // Counts backwards from the end, so the very last frame is multiplied by zero.
    for (std::size_t i = 0; i < tail && i < frames; ++i) x[frames - 1 - i] *= static_cast<float>(i) / static_cast<float>(tail);
    return x;
}

// Band-passed noise under a 4 ms attack and an exponential decay. A zip_hz above zero adds a
// pulsing that speeds up and an arch over the whole length; zero gives a plain burst.
std::vector<float> filtered_noise(double seconds, std::uint32_t seed, float hz, float q, double tau, double zip_hz) {
    const auto frames = static_cast<std::size_t>(seconds * k_rate);
    std::vector<float> x(frames);
    BiquadSection bp;
    bp.set(design_biquad(BiquadKind::BandPass, 48000.0f, hz, q, 0.0f));
    Noise noise(seed);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / k_rate;
        double env = std::exp(-t / tau) * std::min(1.0, t / 0.004);
        if (zip_hz > 0.0) {  // the winding's ridges passing under the finger, faster as the hand speeds up
            // The phase is accumulated because the rate changes: it climbs from zip_hz to 2.5
            // times that, for example from 90 to 225 pulses per second.
            phase += (zip_hz * (1.0 + 1.5 * t / seconds)) / k_rate;
            env *= 0.5 + 0.5 * std::cos(k_two_pi * phase);
            // Half a sine over the take, so the sound swells and dies away to nearly nothing at
            // the end even when tau is far longer than the take.
            env *= std::sin(3.141592653589793 * t / seconds);
        }
        x[i] = static_cast<float>(bp.process(noise.next()) * env);
    }
    return x;
}

// The path is relative to the instrument folder. The same string goes into the manifest and,
// joined to the folder, to write_flac, so the two cannot disagree.
std::string take_file(const std::string& stem) { return "samples/" + stem + ".flac"; }

}  // namespace

// Writes 17 sustain and staccato roots and 5 release roots, with a direct and an amp file per
// take, then the manifest, the SFZ files and the licence.
Status generate_tine_keys(const fs::path& folder) {
    Manifest m;
    m.id = "tine-keys";
    m.name = "Tine Keys";
    m.profile = "keys";
    m.family = "electric piano";
    m.tags = {"synthesised", "electric piano", "keys"};
    m.about = "An electric piano synthesised by Pravolt itself from modal tones (no recordings): a tone every minor "
              "third from C2 to C6, four velocity layers that grow louder and brighter, two round robins, a looped "
              "sustain, damper release sounds, a direct and an amp output for the blend, and a staccato on a keyswitch.";
    m.license = "CC0-1.0";
    m.credit = "The Pravolt project";
    m.source = "generated by quelvor-engine content instrument";
    m.outputs = {"direct", "amp"};
    // Must agree with what keys_around yields for the outer roots: 36 - 3 and 84 + 4.
    m.range = {33, 88};
    m.play = {{"release_ms", 250.0}};
    m.made = {{"samples", "synthesised"}};

    // The keyswitch numbers 24 and 26 appear again in the SFZ text below and have to be changed in
    // both places.
    Articulation sustain{.id = "sustain", .name = "Sustain", .kind = "sustain", .keyswitch = 24};
    Articulation staccato{.id = "staccato", .name = "Staccato", .kind = "oneshot", .keyswitch = 26};
    Articulation release{.id = "release", .name = "Release", .kind = "release", .for_id = "sustain"};
    // The same instrument as SFZ text, so the importer has a real instrument to read.
    std::array<std::string, k_tine_layers> sfz_layers;
    std::string sfz_staccato, sfz_release;
    // Cuts off the leading samples/ because the SFZ header sets it as default_path; with it left
    // in, the folder would appear twice.
    auto sfz_sample = [](const std::string& file) { return file.substr(std::string_view("samples/").size()); };
    auto sfz_keys = [](std::array<std::uint8_t, 2> k) {
        return " lokey=" + std::to_string(k[0]) + " hikey=" + std::to_string(k[1]);
    };
    // Velocity spans, softest first. They meet without gap or overlap from 1 to 127 and serve both
    // the manifest layers and the SFZ groups.
    static constexpr std::array<std::array<std::uint8_t, 2>, k_tine_layers> vel = {{{1, 45}, {46, 68}, {69, 100}, {101, 127}}};
    for (int root = 36; root <= 84; root += 3) {
        Zone z{.root = static_cast<std::uint8_t>(root), .keys = keys_around(root, 36, 84, 1, 1)};
        for (int layer = 0; layer < static_cast<int>(k_tine_layers); ++layer) {
            Layer l{.vel = vel[static_cast<std::size_t>(layer)]};
            const double hard = static_cast<double>(layer) / (k_tine_layers - 1);
            // Softer layers lie 6, 4 and 2 dB below the top. The subtraction is unsigned, so layer
            // must stay below k_tine_layers or it wraps to a huge number.
            const auto level = static_cast<float>(k_tine_top_rms * std::pow(10.0, -k_tine_layer_step_db * (k_tine_layers - 1 - layer) / 20.0));
            for (int rr = 0; rr < 2; ++rr) {
                // Each layer starts a quarter cycle after the one below it, which keeps neighbours
                // from adding up or cancelling in the cross-fade.
                TineTake t = tine_take(root, hard, level, 0.5 * k_pi * layer, rr, false);
                const std::string stem = "tine-" + std::to_string(root) + "-v" + std::to_string(layer + 1) + "-rr" + std::to_string(rr + 1);
                const std::string direct = take_file(stem + "-direct"), amp = take_file(stem + "-amp");
                if (auto s = write_flac(folder / direct, AudioChannels{t.direct}, 48000); !s) return s;
                if (auto s = write_flac(folder / amp, AudioChannels{t.amp}, 48000); !s) return s;
                Sample smp{.files = {{"direct", direct}, {"amp", amp}}};
                smp.loop_frames = std::array<std::uint64_t, 2>{t.loop_start, t.loop_end};
                // Regions are collected per layer, although the outer loop runs over roots,
                // because the SFZ file groups them by velocity. SFZ counts loop_end as the last
                // frame played, hence the minus one against the exclusive end in the manifest.
                sfz_layers[static_cast<std::size_t>(layer)] +=
                    "<region> sample=" + sfz_sample(direct) + sfz_keys(*z.keys) + " pitch_keycenter=" + std::to_string(root) +
                    " seq_position=" + std::to_string(rr + 1) + " loop_start=" + std::to_string(t.loop_start) +
                    " loop_end=" + std::to_string(t.loop_end - 1) + "\n";
                l.rr.push_back(std::move(smp));
            }
            z.layers.push_back(std::move(l));
        }
        sustain.zones.push_back(std::move(z));

        Zone sz{.root = static_cast<std::uint8_t>(root), .keys = keys_around(root, 36, 84, 1, 1)};
        // One medium-hard take serves all velocities, and no loop is recorded since the take ends
        // by itself.
        TineTake t = tine_take(root, 0.5, 0.11f, 0.0, 0, true);
        const std::string stem = "tine-" + std::to_string(root) + "-staccato";
        const std::string direct = take_file(stem + "-direct"), amp = take_file(stem + "-amp");
        if (auto s = write_flac(folder / direct, AudioChannels{t.direct}, 48000); !s) return s;
        if (auto s = write_flac(folder / amp, AudioChannels{t.amp}, 48000); !s) return s;
        sz.layers.push_back(Layer{.vel = {1, 127}, .rr = {Sample{.files = {{"direct", direct}, {"amp", amp}}}}});
        sfz_staccato += "<region> sample=" + sfz_sample(direct) + sfz_keys(*sz.keys) + " pitch_keycenter=" + std::to_string(root) + "\n";
        staccato.zones.push_back(std::move(sz));
    }
    for (int root = 36; root <= 84; root += 12) {
        std::vector<float> x = tine_release(root);
        const std::string direct = take_file("tine-" + std::to_string(root) + "-release-direct");
        const std::string amp = take_file("tine-" + std::to_string(root) + "-release-amp");
        if (auto s = write_flac(folder / direct, AudioChannels{x}, 48000); !s) return s;
        if (auto s = write_flac(folder / amp, AudioChannels{amp_output(x)}, 48000); !s) return s;
        // Release roots are an octave apart, so inner zones reach 6 keys down and 5 up: 48 covers
        // 42 to 53, next to 36 with 33 to 41.
        Zone z{.root = static_cast<std::uint8_t>(root), .keys = keys_around(root, 36, 84, 6, 5)};
        z.layers.push_back(Layer{.vel = {1, 127}, .rr = {Sample{.files = {{"direct", direct}, {"amp", amp}}}}});
        sfz_release += "<region> sample=" + sfz_sample(direct) + sfz_keys(*z.keys) + " pitch_keycenter=" + std::to_string(root) + "\n";
        release.zones.push_back(std::move(z));
    }
    m.articulations = {std::move(sustain), std::move(staccato), std::move(release)};
    // Comes before write_manifest so that the file holds the normalised articulations. The local
    // articulations have been moved from by now and must not be read again.
    normalize_manifest(m.articulations);
    if (auto s = write_manifest(m, folder); !s) return fail(s.error());

    std::string sustain_sfz = "// Sustain: four velocity layers of two round robins, looped.\n";
    for (std::size_t layer = 0; layer < k_tine_layers; ++layer) {
        sustain_sfz += "<group> lovel=" + std::to_string(vel[layer][0]) + " hivel=" + std::to_string(vel[layer][1]) +
                       " seq_length=2\n" + sfz_layers[layer];
    }
    // Opcodes set in a master header hold for the regions included after it, so each include has
    // to follow its own master. The sustain file opens its own groups, while the other two get an
    // empty group here.
    const std::string top =
        "// Tine Keys, synthesised by Pravolt: the direct output as an SFZ instrument.\n"
        "#define $SUSTAIN_KS 24\n#define $STACCATO_KS 26\n"
        "<control> default_path=samples/\n"
        // The layers already carry the dynamics; the player adds only a gentle
        // velocity gain (0.55 at velocity 0 to 1 at 127). Say so, or an SFZ
        // player applies its default square law (amp_veltrack=100) on top.
        "<global> ampeg_release=0.25 amp_velcurve_1=0.5535 amp_velcurve_127=1\n"
        "<master> sw_last=$SUSTAIN_KS sw_label=Sustain sw_default=$SUSTAIN_KS loop_mode=loop_continuous\n"
        "#include \"sfz/sustain.sfzh\"\n"
        "<master> sw_last=$SUSTAIN_KS sw_label=Sustain trigger=release\n<group>\n"
        "#include \"sfz/release.sfzh\"\n"
        "<master> sw_last=$STACCATO_KS sw_label=Staccato loop_mode=one_shot\n<group>\n"
        "#include \"sfz/staccato.sfzh\"\n";
    std::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing, so it can be
    // returned as a Status like the rest.
    fs::create_directories(folder / "sfz", ec);
    if (ec) return fail("cannot make " + platform::path_to_utf8((folder / "sfz")) + ": " + ec.message());
    if (auto s = write_text_file(folder / "sfz" / "sustain.sfzh", sustain_sfz); !s) return s;
    if (auto s = write_text_file(folder / "sfz" / "release.sfzh", sfz_release); !s) return s;
    if (auto s = write_text_file(folder / "sfz" / "staccato.sfzh", sfz_staccato); !s) return s;
    if (auto s = write_text_file(folder / "tine-keys.sfz", top); !s) return s;
    return write_cc0_license(folder);
}

Status generate_wire_bass(const fs::path& folder) {
    Manifest m;
    m.id = "wire-bass";
    m.name = "Wire Bass";
    m.profile = "fretted";
    m.family = "electric bass";
    m.tags = {"synthesised", "bass", "fretted"};
    m.about = "A four-string electric bass synthesised by Pravolt itself from plucked-string tones (no recordings): "
              "E1 A1 D2 G2 with twelve frets, a tone every three frets on each string, two velocity layers, hammer-on "
              "and pull-off transitions, string release sounds and fret-shift and slide noises.";
    m.license = "CC0-1.0";
    m.credit = "The Pravolt project";
    m.source = "generated by quelvor-engine content instrument";
    m.outputs = {"main"};
    m.range = {28, 55};
    m.level_db = -5.0f;  // a line of overlapping notes on two strings stays below -1 dBFS
    // Open notes in string order; the index into this list is also the string number stored in
    // each Position. The top string's 43 plus 12 frets gives 55, the upper end of m.range.
    m.fretted = Fretted{.strings = {{"E", 28}, {"A", 33}, {"D", 38}, {"G", 43}}, .frets = 12};
    m.play = {{"release_ms", 90.0}};
    m.made = {{"samples", "synthesised"}};

    Articulation fingered{.id = "fingered", .name = "Fingered", .kind = "sustain"};
    Articulation hammer{.id = "hammer", .name = "Hammer-on", .kind = "legato", .for_id = "fingered", .via = "hammer"};
    Articulation pull{.id = "pull", .name = "Pull-off", .kind = "legato", .for_id = "fingered", .via = "pull"};
    Articulation release{.id = "release", .name = "String release", .kind = "release", .for_id = "fingered"};
    Articulation shift{.id = "shift", .name = "Fret shift", .kind = "noise", .for_id = "fingered", .on = "shift"};
    Articulation slide{.id = "slide", .name = "Slide", .kind = "noise", .for_id = "fingered", .on = "slide"};
    // Counts up with each bass_tone call, so inserting or reordering takes changes the pick noise
    // of the later ones.
    std::uint32_t seed = 0xBA550001u;
    for (std::uint8_t s = 0; s < 4; ++s) {
        const int open = m.fretted->strings[s].open;
        for (int fret = 0; fret <= 12; fret += 3) {
            const int note = open + fret;
            // Sampled frets are 0, 3, 6, 9 and 12, and a zone reaches one fret to either side
            // without leaving the string. On the E string that gives 28 to 29, 30 to 32 and so on
            // up to 39 to 40.
            const auto keys = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(fret == 0 ? note : note - 1),
                                                          static_cast<std::uint8_t>(fret == 12 ? note : note + 1)};
            const Position pos{s, static_cast<std::uint8_t>(fret)};
            const std::string base = "bass-" + m.fretted->strings[s].name + std::to_string(fret);
            // Strings overlap in pitch, so the same key can fall in zones of several strings; the
            // position tells them apart.
            Zone z{.root = static_cast<std::uint8_t>(note), .keys = keys, .position = pos};
            // The hard layer's peak sits at 0.8; the soft one a level step
            // under it by RMS, so velocity moves smoothly through the cross-fade.
            std::array<std::vector<float>, 2> takes;
            // The hard layer goes first because the soft one takes its level from it. In the other
            // order takes[1] would still be empty, its RMS zero, and the soft take would be scaled
            // to silence.
            for (int layer = 1; layer >= 0; --layer) {
                BassVoice v;
                v.damp = layer == 0 ? 0.16 : 0.06;
                v.noise = layer == 0 ? 0.06 : 0.2;
                v.phase = 0.5 * k_pi * layer;  // the two layers cross-fade at an even power
                std::vector<float>& x = takes[static_cast<std::size_t>(layer)];
                x = bass_tone(note, v, seed++);
                if (layer == 1) {
                    scale_to_peak(x, 0.8f);
                } else {
                    const float hard_rms = rms_of(takes[1], k_bass_level_frames);
                    // Two dB down is a factor of about 0.794 on the hard take's RMS.
                    scale_to_rms(x, hard_rms * std::pow(10.0f, -k_bass_layer_step_db / 20.0f), k_bass_level_frames, 0.8f);
                }
            }
            // A separate upward loop, so the layers enter the zone and the files get their numbers
            // from soft to hard.
            for (int layer = 0; layer < 2; ++layer) {
                const std::string file = take_file(base + "-v" + std::to_string(layer + 1));
                if (auto st = write_flac(folder / file, AudioChannels{takes[static_cast<std::size_t>(layer)]}, 48000); !st) return st;
                z.layers.push_back(Layer{.vel = layer == 0 ? std::array<std::uint8_t, 2>{1, 80} : std::array<std::uint8_t, 2>{81, 127},
                                         .rr = {Sample{.files = {{"main", file}}}}});
            }
            fingered.zones.push_back(std::move(z));
            // Legato tones: the string already moves, so there is no pluck; a
            // hammered note is a little brighter than a pulled one.
            for (int which = 0; which < 2; ++which) {
                BassVoice v;
                v.damp = which == 0 ? 0.12 : 0.18;
                v.noise = 0.0;
                // A slower onset than the plucked 1.5 ms, which softens the start of a note that
                // has no pick noise.
                v.attack_s = 0.004;
                v.seconds = 1.4;
                std::vector<float> x = bass_tone(note, v, seed++);
                scale_to_peak(x, 0.5f);
                const std::string file = take_file(base + (which == 0 ? "-hammer" : "-pull"));
                if (auto st = write_flac(folder / file, AudioChannels{x}, 48000); !st) return st;
                Zone lz{.root = static_cast<std::uint8_t>(note), .keys = keys, .position = pos};
                lz.layers.push_back(Layer{.vel = {1, 127}, .rr = {Sample{.files = {{"main", file}}}}});
                (which == 0 ? hammer : pull).zones.push_back(std::move(lz));
            }
        }
        // The finger lifting off the string: a short muted thump at the string's pitch.
        BassVoice v;
        // Strong damping and a 30 ms decay turn the string model into a thump. The length must
        // stay above the 60 ms end fade in bass_tone, or the fade would eat into the attack.
        v.damp = 0.3;
        v.tau0 = 0.03;
        v.seconds = 0.15;
        v.noise = 0.3;
        std::vector<float> x = bass_tone(open, v, seed++);
        scale_to_peak(x, 0.12f);
        const std::string file = take_file("bass-" + m.fretted->strings[s].name + "-release");
        if (auto st = write_flac(folder / file, AudioChannels{x}, 48000); !st) return st;
        // One take at the open pitch covers the whole string up to the twelfth fret.
        Zone rz{.root = static_cast<std::uint8_t>(open), .keys = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(open), static_cast<std::uint8_t>(open + 12)},
                .position = Position{s, 0}};
        rz.layers.push_back(Layer{.vel = {1, 127}, .rr = {Sample{.files = {{"main", file}}}}});
        release.zones.push_back(std::move(rz));
    }
    {
        // Zero for zip_hz leaves out the pulsing, so the fret shift is a short burst with a 35 ms
        // decay.
        std::vector<float> x = filtered_noise(0.12, 0x5417F7u, 2600.0f, 2.5f, 0.035, 0.0);
        scale_to_peak(x, 0.1f);
        if (auto st = write_flac(folder / take_file("bass-shift"), AudioChannels{x}, 48000); !st) return st;
        // These noises are tied to an event rather than a pitch, so the zone spans the full key
        // range; the slide below does the same.
        Zone z{.root = 40, .keys = std::array<std::uint8_t, 2>{0, 127}};
        z.layers.push_back(Layer{.vel = {1, 127}, .rr = {Sample{.files = {{"main", take_file("bass-shift")}}}}});
        shift.zones.push_back(std::move(z));
        // With tau at 10 s the decay takes off only about 3 percent over 0.35 s, so the arch in
        // filtered_noise gives the slide its shape.
        std::vector<float> y = filtered_noise(0.35, 0x511DEu, 1800.0f, 1.2f, 10.0, 90.0);
        scale_to_peak(y, 0.12f);
        if (auto st = write_flac(folder / take_file("bass-slide"), AudioChannels{y}, 48000); !st) return st;
        Zone sz{.root = 40, .keys = std::array<std::uint8_t, 2>{0, 127}};
        sz.layers.push_back(Layer{.vel = {1, 127}, .rr = {Sample{.files = {{"main", take_file("bass-slide")}}}}});
        slide.zones.push_back(std::move(sz));
    }
    m.articulations = {std::move(fingered), std::move(hammer), std::move(pull), std::move(release), std::move(shift), std::move(slide)};
    normalize_manifest(m.articulations);
    if (auto s = write_manifest(m, folder); !s) return fail(s.error());
    return write_cc0_license(folder);
}

// Each instrument gets its own subfolder. If the piano fails, the bass is not attempted.
Status generate_instruments(const fs::path& dir) {
    if (auto s = generate_tine_keys(dir / "tine-keys"); !s) return s;
    return generate_wire_bass(dir / "wire-bass");
}

}  // namespace quelvor
