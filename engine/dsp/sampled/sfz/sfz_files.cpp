/*
 * Resolves the paths an SFZ text names to regular files on disk and decodes the small values a
 * region needs. The path lookup tries the spelling as given first and only then walks the path
 * step by step, listing a folder just where the exact name is missing. The WAV reader goes from
 * chunk to chunk and hands back what it has gathered when the data runs out. The note and number
 * readers take a text whole or give none. Failures come back as empty results, and nothing is kept
 * between calls.
 */
#include "dsp/sampled/sfz/sfz_files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "services/paths/paths.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a failed lookup read as false instead of throwing.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The case-insensitive match of `part` in `dir`: the byte-smallest name.
std::optional<fs::path> match_in_folder(const fs::path& dir, std::string_view part) {
    // (listed by the platform: std::filesystem's listing fails or lists
    // another folder past 260 characters under mingw)
    const auto entries = platform::folder_entries(dir.empty() ? fs::path(".") : dir);
    // A folder that cannot be listed counts as one without a match.
    if (!entries) return std::nullopt;
    std::optional<std::string> best;
    for (const fs::path& entry : *entries) {
        std::string name = path_text(entry);
        if (name.size() != part.size() || !equals_ignore_ascii_case(name, part)) continue;
        if (!best || name < *best) best = std::move(name);
    }
    if (!best) return std::nullopt;
    return dir / platform::path_from_utf8(*best);
}

// Reads an optional sign and then digits only, over the whole text; `out` is written only on
// success, so the caller's value survives a failure.
bool parse_int32(std::string_view text, std::int32_t& out) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // Stops long digit strings before the 64-bit value can overflow. The bound is looser than
        // 32 bits on purpose: the exact range is tested after the sign is applied, so
        // "-2147483648" still passes.
        if (value > std::int64_t{1} << 32) return false;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

// The power of ten of a decimal number's leading digit, plus one (so 1.5 gives
// 1 and 0.05 gives -1); only its sign matters to the caller. The text is one
// that from_chars took whole, without a sign.
long long decimal_order(std::string_view t) {
    // For "0.05e3" the mantissa gives -1 and the exponent 3, so the result is 2 and the number
    // counts as large.
    const std::size_t e = t.find_first_of("eE");
    const std::string_view mantissa = t.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = t.substr(e + 1);
        bool minus = false;
        if (!x.empty() && (x.front() == '+' || x.front() == '-')) {
            minus = x.front() == '-';
            x.remove_prefix(1);
        }
        // The cap keeps an absurdly long exponent from overflowing while its sign still decides
        // the result.
        for (char c : x) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (minus) exponent = -exponent;
    }
    const std::size_t dot = mantissa.find('.');
    const std::size_t int_digits = dot == std::string_view::npos ? mantissa.size() : dot;
    long long order = 0;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        // Before the point this counts the digits from here to the point ("150.2" gives 3); after
        // it, the zeros skipped, negated ("0.05" gives -1).
        order = i < int_digits ? static_cast<long long>(int_digits - i) : -static_cast<long long>(i - int_digits - 1);
        break;
    }
    return order + exponent;
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of `p` matters.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

std::optional<fs::path> find_sfz_file(const fs::path& folder, std::string_view relative) {
    std::string_view trimmed = trim_unicode(relative);
    while (!trimmed.empty() && trimmed.front() == '"') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '"') trimmed.remove_suffix(1);
    if (trimmed.empty()) return std::nullopt;
    std::string path(trimmed);
    // Done before any path is built, so that splitting at '/' below also handles text written with
    // backslashes.
    std::replace(path.begin(), path.end(), '\\', '/');

    fs::path as_path = platform::path_from_utf8(path);
    bool absolute = path.front() == '/' || as_path.is_absolute();
    // An absolute path is walked from its root ("/", or "C:/" on Windows).
    fs::path base = !absolute ? folder : as_path.has_root_path() ? as_path.root_path() : fs::path("/");
    fs::path direct = absolute ? as_path : base / as_path;
    // The spelling as given is enough for most well-formed texts and saves the walk with its
    // folder listings.
    if (is_regular(direct)) return direct.make_preferred();  // (the system's separators: the path is stored and shown)

    // The root is already in `base`, so only the part below it is walked.
    const std::string walked = absolute ? platform::path_to_utf8(as_path.relative_path()) : path;
    fs::path reached = base;
    for (std::string_view part : split_at(walked, '/')) {
        // Doubled slashes give empty parts, which name no step.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A relative base climbs with ".." steps; the root stays where it is.
            if (reached.empty() || reached.filename() == "..") {
                reached /= "..";
            } else if (reached.has_relative_path()) {
                // The climb works on the path text, not the disk: from "a/b", the steps "../c.wav"
                // reach "a" and then "a/c.wav".
                reached = reached.parent_path();
            }
            continue;
        }
        fs::path next = reached / platform::path_from_utf8(part);
        if (path_exists(next)) {
            reached = std::move(next);
            continue;
        }
        std::optional<fs::path> match = match_in_folder(reached, part);
        if (!match) return std::nullopt;
        reached = std::move(*match);
    }
    // The walk accepts folders on its way, so its last step may have ended on one.
    if (is_regular(reached)) return reached;
    return std::nullopt;
}

