// The analog synth's factory sounds as a musician meets them: every preset
// follows the library's conventions, and a held note and a short phrase of
// each sound are measured the way a listener hears them (loudness, brightness,
// envelope, pitch, onsets on the step grid, the wheel's effect).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/vintrel/audition.h"
#include "dsp/vintrel/params.h"
#include "dsp/vintrel/pattern.h"
#include "dsp/vintrel/presets.h"
#include "services/analysis/onsets.h"
#include "services/embedded.h"
#include "services/fft/fft.h"
#include "services/loudness/loudness.h"
#include "services/text/unicode_text.h"
#include "support/parallel_for.h"

namespace quelvor {
namespace {

// Sample rate of all renders and measurements here; times in seconds are turned into sample
// positions with it.
constexpr double rate = 48000.0;
// The key is held for 2 s of a 3 s render, which leaves the last second for the release.
constexpr double held_s = 2.0;
constexpr double render_s = 3.0;

// Loudness of the four-note phrase: the loudest 400 ms (K-weighted) of each
// note, averaged over the notes. Every preset sits inside this window, so
// switching sounds never jumps by more than 4 LU.
constexpr double phrase_target_lufs = -15.5;
constexpr double phrase_window_lu = 2.0;
// The loudest 100 ms of the held note, RMS of both channels.
constexpr double loudest_floor_db = -24.0;
constexpr double loudest_ceiling_db = -9.0;
// Just under full scale, so a sound that reaches 1.0 fails.
constexpr double clip_peak = 0.999;
// A sound tagged short is this far under its loudest 100 ms one second after
// key-down, the key still held.
constexpr double short_drop_db = 20.0;
// A sub keeps its top clean: energy above 6 kHz against the whole held note
// (a step in its level, such as an LFO's reset, splashes up there).
constexpr double sub_top_hz = 6000.0;
// Relative to the whole held note: no more than a millionth of its energy may lie above
// sub_top_hz.
constexpr double sub_top_db = -60.0;

// The library is compared with this list index by index, so both names and order count. When a
// preset is added, the array size has to grow with it: too many names don't compile, and too few
// leave empty ones at the end.
const std::array<std::string_view, 138> shipped_names = {
    "Rubber Funk", "Elastic Thumb", "Strut Bass", "Pocket Low", "Fat Fingers", "Stadium Drive", "Granite Bass",
    "Deep Pressure", "Floor Shaker", "Basement Sub", "Acid Wire", "Acid Square", "Vinegar Line", "Reese Current",
    "Undertow Reese", "Disco Octaves", "Club Pump", "Mirror Ball", "Neon Pop Bass", "Chrome Pulse Bass",
    "Synth Pop Eighths", "Gravel Mouth", "Muted Knock", "Velvet Glide Bass", "Slide Rail", "Iron Low", "Paper Cone",
    "Brass Knuckle Bass", "Tidal Pull", "Wide Hull", "Sawtooth Engine",
    "Long Solo", "Cathedral Solo", "Portamento Prince", "Howler", "Singing Filter", "Banshee", "Wild Wire",
    "Reed Flute", "Hollow Pipe", "Ocarina Mist", "Tin Horn Lead", "Mono Theremin", "Laser Lead", "Soaring Fifths",
    "Gospel Lead", "Saturn Ring", "Mosquito Lead", "Cello Lead", "Velocity Whip",
    "Brass Stab", "Horn Section", "Swell Bloom", "Fanfare Edge", "Soft Tuba", "Stab Machine", "Gold Leaf",
    "Rasp Trumpet", "Triumph Sweep", "Brass Duo Fifths",
    "Glass Pluck", "Wood Mallet", "Clav Bite", "Harp Drip", "Toy Box", "Pulse Keys", "Bell Strike", "Rubber Pluck",
    "Duo Haze", "Analog Dusk", "Night Drone", "Pulse Width Choir", "Cold Fifths Pad", "Swamp Mist", "Slow Tide Pad",
    "Amber Strings", "Hearth Organ", "Aurora Wash",
    "Berlin Night Train", "Mirror Lake Sequencer", "Clockwork Orbit", "Outrun Bass", "Midnight Highway",
    "Chrome Grid", "Warehouse Acid", "Steel Loop", "Rolling Machine", "Pulse Cathedral", "Signal Bounce",
    "Ghost Train", "Electro Funk Line", "Glass Arcade",
    "Spiral Arp", "Rising Ladder Arp", "Falling Water Arp", "Dice Arp", "Shuffle Arp", "Trance Gate Arp",
    "Latch Cascade", "Legato Arp Glide", "Bubble Arp", "Eighth Note Pulse Arp",
    "Sync Tear", "Sync Sweep", "Wheel of Sync", "Sync Bass Bark", "Metal Sync Stab", "Sync Riser", "Vowel Sync",
    "Sync Arp Sparks",
    "Laser Zap", "Photon Blaster", "Desert Wind", "Storm Front", "Noise Riser", "Pitch Riser", "Siren Call",
    "Bubble Pop", "UFO Landing", "Static Sweep",
    "Analog Kick", "Punch Kick", "Filter Kick", "Deep Tom", "Synth Snare", "Zap Perc", "Noise Tick",
    "Cowbell Clank",
    "Wobble Machine", "Triplet Wobble", "Wheel Wobble", "Long Boom", "Short Boom", "Neuro Grind", "Talking Bass",
    "Hoover Rush", "Future Pluck", "Sidestep Sub",
};

// The counts add up to the 138 shipped names, so adding or moving a preset means changing this
// table too.
const std::map<std::string, int> category_counts = {{"bass", 31}, {"lead", 19}, {"brass", 10}, {"keys", 8},
                                                    {"pad", 10},  {"sequence", 14}, {"arp", 10}, {"sync", 8},
                                                    {"fx", 10},   {"perc", 8},  {"modern", 10}};

// Child first, parent second, as given by the '@' lines of the preset text. The maps are compared
// whole, so an inheritance missing from either side fails.
const std::map<std::string, std::string> parents = {
    {"Elastic Thumb", "Rubber Funk"},   {"Stadium Drive", "Fat Fingers"},  {"Acid Square", "Acid Wire"},
    {"Vinegar Line", "Acid Wire"},      {"Undertow Reese", "Reese Current"}, {"Cathedral Solo", "Long Solo"},
    {"Triplet Wobble", "Wobble Machine"}, {"Short Boom", "Long Boom"}};

// A key that is not in the parameter table reads as 0, so a misspelt one looks like a setting that
// is off.
double value(const VintrelPatch& patch, std::string_view key) {
    auto row = vintrel_param_index(key);
    return row ? vintrel_patch_value(patch, *row) : 0.0;
}

bool on(const VintrelPatch& patch, std::string_view key) { return value(patch, key) > 0.5; }

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool has_tag(const VintrelFactoryPreset& p, std::string_view tag) {
    return std::find(p.tags.begin(), p.tags.end(), tag) != p.tags.end();
}

// A sound answers the wheel when a wheel-scaled row other than the fresh
// patch's gentle vibrato is in use.
bool wheel_routed(const VintrelPatch& patch) {
    for (std::size_t slot = 0; slot < 6; ++slot) {
        // Each of the six slots is read through fields 0 to 3: source, destination, amount and
        // wheel scaling.
        const double src = value(patch, vintrel_mod_key(slot, 0)), dst = value(patch, vintrel_mod_key(slot, 1));
        const double amount = value(patch, vintrel_mod_key(slot, 2)), wheel = value(patch, vintrel_mod_key(slot, 3));
        // A row lacking a source, a destination or an amount has no effect and can't count as
        // routed.
        if (src == 0 || dst == 0 || amount == 0) continue;
        const bool vibrato = src == 1 && dst == 1 && std::abs(amount) <= 0.02;
        // A row counts when the wheel scales it or when its source is number 9. The gentle vibrato
        // row is left out, otherwise each patch that keeps it would pass.
        if ((wheel > 0.5 || src == 9) && !vibrato) return true;
    }
    return false;
}

// A route from a source that moves by itself (an LFO, osc 3, an envelope or
// noise) to the given destination, or to any destination when it is 0.
bool moving_route(const VintrelPatch& patch, double destination) {
    for (std::size_t slot = 0; slot < 6; ++slot) {
        const double src = value(patch, vintrel_mod_key(slot, 0)), dst = value(patch, vintrel_mod_key(slot, 1));
        const double amount = value(patch, vintrel_mod_key(slot, 2));
        const bool moves = (src >= 1 && src <= 6) || src == 9;
        // A negative amount counts too, since an inverted route moves its destination just as
        // well.
        if (moves && dst != 0 && amount != 0 && (destination == 0 || dst == destination)) return true;
    }
    return false;
}

// Headers and '@' lines of the shipped text, as written.
struct HeaderLine {
    std::string name;
    std::vector<std::string> fields;
    std::string parent;
};

// Reads the embedded text itself, because the checks on the level field and on inheritance need
// the lines as written. If the text can't be found the list is empty, and the size check in the
// test using it fails.
std::vector<HeaderLine> header_lines() {
    std::vector<HeaderLine> out;
    auto text = embedded_file("vintrel/presets.txt");
    if (!text) return out;
    for (std::string_view line : split_at(*text, '\n')) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // A line starting with '=' opens a preset. Its fields are split at '|' and trimmed, and
        // the first one is the name.
        if (line.starts_with('=')) {
            HeaderLine h;
            for (std::string_view f : split_at(line.substr(1), '|')) {
                while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
                while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
                h.fields.emplace_back(f);
            }
            h.name = h.fields.empty() ? "" : h.fields[0];
            // An '@' line belongs to the latest header; one that comes before any header is
            // ignored.
            out.push_back(std::move(h));
        } else if (line.starts_with('@') && !out.empty()) {
            std::string_view parent = line.substr(1);
            while (!parent.empty() && parent.front() == ' ') parent.remove_prefix(1);
            out.back().parent = std::string(parent);
        }
    }
    return out;
}

// ---- measuring -----------------------------------------------------------

std::vector<float> mono(const AudioChannels& ch) {
    // The average of both channels, which must be of equal length. Parts in opposite phase cancel,
    // so what is measured on it is the sum a mono listener gets.
    std::vector<float> m(ch[0].size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (ch[0][i] + ch[1][i]);
    return m;
}

// Level of a time range in dB relative to full scale. The end is cut to the signal's length, but
// from_s has to lie inside it because the lengths are unsigned.
double rms_db(std::span<const float> x, double from_s, double to_s) {
    const auto a = static_cast<std::size_t>(from_s * rate), b = std::min(x.size(), static_cast<std::size_t>(to_s * rate));
    double e = 0;
    for (std::size_t i = a; i < b; ++i) e += double(x[i]) * x[i];
    // The tiny addend gives silence a finite level of -200 dB in place of the logarithm of zero.
    return 10.0 * std::log10(e / double(std::max<std::size_t>(b - a, 1)) + 1e-20);
}

double peak_in(std::span<const float> x, double from_s, double to_s) {
    const auto a = static_cast<std::size_t>(from_s * rate), b = std::min(x.size(), static_cast<std::size_t>(to_s * rate));
    double p = 0;
    for (std::size_t i = a; i < b; ++i) p = std::max(p, double(std::abs(x[i])));
    return p;
}

struct Spectrum {
    std::vector<double> power;  // averaged, per bin
    // One value for each frame that isn't silent, as log2 of hertz, so differences between values
    // are in octaves.
    std::vector<double> centroid_track;
};

// At 48 kHz a bin is about 11.7 Hz wide and a frame lasts about 85 ms.
constexpr std::size_t fft_size = 4096;

// Runs Hann-windowed frames that overlap by half over the range. Only frames that fit completely
// are used, so a range shorter than 4096 samples yields no power and an empty track.
Spectrum spectrum(std::span<const float> x, double from_s, double to_s) {
    RealFft fft(fft_size);
    std::vector<float> window(fft_size), frame(fft_size);
    fill_periodic_hann(window);
    std::vector<Complex> bins(fft.bins());
    Spectrum s;
    s.power.assign(fft.bins(), 0.0);
    const auto a = static_cast<std::size_t>(from_s * rate), b = std::min(x.size(), static_cast<std::size_t>(to_s * rate));
    for (std::size_t at = a; at + fft_size <= b; at += fft_size / 2) {
        for (std::size_t i = 0; i < fft_size; ++i) frame[i] = x[at + i] * window[i];
        fft.forward(frame, bins);
        double e = 0, ef = 0;
        // Starts at bin 1 so that a constant offset in the signal counts neither as energy nor
        // towards the centroid.
        for (std::size_t k = 1; k < bins.size(); ++k) {
            const double p = std::norm(bins[k]);
            // Summed over the frames without dividing. Ratios within one spectrum don't notice,
            // but band levels of two renders are only comparable when both ranges hold the same
            // number of frames.
            s.power[k] += p;
            e += p;
            ef += p * k;
        }
        // The guard keeps a silent frame out of the division and the logarithm. ef / e is the mean
        // bin weighted by power, which the rest turns into hertz.
        if (e > 1e-12) s.centroid_track.push_back(std::log2(ef / e * rate / fft_size));
    }
    return s;
}

double bin_hz(std::size_t k) { return double(k) * rate / fft_size; }

// The frequency below which 95 % of the energy lies (at 85 % a plain saw
// already stops at its fourth harmonic, however open the filter).
double rolloff_hz(const Spectrum& s) {
    // For a silent spectrum the total is 0, the first bin already satisfies the test and the
    // result is 0 Hz. Callers that take a logarithm or divide by it therefore apply a floor first.
    double total = 0;
    for (double p : s.power) total += p;
    double run = 0;
    for (std::size_t k = 0; k < s.power.size(); ++k)
        if ((run += s.power[k]) >= 0.95 * total) return bin_hz(k);
    return rate / 2;
}

// Share of the energy below hz, from 0 to 1; silence gives 0 so that nothing is divided by zero.
double fraction_below(const Spectrum& s, double hz) {
    double total = 0, low = 0;
    for (std::size_t k = 0; k < s.power.size(); ++k) {
        total += s.power[k];
        if (bin_hz(k) < hz) low += s.power[k];
    }
    return total > 0 ? low / total : 0;
}

// Energy per third-octave band from 40 Hz to 16 kHz, in dB.
std::vector<double> bands_db(const Spectrum& s) {
    std::vector<double> out;
    // Each band's upper edge is the next one's lower edge (40, 50.4, 63.5, 80 and so on), and the
    // edges are half open, so a bin is counted once. This gives 26 bands.
    for (double lo = 40; lo < 16000; lo *= std::pow(2.0, 1.0 / 3)) {
        const double hi = lo * std::pow(2.0, 1.0 / 3);
        double e = 0;
        for (std::size_t k = 0; k < s.power.size(); ++k)
            if (bin_hz(k) >= lo && bin_hz(k) < hi) e += s.power[k];
        // An empty band reads as -120 dB.
        out.push_back(10 * std::log10(e + 1e-12));
    }
    return out;
}

// Standard deviation around the mean, in the unit of the values: octaves for a centroid track.
// Fewer than two values can't spread and give 0.
double spread(const std::vector<double>& v) {
    if (v.size() < 2) return 0;
    double m = 0, q = 0;
    for (double x : v) m += x;
    m /= v.size();
    for (double x : v) q += (x - m) * (x - m);
    return std::sqrt(q / v.size());
}

// Pitch by normalised autocorrelation over 15-2000 Hz: the shortest lag whose
// correlation comes within 8 % of the best.
double pitch_hz(std::span<const float> x, double from_s) {
    const auto a = static_cast<std::size_t>(from_s * rate);
    const std::size_t n = 6000;
    // The correlation looks up to 3200 samples past its 6000-sample window, the period of 15 Hz at
    // 48 kHz. A signal too short for that returns 0, which stands for no pitch.
    if (a + n + 3200 > x.size()) return 0;
    const std::size_t min_lag = static_cast<std::size_t>(rate / 2000), max_lag = static_cast<std::size_t>(rate / 15);
    std::vector<double> r(max_lag + 1, 0.0);
    double e0 = 0;
    for (std::size_t i = 0; i < n; ++i) e0 += double(x[a + i]) * x[a + i];
    // Near silence has no usable period, so it also reports no pitch.
    if (e0 < 1e-9) return 0;
    double best = 0;
    for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
        double c = 0, e1 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            c += double(x[a + i]) * x[a + i + lag];
            e1 += double(x[a + i + lag]) * x[a + i + lag];
        }
        // Dividing by the energy of both windows keeps a decaying note from scoring lower merely
        // because the later window is quieter.
        r[lag] = c / std::sqrt(e0 * e1 + 1e-20);
        best = std::max(best, r[lag]);
    }
    // A periodic sound correlates equally well at multiples of its period: 100 Hz peaks at lags
    // 480, 960 and 1440. Taking the first local peak close to the best picks 480 and not an octave
    // or more below.
    for (std::size_t lag = min_lag + 1; lag < max_lag; ++lag)
        if (r[lag] >= best * 0.92 && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double y0 = r[lag - 1], y1 = r[lag], y2 = r[lag + 1];
            const double d = y0 - 2 * y1 + y2;
            // Fits a parabola through the peak and its neighbours to find the lag between samples.
            // With 0.90, 0.98 and 0.94, d is -0.12 and the peak lies 0.17 of a sample later.
            const double shift = d != 0 ? 0.5 * (y0 - y2) / d : 0;
            return rate / (double(lag) + shift);
        }
    return 0;
}

