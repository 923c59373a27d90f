// Quality texts of chords built from tones, and tensions added in a key.
#include <algorithm>
#include <string>

#include "dsp/bexlow/theory.h"

namespace quelvor::bexlow {

namespace {

bool has(std::span<const ChordTone> t, int degree, int alteration) {
    for (ChordTone x : t)
        if (x.degree == degree && x.alteration == alteration) return true;
    return false;
}
bool has_degree(std::span<const ChordTone> t, int degree) {
    for (ChordTone x : t)
        if (x.degree == degree) return true;
    return false;
}

void write_number(FixedText<40>& text, int n) {
    char buf[4];
    int len = 0;
    if (n >= 10) buf[len++] = static_cast<char>('0' + n / 10);
    buf[len++] = static_cast<char>('0' + n % 10);
    text.append(std::string_view(buf, static_cast<std::size_t>(len)));
}

// The quality text of a sorted, de-duplicated tone list.
FixedText<40> quality_text(std::span<const ChordTone> t) {
    // The text is put together in a fixed order: triad and seventh, suspension, altered tones from
    // A, added tones from B, and last "no5".
    FixedText<40> text;
    if (t.size() == 2 && has(t, 5, 0)) return FixedText<40>("5");
    const bool m3 = has(t, 3, -1), M3 = has(t, 3, 0);
    const bool sus2 = has_degree(t, 2) && !has_degree(t, 3), sus4 = has_degree(t, 4) && !has_degree(t, 3);
    const bool b5 = has(t, 5, -1), s5 = has(t, 5, 1), d7 = has(t, 7, -2), b7 = has(t, 7, -1), M7 = has(t, 7, 0);
    const bool seventh = d7 || b7 || M7, six = has(t, 6, 0), nine = has(t, 9, 0), eleven = has(t, 11, 0),
               thirteen = has(t, 13, 0);
    int N = 7;
    bool late_eleven = false;
    // An eleventh raises the number only with a minor third or without a major one: 1 b3 5 b7 9 11
    // is "m11", but 1 3 5 b7 9 11 is "9add11".
    if (thirteen && seventh) N = 13;
    else if (seventh && eleven && (m3 || !M3)) N = 11;
    else if (nine && seventh) {
        N = 9;
        late_eleven = seventh && M3 && eleven;
    } else late_eleven = seventh && M3 && eleven;
    // Six slots are just enough: the four altered tensions below plus the #5 and b5 that
    // `push_front_A` may put before them.
    std::array<std::string_view, 6> A{};
    std::size_t na = 0;
    if (has(t, 9, -1)) A[na++] = "b9";
    if (has(t, 9, 1)) A[na++] = "#9";
    if (has(t, 11, 1)) A[na++] = "#11";
    if (has(t, 13, -1)) A[na++] = "b13";
    std::array<std::string_view, 4> B{};
    std::size_t nb = 0;
    auto push_front_A = [&](std::string_view s) {
        for (std::size_t i = na; i > 0; --i) A[i] = A[i - 1];
        A[0] = s;
        ++na;
    };

    // `tail` is set when the head says at most "m", so the seventh or sixth still has to be
    // written. `dim7_head` marks a head that skips that block and so needs its added tones
    // gathered separately.
    bool dim7_head = false, tail = false;
    if (!m3) {
        if (M3 && s5 && !seventh) text.assign("+");
        else tail = true;
    } else if (d7 && b5) {
        text.assign("\u00B07");
        dim7_head = true;
    } else if (b5 && b7) {
        text.assign("m");
        write_number(text, eleven ? 11 : nine ? 9 : 7);
        text.append("b5");
    } else if (b5 && !seventh) text.assign("\u00B0");
    else if (M3 && s5 && !seventh) text.assign("+");
    else {
        text.assign("m");
        tail = true;
    }
    if (tail) {
        if (M7) {
            text.append(m3 ? "Maj" : "maj");
            write_number(text, N);
        } else if (b7) {
            // Has to return before the number is written, or these tones would read "7b9#9b13".
            if (M3 && has(t, 9, -1) && has(t, 9, 1) && has(t, 13, -1)) return FixedText<40>("7alt");
            write_number(text, N);
        } else if (six) {
            text.append("6");
            if (nine) text.append("/9");
        }
        if (s5 && seventh) push_front_A("#5");
        if (b5 && !m3) push_front_A("b5");
        if (nine && !six && !seventh) B[nb++] = "add9";
        if (eleven && !seventh) B[nb++] = "add11";
        if (late_eleven) B[nb++] = "add11";
    }
    if (sus2) text.append("sus2");
    else if (sus4) text.append("sus4");
    if (dim7_head) {
        if (nine) B[nb++] = "add9";
        if (eleven) B[nb++] = "add11";
    }
    for (std::size_t i = 0; i < na; ++i) text.append(A[i]);
    for (std::size_t i = 0; i < nb; ++i) text.append(B[i]);
    // A missing fifth is not mentioned for seventh chords or while the text is still empty: 1 b3
    // gives "mno5", but 1 3 gives an empty text.
    if (text.size > 0 && !has_degree(t, 5) && !seventh && (m3 || M3)) text.append("no5");
    return text;
}

bool scale_holds(std::uint16_t scale, std::uint16_t chord) { return (scale & chord) == chord; }

std::uint16_t mask_on(int tonic_pc, std::uint32_t scale) {
    Key k;
    k.scale = scale;
    // The mask depends on the pitch class alone, so sharp spelling is good enough.
    k.tonic = spelled_pitch_class(tonic_pc, false);
    return scale_mask(k);
}

}  // namespace

bool has_flat_third_and_fifth(std::span<const ChordTone> tones) noexcept { return has(tones, 3, -1) && has(tones, 5, -1); }

// Takes only the root and bass from `chord`; the tones come from the span and the text is made
// anew. Sorting works on a copy, and tones beyond `k_max_tones` are dropped before it.
Chord chord_from_degrees(const Chord& chord, std::span<const ChordTone> tones) noexcept {
    Chord c;
    c.root = chord.root;
    c.bass = chord.bass;
    std::array<ChordTone, k_max_tones> sorted{};
    std::size_t n = std::min(tones.size(), k_max_tones);
    std::copy_n(tones.begin(), n, sorted.begin());
    insertion_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n),
                     [](ChordTone a, ChordTone b) { return a.order() < b.order(); });
    // Sorting has put equal tones side by side, so comparing with the last kept one is enough to
    // drop duplicates.
    for (std::size_t i = 0; i < n; ++i)
        if (c.tone_count == 0 || !(c.tone_list[c.tone_count - 1] == sorted[i])) c.tone_list[c.tone_count++] = sorted[i];
    c.text = quality_text(c.tones());
    return c;
}

