#include "dsp/vasp/presets/sound_features.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <thread>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/patch_values.h"
#include "dsp/vasp/presets/preset_audition.h"
#include "services/loudness/loudness.h"
#include "text/number_text.h"

namespace quelvor {

namespace {

constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;
constexpr double hold_s = 1.5;  // the held note of the audition

double db_power(double p) { return p > 1e-30 ? 10.0 * std::log10(p) : -200.0; }

bool has_tag(const VaspPreset& p, std::string_view tag) {
    return std::find(p.tags.begin(), p.tags.end(), tag) != p.tags.end();
}

double patch_value(const VaspPatch& patch, std::string_view key) {
    auto row = vasp_param_index(key);
    return row ? vasp_patch_value(patch, *row) : 0.0;
}

// The role word: the category for the role categories, the first tag for the genre ones.
std::string_view role_word(const VaspPreset& p) {
    static constexpr std::string_view roles[] = {"bass", "lead", "supersaw", "pluck", "keys",  "pad",   "strings",
                                                 "brass", "bell", "arp",     "vocal", "fx",    "texture", "drums"};
    for (std::string_view r : roles)
        if (p.category == r) return r;
    return p.tags.empty() ? std::string_view{} : std::string_view(p.tags.front());
}

void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * pi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

enum class Window { hann, blackman_harris };

// Mean power spectrum (frames of n, half overlap) of the mono mix over [from, to).
std::vector<double> power_spectrum(const AudioChannels& audio, std::size_t from, std::size_t to, std::size_t n,
                                   Window window = Window::hann) {
    std::vector<double> power(n / 2 + 1, 0.0);
    std::vector<std::complex<double>> buf(n);
    to = std::min(to, audio[0].size());
    for (std::size_t start = from; start + n <= to; start += n / 2) {
        for (std::size_t i = 0; i < n; ++i) {
            const double x = 2.0 * pi * static_cast<double>(i) / static_cast<double>(n);
            const double w = window == Window::hann
                                 ? 0.5 - 0.5 * std::cos(x)
                                 : 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
            buf[i] = w * 0.5 * (static_cast<double>(audio[0][start + i]) + audio[1][start + i]);
        }
        fft(buf);
        for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(buf[k]);
    }
    return power;
}

double window_rms_power(const AudioChannels& audio, std::size_t a, std::size_t b) {
    b = std::min(b, audio[0].size());
    if (b <= a) return 0.0;
    double sum = 0.0;
    for (const auto& ch : audio)
        for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(ch[i]) * ch[i];
    return sum / static_cast<double>(audio.size() * (b - a));
}

// Loudest 100 ms (25 ms steps) within [a, b).
double loudest_power(const AudioChannels& audio, std::size_t a, std::size_t b) {
    const auto w = static_cast<std::size_t>(0.1 * rate), hop = static_cast<std::size_t>(0.025 * rate);
    double best = 0.0;
    for (std::size_t s = a; s + w <= b && s + w <= audio[0].size(); s += hop)
        best = std::max(best, window_rms_power(audio, s, s + w));
    return best;
}

// Gated loudness on the K-weighting curve at 48 kHz: 400 ms blocks every
// 100 ms, an absolute gate at -70 and a relative gate 10 dB under the mean.
double gated_loudness(const AudioChannels& audio) {
    const std::size_t frames = audio[0].size();
    std::vector<std::vector<double>> weighted(audio.size(), std::vector<double>(frames));
    for (std::size_t c = 0; c < audio.size(); ++c) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double x = audio[c][i];
            const double y = 1.53512485958697 * x - 2.69169618940638 * x1 + 1.19839281085285 * x2 +
                             1.69065929318241 * y1 - 0.73248077421585 * y2;
            const double z = y - 2.0 * y1 + y2 + 1.99004745483398 * z1 - 0.99007225036621 * z2;
            x2 = x1, x1 = x, y2 = y1, y1 = y, z2 = z1, z1 = z;
            weighted[c][i] = z;
        }
    }
    const auto block = static_cast<std::size_t>(0.4 * rate), hop = static_cast<std::size_t>(0.1 * rate);
    std::vector<double> z;
    for (std::size_t s = 0; s + block <= frames; s += hop) {
        double sum = 0.0;
        for (const auto& ch : weighted)
            for (std::size_t i = s; i < s + block; ++i) sum += ch[i] * ch[i];
        z.push_back(sum / static_cast<double>(block));
    }
    auto lufs = [](double p) { return p > 1e-30 ? -0.691 + 10.0 * std::log10(p) : -200.0; };
    double mean = 0.0;
    std::size_t count = 0;
    for (double p : z)
        if (lufs(p) > -70.0) mean += p, ++count;
    if (count == 0) return -200.0;
    const double gate = lufs(mean / static_cast<double>(count)) - 10.0;
    double gated = 0.0;
    count = 0;
    for (double p : z)
        if (lufs(p) > -70.0 && lufs(p) > gate) gated += p, ++count;
    return count ? lufs(gated / static_cast<double>(count)) : -200.0;
}