// Cents from the nearest octave of the note's pitch class.
double pitch_class_cents(double hz, int note) {
    // The frequency must be above 0. Note 69 is 440 Hz, and each 12 notes double it.
    const double cents = 1200 * std::log2(hz / (440.0 * std::pow(2.0, (note - 69) / 12.0)));
    // Removes whole octaves: a pitch 1190 cents too low comes out as +10. The result lies within
    // 600 cents either way, so only the pitch class is judged.
    return cents - 1200 * std::round(cents / 1200);
}

double step_seconds(double rate_index, double tempo) {
    // Beats per step for each rate index. It has to agree with the table the player uses, or the
    // onsets would be held against the wrong grid. Index 4 at 120 bpm gives 0.25 * 60 / 120 =
    // 0.125 s.
    static constexpr std::array<double, 7> beats = {1.0, 0.75, 0.5, 1.0 / 3, 0.25, 1.0 / 6, 0.125};
    return beats[std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(rate_index)), 0, 6)] * 60.0 / tempo;
}

// Each note's loudest 400 ms window (stepped by 50 ms, starting inside the
// note), K-weighted over both channels; the notes' energies averaged.
double phrase_loudness(const AudioChannels& ch, std::span<const VintrelPhraseNote> notes) {
    const std::vector<float> l = k_weight_channel(ch[0], float(rate)), r = k_weight_channel(ch[1], float(rate));
    const auto window = static_cast<std::size_t>(0.4 * rate), hop = static_cast<std::size_t>(0.05 * rate);
    double sum = 0;
    for (const auto& n : notes) {
        double best = 0;
        // A window has to start before the key goes up but may run on past it, so the render needs
        // at least 400 ms after the last note for all of its windows to fit.
        for (auto at = static_cast<std::size_t>(n.on_s * rate); at < n.off_s * rate && at + window <= l.size(); at += hop) {
            double e = 0;
            for (std::size_t i = at; i < at + window; ++i) e += double(l[i]) * l[i] + double(r[i]) * r[i];
            best = std::max(best, e / double(window));
        }
        sum += best;
    }
    // Energies are averaged before the conversion to loudness, so a loud note weighs more than it
    // would in a mean of LUFS values.
    return lufs_of_energy(sum / double(notes.size()));
}

