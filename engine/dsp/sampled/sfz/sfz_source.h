#pragma once
// Expansion of an SFZ file into one flat text (comments removed, #include
// lines replaced by the files they name, #define variables substituted), and
// the completion of regions with the opcodes of the headers above them.
//
// [thread-safe] No shared state; state lives in the caller's records.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/sampled/sfz/sfz_files.h"
#include "services/result.h"

namespace quelvor {

// Limits on what one expansion may read, so a file that includes itself
// many times over fails quickly and before it is held in memory.
inline constexpr int sfz_max_include_depth = 16;
inline constexpr std::size_t sfz_max_text_bytes = std::size_t{64} << 20;
inline constexpr std::size_t sfz_max_file_reads = 4096;

using SfzDefines = std::vector<std::pair<std::string, std::string>>;

// State shared by every level of one expansion; owned by the caller.
struct SfzExpansion {
    std::filesystem::path top;   // the file the expansion started with, for the limit texts
    std::filesystem::path root;  // its folder (empty when it has none)
    SfzDefines defines;
    std::string output;  // "\n" line ends only
    std::vector<std::string> warnings;
    std::size_t file_reads = 0;
};

// Appends the expanded lines of `path` to `state.output`.
Status expand_sfz_includes(const std::filesystem::path& path, SfzExpansion& state, int depth);

// `text` with every "$NAME" of a known define replaced by its value (the
// longest matching name wins; unknown names stay as written).
std::string substitute_sfz_defines(std::string_view text, const SfzDefines& defines);

// `text` without "/* */" and "//" comments; the line breaks inside block
// comments stay so line numbers keep.
std::string strip_sfz_comments(std::string_view text);

struct SfzRegion {
    SfzOpcodes opcodes;        // effective opcodes, inherited ones included
    std::string default_path;  // <control> default_path in force ("" when none)
    std::int32_t key_offset = 0;  // note_offset + 12 * octave_offset in force
};

// Finishes the pending region, if any: global, then master, then group,
// then the region's own opcodes, a later level replacing an earlier one.
void merge_header_opcodes(std::optional<SfzOpcodes>& pending, std::vector<SfzRegion>& regions,
                          const SfzOpcodes& global, const SfzOpcodes& master, const SfzOpcodes& group,
                          const std::string& default_path, std::int32_t key_offset);

}  // namespace quelvor
