#pragma once
// Finding the files an SFZ text names, and the small readers the region
// interpreter applies to every region: WAV sampler chunks, note values,
// numeric opcodes and opcode families.
//
// [thread-safe] No shared state; the file readers only read.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quelvor {

using SfzOpcodes = std::map<std::string, std::string, std::less<>>;

// The regular file that `relative` names under `folder` (which may be empty),
// written with either slash, any letter case, "." and ".." steps and quotes.
// Per component the exact name wins; otherwise, among the entries that match
// it without regard to ASCII case, the byte-smallest name, so the answer never
// depends on the listing order. Only regular files are found.
std::optional<std::filesystem::path> find_sfz_file(const std::filesystem::path& folder, std::string_view relative);

struct WavSmplInfo {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> loop;  // start, end exclusive
    std::optional<std::uint8_t> root;
};

// The first sampler loop and unity note of a RIFF WAVE file; empty when the
// file is no such file or cannot be read. Reads at most a few kilobytes.
WavSmplInfo read_wav_smpl(const std::filesystem::path& path);

// "60", "+5", "c4", "C#4", "db4", "f♯2", "B♭1" (c4 is 60); none otherwise.
std::optional<std::int32_t> parse_sfz_note(std::string_view text);

// The opcode's value as a decimal floating-point number; none when absent or
// not a number.
std::optional<double> opcode_number(const SfzOpcodes& opcodes, std::string_view name);

// "locc64" -> "loccN"; a name without trailing ASCII digits stays as it is.
std::string opcode_family_name(std::string_view name);

// Adds one region to the tally of `reason`.
void count_skip(std::map<std::string, std::uint64_t>& skipped, std::string_view reason);

}  // namespace quelvor
