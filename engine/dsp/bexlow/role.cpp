/*
 * Explains a chord against a key by comparing pitch-class masks, then testing where the chord
 * could resolve. The classifier returns the first explanation that holds, so the order of its
 * tests is part of the result. Numerals depend on letter names as well as pitches, so a resolution
 * target is first spelled on the right letter and then named as a degree of the key. The functions
 * keep no state between calls and work from the chord, the key and the constant scale tables.
 */
#include "dsp/bexlow/role.h"

namespace quelvor::bexlow {

namespace {

bool has(const Chord& c, int degree, int alteration) { return c.has({static_cast<std::uint8_t>(degree), static_cast<std::int8_t>(alteration)}); }

// A plain major triad counts too: E and E7 pass, while Emaj7, E6 and E augmented fail.
bool dominant_quality(const Chord& c) {
    return has(c, 3, 0) && (has(c, 7, -1) || (!has(c, 7, 0) && !has(c, 6, 0) && !has(c, 5, 1)));
}

// Returns an index into the scale's steps, not a semitone count: A in C major gives 5. A note
// outside the scale gives -1, which must be ruled out before indexing.
int scale_position(int pc, const Key& key) {
    const Scale& sc = k_scales[key.scale % 12];
    for (std::uint8_t i = 0; i < sc.count; ++i)
        if (mod12(key.tonic.pitch_class() + sc.steps[i]) == mod12(pc)) return i;
    return -1;
}

// Decides whether a degree is stable enough to be a target. In a seven-note scale it needs a
// perfect fifth above it within the scale: D in C major passes (9 - 2 = 7), B fails (5 - 11 wraps
// to 6).
bool fifth_test(int pc, const Key& key) {
    if (key.scale == 8 || key.scale == 9 || key.scale == 10) return true;
    int m = scale_position(pc, key);
    if (m < 0) return false;
    const Scale& sc = k_scales[key.scale % 12];
    if (sc.count != 7) return true;
    return mod12(sc.steps[static_cast<std::size_t>((m + 4) % 7)] - sc.steps[static_cast<std::size_t>(m)]) == 7;
}

bool in_mask(std::uint16_t mask, int pc) { return (mask & (1u << mod12(pc))) != 0; }

// Keeps the tonic and changes only the mode, returning the first that holds the whole chord. List
// order settles ties: Bb in C fits both Mixolydian and Minor, and Mixolydian is tried first.
std::optional<ChordRole> borrow_search(std::uint16_t chord_mask, const Key& key) {
    static constexpr std::uint32_t major_list[] = {7, 1, 4, 6, 5, 2, 3, 0};
    static constexpr std::uint32_t minor_list[] = {1, 4, 5, 2, 3, 0, 7, 6};
    const bool minor_type = scale_has_minor_third(key.scale);
    for (std::uint32_t mode : minor_type ? std::span<const std::uint32_t>(minor_list) : std::span<const std::uint32_t>(major_list)) {
        if (mode == key.scale) continue;
        Key k = key;
        k.scale = mode;
        if ((scale_mask(k) & chord_mask) == chord_mask)
            return ChordRole{ChordRole::Tag::borrowed, std::string(k_scales[mode].name)};
    }
    return std::nullopt;
}

// Folds the letter into 0 to 6, so callers may add steps freely. For the target of Db7, letter 1 +
// 6 = 7 becomes C, and pitch 1 - 1 = 0 needs no accidental.
NoteName spelled_on(int letter, int pc) {
    letter = ((letter % 7) + 7) % 7;
    return {static_cast<std::uint8_t>(letter), static_cast<std::int8_t>(reduce_accidental(pc - k_major[static_cast<std::size_t>(letter)]))};
}

// The letter distance picks the numeral and the leftover semitones the accidentals. Against C, Bb
// is 10 - 11 = -1, so bVII, while A# is 10 - 9 = 1, so #VI.
std::string prefix_numeral(NoteName note, NoteName tonic) {
    static constexpr const char* numerals[] = {"I", "II", "III", "IV", "V", "VI", "VII"};
    int d = ((note.letter - tonic.letter) % 7 + 7) % 7;
    int offset = reduce_accidental(note.pitch_class() - tonic.pitch_class() - k_major[static_cast<std::size_t>(d)]);
    std::string s;
    if (offset > 0) s.append(static_cast<std::size_t>(offset), '#');
    else if (offset < 0) s.append(static_cast<std::size_t>(-offset), 'b');
    return s + numerals[d];
}

}  // namespace

bool chord_is_dominant_seventh(const Chord& c) noexcept { return has(c, 3, 0) && has(c, 7, -1); }
bool chord_is_diminished(const Chord& c) noexcept { return has(c, 3, -1) && has(c, 5, -1); }

std::uint8_t chord_function_in_key(const Chord& c, const Key& key) noexcept {
    // Diminished triads and diminished sevenths are dominant on any root. Half-diminished chords
    // have a minor seventh and go on to the root test.
    if (chord_is_diminished(c) && !has(c, 7, -1)) return 2;
    switch (mod12(c.root.pitch_class() - key.tonic.pitch_class())) {
        case 0: case 3: case 9: return 0;
        case 4: return chord_is_dominant_seventh(c) ? 2 : 0;
        case 1: case 2: case 5: case 8: return 1;
        case 7: case 11: return 2;
        // The scale's third decides here: Bb is predominant in C major, but G is dominant in A
        // minor.
        case 10: return scale_has_minor_third(key.scale) ? 2 : 1;
        default: return 3;
    }
}

// A fifth down is three letters and five semitones up, so Bb gives Eb and not D#.
NoteName dominant_target(NoteName root) noexcept { return spelled_on(root.letter + 3, root.pitch_class() + 5); }

std::string roman_numeral_of(const Chord& chord, NoteName tonic) {
    std::string numeral = prefix_numeral(chord.root, tonic);
    std::string suffix(chord.text.view());
    // Lower case already says minor, so the suffix's own minor mark is dropped. "maj" is matched
    // before the bare "m" so that it keeps its first letter.
    if (has(chord, 3, -1)) {
        for (char& ch : numeral)
            if (ch == 'I' || ch == 'V') ch = static_cast<char>(ch - 'A' + 'a');
        if (suffix.rfind("m7b5", 0) == 0) {
            // The replacement is three bytes in UTF-8, two for the symbol and one for the 7, hence
            // the step of 3.
            std::size_t at = 0;
            while ((at = suffix.find("m7b5", at)) != std::string::npos) suffix.replace(at, 4, "\u00F87"), at += 3;
        } else if (suffix.rfind("min", 0) == 0) suffix.erase(0, 3);
        else if (suffix.rfind("maj", 0) == 0) {
        } else if (suffix.rfind("m", 0) == 0 || suffix.rfind("-", 0) == 0) suffix.erase(0, 1);
    }
    std::string s = numeral + suffix;
    if (chord.bass && chord.bass->pitch_class() != chord.root.pitch_class()) s += "/" + prefix_numeral(*chord.bass, tonic);
    return s;
}

std::string degree_numeral(NoteName note, const Key& key) {
    std::string s = prefix_numeral(note, key.tonic);
    const Scale& sc = k_scales[key.scale % 12];
    if (sc.count == 7) {
        int g = scale_position(note.pitch_class(), key);
        // The third is measured inside the scale, wrapping past the octave: B in C major gives 2 -
        // 11, which wraps to 3, so vii.
        if (g >= 0 && mod12(sc.steps[static_cast<std::size_t>((g + 2) % 7)] - sc.steps[static_cast<std::size_t>(g)]) == 3)
            for (char& ch : s)
                if (ch == 'I' || ch == 'V') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return s;
}

ChordRole classify_chord_role(const Chord& c, const Key& key) {
    const std::uint16_t P = chord_pitch_class_mask(c), mask = scale_mask(key);
    if ((P & mask) == P) return {};
    const int R = c.root.pitch_class(), target = mod12(R + 5);
    if (target == key.tonic.pitch_class() && dominant_quality(c)) {
        // Borrowing is tried first, so E7 in A minor comes from Harmonic minor. G7#9 in C holds
        // both Bb and B, fits none of the modes and stays V7.
        if (auto b = borrow_search(P, key)) return *b;
        return {ChordRole::Tag::secondary_dominant, has(c, 7, -1) ? "V7" : "V"};
    }
    if (chord_is_dominant_seventh(c) && in_mask(mask, target) && fifth_test(target, key))
        return {ChordRole::Tag::secondary_dominant, "V7/" + degree_numeral(dominant_target(c.root), key)};
    // The target is a semitone below the root: Db7 in C points to C.
    if (chord_is_dominant_seventh(c) && in_mask(mask, R + 11) && fifth_test(R + 11, key))
        return {ChordRole::Tag::secondary_dominant, "subV7/" + degree_numeral(spelled_on(c.root.letter + 6, R - 1), key)};
    if (chord_is_diminished(c) && in_mask(mask, R + 1) && fifth_test(R + 1, key))
        return {ChordRole::Tag::passing_diminished, "vii\u00B07/" + degree_numeral(spelled_on(c.root.letter + 1, R + 1), key)};
    // This sits after the seventh chords but before plain triads, so D in C is borrowed from
    // Lydian while D7 is V7/V.
    if (auto b = borrow_search(P, key)) return *b;
    // Only chords without a minor seventh can succeed here, since the same target tests have
    // already run for the others.
    if (dominant_quality(c) && in_mask(mask, target) && fifth_test(target, key))
        return {ChordRole::Tag::secondary_dominant, "V/" + degree_numeral(dominant_target(c.root), key)};
    return {ChordRole::Tag::chromatic, ""};
}

std::string chord_role_label(const ChordRole& role) {
    switch (role.tag) {
        case ChordRole::Tag::in_key: return "in key";
        case ChordRole::Tag::borrowed: return "borrowed from " + role.text;
        case ChordRole::Tag::secondary_dominant: return "secondary dominant " + role.text;
        case ChordRole::Tag::passing_diminished: return "passing diminished " + role.text;
        default: return "chromatic colour";
    }
}

Key relative_key_for_scale(std::uint32_t scale, const Key& key) noexcept {
    const bool old_minor = scale_has_minor_third(key.scale), new_minor = scale_has_minor_third(scale);
    Key k = key;
    k.scale = scale;
    // Moves to the relative key only when the third changes quality: Eb major to minor is 3 + 9 =
    // 12, so C. Otherwise the tonic and its spelling stay.
    int move = old_minor && !new_minor ? 3 : !old_minor && new_minor ? 9 : 0;
    if (move == 0) return k;
    int pc = mod12(key.tonic.pitch_class() + move);
    // Flats or sharps are chosen by the relative major, even when the new key is minor.
    int major = new_minor ? pc + 3 : pc;
    k.tonic = spelled_pitch_class(pc, flat_key(major));
    return k;
}

std::vector<std::string> chord_notes(std::span<const std::uint8_t> notes, const Chord& chord, const Key& key) {
    std::size_t n = 0;
    auto tones = spell_chord_notes(chord, n);
    std::vector<NoteName> spelled(tones.begin(), tones.begin() + static_cast<std::ptrdiff_t>(n));
    // Added last, so a chord tone of the same pitch class wins the spelling.
    if (chord.bass && chord.bass->pitch_class() != chord.root.pitch_class()) spelled.push_back(*chord.bass);
    // Used only for notes outside the chord. A natural tonic has no accidental to follow, so its
    // relative major decides.
    bool flat = key.tonic.accidental < 0 ||
                (key.tonic.accidental == 0 &&
                 flat_key(scale_has_minor_third(key.scale) ? key.tonic.pitch_class() + 3 : key.tonic.pitch_class()));
    if (key.tonic.accidental > 0) flat = false;
    std::vector<std::string> out;
    for (std::uint8_t note : notes) {
        std::optional<NoteName> pick;
        for (const NoteName& s : spelled)
            if (s.pitch_class() == note % 12) {
                pick = s;
                break;
            }
        out.push_back(note_name_with_octave(note, pick.value_or(spelled_pitch_class(note % 12, flat))));
    }
    return out;
}

}  // namespace quelvor::bexlow