// Every early return hands back `info` as filled so far, so a file cut short inside its sampler
// chunk can still give a root without a loop.
WavSmplInfo read_wav_smpl(const fs::path& path) {
    WavSmplInfo info;
    std::ifstream in(path, std::ios::binary);
    if (!in) return info;
    std::array<unsigned char, 12> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), 12)) return info;
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(head.data()) + 8, 4) != "WAVE") {
        return info;
    }
    // The bound on chunks ends the search in a file made of very many tiny ones.
    for (int chunk = 0; chunk < 64; ++chunk) {
        std::array<unsigned char, 8> header{};
        if (!in.read(reinterpret_cast<char*>(header.data()), 8)) return info;
        std::uint32_t size = le32(header.data() + 4);
        bool is_smpl = std::string_view(reinterpret_cast<const char*>(header.data()), 4) == "smpl";
        // 36 bytes is the fixed part of a sampler chunk, before its loop records.
        if (is_smpl && size >= 36) {
            // The declared size comes from the file, so the buffer is capped; the first loop's
            // fields end at byte 52, well inside the cap. A file may also end early, hence the
            // checks on `got` below.
            std::vector<unsigned char> body(std::min<std::uint32_t>(size, 4096));
            in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
            std::size_t got = static_cast<std::size_t>(in.gcount());
            if (got >= 16) {
                std::uint32_t unity = le32(body.data() + 12);
                if (unity <= 127) info.root = static_cast<std::uint8_t>(unity);
            }
            // A loop record takes 24 bytes after the fixed 36, which makes 60. The loop count is
            // at byte 28, and the first record's start and end are at 44 and 48.
            if (size >= 60 && got >= 52 && le32(body.data() + 28) != 0) {
                std::uint64_t start = le32(body.data() + 44);
                std::uint64_t end = le32(body.data() + 48);
                // The file stores the last frame played, the result one past it: 100 and 199
                // become 100 and 200.
                if (end > start) info.loop = std::pair{start, end + 1};
            }
            return info;
        }
        // RIFF chunks are padded to an even length that the size leaves out, so a chunk of 5 bytes
        // takes 6.
        std::streamoff skip = static_cast<std::streamoff>(size) + (size & 1u);
        if (!in.seekg(skip, std::ios::cur)) return info;
    }
    return info;
}

// A plain number is tried first and returned as it is, without a limit to the MIDI range; only
// then is the text read as letter, accidental and octave.
std::optional<std::int32_t> parse_sfz_note(std::string_view text) {
    std::string_view t = trim_unicode(text);
    if (t.empty()) return std::nullopt;
    std::int32_t number = 0;
    if (parse_int32(t, number)) return number;
    char first = t[0];
    if (first >= 'A' && first <= 'Z') first = static_cast<char>(first - 'A' + 'a');
    // Notes of octave 0 in the order a to g, with c at 12, so c4 is 12 + 48 = 60.
    static constexpr std::array<std::int32_t, 7> bases = {21, 23, 12, 14, 16, 17, 19};
    if (first < 'a' || first > 'g') return std::nullopt;
    std::int32_t note = bases[static_cast<std::size_t>(first - 'a')];
    std::string_view rest = t.substr(1);
    if (rest.starts_with("#")) {
        note += 1;
        rest.remove_prefix(1);
    } else if (rest.starts_with("\u266F")) {
        note += 1;
        // The sharp sign takes three bytes in UTF-8, as does the flat sign below.
        rest.remove_prefix(3);
    } else if (rest.starts_with("b")) {
        // The first letter is already taken as the note, so "bb3" is B flat: 23 - 1 + 36 = 58.
        note -= 1;
        rest.remove_prefix(1);
    } else if (rest.starts_with("\u266D")) {
        note -= 1;
        rest.remove_prefix(3);
    }
    std::int32_t octave = 0;
    // The octave is required and may be negative: "c-1" gives 0, while "c" alone gives none.
    if (!parse_int32(trim_unicode(rest), octave)) return std::nullopt;
    std::int64_t result = std::int64_t{note} + 12 * std::int64_t{octave};
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(result);
}

std::optional<double> opcode_number(const SfzOpcodes& opcodes, std::string_view name) {
    auto it = opcodes.find(name);
    if (it == opcodes.end()) return std::nullopt;
    std::string_view t = trim_unicode(it->second);
    if (t.empty()) return std::nullopt;
    // from_chars takes no leading "+"; strtod would take hex and locale forms.
    bool negative = false;
    if (t.front() == '+' || t.front() == '-') {
        negative = t.front() == '-';
        t.remove_prefix(1);
        // from_chars takes a "-" itself, so without this check "+-5" would pass as a number.
        if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
    // Text after the number, as in "12dB", makes the whole value none.
    if (end != t.data() + t.size()) return std::nullopt;
    // Out of range leaves the value untouched: a number past the largest double
    // reads as infinity and one below the smallest as zero, as rounding gives.
    if (ec == std::errc::result_out_of_range) value = decimal_order(t) > 0 ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

// The whole run of trailing digits becomes one "N", so that "locc1" and "locc64" share a name.
std::string opcode_family_name(std::string_view name) {
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    if (end == name.size()) return std::string(name);
    return std::string(name.substr(0, end)) + "N";
}

// A reason seen for the first time starts from zero, so its first region makes it 1.
void count_skip(std::map<std::string, std::uint64_t>& skipped, std::string_view reason) {
    ++skipped[std::string(reason)];
}

}  // namespace quelvor
