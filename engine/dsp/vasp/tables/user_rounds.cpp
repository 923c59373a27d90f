// The embedded user tables are built-in tables resampled in rounds through
// the shapers their presets describe (fold, drive, formant and so on). The
// result is stored as data; this code is how that data was made.
#include <algorithm>
#include <vector>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/user_tables.h"
#include "services/fft/fft.h"
#include "services/json/json.h"

namespace quelvor {

namespace {

// Formant and comb scale the harmonics directly; the others bend the waveform sample by sample.
enum class Shaper { sinefold, drive, fold, rectify, crush, formant, comb };

// One round: the amount moves from `from` at the first frame to `to` at the last.
struct Round {
    Shaper shaper;
    float from, to;
};

// Rounds run in list order, each on the spectrum the one before it left, so reordering them
// changes the sound.
struct RoundsRecipe {
    const char* name;
    std::size_t source;  // built-in table index
    std::vector<Round> rounds;
};

using S = Shaper;
const RoundsRecipe recipes[] = {
    {"Gnash", 103, {{S::sinefold, 1.5f, 3.0f}, {S::formant, 6.0f, 24.0f}, {S::drive, 2.0f, 5.0f}}},
    {"Rivet Gun", 8, {{S::crush, 5.0f, 3.0f}, {S::comb, 12.0f, 4.0f}, {S::drive, 3.0f, 6.0f}}},
    {"Furnace", 48, {{S::drive, 2.0f, 8.0f}, {S::formant, 4.0f, 16.0f}, {S::sinefold, 1.2f, 2.0f}}},
    {"Scrap Metal", 51, {{S::rectify, 0.3f, 1.0f}, {S::fold, 1.5f, 4.0f}, {S::drive, 2.0f, 4.0f}}},
    {"Piston", 2, {{S::formant, 3.0f, 10.0f}, {S::rectify, 0.0f, 0.8f}, {S::drive, 3.0f, 6.0f}}},
    {"Anvil", 143, {{S::fold, 1.2f, 3.0f}, {S::comb, 7.0f, 3.0f}, {S::drive, 2.0f, 5.0f}}},
    {"Molar", 127, {{S::sinefold, 1.5f, 4.0f}, {S::formant, 8.0f, 3.0f}, {S::drive, 3.0f, 6.0f}}},
    {"Chatterbox", 25, {{S::formant, 5.0f, 20.0f}, {S::crush, 6.0f, 4.0f}, {S::drive, 2.0f, 4.0f}}},
    {"Hydraulic", 13, {{S::sinefold, 1.0f, 3.0f}, {S::formant, 2.0f, 12.0f}, {S::drive, 2.0f, 6.0f}}},
    {"Coil", 27, {{S::fold, 1.0f, 3.0f}, {S::rectify, 0.2f, 0.9f}, {S::formant, 10.0f, 30.0f}}},
    {"Laser Grid", 7, {{S::crush, 6.0f, 3.0f}, {S::sinefold, 1.5f, 3.0f}, {S::comb, 5.0f, 16.0f}}},
    {"Bonesaw", 136, {{S::drive, 3.0f, 8.0f}, {S::fold, 1.2f, 2.5f}, {S::formant, 12.0f, 40.0f}}},
    {"Grinder", 46, {{S::drive, 2.0f, 6.0f}, {S::sinefold, 1.0f, 2.5f}, {S::comb, 3.0f, 9.0f}}},
    {"Clatter", 140, {{S::crush, 5.0f, 2.0f}, {S::fold, 1.5f, 3.0f}, {S::drive, 2.0f, 5.0f}}},
    {"Maw", 24, {{S::sinefold, 2.0f, 4.0f}, {S::formant, 4.0f, 14.0f}, {S::fold, 1.0f, 2.0f}, {S::drive, 3.0f, 6.0f}}},
};

constexpr std::size_t user_frames = 32;
// At four bytes a harmonic this gives 2048 bytes a frame and 65536 for a whole table before
// base64.
constexpr std::size_t user_harmonics = 512;
// Each round renders only what the stored table keeps, so a round's new
// overtones fold back no further than a real resampling pass would.
constexpr std::size_t round_harmonics = 511;

// Expects x within -1 to 1, which run_round ensures by dividing by the peak.
float shape(Shaper s, float x, float amount) {
    switch (s) {
        // At amount 1 a full-scale input just reaches the sine's crest; at 3 it has passed over it
        // and come down to -1, which is the fold.
        case Shaper::sinefold: return std::sin(x * amount * table_pi * 0.5f);
        // The division keeps full scale at full scale whatever the drive; amount must not be 0.
        case Shaper::drive: return std::tanh(x * amount) / std::tanh(amount);
        case Shaper::fold: return triangle_fold(x * amount);
        // Blends from the plain wave at 0 to a rectified one, stretched back to -1 to 1, at 1.
        // With amount 0.5, x = -1 gives 0.
        case Shaper::rectify: return x + amount * ((2.0f * std::fabs(x) - 1.0f) - x);
        case Shaper::crush: {
            // L is the number of steps per unit: amount 3 gives 4, so 0.3 rounds to 0.25. A
            // smaller amount is coarser.
            float L = std::exp2(amount) * 0.5f;
            return std::round(x * L) / L;
        }
        default: return x;
    }
}

// Applies one round to one frame in place, with t running from 0 at the first frame to 1 at the
// last.
void run_round(const Round& r, float t, FrameSpectrum& s, ComplexFft& fft) {
    const float amount = r.from + (r.to - r.from) * t;
    if (r.shaper == Shaper::formant || r.shaper == Shaper::comb) {
        for (std::size_t k = 1; k < table_bins; ++k) {
            float kf = static_cast<float>(k);
            // The formant lifts harmonics near number `amount` to a gain of 2.75 and leaves
            // distant ones near 0.25. The comb peaks at multiples of `amount`: with 4, harmonics 4
            // and 8 get 1.1 while 2 and 6 get 0.1.
            float g = r.shaper == Shaper::formant
                          ? 0.25f + 2.5f * peak_p(kf - amount, 0.12f * amount + 1.0f)
                          : (1.0f + std::cos(table_two_pi * kf / amount)) * 0.5f + 0.1f;
            s.bins[k] *= g;
        }
        return;
    }
    std::vector<float> x = render_frame_cycle(s.bins, round_harmonics);
    // The tiny floor keeps a silent frame from dividing by zero below.
    float peak = 1e-9f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    std::vector<Complex> y(wavetable_cycle);
    // Scaling to the peak first makes an amount bend quiet and loud frames alike.
    for (std::size_t n = 0; n < wavetable_cycle; ++n) y[n] = Complex(shape(r.shaper, x[n] / peak, amount), 0.0f);
    fft.forward(y, y);
    // Bin 0 is cleared too, so the offset that rectifying adds doesn't reach the next round.
    for (std::size_t k = 0; k < table_bins; ++k) s.bins[k] = (k >= 1 && k <= round_harmonics) ? y[k] * 0x1p-10f : TableBin{};
}

std::string key_of(std::string_view name) {
    std::string key(name);
    std::replace(key.begin(), key.end(), ' ', '_');
    return key;
}

std::string resample_data(const RoundsRecipe& recipe, ComplexFft& fft) {
    std::vector<FrameSpectrum> frames = table_frame_spectra(recipe.source, user_frames);
    // One peak is shared by all frames, so their relative levels survive in the stored data. It is
    // complete only after the last frame, hence the separate writing loop.
    float top = 1e-12f;
    for (std::size_t f = 0; f < user_frames; ++f) {
        float t = static_cast<float>(f) / static_cast<float>(user_frames - 1);
        for (const Round& r : recipe.rounds) run_round(r, t, frames[f], fft);
        for (std::size_t h = 1; h <= user_harmonics; ++h) top = std::max(top, std::abs(frames[f].bins[h]));
    }
    std::string bytes;
    bytes.reserve(user_frames * user_harmonics * 4);
    // Low byte first, the order decode_user_table reads.
    auto put16 = [&bytes](std::uint32_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    for (const FrameSpectrum& s : frames) {
        for (std::size_t h = 1; h <= user_harmonics; ++h) {
            float a = std::abs(s.bins[h]) / top;
            float turn = std::atan2(s.bins[h].imag(), s.bins[h].real()) / table_two_pi;
            // atan2 gives half a turn either way; negatives move up by one, so -0.25 is stored as
            // 0.75, or 49152.
            if (turn < 0.0f) turn += 1.0f;
            put16(static_cast<std::uint32_t>(std::min(std::round(a * 65535.0f), 65535.0f)));
            // A turn just under 1 can round to 65536; the mask wraps it to 0, which is the same
            // phase.
            put16(static_cast<std::uint32_t>(std::round(turn * 65536.0f)) & 0xFFFFu);
        }
    }
    return base64_encode(bytes);
}

}  // namespace

std::string make_builtin_user_tables_text() {
    ComplexFft fft(wavetable_cycle);
    std::vector<const RoundsRecipe*> order;
    for (const RoundsRecipe& r : recipes) order.push_back(&r);
    // Sorted by key, so the order of the recipe list doesn't decide the order in which entries are
    // added.
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return key_of(a->name) < key_of(b->name); });
    json::Record all = json::Record::object();
    for (const RoundsRecipe* r : order) {
        json::Record t = json::Record::object();
        t["name"] = r->name;
        t["about"] = std::string("resampled for the ") + r->name + " preset";
        t["frames"] = user_frames;
        t["harm"] = user_harmonics;
        t["data"] = resample_data(*r, fft);
        all[key_of(r->name)] = std::move(t);
    }
    return json::write(all);
}

}  // namespace quelvor