// Energies of a spectrum in the profile's bands (30 Hz to 16 kHz, equal
// steps in log frequency), in dB against its total.
std::array<float, sound_profile_bands> band_profile(const std::vector<double>& power, double bin_hz, double total) {
    std::array<float, sound_profile_bands> out{};
    for (std::size_t b = 0; b < sound_profile_bands; ++b) {
        const double lo = 30.0 * std::pow(16000.0 / 30.0, static_cast<double>(b) / sound_profile_bands);
        const double hi = 30.0 * std::pow(16000.0 / 30.0, static_cast<double>(b + 1) / sound_profile_bands);
        double e = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k)
            if (k * bin_hz >= lo && k * bin_hz < hi) e += power[k];
        out[b] = static_cast<float>(std::max(-50.0, db_power(e / total)));
    }
    return out;
}

// Level of 125 ms frames from the start, in dB against the loudest frame.
template <std::size_t N>
std::array<float, N> envelope_profile(const AudioChannels& audio) {
    std::array<double, N> env{};
    double top = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
        const auto a = static_cast<std::size_t>(0.125 * rate * i), b = static_cast<std::size_t>(0.125 * rate * (i + 1));
        env[i] = window_rms_power(audio, a, b);
        top = std::max(top, env[i]);
    }
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<float>(top > 0.0 ? std::max(-40.0, db_power(env[i] / top)) : -40.0);
    return out;
}

// Mean absolute difference of two profiles, in dB.
template <std::size_t N>
double profile_difference(const std::array<float, N>& a, const std::array<float, N>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < N; ++i) sum += std::abs(a[i] - b[i]);
    return sum / N;
}

struct Phrase {
    std::vector<AuditionNote> notes;
    std::vector<std::pair<double, double>> events;  // on and off of each struck chord or note
    double length_s = 0.0;
};

Phrase make_phrase(SoundRole role, int base) {
    Phrase p;
    auto key = [](int n) { return static_cast<std::uint8_t>(std::clamp(n, 0, 127)); };
    if (role == SoundRole::drum) {
        for (int i = 0; i < 5; ++i) {
            const double on = 0.5 * i;
            p.notes.push_back({on, on + 0.3, key(base), 100});
            p.events.emplace_back(on, on + 0.5);
        }
        p.length_s = 2.8;
        return p;
    }
    // Root, fourth up, root again, fifth up held longer: released and retriggered.
    const int steps[] = {0, 5, 0, 7};
    const double holds[] = {0.6, 0.6, 0.6, 1.2};
    for (int i = 0; i < 4; ++i) {
        const double on = 0.75 * i, off = on + holds[i];
        const int root = base + steps[i];
        p.notes.push_back({on, off, key(root), 100});
        if (role == SoundRole::poly) {
            p.notes.push_back({on, off, key(root + 4), 100});
            p.notes.push_back({on, off, key(root + 7), 100});
        }
        p.events.emplace_back(on, off);
    }
    p.length_s = 4.0;
    return p;
}