// What the tests know of one preset, filled by measure. Fields for checks that don't apply keep
// their defaults: onsets stay 0 without a pattern and hits stay empty outside perc.
struct Figures {
    bool finite = true;
    double peak = 0, loudest_db = -200, phrase_lufs = -120;
    double rolloff = 0, centroid_spread = 0, low_fraction = 0, top_db = -200;
    double centroid_rise = 0;  // octaves from the first 0.3 s to the last 0.3 s of the held note
    // Thirty windows make up the 3 s render, so env[w] starts at w * 0.1 s: env[10] is the first
    // one after 1 s, and from env[20] on the key is up.
    std::array<double, 30> env{};  // 100 ms windows over the held render, dB
    double tail_peak = 0;          // 1.9 s to 2.0 s
    double pitch = 0;
    std::size_t onsets = 0, on_grid = 0;
    double wheel_change_db = 0;
    std::array<AuditionLevels, 2> hits{};  // drums struck at C2 and C4
    double touch_brightening = 1;          // roll-off struck hard over struck softly
    std::vector<double> bands;
};

double loudest_env(const Figures& f) { return *std::max_element(f.env.begin(), f.env.end()); }

// Renders the preset as a held note and as a phrase, then again for the checks its category, tags
// and pattern call for. The held render is the reference that the wheel render is later compared
// with.
Figures measure(const VintrelFactoryPreset& p) {
    Figures f;
    VaspAudition a;
    a.sample_rate = rate;
    a.note = vintrel_audition_note(p.category);
    a.hold_s = held_s;
    a.length_s = render_s;
    a.tempo = 120;
    const AudioChannels held = render_vintrel_patch(p.patch, a);
    const AuditionLevels levels = measure_audition(held, rate);
    f.finite = levels.finite;
    f.peak = levels.peak;
    f.loudest_db = levels.loudest_db;
    const std::vector<float> m = mono(held);
    for (std::size_t w = 0; w < f.env.size(); ++w) f.env[w] = rms_db(m, w * 0.1, w * 0.1 + 0.1);
    f.tail_peak = peak_in(m, 1.9, 2.0);
    // Skips the first 20 ms so that the click of the attack doesn't colour the spectrum, and stops
    // when the key goes up.
    const Spectrum s = spectrum(m, 0.02, held_s);
    f.rolloff = rolloff_hz(s);
    f.low_fraction = fraction_below(s, 400);
    // Share of the energy at or above 6 kHz in dB; a millionth of the total gives -60. The floor
    // guards the logarithm when nothing is left up there.
    f.top_db = 10 * std::log10(std::max(1.0 - fraction_below(s, sub_top_hz), 1e-20));
    f.centroid_spread = spread(s.centroid_track);
    // Mean of the last three frames less the mean of the first three. The minimum of eight keeps
    // the two groups apart; a shorter track leaves the rise at 0.
    if (s.centroid_track.size() >= 8) {
        const auto& c = s.centroid_track;
        f.centroid_rise = (c[c.size() - 1] + c[c.size() - 2] + c[c.size() - 3] - c[0] - c[1] - c[2]) / 3;
    }
    f.bands = bands_db(s);
    // A short sound is measured as it starts, a held one once it settles.
    f.pitch = pitch_hz(m, f.env[4] > loudest_env(f) - 20 ? 0.4 : 0.03);

    // Four notes, each 0.75 s, over the category's key: root, fifth, third, octave.
    const int root = a.note;
    const std::array<int, 4> steps = {0, 7, 3, 12};
    std::vector<VintrelPhraseNote> phrase;
    // The notes start at 0, 0.8, 1.6 and 2.4 s with a gap of 50 ms, so each one is a new key
    // press.
    for (std::size_t i = 0; i < steps.size(); ++i)
        phrase.push_back({i * 0.8, i * 0.8 + 0.75, static_cast<std::uint8_t>(root + steps[i]), 100});
    VaspAudition pa = a;
    // The last note ends at 3.15 s, which leaves room for a 400 ms loudness window that starts
    // just before that.
    pa.length_s = 3.7;
    const AudioChannels ph = render_vintrel_phrase(p.patch, phrase, pa);
    f.phrase_lufs = phrase_loudness(ph, phrase);

    if (on(p.patch, "seq_on") || on(p.patch, "arp_on")) {
        // Onsets of the dry voice (echoes fall between the steps by design).
        VintrelPatch dry = p.patch;
        // Works on a copy, so the effects are off for the onset check only.
        dry["delay_on"] = 0;
        dry["spring_on"] = 0;
        const AudioChannels d = render_vintrel_patch(dry, a);
        const std::vector<float> dm = mono(d);
        const bool seq = on(p.patch, "seq_on");
        const double step = step_seconds(value(p.patch, seq ? "seq_rate" : "arp_rate"), a.tempo);
        const double swing = value(p.patch, seq ? "seq_swing" : "arp_swing");
        // Listens only while the key is down, since the release and what follows are not steps of
        // the pattern.
        for (std::uint64_t at : detect_onsets(std::span<const float>(dm.data(), std::size_t(held_s * rate)), float(rate))) {
            const double t = double(at) / rate;
            ++f.onsets;
            double nearest = 1e9;
            // The grid starts with the key at time 0, and odd steps are moved by the swing as in
            // the player. It runs a step past the hold so that a late onset still finds its
            // neighbour.
            for (int k = 0; k * step < held_s + step; ++k)
                nearest = std::min(nearest, std::abs(t - (k * step + (k % 2 ? swing * step : 0.0))));
            // An onset may be 12 ms off its step, which allows for the detector and a slow attack.
            if (nearest <= 0.012) ++f.on_grid;
        }
    }
    if (p.category == "perc") {
        VaspAudition hit = a;
        // Drums get a shorter render, as only the level of the hit is taken from it.
        hit.length_s = 1.0;
        hit.hold_s = 0.5;
        for (std::size_t k = 0; k < 2; ++k) {
            hit.note = k == 0 ? 36 : 60;
            f.hits[k] = measure_audition(render_vintrel_patch(p.patch, hit), rate);
        }
    }
    if (has_tag(p, "velocity")) {
        VaspAudition touch = a;
        touch.length_s = 0.6;
        touch.hold_s = 0.6;
        double roll[2];
        for (std::size_t k = 0; k < 2; ++k) {
            touch.velocity = k == 0 ? 30 : 127;
            // Only the first 0.3 s count, where the strike shapes the sound most.
            roll[k] = rolloff_hz(spectrum(mono(render_vintrel_patch(p.patch, touch)), 0.0, 0.3));
        }
        // A ratio: 1000 Hz struck softly and 1300 Hz struck hard give 1.3. The floor of 1 Hz keeps
        // a silent soft strike from dividing by zero.
        f.touch_brightening = roll[1] / std::max(roll[0], 1.0);
    }
    if (has_tag(p, "wheel")) {
        VintrelPatch up = p.patch;
        up["modwheel"] = 1;
        // The same note and time range as the held render behind f.bands, so both sums cover
        // equally many frames and the wheel is the only difference.
        const std::vector<double> b1 = bands_db(spectrum(mono(render_vintrel_patch(up, a)), 0.02, held_s));
        // Bands within 50 dB of the loudest band of either render.
        const double top = std::max(*std::max_element(b1.begin(), b1.end()),
                                    *std::max_element(f.bands.begin(), f.bands.end()));
        double e = 0, n = 0;
        for (std::size_t i = 0; i < b1.size(); ++i) {
            // Bands that are faint in both renders are left out, as large dB changes between
            // near-silent values would swamp the result.
            if (std::max(b1[i], f.bands[i]) < top - 50) continue;
            e += (b1[i] - f.bands[i]) * (b1[i] - f.bands[i]);
            ++n;
        }
        // Root mean square of the band differences: two bands changed by 3 and 1 dB give the
        // square root of 5, about 2.2 dB.
        f.wheel_change_db = std::sqrt(e / std::max(n, 1.0));
    }
    return f;
}

