// The capture check ahead of a capture load: the network must build and warm
// up; the loaded model itself is dropped (the rig build loads its own).
#include "commands/hendrove/hendrove_commands.h"
#include "dsp/hendrove/neural/nam.h"

namespace quelvor::hendrove {

Result<void> check_nam_capture(const Capture& capture) {
    auto loaded = neural::load_nam_capture(capture);
    if (!loaded) return std::unexpected(loaded.error());
    return {};
}

}  // namespace quelvor::hendrove
