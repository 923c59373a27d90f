// Scales, keys, Roman numerals and the names the commands and panel show.
#include <algorithm>
#include <charconv>

#include "dsp/bexlow/theory.h"
#include "services/text/unicode_text.h"

namespace quelvor::bexlow {

// The row order is part of the contract: `Key::scale` indexes this table, and so do the numbers in
// `parse_scale` and in the scale search of `add_tensions`, so a moved row changes what they
// select. Scales with fewer than seven steps are padded with zeros, which is why loops stop at
// `count`.
const std::array<Scale, 12> k_scales = {{
    {"major", "Major", {0, 2, 4, 5, 7, 9, 11}, 7},
    {"minor", "Minor", {0, 2, 3, 5, 7, 8, 10}, 7},
    {"harmonic minor", "Harmonic minor", {0, 2, 3, 5, 7, 8, 11}, 7},
    {"melodic minor", "Melodic minor", {0, 2, 3, 5, 7, 9, 11}, 7},
    {"dorian", "Dorian", {0, 2, 3, 5, 7, 9, 10}, 7},
    {"phrygian", "Phrygian", {0, 1, 3, 5, 7, 8, 10}, 7},
    {"lydian", "Lydian", {0, 2, 4, 6, 7, 9, 11}, 7},
    {"mixolydian", "Mixolydian", {0, 2, 4, 5, 7, 9, 10}, 7},
    {"major pentatonic", "Major pentatonic", {0, 2, 4, 7, 9}, 5},
    {"minor pentatonic", "Minor pentatonic", {0, 3, 5, 7, 10}, 5},
    {"blues", "Blues", {0, 3, 5, 6, 7, 10}, 6},
    {"locrian", "Locrian", {0, 1, 3, 5, 6, 8, 10}, 7},
}};

namespace {

constexpr std::string_view k_flat = "\u266D";
constexpr std::string_view k_sharp = "\u266F";

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct NumeralHead {
    int accidental = 0;
    int degree = 0;
    bool minor = false;
    std::size_t length = 0;  // bytes of accidentals and numeral
};

// Reads accidentals and a numeral from the front and leaves the rest to the caller through
// `length`: "bVII7" gives accidental -1, degree 7 and length 4, so "7" remains as the quality.
std::optional<NumeralHead> read_numeral_head(std::string_view s) {
    NumeralHead h;
    std::size_t at = 0;
    for (;;) {
        std::string_view r = s.substr(at);
        if (starts(r, "b")) h.accidental -= 1, at += 1;
        else if (starts(r, "#")) h.accidental += 1, at += 1;
        else if (starts(r, k_flat)) h.accidental -= 1, at += k_flat.size();
        else if (starts(r, k_sharp)) h.accidental += 1, at += k_sharp.size();
        else break;
    }
    // Longer numerals stand before their own prefixes. With V first, "VII" would match as degree 5
    // and leave "II" to the quality parser.
    static constexpr std::pair<std::string_view, int> numerals[] = {
        {"VII", 7}, {"III", 3}, {"VI", 6}, {"IV", 4}, {"II", 2}, {"V", 5}, {"I", 1}};
    std::string_view r = s.substr(at);
    for (auto [numeral, degree] : numerals) {
        if (r.size() < numeral.size()) continue;
        bool upper = true, lower = true, same = true;
        for (std::size_t i = 0; i < numeral.size(); ++i) {
            char c = r[i];
            const bool small = c >= 'a' && c <= 'z';
            if ((small ? static_cast<char>(c - 'a' + 'A') : c) != numeral[i]) same = false;
            if (small) upper = false;
            else lower = false;
        }
        // A numeral has to be all upper or all lower case. For "Vi" the VI entry is passed over, V
        // matches later, and the stray "i" reaches the quality parser, which rejects it.
        if (!same || !(upper || lower)) continue;
        h.degree = degree;
        h.minor = lower;
        h.length = at + numeral.size();
        return h;
    }
    return std::nullopt;
}

}  // namespace

// Sets bit p for each pitch class p of the key, however the tonic is spelled. A minor has tonic 9,
// so steps 0, 2, 3, 5, 7, 8, 10 become bits 9, 11, 0, 2, 4, 5, 7, the same mask as C major.
std::uint16_t scale_mask(const Key& key) noexcept {
    const Scale& sc = k_scales[key.scale % 12];
    std::uint16_t m = 0;
    int tonic = key.tonic.pitch_class();
    for (std::uint8_t i = 0; i < sc.count; ++i) m = static_cast<std::uint16_t>(m | (1u << mod12(sc.steps[i] + tonic)));
    return m;
}

bool scale_has_minor_third(std::uint32_t scale) noexcept {
    const Scale& sc = k_scales[scale % 12];
    for (std::uint8_t i = 0; i < sc.count; ++i)
        if (sc.steps[i] == 3) return true;
    return false;
}

// Db, Eb, F, Gb, Ab and Bb major. Pitch class 6 could be F# or Gb and is settled as Gb here.
bool flat_key(int major_pc) noexcept {
    switch (mod12(major_pc)) {
        case 1: case 3: case 5: case 6: case 8: case 10: return true;
        default: return false;
    }
}

NoteName spelled_pitch_class(int pc, bool flat) noexcept {
    static constexpr NoteName sharps[12] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 0},
                                            {3, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {6, 0}};
    static constexpr NoteName flats[12] = {{0, 0}, {1, -1}, {1, 0}, {2, -1}, {2, 0}, {3, 0},
                                           {4, -1}, {4, 0}, {5, -1}, {5, 0}, {6, -1}, {6, 0}};
    return flat ? flats[mod12(pc)] : sharps[mod12(pc)];
}