const std::vector<Figures>& figures() {
    // Measured once, on first use, and shared by the tests that ask, because rendering the library
    // is the costly part. Entry i belongs to preset i.
    static const std::vector<Figures> all = [] {
        auto presets = vintrel_factory_presets();
        std::vector<Figures> out(presets.size());
        // The vector has its full size before the parallel loop, so each job writes to an element
        // of its own and no lock is needed.
        testing::parallel_for(presets.size(), [&](std::size_t i) { out[i] = measure(presets[i]); });
        return out;
    }();
    return all;
}

// The point in a feature space where two presets that sound alike land close:
// brightness, its movement, low end, the envelope's shape, the rhythm.
std::vector<double> feature_point(const Figures& f) {
    // Each value is scaled so that one unit is a comparable step in its own dimension: an octave
    // of roll-off, a quarter octave of spread, a third of the low energy. Changing a factor
    // changes what nearest_neighbour_floor means.
    std::vector<double> v;
    v.push_back(std::log2(std::max(f.rolloff, 20.0)));
    v.push_back(f.centroid_spread * 4);
    v.push_back(f.low_fraction * 3);
    const double top = loudest_env(f);
    // Relative to the sound's own loudest window, so overall level doesn't tell two presets apart.
    // Below -60 dB all counts as silence, which limits a window to the range -5 to 0.
    for (double e : f.env) v.push_back(std::max(e - top, -60.0) / 12.0);
    // The spectrum's shape in octaves (40 Hz up), relative to its loudest octave.
    const double band_top = *std::max_element(f.bands.begin(), f.bands.end());
    // Joins three third-octave bands into an octave by adding energies, not decibels. The 26 bands
    // make 8 octaves, and the last two bands are left over.
    for (std::size_t b = 0; b + 2 < f.bands.size(); b += 3) {
        const double octave = 10 * std::log10(std::pow(10.0, f.bands[b] / 10) + std::pow(10.0, f.bands[b + 1] / 10) +
                                              std::pow(10.0, f.bands[b + 2] / 10));
        v.push_back(std::max(octave - band_top, -60.0) / 10.0);
    }
    // Four more onsets move a sound by one unit. Presets without a pattern have no onsets counted
    // and sit at 0.
    v.push_back(f.onsets / 4.0);
    return v;
}

