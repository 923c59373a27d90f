// The capture check ahead of a capture load. This build has no network
// loader yet, so no capture can be played and every file is refused here,
// after its shape was read, rather than loaded into a rig that stays silent
// of its model.
#include "commands/hendrove/hendrove_commands.h"

namespace quelvor::hendrove {

Result<void> check_nam_capture(const Capture&) {
    return std::unexpected("NAM captures can't be played by this build of Hendrove");
}

}  // namespace quelvor::hendrove
