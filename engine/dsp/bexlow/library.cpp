// The chord-set text, its loader and the look-ups by name.
#include "dsp/bexlow/library.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "services/embedded.h"
#include "services/text/unicode_text.h"
#include "text/number_text.h"
#include "text/utf8.h"

namespace quelvor::bexlow {

// Each row follows the field order of VoicingProfile: after the two texts come voices, register
// note, range low and high, bass, kind and rootless. So "stab" has 4 voices, register note 67, a
// range of 57 to 86, bass 1, kind 0 (close) and rootless 1. Chord sets keep pointers to these
// rows, and the look-up falls back to index 1, so "piano" must stay second.
const std::array<VoicingProfile, 16> k_voicing_profiles = {{
    {"stab", "four-note close stabs, rootless over the bass, up where they cut", 4, 67, 57, 86, 1, 0, 1},
    {"piano", "two-hand piano: close chord with its root, bass an octave down", 4, 64, 52, 84, 1, 0, 0},
    {"organ", "close organ chords in the middle register", 4, 63, 53, 80, 1, 0, 1},
    {"neo", "drop-2 rootless voicings with the tensions on top", 5, 64, 52, 86, 1, 3, 1},
    {"gospel", "tight five-note upper structures over the bass", 5, 68, 57, 88, 1, 0, 1},
    {"pop", "open triads and add9s, root in the bass", 4, 62, 50, 84, 1, 1, 0},
    {"rock", "low, full triads like a rhythm guitar", 3, 57, 47, 74, 1, 0, 0},
    {"guitar", "open guitar-like shapes", 4, 60, 48, 80, 1, 1, 0},
    {"trap", "dark close chords in the low-mid register, no bass (the 808 has it)", 4, 60, 50, 76, 0, 0, 0},
    {"keys", "drop-2 electric piano voicings", 4, 62, 52, 82, 1, 3, 1},
    {"jazz", "drop-2 rootless piano voicings", 4, 62, 52, 82, 1, 3, 1},
    {"lush", "wide spread voicings for pads and supersaws", 5, 62, 48, 88, 1, 2, 0},
    {"anthem", "big spread triads and add9s", 4, 62, 48, 86, 1, 2, 0},
    {"strings", "orchestral spread with the root low", 4, 60, 45, 84, 1, 2, 0},
    {"funk", "high, tight stabs", 4, 70, 60, 88, 1, 0, 1},
    {"quartal", "chords stacked in fourths", 4, 64, 52, 88, 1, 6, 0},
}};

const VoicingProfile& find_voicing_profile(std::string_view name) noexcept {
    // The compare is case-sensitive: "Piano" equals no row and gets its profile only through the
    // fallback.
    for (const VoicingProfile& p : k_voicing_profiles)
        if (p.name == name) return p;
    return k_voicing_profiles[1];
}

namespace {

// Drops each leading "!" so that parse_roman_token gets the bare numeral; the loader reads the
// mark from the unstripped token.
std::string_view strip_marks(std::string_view t) {
    while (!t.empty() && t[0] == '!') t.remove_prefix(1);
    return t;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        // The search goes on behind the inserted text, so a replacement that contains its own
        // pattern is not matched again. `from` must not be empty, since an empty pattern is found
        // at every position and the loop would not end.
        at += to.size();
    }
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view s) { return split_blanks(s); }

// The returned views point into `text`, which must outlive them.
std::vector<std::pair<std::size_t, std::string_view>> content_lines(std::string_view text) {
    std::vector<std::pair<std::size_t, std::string_view>> lines;
    std::size_t line_no = 0;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_unicode(line);
        // Tested after trimming, so an indented "#" starts a comment too.
        if (!line.empty() && line[0] != '#') lines.emplace_back(line_no, line);
        if (end == text.size()) break;
    }
    return lines;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields = split_at(line, '|');
    for (std::string_view& f : fields) f = trim_unicode(f);
    return fields;
}

std::optional<double> read_decimal(std::string_view t) {
    t = trim_unicode(t);
    if (t.empty() || t.size() > 64) return std::nullopt;
    return read_double(t);
}

std::string slugify(std::string_view text) {
    // The whole text is lower-cased before the scan because some rules look at neighbouring
    // letters, such as the sigma at the end of a Greek word.
    const std::string lower = unicode_lowercase(text);
    std::string out;
    bool pending_dash = false;
    for (std::size_t at = 0; at < lower.size();) {
        const char32_t c = next_code_point(lower, at);
        if (!is_unicode_alnum(c)) {
            // A separator is only noted here and written before the next letter or digit. Leading
            // and trailing ones therefore leave nothing: " Deep -- House!" becomes "deep-house",
            // and a text of separators alone gives an empty slug.
            pending_dash = !out.empty();
            continue;
        }
        if (pending_dash) out.push_back('-');
        pending_dash = false;
        append_utf8(out, static_cast<std::uint32_t>(c));
    }
    return out;
}

std::string normalize_genre(std::string_view text) {
    std::string s = unicode_lowercase(trim_unicode(text));
    for (char& c : s)
        if (c == '&' || c == '-' || c == '_') c = ' ';
    std::string joined;
    for (std::string_view w : split_words(s)) joined += (joined.empty() ? "" : " ") + std::string(w);
    // Brings the spellings to one form: "R&B" is "r b" by now, then "rnb", then "r&b", and a plain
    // "rnb" joins at the second step. "Lofi" and "Lo-Fi" both end as "lo fi".
    replace_all(joined, "r b", "rnb");
    replace_all(joined, "rnb", "r&b");
    replace_all(joined, "lofi", "lo fi");
    return joined;
}

