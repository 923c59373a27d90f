/*
 * Turns SFZ text into a list of regions, each handed over with the opcodes of the headers above
 * it. Includes are expanded first into one text, which is then read line by line. scan_line splits
 * a line into headers and opcodes and passes them to ParseState, which remembers the open section
 * and what each level has set. A region is merged and stored only when the next header or the end
 * of the text closes it, so the final finish_region call is needed for the last one.
 */
#include "dsp/sampled/sfz/sfz_parser.h"

#include <algorithm>
#include <optional>

#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The separators that may end an opcode value before the next opcode.
bool is_value_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of an opcode name at `at` directly followed by "="; 0 when none.
std::size_t opcode_name_at(std::string_view line, std::size_t at) {
    // The "=" must follow directly: "key=60" gives 3, but "key =60" gives 0 and is not taken as an
    // opcode.
    std::size_t end = at;
    while (end < line.size() && is_name_char(line[end])) ++end;
    if (end == at || end >= line.size() || line[end] != '=') return 0;
    return end - at;
}

// Anything but a whole number within 32 bits counts as 0: an empty text, a lone sign, "12.5" or a
// number too large. "-12" and "+12" are read with their sign.
std::int32_t control_int(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (i == text.size()) return 0;
    std::int64_t value = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return 0;
        value = value * 10 + (text[k] - '0');
        // Leaving here keeps the next multiplication by ten far inside 64 bits, however many
        // digits follow.
        if (value > (std::int64_t{1} << 32)) return 0;
    }
    if (text[0] == '-') value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    return static_cast<std::int32_t>(value);
}

enum class Section { global, control, master, group, region, other };

struct ParseState {
    Section section = Section::global;
    SfzOpcodes global, master, group;
    // Empty until the first <region>. Opcodes reach it only while the section is `region`, which
    // is set right after it is filled.
    std::optional<SfzOpcodes> region;
    std::int32_t note_offset = 0, octave_offset = 0;
    std::string default_path;
    ParsedSfz* doc = nullptr;

    // Summed in 64 bits and clamped, because twelve times a large octave offset doesn't fit in 32.
    // A note offset of 1 with an octave offset of -2 gives -23.
    std::int32_t key_offset() const {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{note_offset} + 12 * std::int64_t{octave_offset}, INT32_MIN, INT32_MAX));
    }
    // Runs at each header, also when no region is open. header() empties `region` nowhere itself,
    // so this call is relied on to leave it empty; otherwise the next header would add the region
    // again.
    void finish_region() {
        merge_header_opcodes(region, doc->regions, global, master, group, default_path, key_offset());
    }

    void header(std::string name) {
        // Must come before the clears below, or the region would lose the opcodes of its own
        // group. It also comes before a new <control> can change the default path or the key
        // offset, so a region keeps those it was written under.
        finish_region();
        if (name == "region") {
            region.emplace();
            section = Section::region;
        } else if (name == "group") {
            group.clear();
            section = Section::group;
        } else if (name == "master") {
            master.clear();
            group.clear();
            section = Section::master;
        } else if (name == "global") {
            // A header drops what the levels below it had set: <global> clears all three, <master>
            // itself and the group, <group> only itself.
            global.clear();
            master.clear();
            group.clear();
            section = Section::global;
        } else if (name == "control") {
            // Control clears nothing, so the global, master and group opcodes still hold for the
            // regions after it.
            section = Section::control;
        } else {
            ++doc->skipped_headers[std::move(name)];
            section = Section::other;
        }
    }

    // Within one section a repeated opcode takes the last value.
    void opcode(std::string name, std::string value) {
        switch (section) {
            case Section::global: global.insert_or_assign(std::move(name), std::move(value)); break;
            case Section::master: master.insert_or_assign(std::move(name), std::move(value)); break;
            case Section::group: group.insert_or_assign(std::move(name), std::move(value)); break;
            case Section::region: region->insert_or_assign(std::move(name), std::move(value)); break;
            // The opcodes of an unknown header are dropped, so they can't leak into the group or
            // region before it.
            case Section::other: break;
            case Section::control:
                if (name == "note_offset") {
                    note_offset = control_int(value);
                } else if (name == "octave_offset") {
                    octave_offset = control_int(value);
                } else if (name == "default_path") {
                    // Copied, not moved, since the value is still needed below. The stored control
                    // opcode keeps its backslashes; only the working path gets slashes.
                    default_path = value;
                    std::replace(default_path.begin(), default_path.end(), '\\', '/');
                }
                doc->control.insert_or_assign(std::move(name), std::move(value));
                break;
        }
    }
};

