#pragma once
// Chord theory of the chord built-in: spelled notes, chord symbols, Roman
// numerals in a key, keys and scales, quality texts and tensions.
//
// Every record here is fixed-size so that the audio thread can build and copy
// chords without allocating (a parameter change rebuilds the chord table on
// the audio thread). The parsers themselves allocate (error texts, the
// normalised quality) and run only on the main, UI or command threads: the
// library's tokens and the state's custom chords are parsed ahead of time into
// `ChordToken`s, which resolve in any key by arithmetic alone.
//
// [thread-safe] All functions are pure.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/result.h"

namespace quelvor::bexlow {

// The major-scale step of degrees 1-7, which is also the natural pitch class
// of the letters C D E F G A B.
inline constexpr std::array<int, 7> k_major = {0, 2, 4, 5, 7, 9, 11};

// Taken modulo 12 into 0..11.
constexpr int mod12(int x) noexcept {
    int r = x % 12;
    return r < 0 ? r + 12 : r;
}
// An accidental reduced into -5..+6.
constexpr int reduce_accidental(int x) noexcept {
    int r = mod12(x);
    return r >= 7 ? r - 12 : r;
}

struct NoteName {
    std::uint8_t letter = 0;      // 0..6 for C..B
    std::int8_t accidental = 0;  // +1 per sharp, -1 per flat
    int pitch_class() const noexcept { return mod12(k_major[letter % 7] + accidental); }
    bool operator==(const NoteName&) const = default;
};

struct ChordTone {
    std::uint8_t degree = 1;     // 1..13
    std::int8_t alteration = 0;  // semitones against the degree's major step
    int order() const noexcept { return degree * 10 + alteration; }
    int semitones() const noexcept { return k_major[(degree - 1) % 7] + alteration + (degree >= 8 ? 12 : 0); }
    bool operator==(const ChordTone&) const = default;
};

// A short text kept inline; longer texts are cut (they are shown, never parsed).
template <std::size_t N>
struct FixedText {
    std::array<char, N> chars{};
    std::uint8_t size = 0;
    FixedText() = default;
    FixedText(std::string_view s) noexcept { assign(s); }  // NOLINT: texts read naturally
    void assign(std::string_view s) noexcept {
        size = 0;
        append(s);
    }
    void append(std::string_view s) noexcept {
        for (char c : s)
            if (size < N) chars[size++] = c;
    }
    std::string_view view() const noexcept { return {chars.data(), size}; }
    bool operator==(const FixedText& o) const noexcept { return view() == o.view(); }
};

inline constexpr std::size_t k_max_tones = 16;

// A parsed or generated chord. The other chord Parts call its text the suffix.
struct Chord {
    FixedText<40> text;  // the quality as written or generated, without root and bass
    std::array<ChordTone, k_max_tones> tone_list{};
    std::uint8_t tone_count = 0;
    NoteName root;
    std::optional<NoteName> bass;  // the slash bass

