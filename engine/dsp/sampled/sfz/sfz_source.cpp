/*
 * Flattens an SFZ file and its nested includes into one text, and folds inherited opcodes into
 * finished regions. Expansion reads a file, repairs its UTF-8, strips comments and then walks the
 * lines: a define updates the table, an include recurses in place, and other lines are substituted
 * and appended. One SfzExpansion passes through every level, so a define made inside an included
 * file holds for the lines that follow the include. Passing a limit or failing to read stops the
 * whole expansion, while an include that is not found leaves a warning.
 */
#include "dsp/sampled/sfz/sfz_source.h"

#include <cstring>
#include <fstream>
#include <system_error>

#include "text/utf8.h"
#include "services/paths/paths.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

// ASCII only, so a byte of a longer UTF-8 character ends a variable name.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Names the file the expansion started with, not the include that passed the limit. The size in
// the text is fixed and must be changed together with sfz_max_text_bytes.
std::string too_large(const SfzExpansion& state) {
    return path_text(state.top) + " expands to more than 64 MiB of SFZ text";
}

bool substitute_capped(std::string_view text, const SfzDefines& defines, std::size_t cap, std::string& out);

// Invalid sequences become U+FFFD; leading byte-order marks go.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    bool leading = true;
    while (pos < bytes.size()) {
        char32_t c = next_code_point(bytes, pos);
        // The flag stays set after a mark, so several marks in a row are dropped, while one after
        // other text is kept.
        if (leading && c == 0xFEFF) continue;
        leading = false;
        append_utf8(out, static_cast<std::uint32_t>(c));
    }
    return out;
}

std::string_view trim_leading_unicode(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        // next_code_point moves pos past the character, so its start is kept to return the line
        // with that character included.
        std::size_t at = pos;
        if (!is_unicode_space(next_code_point(line, pos))) return line.substr(at);
    }
    return {};
}

Result<std::string> read_sfz_file(const fs::path& path, SfzExpansion& state) {
    // Counted before the file is opened, so failed reads count too. Read 4096 is allowed and the
    // next one is refused.
    if (++state.file_reads > sfz_max_file_reads) {
        return fail(path_text(state.top) + " includes more than " + std::to_string(sfz_max_file_reads) + " files");
    }
    std::error_code ec;
    // Opening a folder as a stream succeeds on some platforms and fails later with a less useful
    // message.
    if (fs::is_directory(path, ec)) {
        return fail("cannot read " + path_text(path) + ": " + std::make_error_code(std::errc::is_a_directory).message());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Saved at once, because building the message may itself change errno.
        int err = errno;
        return fail("cannot read " + path_text(path) + ": " + std::generic_category().message(err ? err : ENOENT));
    }
    std::string bytes;
    // The raw file, comments included, must fit in the room the output has left. The min keeps the
    // unsigned subtraction from wrapping.
    std::size_t budget = sfz_max_text_bytes - std::min(state.output.size(), sfz_max_text_bytes);
    // Read in pieces so a huge or endless file is refused at the cap.
    char buffer[65536];
    // The last piece usually fills only part of the buffer, which makes read() fail with gcount()
    // above zero. A file of 70000 bytes arrives as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > budget) {
            return fail(too_large(state));
        }
        if (!in) break;
    }
    // Reaching the end also sets the fail state, so bad() is what tells a real read error apart.
    if (in.bad()) return fail("cannot read " + path_text(path) + ": " + std::generic_category().message(EIO));
    return bytes;
}

Status add_define(std::string_view rest, SfzExpansion& state) {
    std::string_view text = trim_unicode(rest);
    std::string_view name = text;
    std::string_view value;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = pos;
        if (is_unicode_space(next_code_point(text, pos))) {
            name = text.substr(0, at);
            value = trim_unicode(text.substr(pos));
            break;
        }
    }
    while (!name.empty() && name.front() == '$') name.remove_prefix(1);
    // A define without a name is ignored and is not an error.
    if (name.empty()) return {};
    std::string substituted;
    // The value is resolved now, with the defines in force, so redefining a variable it used does
    // not change it later. This must come before the old entry is erased: with $A as 1, defining
    // $A as $A2 gives 12.
    if (!substitute_capped(value, state.defines, sfz_max_text_bytes, substituted)) return fail(too_large(state));
    std::erase_if(state.defines, [&](const auto& d) { return d.first == name; });
    state.defines.emplace_back(std::string(name), std::move(substituted));
    return {};
}

}  // namespace

std::string strip_sfz_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t close = text.find("*/", i + 2);
            std::size_t stop = close == std::string_view::npos ? text.size() : close;
            for (std::size_t k = i + 2; k < stop; ++k) {
                if (text[k] == '\n') out.push_back('\n');
            }
            i = close == std::string_view::npos ? text.size() : close + 2;
        } else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            std::size_t nl = text.find('\n', i);
            // Stops on the line break and not after it, so the break is copied and the next line
            // stays separate.
            i = nl == std::string_view::npos ? text.size() : nl;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

