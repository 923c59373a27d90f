/*
 * Builds a test phrase from a table of notes, plays it through a rig offline and turns the
 * measured loudness into the level of a new capture rig. Each note is a noise burst fed round a
 * tuned delay loop; the notes are summed, filtered and normalised to -24 dB. Rendering uses the
 * rig's engine when one can be built, and otherwise the parametric stages followed by cabinet
 * convolution. Noise comes from a fixed seed, so the same capture gets the same level on each
 * load.
 */
#include "dsp/hendrove/excite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>

#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/build.h"
#include "dsp/hendrove/cab.h"
#include "dsp/hendrove/hendrove.h"
#include "services/fft/fft.h"
#include "services/filters/biquad.h"
#include "services/text/unicode_case.h"

namespace quelvor::hendrove {

namespace {

// Only the first count entries of notes are played; they are semitone numbers with 69 at 440 Hz.
// mute runs from 0 (open) to 1, and strum_ms is the delay from one string to the next.
struct StringEvent {
    std::array<float, 6> notes;
    std::uint8_t count;
    float duration_s;
    float mute;
    float strum_ms;
};

// A row's position matters as well: k_event_gain goes by index modulo 4 and the noise is drawn in
// table order, so inserting a row changes the accents and bursts of those after it.
constexpr StringEvent k_guitar[] = {
    {{40}, 1, 0.28f, 1.0f, 0},
    {{40}, 1, 0.28f, 1.0f, 0},
    {{40, 47}, 2, 0.30f, 0.9f, 0},
    {{43, 50}, 2, 0.30f, 0.9f, 0},
    {{40, 47, 52}, 3, 1.0f, 0, 6},
    {{45, 52, 57}, 3, 1.0f, 0, 6},
    {{43, 50, 55}, 3, 0.8f, 0, 6},
    {{45}, 1, 0.30f, 0.95f, 0},
    {{47, 54}, 2, 0.30f, 0.9f, 0},
    {{40, 47, 52, 56, 59, 64}, 6, 1.3f, 0, 14},
    {{45, 52, 57, 60, 64}, 5, 1.2f, 0, 14},
    {{50, 57, 62, 66}, 4, 1.2f, 0, 14},
    {{52}, 1, 0.6f, 0, 0},
    {{57}, 1, 0.6f, 0, 0},
    {{62}, 1, 0.7f, 0, 0},
    {{59, 64}, 2, 0.8f, 0, 4},
    {{67}, 1, 0.7f, 0, 0},
    {{71}, 1, 0.7f, 0, 0},
    {{76}, 1, 0.8f, 0, 0},
    {{81}, 1, 0.8f, 0, 0},
};

constexpr StringEvent k_bass[] = {
    {{28}, 1, 0.7f, 0, 0}, {{28}, 1, 0.3f, 0.8f, 0}, {{31}, 1, 0.6f, 0, 0}, {{33}, 1, 0.7f, 0, 0},
    {{33}, 1, 0.3f, 0.8f, 0}, {{35}, 1, 0.5f, 0, 0}, {{36}, 1, 0.7f, 0, 0}, {{38}, 1, 0.6f, 0, 0},
    {{40}, 1, 0.7f, 0, 0}, {{40}, 1, 0.3f, 0.7f, 0}, {{43}, 1, 0.6f, 0, 0}, {{45}, 1, 0.6f, 0, 0},
    {{47}, 1, 0.5f, 0, 0}, {{50}, 1, 0.6f, 0, 0}, {{52}, 1, 0.6f, 0, 0}, {{55}, 1, 0.6f, 0.0f, 0},
};

// corner is the pluck's low-pass in Hz with no muting, sustain_open the seconds an open 110 Hz
// string takes to fall 60 dB, and pickup a fraction of the string's period. di_hz and di_q shape
// the low-pass over the finished phrase.
struct StringConstants {
    float corner, sustain_open, pickup, di_hz, di_q;
};
constexpr StringConstants k_guitar_constants{3000.0f, 3.5f, 0.21f, 3800.0f, 1.5f};
constexpr StringConstants k_bass_constants{1800.0f, 5.0f, 0.17f, 2600.0f, 1.0f};
constexpr float k_event_gain[4] = {1.0f, 0.8f, 0.9f, 0.7f};
constexpr float k_pick = 0.13f;
constexpr float k_two_pi = 2.0f * std::numbers::pi_v<float>;

// The state must not be zero, since shifts and xors of zero stay zero. One generator serves a
// whole phrase, so successive notes get different bursts.
struct Xorshift {
    std::uint32_t x = 2654435769u;
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// The remainder of a negative i is negative in C++, so n is added before the second one: -1 in a
// ring of 10 gives 9.
std::int64_t wrap(std::int64_t i, std::int64_t n) { return ((i % n) + n) % n; }

// Adds one decaying string to buffer, scaled so that its opening has an RMS of amp. The caller
// must keep start + length within buffer. sustain is in seconds, d is the loop low-pass
// coefficient and comp the delay in samples allowed for it.
void pluck(std::vector<float>& buffer, std::size_t start, std::int64_t length, float note, float amp, float k1,
           float sustain, float d, float comp, float pickup, Xorshift& rng) {
    const float f = 440.0f * std::exp2((note - 69.0f) / 12.0f);
    // Note 40 is 82.41 Hz, so P is about 582.5 samples and tp is 582.
    const float P = k_phrase_rate / f;
    const auto tp = static_cast<std::int64_t>(P);

    // One period of noise, then one of zeros in which the two low-passes ring out.
    std::vector<float> burst(static_cast<std::size_t>(2 * tp), 0.0f);
    const float ka = 1.0f - std::exp(-k_two_pi * 1.6f * f / k_phrase_rate);
    const float scale = std::sqrt(P / 40.0f);
    float a = 0.0f, b = 0.0f;
    for (std::int64_t i = 0; i < 2 * tp; ++i) {
        float u = i < tp ? static_cast<float>(rng.next()) / 4294967296.0f * 2.0f - 1.0f : 0.0f;
        a += (u - a) * ka;
        b += (a - b) * k1;
        burst[static_cast<std::size_t>(i)] = scale * b;
    }
    const auto p0 = static_cast<std::int64_t>(k_pick * P);
    // Subtracts the burst delayed by the pick position, a comb filter. Running downwards keeps
    // burst[i - p0] unaltered until it has been used; upwards, the subtraction would feed on its
    // own results.
    if (p0 > 0)
        for (std::int64_t i = tp - 1; i >= p0; --i) burst[static_cast<std::size_t>(i)] -= burst[static_cast<std::size_t>(i - p0)];

    // Leaving after the burst is drawn keeps the random sequence the same for later notes,
    // whatever the length.
    if (length <= 0) return;
    const auto N = static_cast<std::int64_t>(std::ceil(P)) + 4;
    std::vector<float> ring(static_cast<std::size_t>(N), 0.0f);
    const float T = std::clamp(std::pow(110.0f / f, 0.25f), 0.5f, 1.6f) * sustain;
    // Gain for one trip round the loop, chosen so that T seconds of trips add up to -60 dB. Open
    // guitar note 40 has T of about 3.76 s and g of about 0.978.
    const float g = std::pow(10.0f, -3.0f * P / (T * k_phrase_rate));
    // The low-pass inside the loop adds delay too, so the line is made shorter than the period; at
    // full length the note would sound flatter.
    const float D = P - 0.5f - comp;
    const auto Di = static_cast<std::int64_t>(std::floor(D));
    const float fr = D - std::trunc(D);
    const std::int64_t q = std::min(static_cast<std::int64_t>(P * pickup), N - 1);
    std::vector<float> out(static_cast<std::size_t>(length));
    float y = 0.0f;
    std::int64_t w = 0;
    for (std::int64_t i = 0; i < length; ++i) {
        // Reads between two neighbouring samples, because a whole-sample delay would put high
        // notes, with their short periods, audibly out of tune.
        float r = ring[static_cast<std::size_t>(wrap(w - Di, N))] * (1.0f - fr) +
                  ring[static_cast<std::size_t>(wrap(w - Di - 1, N))] * fr;
        y = d * y + (1.0f - d) * r;
        float v = g * y + (i < 2 * tp ? burst[static_cast<std::size_t>(i)] : 0.0f);
        ring[static_cast<std::size_t>(w)] = v;
        // Subtracting the string q samples earlier gives the comb of a pickup at that point: for
        // note 40 on guitar, q is 122.
        out[static_cast<std::size_t>(i)] = v - ring[static_cast<std::size_t>(wrap(w - q, N))];
        w = (w + 1) % N;
    }
    // Loudness is taken from the first 0.1 s, so long and short notes match at the attack. The
    // floor below avoids dividing by zero.
    const std::int64_t m = std::min<std::int64_t>(length, 4800);
    float sum = 0.0f;
    for (std::int64_t i = 0; i < m; ++i) sum += out[static_cast<std::size_t>(i)] * out[static_cast<std::size_t>(i)];
    const float rms = std::max(std::sqrt(sum / static_cast<float>(m)), 1e-9f);
    const float k = amp / rms;
    for (std::int64_t i = 0; i < length; ++i) buffer[start + static_cast<std::size_t>(i)] += out[static_cast<std::size_t>(i)] * k;
}

// out += x * h, the first out.size() samples, by overlap-add FFT blocks of
// max(4096, 2 x taps) in transforms of twice that size.
void convolve_into(std::vector<float>& out, std::span<const float> x, std::span<const float> h) {
    // A block is at least twice the taps, so block + taps - 1 samples fit the transform and the
    // circular convolution does not wrap. The block must come out a power of two for the radix-2
    // transform.
    const std::size_t block = std::max<std::size_t>(4096, 2 * h.size());
    const std::size_t size = 2 * block;
    std::vector<std::complex<double>> H(size), X(size);
    for (std::size_t i = 0; i < h.size(); ++i) H[i] = h[i];
    fft_radix2_f64(H, false);
    const double scale = 1.0 / static_cast<double>(size);
    for (std::size_t at = 0; at < x.size(); at += block) {
        const std::size_t n = std::min(block, x.size() - at);
        std::fill(X.begin(), X.end(), std::complex<double>());
        for (std::size_t i = 0; i < n; ++i) X[i] = x[at + i];
        fft_radix2_f64(X, false);
        for (std::size_t i = 0; i < size; ++i) X[i] *= H[i];
        fft_radix2_f64(X, true);
        // out must be at least as long as x, or this unsigned difference wraps. A tail past the
        // end of out is dropped.
        const std::size_t m = std::min(size, out.size() - at);
        for (std::size_t i = 0; i < m; ++i) out[at + i] += static_cast<float>(X[i].real() * scale);
    }
}

void run_biquad(std::vector<float>& x, const BiquadCoefficients& c) {
    BiquadSection s;
    s.set(c);
    for (float& v : x) v = s.process(v);
}

}  // namespace

std::vector<float> synthesize_string_phrase(Instrument instrument) {
    const bool bass = instrument == Instrument::bass;
    const std::span<const StringEvent> events = bass ? std::span<const StringEvent>(k_bass) : std::span<const StringEvent>(k_guitar);
    const StringConstants& sc = bass ? k_bass_constants : k_guitar_constants;

    float seconds = 0.0f;
    for (const auto& e : events) seconds += e.duration_s + 0.04f;
    // The 0.04 s per event is the 1920-sample gap added to start below.
    const std::size_t total = static_cast<std::size_t>(seconds * k_phrase_rate) + 64;
    std::vector<float> buffer(total, 0.0f);

    Xorshift rng;
    std::size_t start = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const StringEvent& e = events[k];
        // Dividing by the root of the string count keeps a chord's power near that of a single
        // note.
        const float amp = k_event_gain[k % 4] / std::sqrt(static_cast<float>(e.count)) * 0.1f;
        // Muting darkens and shortens: a guitar note at mute 1 has its corner at 1200 Hz instead
        // of 3000, and a sustain of 0.245 s instead of 3.5.
        const float k1 = 1.0f - std::exp(-k_two_pi * sc.corner * (1.0f - 0.6f * e.mute) / k_phrase_rate);
        const float sustain = sc.sustain_open * (1.0f - 0.93f * e.mute);
        const float d = std::min(0.18f + 0.5f * e.mute, 0.8f);
        const float comp = 0.5f * d / std::max(1.0f - d, 0.2f);
        for (std::size_t j = 0; j < e.count; ++j) {
            const float offset = static_cast<float>(j) * e.strum_ms / 1000.0f;
            const std::size_t note_start = start + static_cast<std::size_t>(offset * k_phrase_rate);
            // Later strings start later but end together: the sixth string of the 14 ms strum
            // starts at 70 ms and lasts 1.23 s of the 1.3.
            auto length = static_cast<std::int64_t>((e.duration_s - offset) * k_phrase_rate);
            if (note_start >= total) length = 0;
            else length = std::min<std::int64_t>(length, static_cast<std::int64_t>(total - note_start));
            pluck(buffer, note_start, length, e.notes[j], amp, k1, sustain, d, comp, sc.pickup, rng);
        }
        const auto len = static_cast<std::size_t>(e.duration_s * k_phrase_rate);
        // A 20 ms linear fade whose last sample is zero, so the gap starts without a click.
        for (std::size_t q = 0; q < std::min<std::size_t>(len, 960); ++q)
            buffer[start + len - 1 - q] *= static_cast<float>(q) / 960.0f;
        start += len + 1920;
    }
    run_biquad(buffer, design_biquad(BiquadKind::LowPass, k_phrase_rate, sc.di_hz, sc.di_q, 0.0f));
    run_biquad(buffer, design_biquad(BiquadKind::HighPass, k_phrase_rate, 25.0f, 0.7071f, 0.0f));
    // Measured after both filters, since they change the level.
    const float gain = std::pow(10.0f, (-24.0f - gated_level_db(buffer)) / 20.0f);
    for (float& v : buffer) v *= gain;
    return buffer;
}

const std::vector<float>& string_phrase(Instrument instrument) {
    // The first call makes both phrases, whichever is asked for. The references stay valid until
    // the program exits.
    static const std::vector<float> guitar = synthesize_string_phrase(Instrument::guitar);
    static const std::vector<float> bass = synthesize_string_phrase(Instrument::bass);
    return instrument == Instrument::bass ? bass : guitar;
}

float gated_level_db(std::span<const float> x) {
    if (x.empty()) return -120.0f;
    std::vector<double> powers;
    for (std::size_t at = 0; at < x.size(); at += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, x.size() - at);
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[at + i]) * x[at + i];
        powers.push_back(sum / static_cast<double>(n));
    }
    std::ranges::sort(powers, std::greater<>());
    // Skips the loudest twentieth, so a few peaks do not set the gate: 40 blocks use index 2,
    // fewer than 20 use the loudest. In silence the threshold is 0, nothing exceeds it, and the
    // 1e-20 floor gives -200 dB.
    const double threshold = powers[powers.size() / 20] * 0.001;
    double sum = 0.0;
    std::size_t count = 0;
    for (double p : powers)
        if (p > threshold) {
            sum += p;
            ++count;
        }
    const double average = count ? sum / static_cast<double>(count) : 0.0;
    return static_cast<float>(10.0 * std::log10(std::max(average, 1e-20)));
}

