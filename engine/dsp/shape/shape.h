#pragma once
// The transfer curves behind every drive "character": a pure function of one
// sample. [thread-safe]
#include <cstddef>
#include <cstdint>

namespace quelvor {

// Curve kinds, in the order the saturator's mode and the synth's drive type use.
enum ShapeKind : std::uint8_t {
    k_shape_soft = 0,
    k_shape_warm = 1,
    k_shape_hard_clip = 2,
    k_shape_fuzz = 3,
    k_shape_tube = 4,
    k_shape_console = 5,
    k_shape_tape = 6,
    k_shape_pentode = 7,
    k_shape_transistor = 8,  // also every kind above 8
};

// The curve's output for x; 32-bit float arithmetic throughout.
float shape_sample(std::uint8_t kind, float x) noexcept;

// y[i] = shape_sample(kind, x[i]) for n samples, choosing the curve once.
void shape_run(std::uint8_t kind, const float* x, float* y, std::size_t n) noexcept;

}  // namespace quelvor
