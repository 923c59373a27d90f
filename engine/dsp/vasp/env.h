#pragma once
// Voice envelopes. [audio-thread] everything here; no allocation.
#include <cstdint>

namespace quelvor {

enum class EnvStage : std::uint8_t { idle = 0, attack, hold, decay, sustain, release };

struct VaspEnvelope {
    float position = 0.0f;
    float level = 0.0f;
    float start = 0.0f;
    EnvStage stage = EnvStage::idle;
};

struct VaspEnvSettings {
    float attack = 0.01f, hold = 0.0f, decay = 0.01f, sustain = 1.0f, release = 0.01f;  // ms, sustain 0..1
    float attack_curve = 0.0f, decay_curve = 0.0f, release_curve = 0.0f;           // -1..1
};

// t when |c| < 0.001, else (1 - e^(-6 c t)) / (1 - e^(-6 c)).
float env_curve(float t, float c) noexcept;
// Advances by dt ms and returns the level.
float vasp_env_step(VaspEnvelope& e, float dt, const VaspEnvSettings& s) noexcept;
// Release from the level reached; an idle or releasing envelope is left alone.
void vasp_env_release(VaspEnvelope& e) noexcept;
// Attack again from the level reached.
void vasp_env_retrigger(VaspEnvelope& e) noexcept;

}  // namespace quelvor
