#pragma once
// Rig texts for people and command replies: one line summing up a NAM
// capture's network, and the chain (pedals, rack, cabinet, microphone) as a
// JSON object. Neither changes the rig.
// [thread-safe] Pure functions.
#include <span>
#include <string>

#include "dsp/hendrove/rig.h"
#include "services/json/json.h"

namespace quelvor::hendrove {

// "WaveNet (standard), 16 channels, 10 + 10 layers", "LSTM, 1 x 24 hidden",
// "Linear, 32 taps", or the architecture name itself.
std::string describe_nam_model(const Capture& capture);
// One object per slot: kind, name, on, slot, values (two decimals).
json::Value describe_slots(std::span<const Slot> slots);
// cab ("own" without a model), mic, mic_dist, mic_pos, pedals, rack.
json::Value describe_rig_chain(const Rig& rig);
// Halves away from zero; null when not finite.
json::Value round2_json(double value);

}  // namespace quelvor::hendrove
