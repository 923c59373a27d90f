#pragma once
// The ten-type stereo voice filter, also used by the rack's filter and wah.
// [audio-thread] vasp_filter_process; [main-thread] resize_short_ring.
#include <cstdint>
#include <vector>

namespace quelvor {

enum class VaspFilterType : std::uint32_t { lp12, lp24, hp12, hp24, bp, notch, peak, ladder, comb, formant };

struct VaspFilterSettings {
    std::uint64_t type = 0;  // VaspFilterType, 0-9
    float cutoff = 20000.0f;  // Hz
    float resonance = 0.0f;
    float drive = 0.0f;
    float morph = 0.0f;
    float mix = 1.0f;
};

struct VaspFilterState {
    std::vector<float> ring;       // comb ring: left half, then right half
    float ic[2][6] = {};           // integrators per channel
    float ladder[2][4] = {};
    float damp[2] = {};
    std::uint32_t write_pos = 0;   // wraps at half the ring
    float sample_rate = 48000.0f;
    float prev_g = 0.0f, prev_k = 0.0f, prev_drive = 0.0f, prev_mix = 0.0f, prev_cutoff = 0.0f;
    bool valid = false;
    // The last block's tangent and resonance term, reused while their inputs
    // hold (a sustained note keeps both for many blocks).
    float memo_fc = -1.0f, memo_rate = 0.0f, memo_g = 0.0f;
    float memo_res = -1.0f, memo_k = 0.0f;
    std::uint32_t memo_type = 0xffffffffu;
    // The held coefficients of the last block without a ramp (stage one,
    // then stage two of the 24 dB types), with the bits of the g and k and
    // the type they were made for.
    float memo_coeffs[6] = {};
    std::uint32_t memo_coeff_g = 0, memo_coeff_k = 0, memo_coeff_type = 0xffffffffu;
    // The settings of the last block when nothing in it moved (a
    // state-variable type held at its cutoff, resonance, drive and mix) and
    // its length (0: it moved): the same settings again give that block's plan.
    VaspFilterSettings steady_settings;
    std::size_t steady_n = 0;
};

// The three formants of the vowels a, e, i, o, u, in Hz.
extern const float vowel_formants[5][3];

// Ring of 2^(floor(log2(floor(rate / 25) + 7)) + 2) samples, zeroed; every state cleared.
void resize_short_ring(VaspFilterState& s, float sample_rate);
// Clears every running value and the ring, keeping its size. [audio-thread] no allocation.
void clear_filter_state(VaspFilterState& s) noexcept;
// Filters both channels in place; the counts are equal and of any size (the
// coefficients ramp across the whole call).
void vasp_filter_process(VaspFilterState& s, const VaspFilterSettings& settings, float* left, std::size_t left_count,
                         float* right, std::size_t right_count) noexcept;
// Two filters at once (two voices' filters of one kind): the same output as
// two vasp_filter_process calls, each of the n frames.
void vasp_filter_process_pair(VaspFilterState& a, const VaspFilterSettings& settings_a, float* left_a, float* right_a,
                              VaspFilterState& b, const VaspFilterSettings& settings_b, float* left_b, float* right_b,
                              std::size_t n) noexcept;
// Four filters at once (four voices' filters of one kind, as two pairs side
// by side): the same output as four vasp_filter_process calls.
void vasp_filter_process_quad(VaspFilterState* const* states, const VaspFilterSettings* const* settings,
                              float* const* left, float* const* right, std::size_t n) noexcept;
// Eight filters at once (as four pairs side by side, in eight-lane vectors
// where the processor has them): the same output as eight
// vasp_filter_process calls.
void vasp_filter_process_octet(VaspFilterState* const* states, const VaspFilterSettings* const* settings,
                               float* const* left, float* const* right, std::size_t n) noexcept;

}  // namespace quelvor