std::vector<float> render_through_rig(const Rig& rig, std::span<const float> phrase) {
    std::array<float, k_param_count> params{};
    params[6] = 1.0f;  // cab_blend at full
    const AmpSettings s = derive_amp_settings(rig, params);
    const AmpVoicing& voicing = find_amp_voicing(rig.instrument, rig.voicing);
    const auto curve = cab_mic_curve(rig.chain, rig.cab_db);
    const std::size_t taps = rig.instrument == Instrument::bass ? 2048 : 1024;
    std::vector<float> out(phrase.size(), 0.0f);

    if (auto engine = build_rig_engine(rig, k_phrase_rate)) {
        // The engine's own channel, cabinet and converters, as the built-in plays it.
        RigChannel& ch = engine->channels[0];
        update_amp_coefficients(ch, s, voicing, rig.instrument);
        auto* pair = engine->convert[0] ? &*engine->convert[0] : nullptr;
        const std::size_t latency = engine->latency;
        std::vector<float> io(phrase.begin(), phrase.end());
        // Extra zeros push the delayed end of the phrase out of the engine; the same number of
        // samples is then cut from the front, leaving out aligned with phrase.
        io.resize(phrase.size() + latency, 0.0f);
        // Passing s as both start and end settings means there is no gain ramp.
        play_rig_chain(ch, pair, io.data(), io.size(), s, s, voicing);
        std::copy(io.begin() + static_cast<std::ptrdiff_t>(latency), io.end(), out.begin());
        return out;
    }

    // No engine: the parametric stages and tone filters, then the cabinet.
    RigChannel ch = new_rig_channel(k_phrase_rate);
    update_amp_coefficients(ch, s, voicing, rig.instrument);
    std::vector<float> staged(phrase.size());
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        float y = run_amp_stages(ch, phrase[i], s, voicing);
        y = ch.bass.process(y);
        y = ch.mid.process(y);
        y = ch.treble.process(y);
        staged[i] = ch.presence.process(y);
    }
    const auto impulse = build_cab_impulse(curve, k_phrase_rate, taps);
    convolve_into(out, staged, impulse);
    for (float& v : out) v *= s.out_gain;
    return out;
}

