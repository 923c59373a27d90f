// quelvor-host's note lists and Standard MIDI Files: the first byte picks
// the reader; every accepted event lies within the longest render.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "events_in.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    qhost::Performance perf;
    std::string error;
    bool ok;
    if (data[0] & 1)
        ok = qhost::parse_note_list(std::string(reinterpret_cast<const char*>(data + 1), size - 1), 120, perf, error);
    else
        ok = qhost::parse_midi_file(std::vector<std::uint8_t>(data + 1, data + size), perf, error);
    if (ok)
        for (const auto& e : perf.events)
            if (!(e.seconds >= 0.0 && e.seconds <= qhost::k_longest_render_seconds)) std::abort();
    return 0;
}
