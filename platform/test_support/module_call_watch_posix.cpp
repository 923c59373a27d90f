#include "test_support/module_call_watch.h"

namespace quelvor::platform::testing {

// A module's calls resolve to the program's own operator new and pthread
// functions first, so the program's stand-ins count them as they are.
ModuleCallWatch::ModuleCallWatch(const void*, WatchedCallSink) : watching_(true) {}
ModuleCallWatch::~ModuleCallWatch() = default;
void ModuleCallWatch::put_back() noexcept {}

}  // namespace quelvor::platform::testing