// One key struck six times: the first strike meets a fresh voice, the later
// ones a voice that is still ringing or was just released. Each key is held
// long enough for the amp envelope's attack to finish, so a slow pad is
// heard at its level and not while it builds on the last strike's tail.
constexpr std::size_t strikes = 6;
constexpr double strike_hold_s = 0.6, strike_gap_s = 0.4;

void measure_strikes(const VaspPreset& preset, const std::array<WavetablePtr, 3>& tables, SoundFeatures& f) {
    const double attack_s = std::clamp(patch_value(preset.params, "env1_attack_ms") / 1000.0, 0.0, 5.0);
    const double hold = strike_hold_s + attack_s, every = hold + strike_gap_s;
    std::vector<AuditionNote> notes;
    for (std::size_t i = 0; i < strikes; ++i) {
        const double on = every * static_cast<double>(i);
        notes.push_back({on, on + hold, static_cast<std::uint8_t>(f.base_note), 100});
    }
    const AudioChannels played = render_vasp_notes(preset.params, notes, every * strikes, rate, 120.0, tables);
    AudioChannels weighted;
    for (const auto& ch : played) weighted.push_back(k_weight_channel(ch, static_cast<float>(rate)));
    double loudest = -200.0, quietest = 200.0;
    for (std::size_t i = 0; i < strikes; ++i) {
        const auto a = static_cast<std::size_t>(notes[i].on_s * rate);
        const auto b = static_cast<std::size_t>((notes[i].on_s + every) * rate);
        const double level = db_power(loudest_power(weighted, a, b));
        loudest = std::max(loudest, level);
        if (level < quietest) quietest = level, f.quietest_strike = i;
    }
    f.strike_spread_db = loudest - quietest;
}

// Fold-back of one stretch: spectral energy of the render at `rate` where the
// same stretch at twice the rate holds far less (more than 6 dB under it
// within 40 Hz), and the stretch's whole energy. A vibrato, a glide or
// beating unison copies spread each harmonic over neighbouring bins, and
// the two renders share that energy out a little differently bin by bin
// (their control blocks fall at other times); summed over the neighbourhood
// the harmonic holds the same energy at both rates, while a folded line
// stands where the faster render has nothing.
struct FoldBack {
    double excess = 0.0, total = 0.0;
};

FoldBack fold_back(const AudioChannels& lo, const AudioChannels& hi, double rate_hz, double from_s, double to_s) {
    // Long frames with a low-leakage window, so fold-back lines a few tens of
    // hertz beside a harmonic stand clear of the harmonic's own skirt.
    constexpr std::size_t n = 16384;
    constexpr double neighbourhood_hz = 40.0;
    const auto a = static_cast<std::size_t>(from_s * rate_hz), b = static_cast<std::size_t>(to_s * rate_hz);
    const std::vector<double> plo = power_spectrum(lo, a, b, n, Window::blackman_harris);
    const std::vector<double> phi = power_spectrum(hi, 2 * a, 2 * b, 2 * n, Window::blackman_harris);
    // Same bin width in both; a frame at twice the rate is twice as long, so
    // a line's energy in it is four times as large: 6 dB above is above it.
    std::vector<double> run_lo(plo.size() + 1, 0.0), run_hi(plo.size() + 1, 0.0);
    for (std::size_t k = 0; k < plo.size(); ++k) {
        run_lo[k + 1] = run_lo[k] + plo[k];
        run_hi[k + 1] = run_hi[k] + phi[k];
    }
    const double bin_hz = rate_hz / n;
    const auto w = static_cast<std::size_t>(std::lround(neighbourhood_hz / bin_hz));
    FoldBack out;
    const std::size_t top = static_cast<std::size_t>(20000.0 / bin_hz);
    for (std::size_t k = 1; k < top && k < plo.size(); ++k) {
        out.total += plo[k];
        const std::size_t from = k > w ? k - w : 1, to = std::min(k + w + 1, plo.size());
        if (run_lo[to] - run_lo[from] > run_hi[to] - run_hi[from]) out.excess += plo[k];
    }
    return out;
}