// A scale with a minor third is spelled like the major key three semitones up. Pitch class 8 in
// minor gives 11, not a flat key, hence G#; pitch class 3 gives 6, hence Eb.
NoteName signature_tonic(int pc, std::uint32_t scale) noexcept {
    int major = scale_has_minor_third(scale) ? pc + 3 : pc;
    return spelled_pitch_class(pc, flat_key(major));
}

// The letter comes from counting degrees, and the accidental is what is left between the wanted
// pitch and that natural letter. III in A: letter (5 + 3 - 1) % 7 = 0, which is C, and 9 + 4 - 0 =
// 13 reduces to +1, giving C#. `degree` counts from 1.
NoteName degree_note(NoteName tonic, int degree, int accidental) noexcept {
    auto letter = static_cast<std::uint8_t>((tonic.letter + degree - 1) % 7);
    int acc = reduce_accidental(tonic.pitch_class() + accidental + k_major[(degree - 1) % 7] - k_major[letter]);
    return {letter, static_cast<std::int8_t>(acc)};
}

Chord ChordToken::resolve(NoteName tonic) const noexcept {
    if (form == Form::symbol) return chord;
    Chord c = chord;
    c.root = degree_note(tonic, degree, accidental);
    // The bass degree counts from the tonic, not from the chord root: V/7 in C is G over B, not G
    // over F.
    if (bass == Bass::degree) c.bass = degree_note(tonic, bass_degree, bass_accidental);
    else if (bass == Bass::note) c.bass = bass_note;
    else c.bass.reset();
    return c;
}

Result<ChordToken> parse_roman_token(std::string_view text) {
    std::string_view s = trim_unicode(text);
    std::string_view numeral_part = s, bass_text;
    bool has_bass = false;
    if (std::size_t slash = s.find('/'); slash != std::string_view::npos) {
        // A slash followed by 9 belongs to the quality, as in I6/9. Otherwise the first slash
        // starts the bass, even when nothing follows it.
        if (!(slash + 1 < s.size() && s[slash + 1] == '9')) {
            numeral_part = s.substr(0, slash);
            bass_text = s.substr(slash + 1);
            has_bass = true;
        }
    }
    auto head = read_numeral_head(numeral_part);
    if (!head) return std::unexpected(fill("'{}' is not a Roman numeral chord", s));
    std::string q(numeral_part.substr(head->length));
    // A lower-case numeral puts "m" in front unless the quality already settles its own triad.
    // "maj" has to be tested before the plain "m", or iimaj7 would keep "maj7", a major chord,
    // instead of becoming "mMaj7".
    if (head->minor) {
        if (q.empty()) q = "m";
        else if (starts(q, "maj")) q = "mMaj" + q.substr(3);
        else if (!(starts(q, "dim") || starts(q, "\u00B0") || starts(q, "\u00F8") || starts(q, "+") ||
                   starts(q, "m") || starts(q, "aug") || starts(q, "sus") || starts(q, "5") || starts(q, "o")))
            q = "m" + q;
    }
    auto quality = parse_chord_quality(q);
    if (!quality) return std::unexpected(fill("{} in '{}'", quality.error(), s));
    ChordToken t;
    t.form = ChordToken::Form::numeral;
    t.chord = *quality;
    // Stores the normalised quality, so ii7 shows as "m7" and I6/9 keeps its slash.
    t.chord.text.assign(q);
    t.degree = static_cast<std::uint8_t>(head->degree);
    // The accidentals were summed without a limit, so they are clamped before narrowing: 200 flats
    // would not fit a signed byte.
    t.accidental = static_cast<std::int8_t>(std::clamp(head->accidental, -100, 100));
    if (has_bass) {
        std::string_view b = trim_unicode(bass_text);
        auto bass_head = read_numeral_head(b);
        // The bass is tried as a numeral, then a number, then a note name, and each reading must
        // use up the whole text. "b3" is therefore the flat third degree, while "b" alone, with no
        // numeral or digit after it, ends up as the note B.
        if (bass_head && bass_head->length == b.size()) {
            t.bass = ChordToken::Bass::degree;
            t.bass_degree = static_cast<std::uint8_t>(bass_head->degree);
            t.bass_accidental = static_cast<std::int8_t>(std::clamp(bass_head->accidental, -100, 100));
            return t;
        }
        int acc = 0;
        std::size_t at = 0;
        while (at < b.size() && b[at] == 'b') --acc, ++at;
        while (at < b.size() && b[at] == '#') ++acc, ++at;
        std::string_view num = b.substr(at);
        // `std::from_chars` does not accept a leading plus, so it is taken off here.
        if (!num.empty() && num[0] == '+') num.remove_prefix(1);
        // An unsigned 32-bit number, leading zeros allowed; one out of range is no number.
        std::uint32_t n = 0;
        const auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
        if (!num.empty() && ec == std::errc() && end == num.data() + num.size()) {
            if (n >= 1 && n <= 7) {
                t.bass = ChordToken::Bass::degree;
                t.bass_degree = static_cast<std::uint8_t>(n);
                t.bass_accidental = static_cast<std::int8_t>(std::clamp(acc, -100, 100));
                return t;
            }
        }
        if (auto note = parse_note_name(b); note && note->second == b.size()) {
            t.bass = ChordToken::Bass::note;
            t.bass_note = note->first;
            return t;
        }
        return std::unexpected(fill("can't read the bass '/{}' in '{}'", bass_text, s));
    }
    return t;
}