// Chooses a scale S that suits the chord, then adds tones found in it: a missing seventh first,
// which uses up one of `count`, then 9, 11 and 13 in turn.
Chord add_tensions(const Chord& chord, const Key& key, int count) noexcept {
    std::span<const ChordTone> t = chord.tones();
    const int R = chord.root.pitch_class();
    const std::uint16_t key_set = scale_mask(key);
    // A power chord gains only a third, whatever `count` is. For A5 the major third is 9 + 4 = 13,
    // pitch class 1, which A minor lacks, so the third is minor.
    if (t.size() == 2 && has(t, 5, 0)) {
        std::array<ChordTone, 3> w = {t[0], t[1], ChordTone{3, static_cast<std::int8_t>(key_set & (1u << mod12(R + 4)) ? 0 : -1)}};
        return chord_from_degrees(chord, w);
    }
    if (has(t, 7, -2) || (has(t, 5, 1) && has(t, 3, 0) && !has(t, 7, -1))) return chord;

    const std::uint16_t pcs = chord_pitch_class_mask(chord);
    std::uint16_t S = 0;
    const int tonic = key.tonic.pitch_class();
    if (scale_holds(key_set, pcs)) S = key_set;
    else {
        bool found = false;
        // Scales on the key's own tonic are tried in this order and the first that holds the whole
        // chord wins. E7 in A minor fits none of the first five and takes 2, harmonic minor.
        for (std::uint32_t sc : {7u, 1u, 4u, 6u, 5u, 2u, 3u, 0u}) {
            std::uint16_t m = mask_on(tonic, sc);
            if (scale_holds(m, pcs)) {
                S = m;
                found = true;
                break;
            }
        }
        if (!found) {
            // With no match the scale is built on the chord's root instead: E7 in C major takes
            // mixolydian on E, whose F# then supplies the 9.
            std::uint32_t sc = 0;
            if (has(t, 3, 0) && has(t, 7, -1)) sc = 7;
            else if (has(t, 3, -1)) sc = has_flat_third_and_fifth(t) ? 11 : 4;
            S = mask_on(R, sc);
        }
    }
    auto in_s = [&](int pc) { return (S & (1u << mod12(pc))) != 0; };

    Chord W = chord;
    int added = 0;
    if (!W.has_degree(7) && !W.has_degree(6)) {
        // Over a diminished triad the second choice is bb7 instead of 7. G#dim in A harmonic minor
        // finds no F#, then finds F at 8 + 11 - 2 = 17, pitch class 5.
        int c = has(t, 3, -1) && has(t, 5, -1) ? -2 : 0;
        if (in_s(R + 10)) W.add({7, -1}), added = 1;
        else if (in_s(R + 11 + c)) W.add({7, static_cast<std::int8_t>(c)}), added = 1;
    }
    const bool minor_like = has(t, 3, -1) || !W.has_degree(3);
    // Read from the original tones, not from W, so a b7 added just above does not open the way to
    // altered tensions.
    const bool dominant = has(t, 3, 0) && has(t, 7, -1);
    for (int T : {9, 11, 13}) {
        if (added >= count) break;
        if (W.has_degree(T)) continue;
        if (T == 9 && W.has_degree(2)) continue;
        if (T == 11) {
            if (W.has_degree(4)) continue;
            // Over a major third the plain 11 is passed over; only #11 may be added, and only when
            // S holds it and a seventh is present.
            if (!minor_like) {
                if (in_s(R + 6) && W.has_degree(7)) W.add({11, 1}), ++added;
                continue;
            }
        }
        if (in_s(R + k_major[(T - 1) % 7])) W.add({static_cast<std::uint8_t>(T), 0}), ++added;
        else if (dominant) {
            // Indexed by (T - 9) / 2, giving b9, #11 and b13. E7 in A minor: 4 + 2 = 6 is not in
            // harmonic minor, so the ninth becomes b9.
            static constexpr std::int8_t alt[] = {-1, 1, -1};
            W.add({static_cast<std::uint8_t>(T), alt[(T - 9) / 2]}), ++added;
        }
    }
    // With nothing added the chord goes back as it came, which keeps its text as written.
    if (added > 0) return chord_from_degrees(chord, W.tones());
    return chord;
}

