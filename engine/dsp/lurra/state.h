#pragma once
// The transcriber's state text: where its notes came from, how they sit in
// the song and the notes themselves. One reader and one writer serve the
// processor, the lurra_set command and the panel.
//
// [thread-safe] Plain data; no global state.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/json/json.h"
#include "services/result.h"

namespace quelvor::lurra {

struct StateNote {
    double start = 0.0;  // seconds after the state's start
    double end = 0.0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0;

    bool operator==(const StateNote&) const = default;
};

struct LurraState {
    std::string kind;                // "file", "capture" or empty
    std::optional<std::string> wav;  // the audio the notes were made from
    std::string name;
    double start = 0.0;              // song seconds of note time 0
    double bpm = 120.0;
    std::uint8_t num = 4;
    std::uint8_t den = 4;
    double len_s = 0.0;
    std::vector<StateNote> notes;

    bool operator==(const LurraState&) const = default;
};

// Never fails: no text or any fault gives the default state as a whole.
LurraState parse_lurra_state_json(std::optional<std::string_view> text);

// A parsed JSON value as a state, or the first fault found as a text
// ("num: expected an integer 0..255, found integer `256`"). Unknown keys are
// skipped; a null "wav" is absent.
Result<LurraState> lurra_state_from_value(const json::Value& value);

// The state as a JSON object with every key (for merging commands).
json::Value lurra_state_to_value(const LurraState& state);

// Compact text with keys in field order; none when kind and notes are empty.
std::optional<std::string> write_lurra_state_json(const LurraState& state);

}  // namespace quelvor::lurra
