#include "dsp/tuning/tune_scale.h"

#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

constexpr std::uint8_t major[] = {0, 2, 4, 5, 7, 9, 11};
constexpr std::uint8_t minor[] = {0, 2, 3, 5, 7, 8, 10};
constexpr std::uint8_t chromatic[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t dorian[] = {0, 2, 3, 5, 7, 9, 10};
constexpr std::uint8_t phrygian[] = {0, 1, 3, 5, 7, 8, 10};
constexpr std::uint8_t lydian[] = {0, 2, 4, 6, 7, 9, 11};
constexpr std::uint8_t mixolydian[] = {0, 2, 4, 5, 7, 9, 10};
constexpr std::uint8_t locrian[] = {0, 1, 3, 5, 6, 8, 10};
constexpr std::uint8_t major_pentatonic[] = {0, 2, 4, 7, 9};
constexpr std::uint8_t minor_pentatonic[] = {0, 3, 5, 7, 10};
constexpr std::uint8_t blues[] = {0, 3, 5, 6, 7, 10};
constexpr std::uint8_t harmonic_minor[] = {0, 2, 3, 5, 7, 8, 11};
constexpr std::uint8_t melodic_minor[] = {0, 2, 3, 5, 7, 9, 11};

constexpr TuneScale scales[tune_scale_count] = {
    {"major", "Major", major},
    {"minor", "Minor", minor},
    {"chromatic", "Chromatic", chromatic},
    {"dorian", "Dorian", dorian},
    {"phrygian", "Phrygian", phrygian},
    {"lydian", "Lydian", lydian},
    {"mixolydian", "Mixolydian", mixolydian},
    {"locrian", "Locrian", locrian},
    {"major_pentatonic", "Major pentatonic", major_pentatonic},
    {"minor_pentatonic", "Minor pentatonic", minor_pentatonic},
    {"blues", "Blues", blues},
    {"harmonic_minor", "Harmonic minor", harmonic_minor},
    {"melodic_minor", "Melodic minor", melodic_minor},
    {"custom", "Custom", {}},
};

struct Alias {
    std::string_view text;
    std::uint32_t value;
};

constexpr Alias key_names[] = {
    {"C", 0},  {"C#", 1}, {"DB", 1},  {"D", 2},  {"D#", 3},  {"EB", 3}, {"E", 4},  {"F", 5},   {"F#", 6},
    {"GB", 6}, {"G", 7},  {"G#", 8},  {"AB", 8}, {"A", 9},   {"A#", 10}, {"BB", 10}, {"B", 11},
};

constexpr Alias scale_names[] = {
    {"major", 0},          {"ionian", 0},
    {"minor", 1},          {"aeolian", 1},          {"natural_minor", 1},
    {"chromatic", 2},      {"dorian", 3},           {"phrygian", 4},
    {"lydian", 5},         {"mixolydian", 6},       {"locrian", 7},
    {"major_pentatonic", 8}, {"pentatonic", 8},     {"pentatonic_major", 8},
    {"minor_pentatonic", 9}, {"pentatonic_minor", 9},
    {"blues", 10},         {"minor_blues", 10},
    {"harmonic_minor", 11}, {"melodic_minor", 12},  {"custom", 13},
};

// Longest accepted name is 16 characters: anything longer cannot match.
constexpr std::size_t max_name = 24;

template <class Fold>
std::optional<std::uint32_t> match(std::string_view text, std::span<const Alias> names, Fold fold) noexcept {
    std::string_view t = trim_unicode(text);  // a pasted no-break space is a blank too
    if (t.empty() || t.size() > max_name) return std::nullopt;
    char buf[max_name];
    for (std::size_t i = 0; i < t.size(); ++i) buf[i] = fold(t[i]);
    std::string_view folded(buf, t.size());
    for (const Alias& a : names)
        if (a.text == folded) return a.value;
    return std::nullopt;
}

}  // namespace

std::span<const TuneScale> tune_scales() noexcept { return scales; }

std::optional<std::uint32_t> parse_key_name(std::string_view text) noexcept {
    return match(text, key_names, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
}

std::optional<std::uint32_t> parse_scale_name(std::string_view text) noexcept {
    return match(text, scale_names, [](char c) {
        if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
        if (c == ' ' || c == '-') return '_';
        return c;
    });
}

std::array<bool, 12> scale_mask(std::uint32_t key, std::uint32_t scale) noexcept {
    std::array<bool, 12> mask{};
    if (scale >= tune_scale_custom) return mask;
    for (std::uint8_t pc : scales[scale].pitch_classes) mask[(key + pc) % 12] = true;
    return mask;
}

}  // namespace quelvor
