/*
 * Turns the embedded progression text into a list and offers look-up, transposition and filters
 * over it. Each line is checked in full while loading, down to its chords, but a chord is kept as
 * numeral text and parsed again for the tonic asked for. The list is built on the first call of
 * `progressions` and is shared by the look-up. The filters serve chord sets as well and share one
 * word search.
 */
#include "dsp/bexlow/progressions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "services/embedded.h"
#include "services/text/unicode_text.h"

namespace quelvor::bexlow {

namespace {

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& w : v) s += (s.empty() ? "" : " ") + w;
    return s;
}

bool search_matches(const std::string& haystack, std::optional<std::string_view> search) {
    if (!search) return true;
    const std::string hay = unicode_lowercase(haystack);
    // Words may match in any order and inside longer words, so "min" finds "minor". A search of
    // blanks alone has no words and matches.
    for (std::string_view w : split_words(*search))
        if (hay.find(unicode_lowercase(w)) == std::string::npos) return false;
    return true;
}

}  // namespace

Result<std::vector<Progression>> parse_progressions(std::string_view text) {
    std::vector<Progression> list;
    std::size_t line_no = 0;
    auto fail = [&](const std::string& why) { return std::unexpected(fill("progressions.txt line {}: {}", line_no, why)); };
    for (auto [number, line] : content_lines(text)) {
        line_no = number;
        std::vector<std::string_view> f = split_fields(line);
        // Name, genre, moods, key, rhythm, chords and about. Empty fields count towards the seven.
        if (f.size() != 7) return fail(fill("{} fields, expected 7", f.size()));
        auto key = parse_key(f[3]);
        if (!key) return fail(key.error());
        const Rhythm* rhythm = find_rhythm_pattern(f[4]);
        // Unlike a set's voicing, an unknown rhythm is an error and has no fallback.
        if (rhythm == nullptr) return fail(fill("unknown rhythm '{}'", f[4]));
        Progression p;
        p.name = std::string(f[0]);
        p.genre = unicode_lowercase(f[1]);
        for (std::string_view m : split_words(f[2])) p.moods.push_back(unicode_lowercase(m));
        p.key = *key;
        p.rhythm = rhythm;
        p.about = std::string(f[6]);
        for (std::string_view token : split_words(f[5])) {
            ProgressionChord c;
            std::string_view chord = token;
            // "V13:2" splits into the chord "V13" and 2 beats; a token without a colon keeps the
            // default length.
            if (std::size_t colon = token.find(':'); colon != std::string_view::npos) {
                auto beats = read_decimal(token.substr(colon + 1));
                // Zero, negative or endless lengths would stall or flood the chord player.
                if (!beats || !std::isfinite(*beats) || *beats <= 0) return fail(fill("bad length in '{}'", token));
                c.beats = *beats;
                chord = token.substr(0, colon);
            }
            // The result is only a check that the numeral reads; the text is what gets stored, so
            // the chord can be resolved in another key later.
            if (auto parsed = parse_roman_chord(chord, key->tonic); !parsed) return fail(parsed.error());
            c.text = std::string(chord);
            p.chords.push_back(std::move(c));
        }
        list.push_back(std::move(p));
    }
    return list;
}

const std::vector<Progression>& progressions() {
    static const std::vector<Progression>* library = [] {
        auto text = embedded_file("bexlow/progressions.txt");
        auto parsed = parse_progressions(text ? *text : std::string_view{});
        // An empty list is accepted here, while chord_sets stops the program on one.
        if (!parsed) {
            std::fprintf(stderr, "progressions.txt parses: %s\n", parsed.error().c_str());
            std::abort();
        }
        return new std::vector<Progression>(std::move(*parsed));
    }();
    return *library;
}

const Progression* find_progression(std::string_view name) {
    const std::string slug = slugify(name);
    for (const Progression& p : progressions())
        if (slugify(p.name) == slug) return &p;
    // A second pass, so that an equal slug late in the list wins over a partial match near its
    // start.
    for (const Progression& p : progressions())
        if (slugify(p.name).find(slug) != std::string::npos) return &p;
    return nullptr;
}

std::vector<std::pair<Chord, double>> progression_chords_in_key(const Progression& p, const Key* key) {
    const NoteName tonic = key ? key->tonic : p.key.tonic;
    std::vector<std::pair<Chord, double>> out;
    for (const ProgressionChord& c : p.chords) {
        auto chord = parse_roman_chord(c.text, tonic);
        // Texts from the loader have already been parsed once. Should one not read, a C chord
        // takes its place, so the result stays in step with `p.chords`.
        out.emplace_back(chord ? *chord : *parse_chord_symbol("C"), c.beats);
    }
    return out;
}

std::string progression_chord_texts(const Progression& p) {
    std::string s;
    for (const ProgressionChord& c : p.chords) s += (s.empty() ? "" : " ") + c.text;
    return s;
}

bool set_matches_filter(const ChordSet& set, std::optional<std::string_view> mood, std::optional<std::string_view> search) {
    if (mood) {
        std::string m = unicode_lowercase(trim_unicode(*mood));
        if (!m.empty()) {
            bool any = false;
            // A mood must equal a whole word of the set, unlike the search below, which also
            // accepts parts of words.
            for (const auto& w : set.moods) any = any || w == m;
            if (!any) return false;
        }
    }
    // The blanks between the parts keep a search word from matching across two fields.
    return search_matches(set.name + " " + set.genre + " " + joined(set.moods) + " " + set.about + " " + key_name(set.key),
                          search);
}

bool progression_matches_filter(const Progression& p, std::optional<std::string_view> genre,
                                std::optional<std::string_view> search) {
    if (genre) {
        // Both sides are normalized, so "rnb" finds "r&b" and "Lo-Fi" finds "lo-fi". A genre of
        // blanks alone filters nothing.
        std::string g = normalize_genre(*genre);
        if (!g.empty() && normalize_genre(p.genre) != g) return false;
    }
    return search_matches(p.name + " " + p.genre + " " + joined(p.moods) + " " + p.about + " " + progression_chord_texts(p),
                          search);
}

}  // namespace quelvor::bexlow