namespace {

// Substitution that gives up once the result would pass `cap` bytes, so
// defines that double themselves cannot exhaust memory.
bool substitute_capped(std::string_view text, const SfzDefines& defines, std::size_t cap, std::string& out) {
    out.clear();
    if (defines.empty() || text.find('$') == std::string_view::npos) {
        out.assign(text);
        return out.size() <= cap;
    }
    out.reserve(std::min(text.size(), cap));
    std::size_t i = 0;
    while (i < text.size()) {
        if (out.size() > cap) return false;
        if (text[i] != '$') {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t run = i + 1;
        while (run < text.size() && is_name_char(text[run])) ++run;
        std::string_view word = text.substr(i + 1, run - i - 1);
        const std::pair<std::string, std::string>* best = nullptr;
        for (const auto& d : defines) {
            // With defines A and AB, "$ABC" becomes the value of AB followed by C. Names in the
            // table are unique when add_define fills it, so no two matches have the same length.
            if (word.starts_with(d.first) && (!best || d.first.size() > best->first.size())) best = &d;
        }
        if (best) {
            // Checked before appending, so a long value is never copied past the cap.
            if (out.size() + best->second.size() > cap) return false;
            out += best->second;
            // Skips the "$" and the matched name only. The inserted value is not scanned again, so
            // a value containing "$" cannot loop.
            i += 1 + best->first.size();
        } else {
            out.push_back('$');
            ++i;
        }
    }
    return out.size() <= cap;
}

}  // namespace

std::string substitute_sfz_defines(std::string_view text, const SfzDefines& defines) {
    std::string out;
    // The cap is beyond any string that fits in memory, so the result needs no check.
    substitute_capped(text, defines, std::string::npos / 2, out);
    return out;
}

Status expand_sfz_includes(const fs::path& path, SfzExpansion& state, int depth) {
    // A file that includes itself ends here with an error.
    if (depth > sfz_max_include_depth) return fail("#include nests too deep at " + path_text(path));
    Result<std::string> bytes = read_sfz_file(path, state);
    if (!bytes) return fail(bytes.error());
    // Comments go before the text is split, since a block comment may span lines and a directive
    // inside one must not run.
    std::string text = strip_sfz_comments(lossy_utf8(*bytes));
    bytes->clear();
    fs::path here = path.has_parent_path() ? path.parent_path() : state.root;

    std::string_view all = text;
    std::string piece;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t nl = all.find('\n', start);
        std::string_view line = all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Moved on before the line is handled, so the continue for a missing include cannot repeat
        // the same line.
        start = nl == std::string_view::npos ? all.size() : nl + 1;

        std::string_view lead = trim_leading_unicode(line);
        if (lead.starts_with("#define")) {
            if (Status s = add_define(lead.substr(7), state); !s) return s;
        } else if (lead.size() >= 8 && lead.starts_with("#include")) {
            // Variables work in include names, with the values they have at this line.
            if (!substitute_capped(trim_unicode(lead.substr(8)), state.defines, sfz_max_text_bytes, piece)) {
                return fail(too_large(state));
            }
            std::string operand(trim_unicode(piece));
            std::string_view name = operand;
            while (!name.empty() && name.front() == '"') name.remove_prefix(1);
            while (!name.empty() && name.back() == '"') name.remove_suffix(1);
            // The top file's folder is tried first, so a file there wins over one of the same name
            // beside the including file.
            std::optional<fs::path> found = find_sfz_file(state.root, name);
            if (!found) found = find_sfz_file(here, name);
            if (!found) {
                state.warnings.push_back("#include \"" + std::string(name) + "\" not found");
                continue;
            }
            if (Status s = expand_sfz_includes(*found, state, depth + 1); !s) return s;
        } else {
            // Worked out anew for each line, because an include may have added text since the last
            // one. The line break takes one byte of it.
            std::size_t room = sfz_max_text_bytes - std::min(state.output.size(), sfz_max_text_bytes);
            if (!substitute_capped(line, state.defines, room, piece) || piece.size() + 1 > room) {
                return fail(too_large(state));
            }
            state.output += piece;
            state.output.push_back('\n');
        }
    }
    return {};
}

void merge_header_opcodes(std::optional<SfzOpcodes>& pending, std::vector<SfzRegion>& regions,
                          const SfzOpcodes& global, const SfzOpcodes& master, const SfzOpcodes& group,
                          const std::string& default_path, std::int32_t key_offset) {
    if (!pending) return;
    SfzRegion region;
    region.opcodes = global;
    // With volume=-6 in global and volume=-3 in group, the region gets -3 unless it sets its own.
    // The cast gives the three pointers one type, which the braced list needs.
    for (const SfzOpcodes* level : {&master, &group, static_cast<const SfzOpcodes*>(&*pending)}) {
        for (const auto& [name, value] : *level) region.opcodes.insert_or_assign(name, value);
    }
    // Copied as they stand at this call, so a later <control> header does not alter a finished
    // region.
    region.default_path = default_path;
    region.key_offset = key_offset;
    regions.push_back(std::move(region));
    // Emptied so that a second call without a new region adds nothing.
    pending.reset();
}

}  // namespace quelvor
