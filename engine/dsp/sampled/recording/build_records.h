#pragma once
// Records passed between the planning, shaping and reporting steps of a build
// from a recording, and the note names they all print.
//
// [thread-safe] Plain values.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/audio/decoded_audio.h"

namespace quelvor {

// A user's dynamic marking; ordered soft < medium < hard.
enum class Dynamic : std::uint8_t { soft, medium, hard };

// One single note of one take, prepared for building; index order is take
// order, then time order within a take.
struct FoundNote {
    std::uint64_t take = 0;
    std::optional<Dynamic> given;
    AudioChannels channels;  // 48000 Hz, cut from the take with a short fade-out
    std::string ends;        // "gap", "attack" or "legato"
    std::uint64_t layer = 0;
    std::int32_t note = 0;
    float cents = 0.0f;
    float heard_level_db = 0.0f;
    float secs = 0.0f;
    float at = 0.0f;        // seconds into its take
    float level_db = 0.0f;  // heard level with the keyboard's trend taken out
    bool held = false;
    bool reattacks = false;
};

// The dynamics and shaping plan of one build.
struct ShapePlan {
    std::vector<float> level_db;  // per layer, softest first
    std::vector<std::uint8_t> heard_vel;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> vel;  // cover 1-127 without gaps
    std::vector<std::uint64_t> invented;                     // layers no recorded note belongs to
    float trend_db_per_semitone = 0.0f;
    float dynamics = 1.0f;
    float across_keys = 0.0f;  // 0, 1 or 2
};

struct KeyRange {
    std::int32_t root = 0;
    std::int32_t low = 0;
    std::int32_t high = 0;
};

// "C4" for 60, "C#4" for 61, "B-2" for -1.
std::string recording_note_name(std::int32_t note);

}  // namespace quelvor
