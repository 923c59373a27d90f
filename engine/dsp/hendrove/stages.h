#pragma once
// Pedal and rack stages of a rig: the eleven stage kinds, how a slot's values
// map onto an effect built-in (or onto the rig's own drive pedal and
// three-band EQ), and the running instances a build holds.
//
// [main-thread] collect_stage_instances makes and prepares processors.
// [audio-thread] update_stage_params only applies parameter maps.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/hendrove/rig.h"

namespace quelvor::hendrove {

struct StageParam {
    std::string_view key;
    std::string_view label;
    std::string_view unit;
    double min, max, def;
};

struct StageKind {
    std::string_view id;
    std::string_view display_name;
    std::string_view description;
    std::span<const StageParam> params;
    bool post;  // belongs in the rack, after the cabinet
};

std::span<const StageKind> stage_kinds() noexcept;
// Case, blanks and "-" do not matter; a few aliases ("od", "comp", "delay", ...).
std::optional<StageKind> find_stage_kind(std::string_view name);
// The slot's value for the key, or the kind's default, clamped to the row.
double slot_param_value(const Slot& slot, std::string_view key);
// The processor id and its parameters for a slot whose kind text is exact.
std::optional<std::pair<std::string, ParamMap>> stage_builtin_params(const Slot& slot);

struct StageInstance {
    std::uint32_t id = 0;
    BuiltinPtr processor;
};

std::vector<StageInstance> collect_stage_instances(std::span<const Slot> slots, float rate, std::uint32_t block);
// [main-thread] applies each slot's map in place (builds the maps).
void update_stage_params(std::span<StageInstance> pedals, std::span<StageInstance> rack, const Chain& chain);
// (slot id, kind) for the pre then the post slots.
std::vector<std::pair<std::uint32_t, std::string>> stage_slot_list(const Chain& chain);
// The slot with this id in the pre list, then the post list.
const Slot* find_chain_slot(const Chain& chain, std::uint32_t id) noexcept;

BuiltinPtr new_drive_pedal(bool fuzz);
// The pedal's drive gain for an amount of 0 to 1 (its knob over 10).
float drive_pedal_gain(bool fuzz, float amount) noexcept;
BuiltinPtr new_three_band_eq();

}  // namespace quelvor::hendrove
