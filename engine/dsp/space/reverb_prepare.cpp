/*
 * Sizes the reverb's delay memory for a sample rate and silences it again without allocating.
 * space_set_sample_rate has to run before space_process, which returns at once while the pre-delay
 * is empty. space_clear drops the tails for an algorithm switch in mid-stream, and reset_space
 * extends it to restart the record at its current targets.
 */
#include <cmath>

#include "dsp/common/delay_read.h"
#include "dsp/space/reverb.h"

namespace quelvor {

namespace {

constexpr int k_comb_tunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int k_allpass_tunings[4] = {556, 441, 341, 225};
constexpr int k_right_spread = 23;

// Tunings are sample counts at 44.1 kHz: 1116 becomes about 1214.7 at 48 kHz. The minimum of 1
// matters because processing reads the line before it wraps the index.
std::size_t tuned_length(int tuning, int spread, float rate) {
    std::size_t n = samples_for(static_cast<double>(tuning + spread) * rate / 44100.0, 1.0);
    return n < 1 ? 1 : n;
}

void zero(std::vector<float>& v) {
    for (float& x : v) x = 0.0f;
}

// Starts each line's (cos, sin) pair at unit length, 0.77 radians after the previous one, so the
// delays do not swing together.
void reset_phasors(ReverbState& s) {
    for (int k = 0; k < 8; ++k) {
        s.lfo[k][0] = std::cos(0.77f * static_cast<float>(k));
        s.lfo[k][1] = std::sin(0.77f * static_cast<float>(k));
    }
}

}  // namespace

ReverbState new_reverb() { return ReverbState{}; }

void space_set_sample_rate(ReverbState& s, float rate) {
    s.sample_rate = rate;
    for (int side = 0; side < 2; ++side) {
        int spread = side == 0 ? 0 : k_right_spread;
        auto& combs = side == 0 ? s.combs_left : s.combs_right;
        auto& allpasses = side == 0 ? s.allpasses_left : s.allpasses_right;
        for (int i = 0; i < 8; ++i) combs[i] = ReverbComb{std::vector<float>(tuned_length(k_comb_tunings[i], spread, rate), 0.0f), 0, 0.0f};
        for (int i = 0; i < 4; ++i) allpasses[i] = ReverbAllpass{std::vector<float>(tuned_length(k_allpass_tunings[i], spread, rate), 0.0f), 0};
    }
    // network_targets caps delays at 0.26 s less 200 samples (12280 at 48 kHz), which leaves room
    // for modulation.
    std::size_t network_len = samples_for(0.26, rate) + 8;
    for (auto& l : s.network_lines) l.assign(network_len, 0.0f);
    for (auto& l : s.inline_lines) l.assign(network_len, 0.0f);
    for (auto& l : s.diffusers_left) l.assign(network_len, 0.0f);
    for (auto& l : s.diffusers_right) l.assign(network_len, 0.0f);
    // space_process limits the pre-delay to 0.7 of this line, as the early taps read further back
    // still.
    std::size_t predelay_len = samples_for(2.2, rate);
    s.predelay_left.assign(predelay_len, 0.0f);
    s.predelay_right.assign(predelay_len, 0.0f);
    s.network_pos = s.predelay_pos = 0;
    reset_phasors(s);
    s.predelay.coeff = one_pole_coeff(0.15f, rate);
    s.size.coeff = one_pole_coeff(0.25f, rate);
    s.smooth_30ms = one_pole_coeff(0.03f, rate);
    for (SmoothedParam* p : {&s.mod_depth, &s.early, &s.width, &s.mix, &s.duck}) p->coeff = s.smooth_30ms;
    s.ducking.prepare(rate);
    s.taps.set_rate(rate);
}

void space_clear(ReverbState& s) noexcept {
    for (auto* combs : {&s.combs_left, &s.combs_right})
        for (ReverbComb& c : *combs) {
            zero(c.line);
            c.store = 0.0f;
        }
    for (auto* allpasses : {&s.allpasses_left, &s.allpasses_right})
        for (ReverbAllpass& a : *allpasses) zero(a.line);
    for (auto& l : s.network_lines) zero(l);
    for (auto& l : s.inline_lines) zero(l);
    for (auto& l : s.diffusers_left) zero(l);
    for (auto& l : s.diffusers_right) zero(l);
    for (float& d : s.damp_state) d = 0.0f;
    for (int i = 0; i < 2; ++i) {
        s.high_pass[i].clear();
        s.low_pass[i].clear();
    }
}

void reset_space(ReverbState& s) noexcept {
    space_clear(s);
    zero(s.predelay_left);
    zero(s.predelay_right);
    s.ducking.clear();
    s.algo = s.pending_algo;
    s.algo_fade = 1.0f;
    // Makes the next network_targets copy its delays, gains and damping straight in instead of
    // gliding from old ones.
    s.reinit_network = true;
    reset_phasors(s);
    for (SmoothedParam* p : {&s.predelay, &s.size, &s.mod_depth, &s.early, &s.width, &s.mix, &s.duck}) p->value = p->target;
    s.predelay.started = false;
    s.lfo_count = 0;
    for (float& d : s.line_damp) d = 0.0f;
    s.network_pos = s.predelay_pos = 0;
}

}  // namespace quelvor