    std::span<const ChordTone> tones() const noexcept { return {tone_list.data(), tone_count}; }
    bool has(ChordTone t) const noexcept;
    bool has_degree(int degree) const noexcept;
    // Appends unless present or full.
    void add(ChordTone t) noexcept;
};

// The pitch-class form the processor keeps (elsewhere called `ChordPitches`).
struct ChordEntry {
    std::uint8_t slash = 0;
    std::uint8_t root_pc = 0;
    std::uint8_t bass_pc = 0;
    std::uint8_t count = 0;
    std::array<std::uint8_t, 8> semitones{};
    std::array<std::uint8_t, 8> degrees{};
    std::array<std::int8_t, 8> alterations{};
    bool operator==(const ChordEntry&) const = default;
};

// A note name at the start of the text and the bytes read.
std::optional<std::pair<NoteName, std::size_t>> parse_note_name(std::string_view text) noexcept;

// The quality grammar on its own: the sorted tones, or an error text.
Result<Chord> parse_chord_quality(std::string_view text);
Result<Chord> parse_chord_symbol(std::string_view text);

ChordEntry chord_pitch_classes(const Chord& c) noexcept;
// One spelled note per tone (elsewhere `chord_tones`).
std::array<NoteName, k_max_tones> spell_chord_notes(const Chord& c, std::size_t& count) noexcept;
// Distinct pitch classes, the bass first.
std::array<std::uint8_t, 12> chord_pitch_class_list(const Chord& c, std::size_t& count) noexcept;
std::uint16_t chord_pitch_class_mask(const Chord& c) noexcept;

// A stable sort that never allocates (std::stable_sort may take a buffer).
template <class It, class Less>
void insertion_sort(It first, It last, Less less) noexcept {
    for (It i = first; i != last; ++i) {
        auto x = *i;
        It j = i;
        while (j != first && less(x, *(j - 1))) {
            *j = *(j - 1);
            --j;
        }
        *j = x;
    }
}

// ---- scales and keys

struct Scale {
    std::string_view id;
    std::string_view name;
    std::array<std::uint8_t, 7> steps;
    std::uint8_t count;
};
extern const std::array<Scale, 12> k_scales;  // elsewhere `SCALES`

struct Key {
    std::uint32_t scale = 0;  // 0..11 into k_scales
    NoteName tonic;
    bool operator==(const Key&) const = default;
};

std::uint16_t scale_mask(const Key& key) noexcept;
bool scale_has_minor_third(std::uint32_t scale) noexcept;
// The key-signature spelling of tonic pitch class `pc` in `scale`.
NoteName signature_tonic(int pc, std::uint32_t scale) noexcept;
// The spelling tables: flat when the key's major equivalent is a flat key.
NoteName spelled_pitch_class(int pc, bool flat) noexcept;
bool flat_key(int major_pc) noexcept;

// ---- Roman numerals

// A chord token read without its key: a chord symbol, or a numeral whose root
// and bass are degrees of the major scale on whichever tonic it resolves in.
struct ChordToken {
    enum class Form : std::uint8_t { symbol, numeral };
    enum class Bass : std::uint8_t { none, degree, note };
    Form form = Form::symbol;
    Chord chord;               // symbol: the whole chord; numeral: quality, text and tones
    std::uint8_t degree = 1;   // numeral root
    std::int8_t accidental = 0;
    Bass bass = Bass::none;
    std::uint8_t bass_degree = 1;
    std::int8_t bass_accidental = 0;
    NoteName bass_note;

    Chord resolve(NoteName tonic) const noexcept;
};

Result<ChordToken> parse_roman_token(std::string_view text);
Result<Chord> parse_roman_chord(std::string_view text, NoteName tonic);
// A chord symbol first, else a numeral; the chord-symbol error when both fail.
Result<ChordToken> parse_token(std::string_view text);
Result<Chord> parse_chord_token(std::string_view text, NoteName tonic);
// The root of degree `degree` moved by `accidental` above `tonic`.
NoteName degree_note(NoteName tonic, int degree, int accidental) noexcept;

// ---- quality texts and tensions

Chord chord_from_degrees(const Chord& chord, std::span<const ChordTone> tones) noexcept;
Chord add_tensions(const Chord& chord, const Key& key, int count) noexcept;
Chord chord_at_complexity(const Chord& chord, const Key& key, std::uint8_t level) noexcept;
bool has_flat_third_and_fifth(std::span<const ChordTone> tones) noexcept;

// ---- names

std::optional<std::uint32_t> parse_scale(std::string_view text);
Result<Key> parse_key(std::string_view text);
std::string note_name(NoteName n);
std::string note_name_with_octave(std::uint8_t note, NoteName n);
std::string key_name(const Key& key);
std::string chord_name_with_bass(const Chord& c);

// Error texts: each "{}" of the pattern takes the next argument.
inline void append_arg(std::string& out, std::string_view v) { out += v; }
inline void append_arg(std::string& out, std::size_t v) { out += std::to_string(v); }
template <class... A>
std::string fill(std::string_view pattern, const A&... args) {
    std::string out;
    auto one = [&](const auto& a) {
        std::size_t at = pattern.find("{}");
        out += pattern.substr(0, at);
        append_arg(out, a);
        pattern.remove_prefix(at == std::string_view::npos ? pattern.size() : at + 2);
    };
    (one(args), ...);
    out += pattern;
    return out;
}

}  // namespace quelvor::bexlow
