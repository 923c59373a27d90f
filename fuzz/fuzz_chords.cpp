// The chord player's chord sets (selector 0) and progressions (1), in the
// text form of its library files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dsp/bexlow/library.h"
#include "dsp/bexlow/progressions.h"
#include "fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    fuzz::private_folders();
    // The first byte picks the parser, so an empty input has none to pick, and size - 1 would wrap
    // around.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Even bytes go to chord sets, odd ones to progressions. Refused text ends the run normally;
    // accepted entries are also turned into chords, with the results dropped.
    if (data[0] % 2 == 0) {
        if (auto sets = bexlow::parse_chord_sets(text))
            for (const auto& set : *sets) (void)bexlow::set_chords_in_key(set, nullptr);
    } else if (auto progressions = bexlow::parse_progressions(text)) {
        for (const auto& p : *progressions) {
            (void)bexlow::progression_chords_in_key(p, nullptr);
            (void)bexlow::progression_chord_texts(p);
        }
    }
    return 0;
}