// Both points must have the same length, which holds for feature_point because the window and band
// counts are fixed.
double distance(const std::vector<double>& a, const std::vector<double>& b) {
    double e = 0;
    for (std::size_t i = 0; i < a.size(); ++i) e += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(e);
}

// On its own, a difference of 7.2 dB in one envelope window or 0.6 of an octave in roll-off is
// enough to reach this.
constexpr double nearest_neighbour_floor = 0.6;

// ---- the lint ------------------------------------------------------------

TEST(VintrelSoundLibrary, NamesCategoriesOrderAndInheritance) {
    auto list = vintrel_factory_presets();
    // Must stop the test on a mismatch, since the loop indexes shipped_names by the position in
    // the list.
    ASSERT_EQ(list.size(), shipped_names.size());
    std::map<std::string, int> counts;
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, shipped_names[i]);
        ++counts[list[i].category];
    }
    // Comparing whole maps also catches a misspelt category, which would show up as an extra
    // entry.
    EXPECT_EQ(counts, category_counts);
    const auto headers = header_lines();
    ASSERT_EQ(headers.size(), list.size());
    std::map<std::string, std::string> found;
    for (const auto& h : headers) {
        SCOPED_TRACE(h.name);
        // Has to hold before the fifth field is read below, hence the assertion.
        ASSERT_GE(h.fields.size(), 5u) << "header carries no level";
        char* end = nullptr;
        const double level = std::strtod(h.fields[4].c_str(), &end);
        // After strtod, end points at the first character it couldn't use, so "-3dB" fails on the
        // 'd'.
        EXPECT_EQ(*end, '\0') << "level '" << h.fields[4] << "' is not a number";
        EXPECT_GE(level, -36.0);
        EXPECT_LE(level, 12.0);
        if (!h.parent.empty()) found[h.name] = h.parent;
    }
    EXPECT_EQ(found, parents);
}

