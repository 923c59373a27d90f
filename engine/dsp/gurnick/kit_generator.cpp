#include "dsp/gurnick/kit_generator.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/gurnick/kit_manifest.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/paths/content_files.h"
#include "services/filters/biquad.h"
#include "services/loudness/loudness.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

constexpr double k_rate = 48000.0;
constexpr double k_two_pi = 6.283185307179586;
constexpr double k_room_db = -9.0;  // the room mic under the close one in the kit's mix

struct Noise {
    std::uint32_t x;
    explicit Noise(std::uint32_t seed) : x(seed ? seed : 0x1234567u) {}
    float next() {  // uniform in [-1, 1)
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
    }
};

enum class Role { kick, rim, snare, clap, hat, open_hat, tom_low, tom_mid, tom_high, crash, ride, cowbell };

struct PadPlan {
    Role role;
    std::uint8_t note;
    const char* name;
    const char* group;
    const char* stem;
    int layers;
    int rrs;
    double seconds;
    float peak;  // hardest layer's peak on the close mic
    std::optional<std::int64_t> choke;
    double pan = 0.0;  // from the drummer's seat: hats left, floor tom and ride right
};

const PadPlan k_plan[] = {
    {Role::kick, 36, "Kick", "kick", "kick", 3, 3, 0.9, 0.89f, std::nullopt},
    {Role::rim, 37, "Rim", "snare", "rim", 2, 2, 0.35, 0.45f, std::nullopt},
    {Role::snare, 38, "Snare", "snare", "snare", 3, 3, 0.8, 0.92f, std::nullopt},
    {Role::clap, 39, "Clap", "snare", "clap", 2, 2, 0.6, 0.6f, std::nullopt},
    {Role::tom_low, 41, "Low Tom", "toms", "tom-low", 2, 2, 1.1, 0.58f, std::nullopt, 0.35},
    {Role::hat, 42, "Closed Hat", "hats", "hat-closed", 3, 3, 0.3, 0.38f, 1, -0.3},
    {Role::tom_mid, 45, "Mid Tom", "toms", "tom-mid", 2, 2, 1.0, 0.56f, std::nullopt, 0.1},
    {Role::open_hat, 46, "Open Hat", "hats", "hat-open", 2, 2, 1.2, 0.36f, 1, -0.3},
    {Role::tom_high, 48, "High Tom", "toms", "tom-high", 2, 2, 0.9, 0.54f, std::nullopt, -0.15},
    {Role::crash, 49, "Crash", "cymbals", "crash", 2, 2, 2.2, 0.42f, std::nullopt, -0.4},
    {Role::ride, 51, "Ride", "cymbals", "ride", 2, 2, 1.8, 0.28f, std::nullopt, 0.4},
    {Role::cowbell, 56, "Cowbell", "perc", "cowbell", 2, 2, 0.6, 0.4f, std::nullopt, 0.2},
};

// The velocity ranges of the layers.
std::array<std::uint8_t, 2> layer_vel(int layer, int layers) {
    if (layers == 3) return layer == 0 ? std::array<std::uint8_t, 2>{1, 50} : layer == 1 ? std::array<std::uint8_t, 2>{51, 100} : std::array<std::uint8_t, 2>{101, 127};
    return layer == 0 ? std::array<std::uint8_t, 2>{1, 80} : std::array<std::uint8_t, 2>{81, 127};
}

struct Filter {
    BiquadSection s;
    Filter(BiquadKind kind, float f, float q, float gain_db = 0.0f) {
        s.set(design_biquad(kind, static_cast<float>(k_rate), f, q, gain_db));
    }
    float operator()(float x) { return s.process(x); }
};

// A pitched drum body: a sine whose pitch falls from f0 to f1.
void add_body(std::vector<float>& out, double f0, double f1, double pitch_tau, double decay_tau, float level) {
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / k_rate;
        const double f = f1 + (f0 - f1) * std::exp(-t / pitch_tau);
        phase += k_two_pi * f / k_rate;
        out[i] += level * static_cast<float>(std::sin(phase) * std::exp(-t / decay_tau));
    }
}

