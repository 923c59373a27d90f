#pragma once
// The product's settings: the scene, the five sounds of the stick, the
// controller map and the panel's look, kept as the built-in state text.
// [thread-safe] Plain values and pure functions.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

enum class PadsOn : std::uint8_t { Auto = 0, Channel = 1, Notes = 2, Off = 3 };

struct Sound {
    std::string preset;
    std::int8_t octave = 0;
};

struct Map {
    std::array<std::uint8_t, 8> knobs{};
    std::vector<std::uint8_t> pads_a;
    std::vector<std::uint8_t> pads_b;
    std::uint8_t pad_channel = 10;
    PadsOn pads_on = PadsOn::Auto;
    std::uint8_t y_up = 1;
    std::uint8_t y_down = 0;
};

struct PravoltState {
    std::string scene;
    std::vector<Sound> sounds;  // exactly five after reading: home, up, right, down, left
    Map map;
    std::optional<json::Record> theme;
};

struct Scene {
    std::string name;
    std::string about;
    std::array<Sound, 5> sounds;
};

// The ten built-in scenes in table order.
std::span<const Scene> pravolt_scenes();

PravoltState state_for_scene(const Scene& scene);
PravoltState default_pravolt_state();

// Never fails: a missing or unreadable text gives the default state.
PravoltState parse_pravolt_state(std::optional<std::string_view> text);

// Compact text, members in declaration order.
std::string write_pravolt_state(const PravoltState& state);

json::Value map_to_json(const Map& map);
// Reads a map written as `map_to_json` writes it (or in its array form);
// the error is the reader's message.
Result<Map> read_pravolt_map(std::string_view text);

std::string_view pads_on_name(PadsOn p);

// The keys of the panel's look in field order, the order in which a look is
// written as JSON: in its file and inside the state.
inline constexpr std::array<std::string_view, 14> k_look_keys = {
    "name", "deck", "ink", "knob", "stick", "accent", "pads", "keys", "sharps", "sounds", "layout", "plate", "plate_fade",
    "knob_style"};

// A look given as a JSON value (whose objects hold their keys in byte order)
// as the state keeps it: an object's look keys in field order, then any other
// keys; every other value as it is. A value whose text would not read back
// is an error.
Result<json::Record> look_record(const json::Value& theme);

// A stored state text whose look holds its keys in another order (as older
// builds wrote it), with the look in field order and everything else as it
// was; none when the text is already in order or does not read as an object.
std::optional<std::string> state_text_with_look_in_field_order(std::string_view text);

}  // namespace quelvor
