#pragma once
// Decoded audio as the engine passes it between services: planar 32-bit float
// channels of equal length and the rate they were decoded at.
#include <vector>

namespace quelvor {

using AudioChannels = std::vector<std::vector<float>>;

struct DecodedAudio {
    AudioChannels channels;    // one or two, all of one length
    double sample_rate = 0.0;  // Hz, as the decoder reported for the last buffer
};

}  // namespace quelvor