Rig rig_from_capture(Capture capture, bool bass, std::optional<bool> cab) {
    const std::string gear = unicode_lowercase(capture.gear_type);
    // "cab" counts anywhere in the text, the other two only as the whole text: Amp_Cab holds a
    // cabinet, "studio monitor" does not.
    const bool holds_cab = gear.find("cab") != std::string::npos || gear == "studio" || gear == "full_rig";
    const bool with_cab = cab ? *cab : !holds_cab;
    const Instrument inst = bass ? Instrument::bass : Instrument::guitar;

    Rig rig = new_amp_rig(inst, "clean");
    rig.name = capture.name;
    rig.voicing = "linear";
    rig.gain_db = 0;
    rig.tight_hz = 15;
    rig.push_db = 0;
    rig.sag = 0;
    rig.low_clean = 0;
    rig.level_db = 0;
    rig.cab_db.assign(k_cab_points, 0.0f);
    if (with_cab) {
        const auto bands = default_cab_bands(inst);
        for (std::size_t i = 0; i < k_cab_points; ++i)
            rig.cab_db[i] = std::clamp(eq_curve_db(bands, cab_curve_frequency(i)), -60.0f, 12.0f);
    }
    // The moves come last because name and gear_type are read from capture above.
    rig.nam = std::move(capture);

    // Measured with level_db at 0, so the difference to -20 is the level itself: -26 dB gives +6.
    // Silence at -200 is held to +36.
    const float level = gated_level_db(render_through_rig(rig, string_phrase(inst)));
    rig.level_db = std::isfinite(level) ? std::clamp(-20.0 - static_cast<double>(level), -36.0, 36.0) : 0.0;
    return rig;
}

}  // namespace quelvor::hendrove
