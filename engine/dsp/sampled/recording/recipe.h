#pragma once
// The recipe of an instrument made from a recording ("recording.json") and
// the takes it lists, kept as FLAC files under "source" in the instrument
// folder. The recipe is the only record of the takes, so it is replaced
// whole through a temporary file.
//
// [thread-safe] Plain functions; nothing coordinates two callers on one folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/result.h"

namespace quelvor {

struct Take {
    std::string file;                   // relative to the instrument folder, "/" separated
    std::vector<std::string> dynamics;  // the user's markings, one per played note
    bool operator==(const Take&) const = default;
};

struct Recipe {
    std::string name;
    std::string family;
    std::string license;
    std::string credit;
    std::vector<Take> takes;
    bool operator==(const Recipe&) const = default;
};

// Errors: the reader's description with " at line L column C".
Result<Recipe> read_recipe(std::string_view text);
std::string write_recipe(const Recipe& recipe);

// "source/take-07.flac" for 7; at least two digits.
std::string take_file_name(std::size_t number);

// Reads "recording.json" of the folder. Errors: "could not read {}: {}", the reader's text.
Result<Recipe> load_recipe(const std::filesystem::path& folder);

// Decodes and checks the take, stores it as the next take file (a name that is
// taken already is skipped, never overwritten), appends it to the recipe and
// writes the recipe back. A failed decode or FLAC write changes nothing; a
// failed recipe write leaves the take file and the take in `recipe`.
Status add_recording_take(const std::filesystem::path& folder, Recipe& recipe, const std::filesystem::path& take,
                          const std::vector<std::string>& dynamics);

}  // namespace quelvor