// Filtered noise with an exponential decay (and a 1 ms rise).
void add_noise(std::vector<float>& out, Noise& rng, Filter a, Filter b, double decay_tau, float level, double start = 0.0) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / k_rate - start;
        const float x = b(a(rng.next()));
        if (t < 0.0) continue;
        const double rise = std::min(1.0, t / 0.001);
        out[i] += level * x * static_cast<float>(rise * std::exp(-t / decay_tau));
    }
}

// The six-square metallic source of hats and cymbals, band-limited by a high-pass.
void add_metal(std::vector<float>& out, double scale, Filter hp, Filter hp2, double decay_tau, float level) {
    static constexpr double k_freqs[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double phases[6] = {0, 0.13, 0.29, 0.41, 0.57, 0.73};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / k_rate;
        float sum = 0.0f;
        for (int k = 0; k < 6; ++k) {
            phases[k] += k_freqs[k] * scale / k_rate;
            phases[k] -= std::floor(phases[k]);
            sum += phases[k] < 0.5 ? 1.0f : -1.0f;
        }
        out[i] += level * hp2(hp(sum / 6.0f)) * static_cast<float>(std::exp(-t / decay_tau));
    }
}

void add_partials(std::vector<float>& out, std::initializer_list<double> freqs, double decay_tau, float level) {
    int k = 0;
    for (double f : freqs) {
        const double tau = decay_tau * (1.0 - 0.12 * k);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / k_rate;
            out[i] += level / static_cast<float>(k + 1) * static_cast<float>(std::sin(k_two_pi * f * t + k) * std::exp(-t / tau));
        }
        ++k;
    }
}

// The last 30 % of a sample fades on a cubic, so whatever still rings is far
// under the peak (below -60 dB) by the time the sample ends, never cut off.
void fade_out(std::vector<float>& out) {
    const std::size_t fade = out.size() * 3 / 10;
    for (std::size_t i = 0; i < fade; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(fade);
        out[out.size() - 1 - i] *= x * x * x;
    }
}