TEST(VintrelSoundLibrary, EveryPresetKeepsTheConventionsOfItsCategory) {
    auto list = vintrel_factory_presets();
    std::set<std::string> patterns;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& p = list[i];
        const auto& x = p.patch;
        SCOPED_TRACE(p.name);
        EXPECT_GE(p.tags.size(), 3u);
        EXPECT_LE(p.tags.size(), 5u);
        EXPECT_GE(p.about.size(), 30u);
        EXPECT_EQ(p.about.find(". "), std::string::npos) << "one sentence";
        EXPECT_NE(lower(p.about), "a bass voice");
        // Compared with the presets before it, so each pair is checked once and a copy under
        // another name is reported with both names.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(list[j].patch, x) << "same patch as " << list[j].name;
        const bool sequencer = on(x, "seq_on");
        // Holds both ways: a sequence preset must use the sequencer, and a preset of another
        // category must not.
        EXPECT_EQ(sequencer, p.category == "sequence");
        if (p.category == "sequence") {
            const std::string text = vintrel_pattern_text(vintrel_pattern_from_params(&x));
            // The second member of insert's result is false when the text was there already, that
            // is when two sequences share the same pattern.
            EXPECT_TRUE(patterns.insert(text).second) << "pattern '" << text << "' used twice";
        }
        if (p.category == "arp") { EXPECT_TRUE(on(x, "arp_on")); }
        if (p.category == "sync") {
            EXPECT_TRUE(on(x, "osc2_sync"));
            EXPECT_TRUE(moving_route(x, 2) || value(x, "osc2_semi") != 0 || value(x, "osc2_octave") != 2)
                << "osc 2's pitch neither moves nor sits apart";
            // Stricter than the check above, which a fixed offset of osc 2 would satisfy: here
            // something has to move its pitch.
            EXPECT_TRUE(moving_route(x, 2)) << "no route sweeps osc 2";
        }
        if (p.category == "perc") {
            EXPECT_EQ(value(x, "aenv_sustain"), 0.0) << "a drum is a one-shot";
            EXPECT_FALSE(on(x, "arp_on"));
        }
        if (p.category == "fx") {
            // A filter envelope counts as movement when it is deep enough, in either direction,
            // and takes at least half a second to rise or to fall.
            const bool sweep = std::abs(value(x, "env_amount")) >= 0.3 &&
                               std::max(value(x, "fenv_attack_ms"), value(x, "fenv_decay_ms")) >= 500;
            EXPECT_TRUE(moving_route(x, 0) || on(x, "fenv_loop") || on(x, "aenv_loop") || value(x, "glide_ms") > 0 || sweep)
                << "an effect sound moves by itself";
        }
        // Words of a name that promise a setting.
        auto named = [&](std::string_view word) { return p.name.find(word) != std::string::npos; };
        // The words are matched with their capitals, and a name can hold several: "Brass Duo
        // Fifths" needs both duo voicing and an oscillator a fifth up.
        if (named("Glide") || named("Portamento") || named("Slide")) { EXPECT_GT(value(x, "glide_ms"), 0.0); }
        if (named("Duo")) { EXPECT_EQ(value(x, "voicing"), 1.0) << "duo voicing"; }
        if (named("Fifths")) {
            EXPECT_TRUE(value(x, "osc2_semi") == 7 || value(x, "osc3_semi") == 7) << "no oscillator a fifth up";
        }
        if (named("Octaves")) { EXPECT_NE(value(x, "osc2_octave"), value(x, "osc1_octave")); }
        if (named("Noise")) { EXPECT_GE(value(x, "mix_noise"), 0.5); }
        if (named("Sync")) { EXPECT_TRUE(on(x, "osc2_sync")); }
        // A chain of promises: a name with the word needs the tag, and the tag needs a working
        // route. Whether the wheel is audible is measured in a later test.
        const bool speaks_of_wheel = lower(p.name).find("wheel") != std::string::npos;
        if (speaks_of_wheel) { EXPECT_TRUE(has_tag(p, "wheel")); }
        if (has_tag(p, "wheel")) { EXPECT_TRUE(wheel_routed(x)) << "tagged wheel, no wheel row"; }
    }
}

