#pragma once
// The instrument file ("instrument.json"): identity and descriptive texts,
// outputs, range, level, fretted strings, play settings, making notes,
// artwork, and the articulation tree (articulation, zone, layer, sample).
//
// Plain values: a Manifest owns everything below it and copies are deep.
// [thread-safe] The reader, the tidying step and the writer share no state.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

struct Sample {
    std::map<std::string, std::string> files;  // output name → file, ordered by bytes
    float gain_db = 0.0f;
    float tune_cents = 0.0f;
    std::optional<std::array<std::uint64_t, 2>> loop_frames;
    std::optional<float> peak_db;
    std::optional<std::uint8_t> heard_vel;
    std::optional<std::uint8_t> root;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> end;
    bool operator==(const Sample&) const = default;
};

struct Layer {
    std::array<std::uint8_t, 2> vel{};
    std::vector<Sample> rr;
    bool operator==(const Layer&) const = default;
};

struct Position {
    std::uint8_t string = 0;
    std::uint8_t fret = 0;
    bool operator==(const Position&) const = default;
};

struct Zone {
    std::uint8_t root = 0;
    std::optional<std::array<std::uint8_t, 2>> keys;
    std::optional<Position> position;
    std::optional<std::string> pedal;
    std::optional<std::uint8_t> from;
    std::vector<Layer> layers;
    bool operator==(const Zone&) const = default;
};

struct Articulation {
    std::string id;
    std::string name;
    std::string kind;
    std::string mode = "switch";
    std::optional<std::uint8_t> keyswitch;
    std::optional<std::string> for_id;  // "for"
    std::optional<std::string> on;
    std::optional<std::string> via;
    std::vector<Zone> zones;
    bool operator==(const Articulation&) const = default;
};

struct StringDef {
    std::string name;
    std::uint8_t open = 0;
    bool operator==(const StringDef&) const = default;
};

struct Fretted {
    std::vector<StringDef> strings;
    std::uint8_t frets = 24;
    bool operator==(const Fretted&) const = default;
};

struct Art {
    std::string hero, thumb, backdrop, accent;
    std::vector<std::string> palette;
    std::string credit, about;
    bool empty() const;
    bool operator==(const Art&) const = default;
};

struct Manifest {
    std::uint32_t format = 1;
    std::string id;
    std::string name;
    std::string profile = "generic";
    std::string family;
    std::vector<std::string> tags;
    std::string about;
    std::string license;
    std::string credit;
    std::string source;
    std::vector<std::string> outputs{"main"};
    std::array<std::uint8_t, 2> range{0, 127};
    float level_db = 0.0f;
    std::optional<Fretted> fretted;
    std::vector<Articulation> articulations;
    std::map<std::string, double> play;
    std::map<std::string, std::string> made;
    std::optional<Art> art;
    bool operator==(const Manifest&) const = default;
};

// An instrument.json larger than this is refused before it is read.
inline constexpr std::uintmax_t k_max_instrument_file_bytes = 16u * 1024u * 1024u;

// The document reader alone: the error is the reader's detail, " at line L column C".
Result<Manifest> read_manifest_text(std::string_view text);

// Reads FOLDER/instrument.json, fills id, name and outputs, tidies the tree.
// Errors: "cannot read PATH: REASON" or "PATH is not a valid instrument: DETAIL".
Result<Manifest> load_manifest(const std::filesystem::path& folder);

// Layers without round robins and zones without layers go; layers by low
// velocity, zones by (root, string) — both stable.
void normalize_manifest(std::vector<Articulation>& articulations);

// The written form: two-space indentation, no final line break.
std::string write_manifest_text(const Manifest& manifest);

// Sets "level_db" on the object being written, as the shortest text of the
// single-precision value (a value that is not finite as the nearest finite
// one, so the file reads back). Callers leave out a zero.
void write_level_db(json::Record& object, float value);

// The "skipped" list of a recording report: per take (in order) and per
// unclear time (seconds) one {"at", "take"}; "at" is rounded to 0.01 s in
// single precision and written as that value's double expansion.
json::Record skipped_json(const std::vector<std::vector<float>>& unclear_at_per_take);

// Creates the folder, writes instrument.json under a temporary name beside
// it (instrument.json.XXXXXX.tmp) and renames that over it. A failure leaves
// the old file and no temporary, and answers the system's text alone; the
// callers name the file.
Status write_manifest(const Manifest& manifest, const std::filesystem::path& folder);

}  // namespace quelvor
