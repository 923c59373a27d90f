#pragma once
// Everything built from a rig document for the Hendrove built-in: the cabinet
// impulse, the running pedal and rack stages, the target section and the
// optional neural engine.
//
// [main-thread] build_rig allocates and designs; nothing it makes is seen by
// the audio thread until the processor installs the build by swapping.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/neural/rate.h"
#include "dsp/hendrove/rig.h"
#include "dsp/hendrove/stages.h"

namespace quelvor::hendrove {

// A recorded section the rig was captured from, played for comparison.
struct TargetClip {
    std::vector<float> samples;
    float rms = 0.0f;
};

// [thread-safe] The process-wide registry of target sections by name. Nothing
// in this program records sections, so it stays empty unless a caller adds one.
std::shared_ptr<const TargetClip> find_target_clip(const std::string& name);
void register_target_clip(const std::string& name, std::shared_ptr<const TargetClip> clip);

// A neural model's own channel pair at the model's rate. Rigs get one only
// when they carry a playable capture or learned amp.
struct RigEngine {
    RigChannel channels[2];
    // Present when the host rate and the model rate differ by more than 0.5 Hz.
    std::optional<neural::RateConverterPair> convert[2];
    std::uint32_t latency = 0;  // of the rate conversion around the model
};

struct RigBuild {
    Rig rig;
    std::vector<float> impulse;  // the default channels' cabinet at the host rate
    std::vector<std::pair<std::uint32_t, std::string>> slot_list;
    std::vector<StageInstance> pedals;
    std::vector<StageInstance> rack;
    std::shared_ptr<const TargetClip> target;
    std::unique_ptr<RigEngine> engine;
};

std::unique_ptr<RigBuild> build_rig(Rig rig, std::uint32_t block, float rate);
// The neural engine for a rig, or none: none for a rig without a capture or
// learned amp, or whose capture or learned amp cannot play.
std::unique_ptr<RigEngine> build_rig_engine(const Rig& rig, float rate);
// Stage latencies plus the engine's conversion latency.
std::uint32_t build_latency(const RigBuild& build);

}  // namespace quelvor::hendrove
