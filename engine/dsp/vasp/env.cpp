/*
 * Moves a voice's level through attack, hold, decay, sustain and release, one time step per call.
 * Progress lives in the envelope passed in: the stage, a 0 to 1 position within it, and the level
 * an attack or release began from. Time left when attack or hold ends carries into the next stage
 * in the same call. Retrigger and release only switch stage and record the current level; the next
 * step moves it.
 */
#include "dsp/vasp/env.h"

#include <algorithm>
#include <cmath>

namespace quelvor {

float env_curve(float t, float c) noexcept {
    // Near c = 0 the formula below tends to 0/0, so the almost linear case returns early.
    if (std::fabs(c) < 0.001f) return t;
    float k = -6.0f * c;
    return (1.0f - std::exp(k * t)) / (1.0f - std::exp(k));
}

float vasp_env_step(VaspEnvelope& e, float dt, const VaspEnvSettings& s) noexcept {
    // The floors keep the divisions by stage time finite when a setting is zero.
    const float attack = std::max(s.attack, 0.01f);
    const float hold = std::max(s.hold, 0.01f);
    const float decay = std::max(s.decay, 0.01f);
    const float release = std::max(s.release, 0.01f);
    float time = dt;  // time left in this step
    switch (e.stage) {
        case EnvStage::attack:
            e.position += time / attack;
            if (e.position < 1.0f) {
                e.level = e.start + (1.0f - e.start) * env_curve(e.position, s.attack_curve);
                return e.level;
            }
            // With a 10 ms attack at 0.5, a 7 ms step reaches 1.2 and leaves 2 ms.
            time = attack * (e.position - 1.0f);
            e.level = 1.0f;
            e.position = 0.0f;
            if (s.hold > 0.01f) {
                e.stage = EnvStage::hold;
            } else {
                e.stage = EnvStage::decay;
                goto decay_stage;
            }
            [[fallthrough]];
        case EnvStage::hold:
            e.position += time / hold;
            e.level = 1.0f;
            if (e.position < 1.0f) return e.level;
            time = hold * (e.position - 1.0f);
            e.position = 0.0f;
            e.stage = EnvStage::decay;
            [[fallthrough]];
        case EnvStage::decay:
        decay_stage:
            e.position += time / decay;
            if (e.position < 1.0f) {
                e.level = 1.0f - (1.0f - s.sustain) * env_curve(e.position, s.decay_curve);
                return e.level;
            }
            // Leftover time is dropped here because the sustain level does not depend on time.
            e.level = s.sustain;
            e.position = 0.0f;
            e.stage = EnvStage::sustain;
            return e.level;
        case EnvStage::sustain:
            e.level = s.sustain;
            return e.level;
        case EnvStage::release:
            e.position += time / release;
            if (e.position < 1.0f) {
                e.level = e.start * (1.0f - env_curve(e.position, s.release_curve));
                return e.level;
            }
            e.level = 0.0f;
            e.position = 0.0f;
            e.stage = EnvStage::idle;
            return 0.0f;
        case EnvStage::idle:
        default:
            e.level = 0.0f;
            return 0.0f;
    }
}

void vasp_env_release(VaspEnvelope& e) noexcept {
    // Restarting a running release would reset its position and lengthen the tail.
    if (e.stage == EnvStage::idle || e.stage == EnvStage::release) return;
    e.stage = EnvStage::release;
    e.position = 0.0f;
    e.start = e.level;
}

void vasp_env_retrigger(VaspEnvelope& e) noexcept {
    e.stage = EnvStage::attack;
    e.position = 0.0f;
    e.start = e.level;
}

}  // namespace quelvor
