// The capture check ahead of a capture load: the network must build and warm
// up; the loaded model itself is dropped (the rig build loads its own). A
// learned amp is measured against the same budgets.
#include "commands/hendrove/hendrove_commands.h"
#include "dsp/hendrove/neural/learned.h"
#include "dsp/hendrove/neural/nam.h"

namespace quelvor::hendrove {

Result<void> check_nam_capture(const Capture& capture) {
    auto loaded = neural::load_nam_capture(capture);
    if (!loaded) return std::unexpected(loaded.error());
    return {};
}

Result<void> check_learned_size(const Rig& rig) {
    if (rig.nam || !rig.learned) return {};  // a capture plays in its place
    if (!decode_learned(*rig.learned)) return {};  // not playable at all: the rig plays without it, as ever
    if (auto refusal = neural::learned_size_refusal(rig.learned->arch)) return std::unexpected(std::string(*refusal));
    return {};
}

}  // namespace quelvor::hendrove
