#pragma once
// Reading what the audio side publishes: the newest samples of a tap ring, a
// smoothed live spectrum on a logarithmic frequency axis, and the points of
// the level and gain-reduction histories.
//
// The audio thread writes the rings without locks; these readers race it by
// design (a sample being overwritten may show old or new) and run on the UI
// thread once per frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "builtin/meter_taps.h"
#include "fx/curves.h"
#include "param/geometry.h"
#include "services/fft/fft.h"
#include "wx/wx.h"

namespace quelvor::panel {

inline constexpr std::size_t k_spectrum_size = 8192;

struct SpectrumAnalyser {
    std::vector<float> window;     // Hann
    std::vector<float> input;
    std::vector<Complex> transform;
    std::vector<float> spectrum;   // k_spectrum_size / 2 bins in dB
    std::vector<double> power_sum; // running sums of the bins' powers, for band means in O(1)
    ComplexFft fft{k_spectrum_size};
    std::vector<float> display;    // one value per display column, dB
    std::uint64_t last_written = 0;
    float stale_seconds = 0.0f;    // time without new samples
};
// [main-thread] allocates the buffers and the plan once
SpectrumAnalyser new_spectrum_analyser();

// Whether the engine has written any of the rings yet. A record that no block
// has reached still holds its zeros, which a readout kept in dB reads as full
// scale: until then such readouts count as silence.
bool taps_have_run(const DelayBank& taps) noexcept;

// The newest n samples of ring r, oldest first, zeros in front.
std::vector<float> recent_history(const DelayBank& taps, std::size_t ring, std::size_t n);
// The same into a list kept by the caller; no allocation once it is large enough.
void read_tap_history(const DelayBank& taps, std::size_t ring, std::size_t n, std::vector<float>& out);

// Refreshes the m display values from the newest samples of the ring.
void update_spectrum(SpectrumAnalyser& a, const DelayBank& taps, std::size_t ring, double sample_rate,
                     const FreqGraph& graph, std::size_t columns, double dt, double tilt_db_per_octave);

// A history graph: the taps, the rect, n points and the value range.
struct TapGraph {
    const DelayBank* taps = nullptr;
    Rect rect;
    std::size_t points = 0;
    float low = 0.0f, high = 1.0f;
};
// Gain reduction of ring 2 in dB: 0 at the top edge, more reduction lower.
std::vector<Point> history_line_points(const TapGraph& g);
// Level of a ring in dB between low (bottom) and high (top).
std::vector<Point> dynamics_graph_points(const TapGraph& g, std::size_t ring);

// The gain-reduction history of ring 2, filled towards the top edge.
void paint_history_line(const TapGraph& g, const wx::Painter& p);
// A level history in dB; opacities 0..1 of the fill (at the curve) and the line.
void paint_dynamics_graph(const TapGraph& g, const wx::Painter& p, std::size_t ring, wx::Color colour, float fill,
                          float line);

}  // namespace quelvor::panel