// One hit on the close mic. `hard` runs 0 (softest layer) to 1 (hardest):
// harder hits are brighter as well as louder; `vary` makes round robins differ.
std::vector<float> synth_hit(const PadPlan& p, float hard, int rr, std::uint32_t seed) {
    std::vector<float> out(static_cast<std::size_t>(p.seconds * k_rate), 0.0f);
    Noise rng(seed);
    const double vary = 1.0 + 0.012 * (rr - 1);   // pitch and decay differ a little per hit
    const float bright = 0.35f + 0.65f * hard;
    using K = BiquadKind;
    switch (p.role) {
        case Role::kick:
            add_body(out, (110.0 + 70.0 * hard) * vary, 48.0 * vary, 0.035, 0.32 * vary, 1.0f);
            add_noise(out, rng, Filter(K::HighPass, 1800.0f, 0.7f), Filter(K::LowPass, 4000.0f + 5000.0f * hard, 0.7f), 0.004,
                      0.35f * bright);
            break;
        case Role::snare:
            add_body(out, 215.0 * vary, 185.0 * vary, 0.02, 0.11 * vary, 0.8f);
            add_body(out, 340.0 * vary, 320.0 * vary, 0.02, 0.07 * vary, 0.35f);
            add_noise(out, rng, Filter(K::HighPass, 1500.0f, 0.7f), Filter(K::LowPass, 6000.0f + 8000.0f * hard, 0.7f),
                      0.16 * vary, 0.55f + 0.45f * hard);
            break;
        case Role::rim:
            add_partials(out, {480.0 * vary, 1650.0 * vary, 2750.0 * vary}, 0.025, 0.9f);
            add_noise(out, rng, Filter(K::BandPass, 3000.0f, 1.2f), Filter(K::LowPass, 9000.0f + 6000.0f * hard, 0.7f), 0.01,
                      0.5f * bright);
            break;
        case Role::clap:
            for (int burst = 0; burst < 4; ++burst) {
                const double start = 0.0105 * burst * vary;
                add_noise(out, rng, Filter(K::BandPass, 1150.0f, 0.9f), Filter(K::LowPass, 5000.0f + 5000.0f * hard, 0.7f),
                          burst < 3 ? 0.006 : 0.19 * vary, burst < 3 ? 0.8f : 1.0f, start);
            }
            break;
        case Role::hat:
        case Role::open_hat: {
            const double tau = p.role == Role::hat ? 0.045 * vary : 0.42 * vary;
            add_metal(out, 1.6 * vary, Filter(K::HighPass, 6500.0f, 0.7f), Filter(K::HighPass, 6500.0f, 0.7f), tau, 1.0f);
            add_noise(out, rng, Filter(K::HighPass, 7000.0f, 0.7f), Filter(K::LowPass, 12000.0f + 7000.0f * hard, 0.7f),
                      tau * 0.8, 0.5f + 0.4f * hard);
            break;
        }
        case Role::tom_low:
        case Role::tom_mid:
        case Role::tom_high: {
            const double f = p.role == Role::tom_low ? 92.0 : p.role == Role::tom_mid ? 128.0 : 172.0;
            add_body(out, f * 1.35 * vary, f * vary, 0.06, 0.34 * vary, 1.0f);
            add_body(out, f * 2.2 * vary, f * 1.9 * vary, 0.05, 0.1 * vary, 0.2f);
            add_noise(out, rng, Filter(K::BandPass, 900.0f, 0.8f), Filter(K::LowPass, 3000.0f + 5000.0f * hard, 0.7f), 0.025,
                      0.35f * bright);
            break;
        }
        case Role::crash:
            add_metal(out, 1.9 * vary, Filter(K::HighPass, 3200.0f, 0.7f), Filter(K::LowPass, 9000.0f + 7000.0f * hard, 0.7f),
                      0.85 * vary, 0.8f);
            add_noise(out, rng, Filter(K::HighPass, 3500.0f, 0.7f), Filter(K::LowPass, 10000.0f + 8000.0f * hard, 0.7f),
                      0.75 * vary, 0.7f);
            break;
        case Role::ride:
            add_partials(out, {3150.0 * vary, 4420.0 * vary, 5230.0 * vary, 6980.0 * vary}, 1.05 * vary, 0.5f);
            add_metal(out, 2.4 * vary, Filter(K::HighPass, 5000.0f, 0.7f), Filter(K::LowPass, 11000.0f + 6000.0f * hard, 0.7f),
                      0.8 * vary, 0.35f);
            add_noise(out, rng, Filter(K::HighPass, 6000.0f, 0.7f), Filter(K::LowPass, 12000.0f + 6000.0f * hard, 0.7f), 0.5,
                      0.25f * bright);
            break;
        case Role::cowbell: {
            Filter bp(K::BandPass, 800.0f, 1.4f);
            double ph1 = 0, ph2 = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double t = static_cast<double>(i) / k_rate;
                ph1 += 540.0 * vary / k_rate;
                ph2 += 800.0 * vary / k_rate;
                const float sq = ((ph1 - std::floor(ph1)) < 0.5 ? 1.0f : -1.0f) + ((ph2 - std::floor(ph2)) < 0.5 ? 1.0f : -1.0f);
                const double env = t < 0.01 ? 1.0 : 0.6 * std::exp(-(t - 0.01) / (0.16 * vary)) + 0.4 * std::exp(-(t - 0.01) / 0.02);
                out[i] += bp(sq * (0.6f + 0.4f * bright)) * static_cast<float>(env);
            }
            break;
        }
    }
    fade_out(out);
    return out;
}

