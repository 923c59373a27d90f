#pragma once
// The host's own WAV files: it writes 32-bit float and reads PCM or float input.
#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

struct Audio {
    double rate = 48000.0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

bool write_wav_float(const std::string& path, const Audio& audio, std::string& error);
bool read_wav(const std::string& path, Audio& audio, std::string& error);

}  // namespace qhost
