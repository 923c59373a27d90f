#pragma once
// Takes made in code for the recording tests: sine notes and plucked strings
// at known pitches and levels, with gaps, at 48000 Hz mono.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quelvor::testing {

// A file's bytes, empty when it can't be read.
inline std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline double midi_hz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// A take being laid out note by note.
struct TakeWriter {
    std::vector<float> samples;
    std::uint32_t rate = 48000;

    void silence(double seconds) { samples.resize(samples.size() + std::size_t(seconds * rate), 0.0f); }

    // A sine note with 5 ms fades; `decay` > 0 lets it die away exponentially (per second, in dB).
    void sine(double note, double seconds, float amp, double decay_db = 0.0) {
        const std::size_t n = std::size_t(seconds * rate), fade = rate / 200;
        const double hz = midi_hz(note);
        for (std::size_t i = 0; i < n; ++i) {
            double g = amp * std::pow(10.0, -decay_db * double(i) / rate / 20.0);
            if (i < fade) g *= double(i) / fade;
            if (n - i < fade) g *= double(n - i) / fade;
            samples.push_back(float(g * std::sin(6.283185307179586 * hz * double(i) / rate)));
        }
    }

    // A Karplus-Strong pluck: a noise burst circulating in a delay line of
    // one period (len + 0.5 samples with the averaging filter), lightly damped.
    void pluck(double note, double seconds, float amp, double damping = 0.998, std::uint32_t seed = 1) {
        const std::size_t len = std::size_t(std::lround(rate / midi_hz(note) - 0.5));
        std::vector<double> line(len);
        std::uint32_t s = seed;
        for (auto& v : line) {
            s = s * 1664525u + 1013904223u;
            v = double(s >> 8) / double(1u << 24) * 2.0 - 1.0;
        }
        const std::size_t n = std::size_t(seconds * rate), fade = rate / 200;
        std::vector<double> out(n);
        double peak = 1e-9;
        for (std::size_t i = 0, pos = 0; i < n; ++i, pos = (pos + 1) % len) {
            out[i] = line[pos];
            line[pos] = damping * 0.5 * (line[pos] + line[(pos + 1) % len]);
            peak = std::max(peak, std::fabs(out[i]));
        }
        for (std::size_t i = 0; i < n; ++i) {
            double g = amp / peak;
            if (n - i < fade) g *= double(n - i) / fade;
            samples.push_back(float(out[i] * g));
        }
    }

    void noise(double seconds, float amp, std::uint32_t seed = 7) {
        std::uint32_t s = seed;
        for (std::size_t i = 0, n = std::size_t(seconds * rate); i < n; ++i) {
            s = s * 1664525u + 1013904223u;
            samples.push_back(amp * float(double(s >> 8) / double(1u << 24) * 2.0 - 1.0));
        }
    }
};

}  // namespace quelvor::testing
