#pragma once
// Value texts, LFO curves, echo tap bars and the reverb envelope of the echo,
// reverb, modulation, clipper and FET panels.
// [thread-safe] Pure functions; the panels call them on the UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "param/geometry.h"
#include "wx/wx.h"

namespace quelvor::panel {

// Knob value texts (the parameter value in, the text under the knob out).
std::string format_echo_feedback(double v);   // "35 % · 7 rep."
std::string format_echo_feel(double v);       // "straight", "+33 %"
std::string format_echo_width(double v);      // "as is", "mono", "200 %"
std::string format_reverb_width(double v);    // "mono", "80 %"
std::string format_reverb_early(double v);    // "tail only", "early only", "50 %"
std::string format_reverb_speed(double v);    // "0.60 Hz"
std::string format_lfo_rate(double v);        // "0.40 Hz", "1.0 Hz"
std::string format_signed_percent(double v);  // "+30 %"
std::string format_degrees(double v);         // "90°"
std::string format_smoothing_ms(double v);    // "2.0 ms"
std::string format_clip_shape(double v);      // "hard", "soft", "30 %"
std::string format_attack_us(double v);       // "200 µs"
std::string format_decay_seconds(double v);   // "1.8 s", "12 s"
// The repeats until an echo with this feedback has fallen 60 dB, 1..99.
std::uint32_t echo_repeat_count(double feedback) noexcept;

// Grid labels of the LFO graphs.
std::string format_phaser_axis(float v);
std::string format_flanger_axis(float v);
std::string format_tremolo_axis(float v);

struct PhaserCurve {
    float centre_hz = 800.0f, depth = 0.7f, offset = 0.25f;
};
struct FlangerCurve {
    float delay_ms = 2.5f, depth = 0.8f, offset = 0.0f;
    bool through_zero = false;
};
struct TremoloCurve {
    std::int64_t shape = 0;
    float mix = 1.0f, depth = 0.6f, offset = 0.0f;
};
// The swept quantity at phase t (cycles) for channel 0 (left) or 1 (right).
float phaser_lfo_value(const PhaserCurve& c, float t, std::uint32_t channel) noexcept;
float flanger_lfo_value(const FlangerCurve& c, float t, std::uint32_t channel) noexcept;
float tremolo_lfo_value(const TremoloCurve& c, float t, std::uint32_t channel) noexcept;

// A picture built once and painted many times: the graph caches keep one per
// graph until an input changes.
struct PictureOp {
    enum class Kind : std::uint8_t { line, polyline, mesh } kind = Kind::line;
    std::vector<wx::Vec2> points;  // line: 2; polyline: its points
    wx::Stroke stroke;
    std::vector<wx::MeshVertex> verts;
    std::vector<std::uint32_t> indices;
};
struct Picture {
    std::vector<PictureOp> ops;
    void line(wx::Vec2 a, wx::Vec2 b, wx::Stroke s);
    void polyline(std::vector<wx::Vec2> pts, wx::Stroke s);
    // Two triangles per quad, corners in order a b c d.
    void quad(wx::Vec2 a, wx::Color ca, wx::Vec2 b, wx::Color cb, wx::Vec2 c, wx::Color cc, wx::Vec2 d, wx::Color cd);
    void paint(const wx::Painter& p) const;
};

// One echo bar: up from y0 (left channel) and/or down (right); gives its rect.
Rect paint_echo_tap(Picture& shapes, float max_height, float y0, float x, float level_db, bool up, bool down,
                    wx::Color colour, float width);

// The reverb envelope's 91 points: onset at the pre-delay, a cubic rise to the
// peak over the build time, a straight 60 dB fall over the decay time.
std::vector<Point> reverb_envelope_points(const Rect& graph, double span, double predelay, double build,
                                          double peak_db, double decay);

}  // namespace quelvor::panel
