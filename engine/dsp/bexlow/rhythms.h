#pragma once
// The 20 rhythm patterns (elsewhere `RHYTHMS`): one bar of hits each, for the
// arpeggiator's pattern mode and the progressions' strike patterns.
// [thread-safe] constant.
#include <array>
#include <cstdint>
#include <string_view>

namespace quelvor {

struct RhythmHit {
    float start, length, velocity;
};
struct Rhythm {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    bool held;
    std::array<RhythmHit, 8> hits;
    std::uint8_t count;
};
extern const std::array<Rhythm, 20> k_rhythms;  // elsewhere `RHYTHMS`
// The row whose id, or whose display name made a slug, equals the text's slug.
const Rhythm* find_rhythm_pattern(std::string_view text);

}  // namespace quelvor
