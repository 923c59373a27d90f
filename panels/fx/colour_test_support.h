#pragma once
// What the colour panels' tests look for in a recorded frame.
#include "test_support/frame_text.h"

namespace quelvor::panel {

// The first text shape of the frame that reads exactly `text`, or none (a copy).
using testing::find_text;

}  // namespace quelvor::panel