// An "@" header opens a set and the lines below it fill the last set opened. The first error ends
// the parse; a text without sets gives an empty list, not an error.
Result<std::vector<ChordSet>> parse_chord_sets(std::string_view text) {
    std::vector<ChordSet> sets;
    std::size_t line_no = 0;
    // `line_no` is captured by reference, so the message names the line being read when the
    // failure occurs.
    auto fail = [&](const std::string& why) {
        return std::unexpected(fill("sets.txt line {}: {}", line_no, why));
    };
    for (auto [number, line] : content_lines(text)) {
        line_no = number;
        if (line[0] == '@') {
            std::vector<std::string_view> fields = split_fields(line.substr(1));
            // Name, genre, moods, key, voicing and about, in that order. Empty fields count, and a
            // "|" inside the about text would make a seventh.
            if (fields.size() != 6) return fail("a set header has 6 fields");
            auto key = parse_key(fields[3]);
            if (!key) return fail(key.error());
            ChordSet s;
            s.name = std::string(fields[0]);
            s.genre = unicode_lowercase(fields[1]);
            for (std::string_view m : split_words(fields[2])) s.moods.push_back(unicode_lowercase(m));
            s.key = *key;
            s.voicing = &find_voicing_profile(fields[4]);
            s.about = std::string(fields[5]);
            sets.push_back(std::move(s));
        } else {
            if (sets.empty()) return fail("chords before a set header");
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return fail("expected main:, colour: or rich:");
            std::string_view kind = trim_unicode(line.substr(0, colon));
            std::vector<std::string_view> tokens = split_words(line.substr(colon + 1));
            ChordSet& s = sets.back();
            std::vector<ChordToken> parsed;
            // Chords are read before the line's kind is checked, so "mian: Q" reports the bad
            // chord 'Q' and not the unknown line.
            for (std::string_view t : tokens) {
                auto c = parse_roman_token(strip_marks(t));
                if (!c) return fail(c.error());
                parsed.push_back(*c);
            }
            std::vector<std::string> texts(tokens.begin(), tokens.end());
            auto store = [&](auto& chords) {
                // Surplus tokens are not stored, but the text lists keep them, so the count check
                // at the end still sees a line that is too long.
                for (std::size_t i = 0; i < parsed.size() && i < chords.size(); ++i) chords[i] = parsed[i];
            };
            if (kind == "main") {
                s.main = texts;
                // A later "main:" line replaces the earlier one, so the marks start afresh to stay
                // in step with `main`.
                s.main_marks.clear();
                for (std::string_view t : tokens) s.main_marks.push_back(!t.empty() && t[0] == '!');
                store(s.main_chords);
            } else if (kind == "rich") {
                s.rich = texts;
                store(s.rich_chords);
            } else if (kind == "colour" || kind == "color") {
                s.colour = texts;
                store(s.colour_chords);
            } else {
                return fail(fill("unknown line '{}'", kind));
            }
        }
    }
    // Counts can only be judged once the last line is read, hence an error with the set's name and
    // no line number. "rich:" may be left out, but a partial one fails.
    for (const ChordSet& s : sets)
        if (s.main.size() != 7 || s.colour.size() != 5 || (s.rich.size() != 0 && s.rich.size() != 7))
            return std::unexpected(fill("set '{}' needs 7 main and 5 colour chords", s.name));
    return sets;
}

const std::vector<ChordSet>& chord_sets() {
    static const std::vector<ChordSet>* library = [] {
        auto text = embedded_file("bexlow/sets.txt");
        // An absent embedded file is read as empty text, which yields no sets and so ends in the
        // abort below.
        auto parsed = parse_chord_sets(text ? *text : std::string_view{});
        if (!parsed || parsed->empty()) {
            std::fprintf(stderr, "sets.txt parses: %s\n", parsed ? "no sets" : parsed.error().c_str());
            std::abort();
        }
        // Never freed, so the pointers handed out by find_chord_set stay valid until the program
        // ends.
        return new std::vector<ChordSet>(std::move(*parsed));
    }();
    return *library;
}

const ChordSet* find_chord_set(std::string_view name) {
    const std::vector<ChordSet>& sets = chord_sets();
    std::string s = slugify(name);
    for (const ChordSet& set : sets)
        if (slugify(set.name) == s) return &set;
    std::string genre = normalize_genre(name);
    // Runs only when no slug is equal. List order decides between partial matches, and a name
    // without letters or digits has an empty slug, which is found in the first set.
    for (const ChordSet& set : sets)
        if (slugify(set.name).find(s) != std::string::npos || normalize_genre(set.genre) == genre) return &set;
    return nullptr;
}

// A null `key` means the set's own key. The loops rely on the counts checked by parse_chord_sets.
SetChords set_chords_in_key(const ChordSet& set, const Key* key) noexcept {
    SetChords out;
    out.key = key ? *key : set.key;
    const NoteName tonic = out.key.tonic;
    for (std::size_t i = 0; i < 7; ++i) out.main[i] = set.main_chords[i].resolve(tonic);
    for (std::size_t i = 0; i < 5; ++i) out.colour[i] = set.colour_chords[i].resolve(tonic);
    // Without a written rich line the chord is built from the resolved `main[i]`, so the main loop
    // must run first. The written chords need only the tonic, the derived ones the whole key.
    for (std::size_t i = 0; i < 7; ++i)
        out.rich[i] = set.rich.size() == 7 ? set.rich_chords[i].resolve(tonic) : add_tensions(out.main[i], out.key, 1);
    return out;
}

}  // namespace quelvor::bexlow
