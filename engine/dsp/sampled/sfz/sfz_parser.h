#pragma once
// The SFZ text parser: one .sfz file, with its includes and defines, cut into
// regions that carry every opcode they inherit. Opcodes get no meaning here
// beyond the three control opcodes that shape later regions.
//
// [thread-safe] No shared state.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/sampled/sfz/sfz_source.h"
#include "services/result.h"

namespace quelvor {

struct ParsedSfz {
    std::vector<SfzRegion> regions;     // in the order of the text
    std::vector<std::string> warnings;  // of the expansion
    std::filesystem::path root;         // folder of the .sfz file, or empty
    std::map<std::string, std::string> control;
    std::map<std::string, std::uint64_t> skipped_headers;  // other headers, by lower-cased name
};
using SfzDocument = ParsedSfz;

// Reads, expands and parses the SFZ file at `path`. Fails only when a file
// cannot be read or the expansion passes its limits.
Result<ParsedSfz> parse_sfz(const std::filesystem::path& path);

// Parses already expanded text (`doc.root` and `doc.warnings` are left as
// given).
void parse_sfz_text(std::string_view text, ParsedSfz& doc);

}  // namespace quelvor