double fold_back_db(const FoldBack& f) { return f.total > 0.0 ? db_power(f.excess / f.total) : -200.0; }

// Fold-back on C6: the note alone at 48 kHz, and each struck note of the
// sound's phrase on C6 (chords for the chordal roles) after its first 100 ms
// at 44.1 kHz, where fold-back has the least room, the worst note counting.
// The pitch moves between the notes, so one spectrum over the phrase would
// smear every line, and one strike of a few unison voices folds back more
// than another.
void measure_fold_back(const VaspPreset& preset, const std::array<WavetablePtr, 3>& tables, SoundFeatures& f) {
    // Time and modulation effects off: their delay lines and LFOs differ
    // between the two rates and would read as fold-back.
    VaspPatch patch = preset.params;
    for (const char* unit : {"chorus", "phaser", "flanger", "delay", "reverb", "shimmer", "dimension", "shifter",
                             "resonator", "gate", "tape", "wah", "pump"})
        patch.erase(std::string("fx_") + unit + "_on");
    auto render = [&](std::span<const AuditionNote> notes, double length_s, double rate_hz) {
        return std::pair{render_vasp_notes(patch, notes, length_s, rate_hz, 120.0, tables),
                         render_vasp_notes(patch, notes, length_s, 2.0 * rate_hz, 120.0, tables)};
    };
    const AuditionNote note{0.0, 0.6, 84, 100};
    const auto [lo, hi] = render(std::span(&note, 1), note.off_s, 48000.0);
    f.alias_db = fold_back_db(fold_back(lo, hi, 48000.0, note.on_s + 0.1, note.off_s));
    const Phrase phrase = make_phrase(vasp_sound_role(preset), note.note);
    const auto [plo, phi] = render(phrase.notes, phrase.length_s, 44100.0);
    for (const auto& [on, off] : phrase.events)
        f.phrase_alias_db = std::max(f.phrase_alias_db, fold_back_db(fold_back(plo, phi, 44100.0, on + 0.1, off)));
}

}  // namespace

SoundRole vasp_sound_role(const VaspPreset& preset) {
    const std::string_view role = role_word(preset);
    if (role == "drums") return SoundRole::drum;
    if (patch_value(preset.params, "mode") >= 0.5) return SoundRole::mono;
    static constexpr std::string_view chordal[] = {"supersaw", "pluck", "keys", "pad", "strings",
                                                   "brass",    "bell",  "arp"};
    for (std::string_view r : chordal)
        if (role == r) return SoundRole::poly;
    return SoundRole::mono;
}

int vasp_sound_base_note(const VaspPreset& preset) {
    const bool bass = role_word(preset) == "bass" || has_tag(preset, "bass");
    return vasp_sound_role(preset) != SoundRole::drum && bass ? 48 : 60;
}

