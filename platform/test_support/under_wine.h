#pragma once
// For tests: whether this Windows program runs under wine, and wine's own
// per-program DLL overrides. Nothing of it does anything on other systems.
#include <string>
#include <vector>

namespace quelvor::platform::testing {

bool running_under_wine();

// While the object lives, wine refuses to load the named DLLs ("d3d12.dll")
// into programs of the file name `program` ("tool-copy.exe") started from
// now on: a system without them, for one program alone (other programs in
// the prefix, running at the same time, are untouched). `active()` is false
// where it did not take (not under wine, or the registry refused).
class WineDllsDisabled {
public:
    WineDllsDisabled(const std::string& program, const std::vector<std::string>& dlls);
    ~WineDllsDisabled();
    WineDllsDisabled(const WineDllsDisabled&) = delete;
    WineDllsDisabled& operator=(const WineDllsDisabled&) = delete;
    bool active() const noexcept { return active_; }

private:
    std::string program_;
    bool active_ = false;
};

}  // namespace quelvor::platform::testing
