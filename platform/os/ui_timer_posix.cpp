#include "os/ui_timer.h"

namespace quelvor::platform {

// No message loop to tick on: Linux hosts hand plug-ins a run loop instead.
bool UiTimer::start(std::uint32_t, Callback, void*) { return false; }

void UiTimer::stop() { id_ = 0; }

}  // namespace quelvor::platform
