#pragma once
// For tests: whether this Windows program runs under wine (whose DLL
// overrides and shell differ from Windows'). False on other systems.
namespace quelvor::platform::testing {

bool running_under_wine();

}  // namespace quelvor::platform::testing