SoundFeatures measure_vasp_sound(const VaspPreset& preset, int base_note, bool with_alias) {
    SoundFeatures f;
    auto tables = vasp_preset_user_tables(preset);
    if (!tables) return f;
    f.rendered = true;
    f.role = vasp_sound_role(preset);
    f.base_note = base_note >= 0 ? std::clamp(base_note, 0, 127) : vasp_sound_base_note(preset);

    // The phrase: loudness, first against repeated notes, DC.
    const Phrase phrase = make_phrase(f.role, f.base_note);
    const AudioChannels played = render_vasp_notes(preset.params, phrase.notes, phrase.length_s, rate, 120.0, *tables);
    for (const auto& ch : played)
        for (float x : ch) {
            if (!std::isfinite(x)) f.finite = false;
            else f.peak = std::max(f.peak, static_cast<double>(std::abs(x)));
        }
    if (!f.finite) return f;
    f.loudness_db = gated_loudness(played);
    auto frame = [](double s) { return static_cast<std::size_t>(s * rate); };
    f.first_note_db = db_power(loudest_power(played, 0, frame(phrase.events[0].second)));
    f.repeat_note_db = db_power(loudest_power(played, frame(phrase.events[2].first), frame(phrase.events[2].second)));
    {
        // The phrase's own profile, as a listener hears the notes come and go.
        const std::size_t n_fft = 4096;
        const std::vector<double> power = power_spectrum(played, 0, played[0].size(), n_fft);
        const double bin_hz = rate / static_cast<double>(n_fft);
        double total = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k)
            if (k * bin_hz >= 20.0 && k * bin_hz <= 20000.0) total += power[k];
        if (total > 0.0) f.phrase_bands = band_profile(power, bin_hz, total);
        f.phrase_envelope = envelope_profile<sound_phrase_frames>(played);
    }
    // The held note: brightness, envelope, profile.
    VaspAudition held;
    held.note = static_cast<std::uint8_t>(f.base_note);
    held.hold_s = hold_s;
    held.length_s = 2.0;
    const AudioChannels note = render_vasp_patch(preset.params, held, *tables);
    const std::size_t n_fft = 4096;
    const std::vector<double> power = power_spectrum(note, 0, frame(hold_s), n_fft);
    const double bin_hz = rate / static_cast<double>(n_fft);
    double total = 0.0, weighted = 0.0;
    for (std::size_t k = 1; k < power.size(); ++k) {
        if (k * bin_hz < 20.0 || k * bin_hz > 20000.0) continue;
        total += power[k];
        weighted += power[k] * static_cast<double>(k) * bin_hz;
    }
    if (total > 0.0) {
        f.centroid_hz = weighted / total;
        double run = 0.0;
        for (std::size_t k = 1; k < power.size(); ++k) {
            if (k * bin_hz < 20.0 || k * bin_hz > 20000.0) continue;
            run += power[k];
            if (run >= 0.85 * total) {
                f.rolloff_hz = static_cast<double>(k) * bin_hz;
                break;
            }
        }
        f.bands = band_profile(power, bin_hz, total);
    }
    // The 3rd harmonic against the fundamental: energy within a semitone of each.
    {
        const double f0 = 440.0 * std::pow(2.0, (f.base_note - 69) / 12.0);
        auto around = [&](double hz) {
            double e = 0.0;
            for (std::size_t k = 1; k < power.size(); ++k)
                if (std::abs(std::log2(static_cast<double>(k) * bin_hz / hz)) < 1.0 / 24.0) e += power[k];
            return e;
        };
        const double fundamental = around(f0);
        if (fundamental > 0.0) f.third_db = db_power(around(3.0 * f0) / fundamental);
    }
    // DC: the Hann-weighted mean of the held part, so a note's first and last
    // cycles do not read as an offset.
    for (const auto& ch : note) {
        const std::size_t a = frame(0.2), b = frame(1.45);
        double sum = 0.0, weights = 0.0, sq = 0.0;
        for (std::size_t i = a; i < b; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i - a) / static_cast<double>(b - a));
            sum += w * ch[i];
            weights += w;
            sq += static_cast<double>(ch[i]) * ch[i];
        }
        const double mean = sum / weights, ms = sq / static_cast<double>(b - a);
        if (ms > 1e-12) f.dc_db = std::max(f.dc_db, db_power(mean * mean / ms));
    }
    const double loudest = loudest_power(note, 0, note[0].size());
    const auto step = frame(0.01);
    std::size_t peak_at = 0;
    double peak_p = 0.0;
    for (std::size_t s = 0; s + step <= frame(hold_s); s += step) {
        const double p = window_rms_power(note, s, s + step);
        if (p > peak_p) peak_p = p, peak_at = s;
    }
    f.decay_s = hold_s;
    for (std::size_t s = peak_at; s + step <= frame(hold_s); s += step)
        if (window_rms_power(note, s, s + step) < peak_p * 0.01) {
            f.decay_s = static_cast<double>(s - peak_at) / rate;
            break;
        }
    if (loudest > 0.0) {
        f.sustain_db = db_power(window_rms_power(note, frame(1.2), frame(1.45)) / loudest);
        f.tail_db = db_power(window_rms_power(note, frame(1.75), frame(2.0)) / loudest);
    }
    f.envelope = envelope_profile<sound_profile_frames>(note);

    {
        const auto w = frame(0.02);
        std::vector<double> lv;
        for (std::size_t s = frame(0.3); s + w <= frame(1.45); s += w)
            lv.push_back(std::max(-40.0, db_power(window_rms_power(note, s, s + w) / std::max(loudest, 1e-30))));
        double dev = 0.0;
        std::size_t n = 0;
        for (std::size_t i = 5; i + 5 < lv.size(); ++i) {
            double mean = 0.0;
            for (std::size_t j = i - 5; j <= i + 5; ++j) mean += lv[j];
            mean /= 11.0;
            dev += (lv[i] - mean) * (lv[i] - mean);
            ++n;
        }
        f.motion_db = n ? std::sqrt(dev / static_cast<double>(n)) : 0.0;
    }
    measure_strikes(preset, *tables, f);
    if (with_alias) measure_fold_back(preset, *tables, f);
    return f;
}

