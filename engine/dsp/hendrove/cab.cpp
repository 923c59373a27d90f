/*
 * Holds the cabinet EQ tables and turns them into filters. Bands are summed into a curve in dB, a
 * chain's cabinet model gets microphone, position and distance terms added, and build_cab_impulse
 * designs FIR taps from the resulting curve. Curve points sit at fixed frequencies whatever the
 * sample rate; the rate enters only with the tap count and the FIR design. A chain that names no
 * known cabinet passes the rig's own curve through unchanged.
 */
#include "dsp/hendrove/cab.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "services/fft/fft.h"

namespace quelvor::hendrove {

namespace {

using K = BiquadKind;

// Each row is frequency, q, kind, gain in dB. The pass filters carry a gain of 0, and two
// low-passes in a row make the top fall off more steeply than one.
constexpr EqBand k_1x12_open[] = {{110, 0.7f, K::HighPass, 0}, {160, 1.4f, K::Peak, 1.5f}, {500, 1.0f, K::Peak, -2},
                                  {2400, 1.2f, K::Peak, 3.5f},  {4200, 2.0f, K::Peak, 2},    {6200, 0.8f, K::LowPass, 0},
                                  {7000, 0.6f, K::LowPass, 0}};
constexpr EqBand k_2x12_open[] = {{95, 0.75f, K::HighPass, 0}, {130, 1.2f, K::Peak, 2},     {450, 1.0f, K::Peak, -2.5f},
                                  {2600, 1.2f, K::Peak, 3},    {5600, 0.8f, K::LowPass, 0}, {6500, 0.6f, K::LowPass, 0}};
constexpr EqBand k_4x12_closed[] = {{78, 1.0f, K::HighPass, 0},  {110, 1.4f, K::Peak, 4.5f},  {420, 0.9f, K::Peak, -4},
                                    {2800, 1.4f, K::Peak, 4},    {3900, 3.0f, K::Peak, -2},   {5000, 0.8f, K::LowPass, 0},
                                    {5600, 0.6f, K::LowPass, 0}};
constexpr EqBand k_4x10_bass[] = {{42, 0.8f, K::HighPass, 0}, {80, 1.0f, K::Peak, 2},       {380, 0.8f, K::Peak, -2.5f},
                                  {1700, 1.0f, K::Peak, 2.5f}, {3500, 1.5f, K::Peak, 2},     {4800, 0.7f, K::LowPass, 0},
                                  {6000, 0.7f, K::LowPass, 0}};
constexpr EqBand k_8x10_bass[] = {{36, 0.9f, K::HighPass, 0}, {65, 1.0f, K::Peak, 3.5f},    {330, 0.8f, K::Peak, -3},
                                  {1500, 1.0f, K::Peak, 1.5f}, {3200, 0.7f, K::LowPass, 0}, {4200, 0.7f, K::LowPass, 0}};

constexpr EqBand k_default_guitar[] = {{85, 0.9f, K::HighPass, 0}, {115, 1.2f, K::Peak, 3},     {420, 1.0f, K::Peak, -3.5f},
                                       {2700, 1.3f, K::Peak, 4},   {5200, 0.8f, K::LowPass, 0}, {6000, 0.6f, K::LowPass, 0}};
constexpr EqBand k_default_bass[] = {{38, 0.8f, K::HighPass, 0}, {75, 1.0f, K::Peak, 2.5f},   {350, 0.8f, K::Peak, -3},
                                     {1800, 1.0f, K::Peak, 2},   {3800, 0.7f, K::LowPass, 0}, {5000, 0.7f, K::LowPass, 0}};

constexpr EqBand k_mic_condenser[] = {{6000, 0.7f, K::HighShelf, 2}, {900, 0.8f, K::Peak, -0.8f}};
constexpr EqBand k_mic_ribbon[] = {{2500, 0.6f, K::HighShelf, -4}, {150, 0.7f, K::LowShelf, 1.5f}};
constexpr EqBand k_mic_dynamic[] = {{5000, 1.1f, K::Peak, 3}, {120, 0.7f, K::LowShelf, -1}};

// The bands are spans over the static tables above, so a copied CabModel stays valid.
const CabModel k_models[] = {
    {"1x12_open", "1x12 Open back", "airy, bright, open", k_1x12_open, Instrument::guitar},
    {"2x12_open", "2x12 Open back", "wide and even", k_2x12_open, Instrument::guitar},
    {"4x12_closed", "4x12 Closed back", "tight lows, big thump", k_4x12_closed, Instrument::guitar},
    {"4x10_bass", "Bass 4x10", "punchy, clear mids", k_4x10_bass, Instrument::bass},
    {"8x10_bass", "Bass 8x10", "huge, round", k_8x10_bass, Instrument::bass},
};

std::optional<CabModel> model_by_id(std::string_view id) {
    for (const auto& m : k_models)
        if (m.id == id) return m;
    return std::nullopt;
}

}  // namespace

float cab_curve_frequency(std::size_t i) noexcept {
    // Six points per octave: point 12 is 100 Hz and point 59 about 22.8 kHz.
    return 25.0f * std::exp2(static_cast<float>(i) / 6.0f);
}

// Evaluates each biquad on the unit circle at angle w, with a0 taken as 1. The sine terms leave
// out their minus sign, which squaring would remove anyway. Responses in series multiply, so their
// decibels add.
float eq_curve_db(std::span<const EqBand> bands, float frequency) noexcept {
    double w = 2.0 * std::numbers::pi * static_cast<double>(frequency) / 96000.0;
    double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    float sum = -0.0f;
    for (const auto& b : bands) {
        auto q = design_biquad(b.kind, 96000.0f, b.frequency, b.q, b.gain_db);
        double nr = q.b0 + q.b1 * c1 + q.b2 * c2, ni = q.b1 * s1 + q.b2 * s2;
        double dr = 1.0 + q.a1 * c1 + q.a2 * c2, di = q.a1 * s1 + q.a2 * s2;
        double num = nr * nr + ni * ni, den = dr * dr + di * di;
        // The floors avoid a division by zero and the logarithm of zero; the lowest result per
        // band is -300 dB.
        sum += static_cast<float>(10.0 * std::log10(std::max(num / std::max(den, 1e-30), 1e-30)));
    }
    return sum;
}

std::span<const EqBand> default_cab_bands(Instrument instrument) noexcept {
    if (instrument == Instrument::bass) return k_default_bass;
    return k_default_guitar;
}

std::span<const CabModel> cab_models() noexcept { return k_models; }

std::vector<float> cab_model_curve(const CabModel& model) {
    std::vector<float> out(k_cab_points);
    for (std::size_t i = 0; i < k_cab_points; ++i)
        out[i] = std::clamp(eq_curve_db(model.bands, cab_curve_frequency(i)), -60.0f, 12.0f);
    return out;
}

std::optional<CabModel> find_cab_model(std::string_view name) {
    std::string s = normalise_lookup_name(name);
    // The length of the normalised name picks the branch, so an id is recognised only at its exact
    // length: "4x12closed" has 10 characters and finds nothing.
    if (s.size() == 11) return s == "4x12_closed" ? model_by_id(s) : std::nullopt;
    if (s.size() == 9) {
        if (s == "bass_4x10") s = "4x10_bass";
        if (s == "bass_8x10") s = "8x10_bass";
        if (s == "1x12_open" || s == "2x12_open" || s == "4x10_bass" || s == "8x10_bass") return model_by_id(s);
        return std::nullopt;
    }
    if (s.size() == 4) {
        static constexpr std::pair<std::string_view, std::string_view> shorts[] = {
            {"1x12", "1x12_open"},   {"c112", "1x12_open"}, {"2x12", "2x12_open"}, {"c212", "2x12_open"},
            {"4x12", "4x12_closed"}, {"c412", "4x12_closed"}, {"4x10", "4x10_bass"}, {"b410", "4x10_bass"},
            {"8x10", "8x10_bass"},   {"b810", "8x10_bass"}};
        for (const auto& [k, id] : shorts)
            if (s == k) return model_by_id(id);
    }
    return std::nullopt;
}

std::vector<float> cab_mic_curve(const Chain& chain, std::span<const float> cab_db) {
    std::optional<CabModel> model = chain.cab ? find_cab_model(*chain.cab) : std::nullopt;
    // With no cabinet or an unknown one, the microphone settings have no effect and the curve is
    // not clamped.
    if (!model) return std::vector<float>(cab_db.begin(), cab_db.end());
    bool bass = model->family == Instrument::bass;
    float p = static_cast<float>(std::clamp(chain.mic_pos, 0.0, 1.0));
    float d = static_cast<float>(std::clamp(chain.mic_dist, 1.0, 30.0));
    // mic_pos 0 leaves both bands flat; 1 gives -9 dB on the high shelf and -2.5 dB at 4 kHz.
    const EqBand position[] = {{bass ? 1500.0f : 2200.0f, 0.6f, K::HighShelf, -9.0f * p},
                               {4000.0f, 1.2f, K::Peak, -2.5f * p}};
    // The low shelf falls from +3.5 dB at distance 1 through about -0.38 dB at 15.5 to -2.5 dB at
    // 30. The clamp on d also keeps the base of the power from going negative, which would give
    // NaN.
    const EqBand distance[] = {
        {bass ? 120.0f : 200.0f, 0.7f, K::LowShelf, 6.0f * std::pow(1.0f - (d - 1.0f) / 29.0f, 1.5f) - 2.5f}};
    // Names are matched exactly, case included; other text gets the dynamic curve.
    std::span<const EqBand> mic = k_mic_dynamic;
    if (chain.mic == "condenser") mic = k_mic_condenser;
    if (chain.mic == "ribbon") mic = k_mic_ribbon;
    auto base = cab_model_curve(*model);
    for (std::size_t i = 0; i < k_cab_points; ++i) {
        float f = cab_curve_frequency(i);
        base[i] = std::clamp(base[i] + eq_curve_db(mic, f) + eq_curve_db(position, f) + eq_curve_db(distance, f),
                             -60.0f, 12.0f);
    }
    return base;
}

std::size_t cab_tap_count(Instrument instrument, double rate) noexcept {
    double k = instrument == Instrument::bass ? 0.042666666 : 0.021333333;
    // Guitar at 44.1 kHz gives 940.8, rounded to 941 taps; at 1 kHz the result would be 21, so the
    // floor of 64 applies.
    return static_cast<std::size_t>(std::max(64.0, std::round(k * rate)));
}

std::vector<float> build_cab_impulse(std::span<const float> curve, double rate, std::size_t n) {
    std::vector<float> taps(n, 0.0f);
    if (n == 0 || curve.size() < 2) return taps;
    // At least eight times the tap count, and a power of two for the radix-2 transform: 1024 taps
    // use 8192 bins, 2048 use 16384. The long transform limits wrap-around in the cepstrum.
    std::size_t size = 8192;
    while (size < 8 * n) size <<= 1;
    std::size_t points = curve.size();
    std::vector<std::complex<double>> bins(size);
    for (std::size_t k = 0; k < size; ++k) {
        // Bins above the middle mirror those below, which keeps the log spectrum even and its
        // cepstrum real.
        std::size_t m = k <= size / 2 ? k : size - k;
        double f = static_cast<double>(m) * rate / static_cast<double>(size);
        // Converts a frequency to a position on the curve: 100 Hz gives 12. Raising f to 10 Hz
        // avoids log2(0), and the clamp holds the end points' values beyond the curve.
        double t = std::clamp(6.0 * std::log2(std::max(f, 10.0) / 25.0), 0.0, static_cast<double>(points - 1));
        // Stops at points - 2 so that j + 1 exists: with 60 points, t = 59 gives j = 58 and frac =
        // 1.
        auto j = std::min(static_cast<std::size_t>(t), points - 2);
        double frac = t - static_cast<double>(j);
        double db = std::clamp(frac * curve[j + 1] + (1.0 - frac) * curve[j], -80.0, 30.0);
        // Decibels become the natural log of the magnitude, which the exponential below undoes.
        bins[k] = db * std::numbers::ln10 / 20.0;
    }
    fft_radix2_f64(bins, true);
    double scale = 1.0 / static_cast<double>(size);
    for (std::size_t k = 0; k < size; ++k) {
        double re = bins[k].real() * scale;
        // Folding the cepstrum forward makes the phase minimum: the first and middle entries stay,
        // those between double, and the later half becomes zero.
        if (k > 0 && k < size / 2) re *= 2.0;
        if (k > size / 2) re = 0.0;
        bins[k] = re;
    }
    fft_radix2_f64(bins, false);
    for (auto& z : bins) z = std::exp(z);
    fft_radix2_f64(bins, true);
    // The last quarter fades out along a half cosine, so the cut-off response ends without a step.
    // For 1024 taps the fade starts at 768 with 1 and passes 0.5 at 896; below 4 taps there is
    // none.
    std::size_t quarter = n / 4, fade_from = n - quarter;
    for (std::size_t j = 0; j < n; ++j) {
        double win = 1.0;
        if (j >= fade_from && quarter > 0)
            win = 0.5 * (1.0 + std::cos(std::numbers::pi * static_cast<double>(j - fade_from) / static_cast<double>(quarter)));
        taps[j] = static_cast<float>(bins[j].real() * scale * win);
    }
    return taps;
}

}  // namespace quelvor::hendrove