Result<Chord> parse_roman_chord(std::string_view text, NoteName tonic) {
    auto t = parse_roman_token(text);
    if (!t) return std::unexpected(t.error());
    return t->resolve(tonic);
}

Result<ChordToken> parse_token(std::string_view text) {
    auto symbol = parse_chord_symbol(text);
    if (symbol) {
        ChordToken t;
        t.chord = *symbol;
        return t;
    }
    if (auto numeral = parse_roman_token(text)) return numeral;
    return std::unexpected(symbol.error());
}

Result<Chord> parse_chord_token(std::string_view text, NoteName tonic) {
    auto t = parse_token(text);
    if (!t) return std::unexpected(t.error());
    return t->resolve(tonic);
}

// ---- names

std::optional<std::uint32_t> parse_scale(std::string_view text) {
    // Lower-casing makes "M" the same as "m", so it selects minor. An empty text selects major.
    std::string s = unicode_lowercase(trim_unicode(text));
    std::replace(s.begin(), s.end(), '_', ' ');
    // The longest names, such as "major pentatonic", have 16 bytes, so a longer text cannot match.
    if (s.size() > 16) return std::nullopt;
    static constexpr std::pair<std::string_view, std::uint32_t> names[] = {
        {"", 0}, {"maj", 0}, {"major", 0}, {"ionian", 0},
        {"m", 1}, {"min", 1}, {"minor", 1}, {"aeolian", 1}, {"natural minor", 1},
        {"harmonic", 2}, {"harmonic minor", 2}, {"melodic", 3}, {"melodic minor", 3},
        {"dorian", 4}, {"phrygian", 5}, {"lydian", 6}, {"mixolydian", 7},
        {"pentatonic", 8}, {"major pent", 8}, {"major pentatonic", 8},
        {"minor pent", 9}, {"minor pentatonic", 9}, {"blues", 10}, {"locrian", 11}};
    for (auto [name, index] : names)
        if (s == name) return index;
    return std::nullopt;
}

Result<Key> parse_key(std::string_view text) {
    std::string_view s = trim_unicode(text);
    auto tonic = parse_note_name(s);
    if (!tonic) return std::unexpected(fill("'{}' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")", s));
    std::string_view rest = trim_unicode(s.substr(tonic->second));
    Key k;
    k.tonic = tonic->first;
    if (rest.empty()) k.scale = 0;
    else if (rest == "m" || rest == "-" || rest == "min") k.scale = 1;
    else if (auto sc = parse_scale(rest)) k.scale = *sc;
    else {
        std::string names;
        for (const Scale& sc2 : k_scales) names += (names.empty() ? "" : ", ") + std::string(sc2.id);
        return std::unexpected(fill("unknown scale '{}'. Scales: {}", rest, names));
    }
    return k;
}

std::string note_name(NoteName n) {
    std::string s(1, "CDEFGAB"[n.letter % 7]);
    if (n.accidental > 0) s.append(static_cast<std::size_t>(n.accidental), '#');
    else if (n.accidental < 0) s.append(static_cast<std::size_t>(-n.accidental), 'b');
    return s;
}

std::string note_name_with_octave(std::uint8_t note, NoteName n) {
    // An octave number belongs to the letter, so the accidental is taken off first. Note 60
    // spelled B# gives 60 - 1 - 11 = 48, which is octave 3, not 4.
    int c = note - n.accidental - k_major[n.letter % 7];
    // Integer division rounds toward zero, so negative values are rounded down by hand: note 0
    // spelled B# gives c = -12 and -((12 + 11) / 12) - 1 = -2.
    int octave = (c >= 0 ? c / 12 : -((-c + 11) / 12)) - 1;
    return note_name(n) + std::to_string(octave);
}

std::string key_name(const Key& key) { return note_name(key.tonic) + " " + std::string(k_scales[key.scale % 12].id); }

std::string chord_name_with_bass(const Chord& c) {
    std::string s = note_name(c.root) + std::string(c.text.view());
    // Compared by pitch class, so a bass that only respells the root is not shown.
    if (c.bass && c.bass->pitch_class() != c.root.pitch_class()) s += "/" + note_name(*c.bass);
    return s;
}

}  // namespace quelvor::bexlow