// The room mic: the close hit a little later and quieter, plus a short
// diffuse room made of four damped combs and two all-passes. One channel:
// the kit pans it, and it keeps the kit small.
std::vector<std::vector<float>> room_mic(const std::vector<float>& close, double extra_seconds) {
    const std::size_t n = close.size() + static_cast<std::size_t>(extra_seconds * k_rate);
    std::vector<std::vector<float>> out(1, std::vector<float>(n, 0.0f));
    const std::size_t predelay = static_cast<std::size_t>(0.007 * k_rate);
    static constexpr int k_combs[2][4] = {{1557, 1617, 1491, 1422}, {1581, 1641, 1515, 1446}};
    static constexpr int k_allpasses[2][2] = {{556, 441}, {579, 464}};
    for (int ch = 0; ch < 1; ++ch) {
        std::vector<std::vector<float>> comb(4), ap(2);
        std::size_t comb_pos[4] = {}, ap_pos[2] = {};
        float damp[4] = {};
        for (int k = 0; k < 4; ++k) comb[k].assign(static_cast<std::size_t>(k_combs[ch][k] * 0.55), 0.0f);
        for (int k = 0; k < 2; ++k) ap[k].assign(static_cast<std::size_t>(k_allpasses[ch][k]), 0.0f);
        Filter warm(BiquadKind::LowPass, 7000.0f, 0.7f);
        Filter lowcut(BiquadKind::HighPass, 120.0f, 0.7f);
        for (std::size_t i = 0; i < n; ++i) {
            const float in = i >= predelay && i - predelay < close.size() ? close[i - predelay] : 0.0f;
            float wet = 0.0f;
            for (int k = 0; k < 4; ++k) {
                float& cell = comb[k][comb_pos[k]];
                const float y = cell;
                damp[k] = y * 0.7f + damp[k] * 0.3f;
                cell = in * 0.25f + damp[k] * 0.80f;
                comb_pos[k] = (comb_pos[k] + 1) % comb[k].size();
                wet += y;
            }
            for (int k = 0; k < 2; ++k) {
                float& cell = ap[k][ap_pos[k]];
                const float y = cell - 0.5f * wet;
                cell = wet + 0.5f * y;
                ap_pos[k] = (ap_pos[k] + 1) % ap[k].size();
                wet = y;
            }
            out[static_cast<std::size_t>(ch)][i] = lowcut(warm(0.35f * in + 0.9f * wet));
        }
    }
    for (auto& c : out) fade_out(c);
    return out;
}

float peak_of(const std::vector<float>& v) {
    float p = 0.0f;
    for (float x : v) p = std::max(p, std::abs(x));
    return p;
}

// How loud a hit sounds: K-weighted level of its first 150 ms, in dB.
double heard_db(const std::vector<float>& v) {
    const std::size_t n = std::min(v.size(), static_cast<std::size_t>(0.15 * k_rate));
    const std::vector<float> k = k_weight_channel(std::span<const float>(v.data(), n), static_cast<float>(k_rate));
    double s = 0.0;
    for (float x : k) s += static_cast<double>(x) * x;
    return 10.0 * std::log10(std::max(s / static_cast<double>(std::max<std::size_t>(n, 1)), 1e-24));
}

// The plain level of a hit's first 150 ms, in dB.
double plain_db(const std::vector<float>& v) {
    const std::size_t n = std::min(v.size(), static_cast<std::size_t>(0.15 * k_rate));
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(v[i]) * v[i];
    return 10.0 * std::log10(std::max(s / static_cast<double>(std::max<std::size_t>(n, 1)), 1e-24));
}

// A layer's level against the layer above it: the sampler plays a layer at
// (velocity / the layer's top velocity)^0.9 (the pads' default velocity
// sensitivity), so the top of this layer sits just under the bottom of the
// next one, and one velocity step across the boundary adds half a dB.
double boundary_step_db(int layer, int layers) {
    const double top = layer_vel(layer, layers)[1], next_top = layer_vel(layer + 1, layers)[1];
    return 18.0 * std::log10((top + 1.0) / next_top) - 0.5;
}

}  // namespace

