#include "test_support/under_wine.h"

namespace quelvor::platform::testing {

bool running_under_wine() { return false; }

}  // namespace quelvor::platform::testing