// Level 0 keeps the triad, 1 goes up to the seventh, 2 leaves the chord alone, 3 asks for one
// added tone and higher levels for two.
Chord chord_at_complexity(const Chord& chord, const Key& key, std::uint8_t level) noexcept {
    std::span<const ChordTone> t = chord.tones();
    if (level == 2) return chord;
    if (level >= 3) return add_tensions(chord, key, level == 3 ? 1 : 2);
    if (level == 0 && t.size() == 2 && has(t, 5, 0)) return chord;
    std::array<ChordTone, k_max_tones> kept{};
    std::size_t n = 0;
    // The limit is on the degree number, so the 2 or 4 of a suspended chord stays at level 0:
    // C9sus4 becomes Csus4.
    const int top = level == 0 ? 5 : 7;
    for (ChordTone x : t)
        if (x.degree <= top) kept[n++] = x;
    // When a sixth and a seventh are both left, the seventh stays and the sixth goes.
    if (level == 1 && has_degree({kept.data(), n}, 6) && has_degree({kept.data(), n}, 7)) {
        std::size_t m = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (kept[i].degree != 6) kept[m++] = kept[i];
        n = m;
    }
    bool same = n == t.size() && std::equal(t.begin(), t.end(), kept.begin());
    if (same) return chord;
    return chord_from_degrees(chord, {kept.data(), n});
}

}  // namespace quelvor::bexlow