Status generate_starter_kit(const fs::path& folder, std::string_view id) {
    std::error_code ec;
    fs::create_directories(folder / "samples", ec);
    if (ec) return fail("cannot create " + platform::path_to_utf8(folder) + ": " + ec.message());

    KitManifest m;
    m.id = std::string(id);
    m.name = "Starter Kit";
    m.category = "acoustic";
    m.tags = {"synthesised", "acoustic", "starter"};
    m.about = "A small kit synthesised by Pravolt itself, so the sampler plays out of the box: kick, rim, snare, clap, "
              "closed and open hat, three toms, crash, ride and cowbell, with velocity layers, round robins, a close "
              "and a room mic.";
    m.license = "CC0-1.0";
    m.credit = "The Pravolt project";
    m.source = "generated by quelvor-engine content kit";
    m.mics = {"close", "room"};
    m.level_db = -5.0f;  // a groove of kick, snare and hats peaks near -5 dBFS at the default output level
    m.mix = {{"close", {{"level_db", 0.0}}}, {"room", {{"level_db", k_room_db}}}};

    std::uint32_t seed = 0x5EED0001u;
    for (const PadPlan& p : k_plan) {
        PadDef pad;
        pad.note = p.note;
        pad.name = p.name;
        pad.group = p.group;
        pad.choke = p.choke;
        if (p.pan != 0.0) pad.settings["pan"] = p.pan;
        // The hits, hardest layer first: each layer is levelled against the
        // one above it, so a velocity step across the boundary stays a step.
        std::vector<LayerDef> layers(static_cast<std::size_t>(p.layers));
        double above_db = 0.0;
        for (int layer = p.layers - 1; layer >= 0; --layer) {
            LayerDef& l = layers[static_cast<std::size_t>(layer)];
            l.vel = layer_vel(layer, p.layers);
            const float hard = p.layers == 1 ? 1.0f : static_cast<float>(layer) / static_cast<float>(p.layers - 1);
            double layer_level_db = 0.0;
            for (int rr = 0; rr < p.rrs; ++rr) {
                std::vector<float> close = synth_hit(p, hard, rr, seed++);
                // Round robins differ by a few tenths of a dB, as a drummer's
                // repeated hits do.
                const double jitter_db = 0.1 * rr - 0.05 * (p.rrs - 1);
                // Heard as the kit mixes them: the room under the close mic.
                auto room = room_mic(close, std::min(0.3, p.seconds * 0.4));
                std::vector<float> heard = close;
                const float room_gain = std::pow(10.0f, k_room_db / 20.0f);
                for (std::size_t i = 0; i < heard.size(); ++i) heard[i] += room_gain * room[0][i];
                // Half the K-weighted mix, half the close mic's plain level:
                // round robins then match both ways of hearing them.
                const double heard_now_db = 0.5 * (heard_db(heard) + plain_db(close));
                double target_db = 0.0;
                if (layer == p.layers - 1 && rr == 0) {
                    // The hardest hit's peak sits at the pad's peak.
                    const float peak = p.peak / std::max(peak_of(close), 1e-6f);
                    target_db = heard_now_db + 20.0 * std::log10(peak);
                    layer_level_db = target_db - jitter_db;
                } else {
                    if (rr == 0) layer_level_db = above_db + boundary_step_db(layer, p.layers);
                    target_db = layer_level_db + jitter_db;
                }
                float scale = static_cast<float>(std::pow(10.0, (target_db - heard_now_db) / 20.0));
                scale = std::min(scale, 0.98f / std::max(peak_of(close), 1e-6f));
                for (float& x : close) x *= scale;
                for (float& x : room[0]) x *= scale;
                const std::string base = std::string(p.stem) + "-v" + std::to_string(layer + 1) + "-rr" + std::to_string(rr + 1);
                const std::string close_file = "samples/" + base + "-close.flac";
                const std::string room_file = "samples/" + base + "-room.flac";
                if (auto s = write_flac(folder / close_file, AudioChannels{close}, 48000); !s) return s;
                if (auto s = write_flac(folder / room_file, room, 48000); !s) return s;
                l.rr.push_back(RrDef{{{"close", close_file}, {"room", room_file}}, 0.0f});
            }
            above_db = layer_level_db;
        }
        for (LayerDef& l : layers) pad.layers.push_back(std::move(l));
        m.pads.push_back(std::move(pad));
    }

    MixDef natural;
    natural.name = "Natural";
    natural.about = "The kit as played in the room: close mics with a touch of room, no bus processing.";
    MixDef punchy;
    punchy.name = "Punchy";
    punchy.about = "Glued and pushed: bus compression, a parallel squash under the kit, weight and snap on the bus EQ.";
    punchy.bus = {{"glue", 0.45}, {"parallel", 0.35}, {"bus_low_db", 2.5}, {"bus_presence_db", 2.0}, {"bus_air_db", 1.5}};
    punchy.mics = {{"room", {{"level_db", -6.0}}}};
    punchy.pads = {{"kick", {{"trans_attack_db", 3.0}}}, {"snare", {{"trans_attack_db", 2.0}}}};
    m.mixes = {natural, punchy};

    if (auto s = write_text_file(folder / "kit.json", write_kit_manifest(m)); !s) return s;
    return write_cc0_license(folder);
}

}  // namespace quelvor
