/*
 * Answers for systems other than Windows: no override is ever written, so active() stays false.
 */
#include "test_support/under_wine.h"

namespace quelvor::platform::testing {

bool running_under_wine() { return false; }

WineDllsDisabled::WineDllsDisabled(const std::string& program, const std::vector<std::string>&) : program_(program) {}
WineDllsDisabled::~WineDllsDisabled() = default;

}  // namespace quelvor::platform::testing
