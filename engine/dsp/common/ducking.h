#pragma once
// Ducking of a wet signal under its dry input: a level follower (0.5 ms up,
// 40 ms down) and a reduction that moves 8 ms down, 250 ms back. Nothing
// below -45 dBFS ducks, all of the reduction applies from -25 dBFS.
#include <cmath>

#include "dsp/common/smoothed_param.h"

namespace quelvor {

struct Ducker {
    float env = 0.0f;      // follower of the dry level
    float reduction_db = 0.0f;  // 0 or positive
    float env_attack = 0.0f, env_release = 0.0f, duck_attack = 0.0f, duck_release = 0.0f;

    void prepare(float rate) noexcept {
        env_attack = decay_factor(0.0005f, rate);
        env_release = decay_factor(0.040f, rate);
        duck_attack = decay_factor(0.008f, rate);
        duck_release = decay_factor(0.250f, rate);
    }
    void clear() noexcept { env = reduction_db = 0.0f; }

    // The gain for this frame's dry level and duck amount (0-1). Costs
    // nothing while the amount is 0 and the reduction has recovered.
    float gain(float level, float amount) noexcept {
        if (amount <= 1e-4f && reduction_db < 0.001f) {
            env = reduction_db = 0.0f;
            return 1.0f;
        }
        env = flush_denormal(level + (env - level) * (level > env ? env_attack : env_release));
        float over = (20.0f * std::log10(env > 1e-9f ? env : 1e-9f) + 45.0f) / 20.0f;
        over = over < 0.0f ? 0.0f : (over > 1.0f ? 1.0f : over);
        float want = over * amount * 24.0f;
        reduction_db = flush_denormal(want + (reduction_db - want) * (want > reduction_db ? duck_attack : duck_release));
        return std::pow(10.0f, reduction_db / -20.0f);
    }
};

}  // namespace quelvor
