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

Result<void> check_model_size(const Rig& rig) {
    if (rig.nam) {
        // Only a size refusal is said here; a capture refused otherwise plays
        // without its network, as a rig from elsewhere always has.
        auto loaded = neural::load_nam_capture(*rig.nam);
        if (!loaded && loaded.error().ends_with("has an unusable size")) return std::unexpected(loaded.error());
        return {};
    }
    if (!rig.learned || !decode_learned(*rig.learned)) return {};  // unplayable learned amps stay silent, as ever
    if (auto refusal = neural::learned_size_refusal(rig.learned->arch)) return std::unexpected(std::string(*refusal));
    return {};
}

}  // namespace quelvor::hendrove