std::vector<SoundFeatures> survey_vasp_sounds(std::span<const VaspPreset> presets, unsigned threads, bool with_alias,
                                              int base_note) {
    std::vector<SoundFeatures> out(presets.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < presets.size(); i = next++) out[i] = measure_vasp_sound(presets[i], base_note, with_alias);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    return out;
}

double sound_distance(const SoundFeatures& a, const SoundFeatures& b) {
    return profile_difference(a.bands, b.bands) + profile_difference(a.envelope, b.envelope) +
           std::abs(a.motion_db - b.motion_db);
}

double phrase_distance(const SoundFeatures& a, const SoundFeatures& b) {
    return profile_difference(a.phrase_bands, b.phrase_bands) + profile_difference(a.phrase_envelope, b.phrase_envelope);
}

std::size_t patch_difference(const VaspPatch& a, const VaspPatch& b) {
    std::size_t n = 0;
    for (const auto& [key, value] : a) {
        if (key == "level_db") continue;
        auto it = b.find(key);
        if (it == b.end() || std::abs(it->second - value) > 1e-9) ++n;
    }
    for (const auto& [key, value] : b)
        if (key != "level_db" && !a.contains(key)) ++n;
    return n;
}

std::string describe_sound(const VaspPreset& preset, const SoundFeatures& f) {
    static constexpr const char* roles[] = {"mono", "poly", "drum"};
    // printf's "%-Ns" and "%N.Df", in columns.
    auto left = [](std::string s, std::size_t width) { return s.size() < width ? s + std::string(width - s.size(), ' ') : s; };
    auto num = [](double v, std::size_t width, int decimals) {
        std::string s = fixed_text(v, decimals);
        return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
    };
    return left(preset.name, 20) + " " + left(preset.category, 9) + " " + roles[static_cast<int>(f.role)] + " n" +
           left(std::to_string(f.base_note), 3) + " lvl" + num(preset.level.value_or(-6.0), 6, 1) + " loud" +
           num(f.loudness_db, 6, 1) + " first" + num(f.first_note_db, 6, 1) + " rep" + num(f.repeat_note_db, 6, 1) +
           " pk" + num(f.peak, 5, 2) + " dc" + num(f.dc_db, 6, 1) + " roll" + num(f.rolloff_hz, 6, 0) + " cen" +
           num(f.centroid_hz, 6, 0) + " dec" + num(f.decay_s, 5, 2) + " sus" + num(f.sustain_db, 6, 1) + " tail" +
           num(f.tail_db, 6, 1) + " mot" + num(f.motion_db, 5, 1) + " alias" + num(f.alias_db, 6, 1) + "/" +
           num(f.phrase_alias_db, 6, 1) + " strikes" + num(f.strike_spread_db, 5, 1) + "@" +
           std::to_string(f.quietest_strike) + " h3" + num(f.third_db, 6, 1);
}

}  // namespace quelvor