// Names that promise an arpeggio's direction, rate or feel get it.
TEST(VintrelSoundLibrary, ArpeggiosPlayWhatTheirNamesSay) {
    struct Case {
        std::string_view name;
        std::string_view key;
        double want;
    };
    const Case cases[] = {
        {"Rising Ladder Arp", "arp_mode", 0}, {"Falling Water Arp", "arp_mode", 1}, {"Spiral Arp", "arp_mode", 2},
        {"Dice Arp", "arp_mode", 4},          {"Latch Cascade", "arp_latch", 1},     {"Eighth Note Pulse Arp", "arp_rate", 2},
        {"Trance Gate Arp", "arp_rate", 4},   {"Sync Arp Sparks", "arp_on", 1},      {"Legato Arp Glide", "glide_mode", 1},
    };
    auto list = vintrel_factory_presets();
    for (const auto& c : cases) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.name == c.name; });
        // Stops before the iterator is used, so a renamed preset fails with its name and not with
        // a crash.
        ASSERT_NE(it, list.end()) << c.name;
        EXPECT_EQ(value(it->patch, c.key), c.want) << c.name << " " << c.key;
    }
    for (const auto& p : list) {
        if (p.name == "Shuffle Arp") { EXPECT_GE(value(p.patch, "arp_swing"), 0.15); }
        if (p.name == "Legato Arp Glide") {
            EXPECT_GE(value(p.patch, "arp_gate"), 0.9);
            EXPECT_GT(value(p.patch, "glide_ms"), 0.0);
        }
        if (p.name == "Short Boom") {
            // Compares with the preset just before, its index worked out from the element's
            // address. This needs the loop to go by reference and "Long Boom" to stay directly
            // ahead of "Short Boom" in the library.
            EXPECT_LT(value(p.patch, "aenv_decay_ms"), 0.5 * value(list[&p - &list[0] - 1].patch, "aenv_decay_ms"));
        }
    }
}

// ---- the render check ----------------------------------------------------

TEST(VintrelSoundLibrary, EveryPresetPlaysCleanAudibleAndLevelMatched) {
    auto list = vintrel_factory_presets();
    const auto& all = figures();
    ASSERT_EQ(all.size(), list.size());
    // Both start beyond the expected range, so the first preset replaces them.
    double quietest = 0, loudest = -200;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name);
        const Figures& f = all[i];
        // Checked ahead of the levels, which mean little once a render holds NaN or infinite
        // samples.
        EXPECT_TRUE(f.finite);
        EXPECT_LT(f.peak, clip_peak) << "reaches full scale";
        EXPECT_GT(f.peak, 0.01) << "silent";
        EXPECT_GE(f.loudest_db, loudest_floor_db);
        EXPECT_LE(f.loudest_db, loudest_ceiling_db);
        // Allows -17.5 to -13.5 LUFS.
        EXPECT_NEAR(f.phrase_lufs, phrase_target_lufs, phrase_window_lu);
        quietest = std::min(quietest, f.phrase_lufs);
        loudest = std::max(loudest, f.phrase_lufs);
    }
    EXPECT_LE(loudest - quietest, 2 * phrase_window_lu);
}

