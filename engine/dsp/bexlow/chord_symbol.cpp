// Chord symbols: note names, the quality grammar and the pitch-class forms.
#include <algorithm>

#include "dsp/bexlow/theory.h"
#include "services/text/unicode_text.h"

namespace quelvor::bexlow {

namespace {

// These signs take several bytes in UTF-8, so parse_note_name advances by their size and not by
// one.
constexpr std::string_view k_flat = "\u266D";
constexpr std::string_view k_sharp = "\u266F";

// Resumes after the inserted text, so a replacement that contains the search text can't loop. The
// search text must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

// "mi" becomes "m" except inside "omit".
void replace_mi(std::string& s) {
    std::size_t at = 0;
    while ((at = s.find("mi", at)) != std::string::npos) {
        // In "omit5" the pair stands between 'o' and 't' and is stepped over; in "mi7" the 'i' is
        // erased, leaving "m7".
        bool omit = at > 0 && s[at - 1] == 'o' && at + 2 < s.size() && s[at + 2] == 't';
        if (omit) {
            at += 2;
            continue;
        }
        s.erase(at + 1, 1);
        at += 1;
    }
}

// substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

Chord tones_chord(std::initializer_list<ChordTone> tones) {
    Chord c;
    for (ChordTone t : tones) c.add(t);
    return c;
}

// Equal neighbours are dropped after sorting, by compacting the list in place.
void sort_tones(Chord& c) {
    insertion_sort(c.tone_list.begin(), c.tone_list.begin() + c.tone_count,
                     [](ChordTone a, ChordTone b) { return a.order() < b.order(); });
    std::uint8_t n = 0;
    for (std::uint8_t i = 0; i < c.tone_count; ++i)
        if (n == 0 || !(c.tone_list[n - 1] == c.tone_list[i])) c.tone_list[n++] = c.tone_list[i];
    c.tone_count = n;
}

}  // namespace

bool Chord::has(ChordTone t) const noexcept {
    for (ChordTone x : tones())
        if (x == t) return true;
    return false;
}

bool Chord::has_degree(int degree) const noexcept {
    for (ChordTone x : tones())
        if (x.degree == degree) return true;
    return false;
}

// A tone already present, or one that no longer fits, is ignored without a signal to the caller.
void Chord::add(ChordTone t) noexcept {
    if (has(t) || tone_count >= k_max_tones) return;
    tone_list[tone_count++] = t;
}

// Returns the note and the number of bytes read, so the caller can go on from there. The first
// letter may be in either case, but a later 'b' is a flat: "bb7" gives B flat and 2 bytes.
std::optional<std::pair<NoteName, std::size_t>> parse_note_name(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    char c = text[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'G') return std::nullopt;
    // Letters count from C as 0, which puts A at 5 and B at 6.
    static constexpr std::uint8_t letters[] = {5, 6, 0, 1, 2, 3, 4};  // A..G
    NoteName n{letters[c - 'A'], 0};
    std::size_t at = 1;
    int acc = 0;
    // Stops at a double sharp or double flat; a third sign stays unread and is left to the caller.
    while (at < text.size() && acc > -2 && acc < 2) {
        std::string_view rest = text.substr(at);
        if (rest[0] == '#') acc += 1, at += 1;
        else if (rest[0] == 'b') acc -= 1, at += 1;
        else if (starts(rest, k_sharp)) acc += 1, at += k_sharp.size();
        else if (starts(rest, k_flat)) acc -= 1, at += k_flat.size();
        else break;
    }
    n.accidental = static_cast<std::int8_t>(acc);
    return std::pair{n, at};
}

// Works in stages: normalise the spelling, read the head (major, minor, diminished, augmented),
// read one number, read suffixes until the text is used up, then build the tones from the
// collected flags. Text that no stage can read is an error.
Result<Chord> parse_chord_quality(std::string_view input) {
    std::string s;
    for (char c : input)
        if (c != ' ' && c != '(' && c != ')' && c != ',') s.push_back(c);
    replace_all(s, "\u266D", "b");
    replace_all(s, "\u266F", "#");
    replace_all(s, "\u0394", "maj");
    replace_all(s, "^", "maj");
    // The form with the 7 must go first, or the shorter rule would turn it into "m7b57".
    replace_all(s, "\u00F87", "m7b5");
    replace_all(s, "\u00F8", "m7b5");
    replace_all(s, "\u00B0", "dim");
    replace_all(s, "\u2212", "-");
    replace_all(s, "aug", "+");
    // Has to run before replace_mi, which would turn "min7" into "mn7".
    replace_all(s, "min", "m");
    replace_mi(s);
    // The longer spelling goes first; otherwise the next rule would make "mmajaj7" of "mMaj7".
    replace_all(s, "mMaj", "mmaj");
    replace_all(s, "mM", "mmaj");
    replace_all(s, "6/9", "69");
    replace_all(s, "dom", "");

    const Chord major = tones_chord({{1, 0}, {3, 0}, {5, 0}});
    if (s.empty()) return major;
    if (s[0] == 'M') {
        s.replace(0, 1, "maj");
        if (s == "maj") return major;
    }
    // A leading minus means minor, so "-7" becomes "m7". Further on, "-9" is read as a flat ninth
    // by the suffix loop.
    if (s[0] == '-') s.replace(0, 1, "m");
    if (s[0] == 'o') s.replace(0, 1, "dim");

    // Handled apart because the general grammar treats the number 5 as adding nothing, which would
    // leave a full triad.
    if (s == "5" || s == "5no3") return tones_chord({{1, 0}, {5, 0}});
    if (starts(s, "5add")) {
        std::string rest = s.substr(4);
        Chord c = tones_chord({{1, 0}, {5, 0}});
        if (rest == "2" || rest == "9") c.add({9, 0});
        else if (rest == "4" || rest == "11") c.add({11, 0});
        else return std::unexpected(fill("can't read 'add{}'", rest));
        return c;
    }

    bool third = true, fifth = true, seventh = false, six = false, maj = false, dim = false;
    int third_alt = 0, fifth_alt = 0, seventh_alt = 0, sus = 0, extension = 0;
    Chord alterations, additions;
    // Alterations count from the major scale's seventh: "maj7" keeps it, "7" lowers it by one
    // semitone and "dim7" by two.
    auto default_seventh = [&] { return maj ? 0 : dim ? -2 : -1; };
    // A seventh that is already set keeps its alteration; just the first one takes the default.
    auto seventh_on = [&] {
        if (!seventh) seventh_alt = default_seventh();
        seventh = true;
    };

    // t is a view into s and shrinks as tokens are taken, so s must not be changed from here on.
    std::string_view t = s;
    auto take = [&](std::string_view p) {
        if (!starts(t, p)) return false;
        t.remove_prefix(p.size());
        return true;
    };
    if (take("mmaj")) third_alt = -1, maj = true;
    else if (take("maj")) maj = true;
    else {
        bool head = true;
        if (take("dim")) dim = true, third_alt = -1, fifth_alt = -1;
        else if (take("+")) fifth_alt = 1;
        else if (take("m")) third_alt = -1;
        else head = false;
        // "maj" may follow another head, so "+maj7" has a raised fifth and a major seventh.
        if (head && take("maj")) maj = true;
    }

    // Takes the whole run of digits at once, so "13" can't be read as 1 and 3, and a number
    // outside the list below is refused.
    std::size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
    std::string_view number = t.substr(0, digits);
    t.remove_prefix(digits);
    if (number.empty()) {
        // A minor chord marked "maj" without a number still gets its major seventh: "mmaj" equals
        // "mmaj7", while plain "maj" stays a triad.
        if (third_alt == -1 && maj) seventh = true, seventh_alt = 0;
    } else if (number == "2") sus = 2;
    else if (number == "4") sus = 4;
    else if (number == "5") {
    } else if (number == "6") six = true;
    else if (number == "7") seventh_on();
    else if (number == "9") seventh_on(), extension = 9;
    else if (number == "69") six = true, additions.add({9, 0});
    else if (number == "11") seventh_on(), extension = 11;
    else if (number == "13") seventh_on(), extension = 13;
    else return std::unexpected(fill("can't read '{}'", number));

    // The order of the tests matters: "sus2" and "sus4" come before "sus", or a digit would be
    // left over that no suffix accepts. An added 13 depends on what was read before it: with a
    // seventh it is a 13, without one a 6.
    while (!t.empty()) {
        if (take("sus2")) sus = 2;
        else if (take("sus4") || take("sus")) sus = 4;
        else if (take("alt")) {
            // Trace for "7alt": the fifth goes, the seventh is already there, and the result is 1,
            // 3, b7, b9, #9, b13.
            alterations.add({9, -1});
            alterations.add({9, 1});
            alterations.add({13, -1});
            fifth = false;
            if (!seventh) seventh = true, seventh_alt = -1;
        } else if (take("add#11")) additions.add({11, 1});
        else if (take("add9") || take("add2")) additions.add({9, 0});
        else if (take("add11") || take("add4")) additions.add({11, 0});
        else if (take("add13") || take("add6")) additions.add(seventh ? ChordTone{13, 0} : ChordTone{6, 0});
        else if (take("addb9")) additions.add({9, -1});
        else if (take("no3") || take("omit3")) third = false;
        else if (take("no5") || take("omit5")) fifth = false;
        else if (take("maj7")) seventh = true, seventh_alt = 0;
        else if (take("maj9")) seventh = true, seventh_alt = 0, extension = std::max(extension, 9);
        else if (take("b5") || take("-5")) fifth = true, fifth_alt = -1;
        else if (take("#5") || take("+5")) fifth = true, fifth_alt = 1;
        else if (take("b9") || take("-9")) alterations.add({9, -1});
        else if (take("#9") || take("+9")) alterations.add({9, 1});
        else if (take("#11") || take("+11")) alterations.add({11, 1});
        else if (take("b13") || take("-13")) alterations.add({13, -1});
        else if (take("9")) additions.add({9, 0});
        else if (take("11")) additions.add({11, 0});
        else if (take("13")) additions.add(seventh ? ChordTone{13, 0} : ChordTone{6, 0});
        else if (take("7")) seventh_on();
        else return std::unexpected(fill("can't read '{}'", t));
    }

    Chord c;
    c.add({1, 0});
    // A suspension takes the third's place, whatever the head said about the third.
    if (sus == 2) c.add({2, 0});
    else if (sus == 4) c.add({4, 0});
    else if (third) c.add({3, static_cast<std::int8_t>(third_alt)});
    if (fifth) c.add({5, static_cast<std::int8_t>(fifth_alt)});
    if (six) c.add({6, 0});
    if (seventh) c.add({7, static_cast<std::int8_t>(seventh_alt)});
    // Decides whether a 13 chord includes the 11. "m13" does; "13" has a major third and gets 1,
    // 3, 5, b7, 9, 13. An "11" chord keeps both its third and its 11, and sus4 leaves the 11 out
    // because the 4 is there.
    const bool minor_third = sus == 0 && third && third_alt == -1;
    if (extension >= 9) c.add({9, 0});
    if (extension >= 11 && sus != 4 && !(extension == 13 && !minor_third)) c.add({11, 0});
    if (extension == 13) c.add({13, 0});
    // An altered tone pushes out the plain tone of its degree: in "13b9" the 9 gives way to the
    // b9. Altered tones don't displace each other, so "7b9#9" keeps both. Filtering in place works
    // because the write index never passes the read index.
    for (ChordTone a : alterations.tones()) {
        std::uint8_t n = 0;
        for (ChordTone x : c.tones())
            if (!(x.degree == a.degree && x.alteration == 0)) c.tone_list[n++] = x;
        c.tone_count = n;
        c.add(a);
    }
    // Comes after the alterations so that an added plain tone survives: "7b9add9" holds both
    // ninths.
    for (ChordTone a : additions.tones()) c.add(a);
    sort_tones(c);
    return c;
}

// Splits the symbol into root, quality and optional bass: "Am7/G" gives A, "m7" and G. Errors from
// the quality parser are extended with the whole symbol.
Result<Chord> parse_chord_symbol(std::string_view input) {
    std::string_view s = trim_unicode(input);
    if (s.empty()) return std::unexpected(std::string("empty chord symbol"));
    auto root = parse_note_name(s);
    if (!root) return std::unexpected(fill("'{}' does not start with a note name (A-G)", s));
    std::string rest(s.substr(root->second));
    // parse_chord_quality makes the same change, but doing it here too means the stored text of
    // "C6/9" is "69".
    replace_all(rest, "6/9", "69");
    std::string quality = rest;
    std::optional<NoteName> bass;
    // Only the last slash can start a bass note, and only when a letter from A to G follows;
    // otherwise it stays in the quality.
    if (std::size_t slash = rest.rfind('/'); slash != std::string::npos) {
        std::string_view after = trim_unicode(std::string_view(rest).substr(slash + 1));
        char f = after.empty() ? 0 : after[0];
        if (f >= 'a' && f <= 'z') f = static_cast<char>(f - 'a' + 'A');
        if (f >= 'A' && f <= 'G') {
            auto b = parse_note_name(after);
            // The bass must use up everything after the slash. In "A7/b9" the 'b' reads as the
            // note B, the 9 is left over and the symbol is refused.
            if (!b || b->second != after.size())
                return std::unexpected(fill("can't read the bass note '{}'", after));
            bass = b->first;
            quality = rest.substr(0, slash);
        }
    }
    auto parsed = parse_chord_quality(quality);
    if (!parsed) return std::unexpected(fill("{} in '{}'", parsed.error(), s));
    Chord c = *parsed;
    c.text.assign(trim_unicode(quality));
    c.root = root->first;
    c.bass = bass;
    return c;
}

// Flattens a chord into the fixed entry that the config holds, keeping at most eight tones and
// limiting each to 0 to 30 semitones. slash is set only when the bass sounds a different pitch
// class, so "C/C" is no slash chord.
ChordEntry chord_pitch_classes(const Chord& c) noexcept {
    ChordEntry e;
    e.root_pc = static_cast<std::uint8_t>(c.root.pitch_class());
    e.bass_pc = c.bass ? static_cast<std::uint8_t>(c.bass->pitch_class()) : e.root_pc;
    e.slash = c.bass && e.bass_pc != e.root_pc ? 1 : 0;
    for (ChordTone t : c.tones()) {
        if (e.count >= 8) break;
        e.semitones[e.count] = static_cast<std::uint8_t>(std::clamp(t.semitones(), 0, 30));
        e.degrees[e.count] = t.degree;
        e.alterations[e.count] = t.alteration;
        ++e.count;
    }
    return e;
}

// The degree fixes the letter, and the accidental makes up the difference in pitch. For the minor
// third of A: letter (5 + 2) % 7 = 0 is C, and 9 + 4 - 1 - 0 = 12 reduces to 0, so it is spelled C
// natural.
std::array<NoteName, k_max_tones> spell_chord_notes(const Chord& c, std::size_t& count) noexcept {
    std::array<NoteName, k_max_tones> out{};
    count = 0;
    for (ChordTone t : c.tones()) {
        // Degrees above 7 wrap round to the same letters, so a 9 is spelled like a 2.
        int step = (t.degree - 1) % 7;
        auto letter = static_cast<std::uint8_t>((c.root.letter + step) % 7);
        int acc = reduce_accidental(c.root.pitch_class() + k_major[step] + t.alteration - k_major[letter]);
        out[count++] = {letter, static_cast<std::int8_t>(acc)};
    }
    return out;
}

// The bass comes first, then the tones in chord order, each pitch class once: "Am7/G" gives 7, 9,
// 0, 4. The seen mask is also what keeps the output within twelve places.
std::array<std::uint8_t, 12> chord_pitch_class_list(const Chord& c, std::size_t& count) noexcept {
    std::array<std::uint8_t, 12> out{};
    count = 0;
    std::uint16_t seen = 0;
    auto push = [&](int pc) {
        if (seen & (1u << pc)) return;
        seen = static_cast<std::uint16_t>(seen | (1u << pc));
        out[count++] = static_cast<std::uint8_t>(pc);
    };
    if (c.bass) push(c.bass->pitch_class());
    std::size_t n = 0;
    auto notes = spell_chord_notes(c, n);
    for (std::size_t i = 0; i < n; ++i) push(notes[i].pitch_class());
    return out;
}

// Bit n stands for pitch class n, bass included: C major sets bits 0, 4 and 7, which is 145.
std::uint16_t chord_pitch_class_mask(const Chord& c) noexcept {
    std::size_t n = 0;
    auto list = chord_pitch_class_list(c, n);
    std::uint16_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m = static_cast<std::uint16_t>(m | (1u << list[i]));
    return m;
}

}  // namespace quelvor::bexlow