// Older spellings share one key with the usual one, so "loopstart" and "loop_start" in the same
// section overwrite each other instead of both being kept.
std::string canonical_opcode_name(std::string name) {
    if (name == "loopstart") return "loop_start";
    if (name == "loopend") return "loop_end";
    if (name == "loopmode") return "loop_mode";
    if (name == "polyphony_group") return "group";
    return name;
}

void scan_line(std::string_view line, ParseState& state) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t at = pos;
        // next_code_point moves `pos` on, so a blank is already passed here; for anything else
        // `pos` goes back to the start of the character.
        if (is_unicode_space(next_code_point(line, pos))) continue;
        pos = at;
        if (line[pos] == '<') {
            // Without a ">" the rest of the line is the header's name.
            std::size_t close = line.find('>', pos + 1);
            std::size_t end = close == std::string_view::npos ? line.size() : close;
            std::string name(trim_unicode(line.substr(pos + 1, end - pos - 1)));
            for (char& c : name) c = ascii_lower(c);
            state.header(std::move(name));
            pos = close == std::string_view::npos ? line.size() : close + 1;
            continue;
        }
        if (std::size_t len = opcode_name_at(line, pos); len > 0) {
            std::string name(line.substr(pos, len));
            for (char& c : name) c = ascii_lower(c);
            std::size_t value_start = pos + len + 1;
            std::size_t value_end = line.size();
            // Values may hold blanks, so one ends only where a blank is followed by another
            // "name=". In "sample=Long Tone.wav key=57" the first blank is kept, the second ends
            // the value. A "<" ends it too, even inside a file name.
            for (std::size_t k = value_start; k < line.size(); ++k) {
                if (line[k] == '<') {
                    value_end = k;
                    break;
                }
                // Only the first blank of a run is tried, since the look-ahead passes over the
                // whole run. Testing `value_start` first lets "a= b=1" give an empty value.
                if (is_value_blank(line[k]) && (k == value_start || !is_value_blank(line[k - 1]))) {
                    std::size_t after = k;
                    while (after < line.size() && is_value_blank(line[after])) ++after;
                    if (opcode_name_at(line, after) > 0) {
                        value_end = k;
                        break;
                    }
                }
            }
            std::string value(trim_unicode(line.substr(value_start, value_end - value_start)));
            state.opcode(canonical_opcode_name(std::move(name)), std::move(value));
            pos = value_end;
            continue;
        }
        // A stray word or malformed opcode: pass over it to the next blank.
        while (pos < line.size()) {
            std::size_t here = pos;
            if (is_unicode_space(next_code_point(line, pos))) {
                pos = here;
                break;
            }
        }
    }
}

}  // namespace

void parse_sfz_text(std::string_view text, ParsedSfz& doc) {
    ParseState state;
    state.doc = &doc;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Handles CR LF line ends. A CR at the very end of the text stays, as no newline follows
        // it.
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        scan_line(line, state);
        start = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    state.finish_region();
}

Result<ParsedSfz> parse_sfz(const std::filesystem::path& path) {
    SfzExpansion expansion;
    expansion.top = path;
    // The folder of the top file, kept as the document's root.
    expansion.root = path.has_parent_path() ? path.parent_path() : std::filesystem::path();
    if (Status s = expand_sfz_includes(path, expansion, 0); !s) return fail(s.error());
    ParsedSfz doc;
    doc.root = expansion.root;
    doc.warnings = std::move(expansion.warnings);
    // Included text is already in place here, so a <group> opened in one file still holds for
    // regions in the next.
    parse_sfz_text(expansion.output, doc);
    return doc;
}

}  // namespace quelvor