TEST(VintrelSoundLibrary, EachCategorySoundsLikeItsNames) {
    auto list = vintrel_factory_presets();
    const auto& all = figures();
    ASSERT_EQ(all.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& p = list[i];
        const Figures& f = all[i];
        SCOPED_TRACE(p.name);
        const double top = loudest_env(f);
        const double late = f.env[18];  // 1.8 s to 1.9 s, key still down
        if (p.category == "bass") { EXPECT_GT(f.low_fraction, 0.5) << "bass energy above 400 Hz"; }
        if (p.category == "pad") {
            // Averages the second half of the first second and compares it with every other window
            // from 1.0 to 1.9 s, so that slow beating or an LFO doesn't decide the result.
            const double early = (f.env[5] + f.env[6] + f.env[7] + f.env[8] + f.env[9]) / 5;
            const double held = (f.env[10] + f.env[12] + f.env[14] + f.env[16] + f.env[18]) / 5;
            EXPECT_GE(held, early - 2.0) << "a pad holds or grows after 1 s";
        }
        // The key is still down in the late window, so the drop has to come from the envelope and
        // not from the release.
        if (p.category == "keys" || p.category == "perc") { EXPECT_LE(late, top - 12.0) << "does not decay while held"; }
        if (p.category == "perc") {
            EXPECT_LT(f.tail_peak, 0.001) << "still sounding after 1.9 s";
            for (const AuditionLevels& hit : f.hits) {  // a usable hit from C2 to C4
                EXPECT_TRUE(hit.finite);
                EXPECT_LT(hit.peak, clip_peak);
                // Six dB more lenient than for the held note, because one setting has to serve
                // keys two octaves apart.
                EXPECT_GE(hit.loudest_db, loudest_floor_db - 6.0);
            }
        }
        if ((p.category == "lead" || p.category == "pad" || p.category == "brass") && !has_tag(p, "short")) {
            EXPECT_GE(late, top - 10.0) << "does not sustain";
        }
        if (p.category == "bass" || p.category == "lead" || p.category == "brass" || p.category == "pad" ||
            p.category == "keys") {
            // An assertion, because the next line takes the logarithm of the pitch and 0 means
            // none was found.
            ASSERT_GT(f.pitch, 0.0) << "no pitch";
            EXPECT_LT(std::abs(pitch_class_cents(f.pitch, vintrel_audition_note(p.category))), 40.0)
                << "plays " << f.pitch << " Hz";
        }
        if (on(p.patch, "seq_on") || on(p.patch, "arp_on")) {
            // Enough of the steps that fit in the held 2 s (rests and ties allowed for).
            const double step = step_seconds(value(p.patch, on(p.patch, "seq_on") ? "seq_rate" : "arp_rate"), 120);
            // With steps of 0.125 s, 16 fit into the hold and 0.4 of them rounds down to 6 onsets.
            // With steps of 0.5 s the formula gives 1, so the minimum of 3 applies.
            EXPECT_GE(double(f.onsets), std::max(3.0, std::floor(0.4 * held_s / step))) << "too few steps heard";
            EXPECT_GE(double(f.on_grid), 0.8 * double(f.onsets)) << "steps off the grid";
        }
        if (has_tag(p, "wheel")) { EXPECT_GE(f.wheel_change_db, 2.0) << "the wheel changes too little"; }
        if (has_tag(p, "velocity")) { EXPECT_GE(f.touch_brightening, 1.3) << "a hard touch is not brighter"; }
        if (p.category == "fx") { EXPECT_GE(f.centroid_spread, 0.25) << "an effect that does not move"; }
        // Goes by name, since a pluck can sit outside the keys category, where the check above
        // doesn't reach it.
        if (p.name.find("Pluck") != std::string::npos) { EXPECT_LE(late, top - 12.0) << "a pluck that holds"; }
        if (p.name.find("Sub") != std::string::npos) {
            // Much stricter than the half asked of a bass: nine tenths of the energy must lie
            // below 400 Hz.
            EXPECT_GE(f.low_fraction, 0.9) << "a sub with a top";
            EXPECT_LE(f.top_db, sub_top_db) << "a sub that clicks or buzzes";
        }
        if (has_tag(p, "short")) {
            EXPECT_LE(f.env[10], top - short_drop_db) << "a short sound still sounding 1 s into a held key";
        }
        // Half an octave between the start and the end of the held note; a falling sound gives a
        // negative rise and fails.
        if (p.name.find("Riser") != std::string::npos) { EXPECT_GE(f.centroid_rise, 0.5) << "a riser that does not rise"; }
        if (p.name == "Long Boom") { EXPECT_GE(late, top - 30.0) << "the boom's tail is gone by 1.8 s"; }
        if (p.name == "Short Boom") { EXPECT_LE(f.env[10], top - 40.0) << "the short boom still rings at 1 s"; }
    }
}

// Sounds tagged bright are brighter (by spectral roll-off) than the middle of
// their category, sounds tagged dark darker.
TEST(VintrelSoundLibrary, BrightAndDarkSoundsAreWhatTheirTagsSay) {
    auto list = vintrel_factory_presets();
    const auto& all = figures();
    ASSERT_EQ(all.size(), list.size());
    std::map<std::string, std::vector<double>> by_category;
    // Groups the measured roll-offs by category, since bright for a bass would be dull for a lead.
    for (std::size_t i = 0; i < list.size(); ++i) by_category[list[i].category].push_back(all[i].rolloff);
    std::map<std::string, double> median;
    for (auto& [category, v] : by_category) {
        std::sort(v.begin(), v.end());
        // With an even count this is the upper of the two middle values.
        median[category] = v[v.size() / 2];
    }
    std::size_t bright = 0, dark = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& p = list[i];
        SCOPED_TRACE(p.name);
        if (has_tag(p, "bright")) {
            ++bright;
            // Bright needs a clear margin: with a median of 1000 Hz it takes 1200 Hz. Dark below
            // only has to stay at or under the median, so the median sound itself may carry that
            // tag.
            EXPECT_GE(all[i].rolloff, 1.2 * median[p.category]) << "median " << median[p.category] << " Hz";
        }
        if (has_tag(p, "dark")) {
            ++dark;
            EXPECT_LE(all[i].rolloff, median[p.category]) << "median " << median[p.category] << " Hz";
        }
    }
    // Without these minimums the test would pass on a library that had lost its tags.
    EXPECT_GE(bright, 10u);
    EXPECT_GE(dark, 5u);
}

TEST(VintrelSoundLibrary, NoTwoPresetsSoundAlike) {
    auto list = vintrel_factory_presets();
    const auto& all = figures();
    ASSERT_EQ(all.size(), list.size());
    std::vector<std::vector<double>> points;
    for (const auto& f : all) points.push_back(feature_point(f));
    // Visits each pair once, 9453 of them for 138 presets, and a failure names both sounds.
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_GE(distance(points[i], points[j]), nearest_neighbour_floor) << list[i].name << " and " << list[j].name;
}


}  // namespace
}  // namespace quelvor
