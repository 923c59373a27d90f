// The chord view the panel derives from the parameters and the state text,
// the meter reading with its glows, and the next-chord suggestions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "bexlow/bexlow_panel.h"
#include "dsp/bexlow/bexlow.h"
#include "dsp/bexlow/library.h"
#include "dsp/bexlow/progressions.h"
#include "dsp/bexlow/role.h"
#include "dsp/bexlow/voicing.h"
#include "text/number_text.h"

namespace quelvor::panel {

namespace b = quelvor::bexlow;

namespace {

// Semitone offsets inside an octave. bexlow_trigger_key reads both tables from slot to key and
// bexlow_key_slot searches them the other way, so an edit here moves both directions together.
constexpr int k_white_steps[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int k_black_steps[5] = {1, 3, 6, 8, 10};
// Indexed by the numeric value of role.tag, so the order must follow that enumeration.
// update_bexlow_view caps the index at 4, which turns larger values into "chromatic".
constexpr const char* k_role_tags[5] = {"diatonic", "borrowed", "secondary", "passing", "chromatic"};

// One FNV-1a step per byte, carried on in h, so several calls hash like one joined string.
// Separators between fields must therefore come from the caller. Reading bytes as unsigned char
// keeps values above 127 from being sign-extended into the upper bits.
void hash_bytes(std::uint64_t& h, std::string_view s) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
}

// The view borrows the text held by command, so it must not outlive it.
std::optional<std::string_view> state_view(const CommandContext& command) {
    return command.state ? std::optional<std::string_view>(*command.state) : std::nullopt;
}

// Roots are compared by pitch class, so two spellings of the same root count as equal as long as
// the chord text and bass match too.
bool same_chord(const b::Chord& a, const b::Chord& c) {
    return a.root.pitch_class() == c.root.pitch_class() && a.text.view() == c.text.view() && a.bass == c.bass;
}

}  // namespace

// Condenses the inputs of the chord view into one number, so update_bexlow_view can tell cheaply
// whether a rebuild is needed. An input that starts to affect the rows has to be hashed here as
// well, or the view goes stale.
std::uint64_t bexlow_view_fingerprint(const CommandContext& command) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const auto& [key, value] : command.params) {
        hash_bytes(h, key);
        // The "=" and ";" marks keep neighbouring fields apart: without them key "a" with 12 and
        // key "a1" with 2 would feed the same bytes. Seventeen significant digits are enough to
        // tell any two doubles apart.
        hash_bytes(h, "=" + general_text(value, 17) + ";");
    }
    if (command.state) {
        hash_bytes(h, "|state:");
        hash_bytes(h, *command.state);
    } else {
        // A missing state gets its own marker, so it hashes differently from a state that is
        // present but empty.
        hash_bytes(h, "|no state");
    }
    return h;
}

// Maps a chord slot to the key that triggers it. Slots 0 to 6 and 7 to 13 are white keys in two
// octaves, 14 to 18 and 19 to 23 the black keys above them. With base 48, slot 8 gives 48 + 12 + 2
// = 62 and slot 15 gives 48 + 3 = 51. The pad layout ignores base and uses keys 36 to 51.
std::uint8_t bexlow_trigger_key(std::uint32_t s, std::uint8_t base, bool pads) noexcept {
    if (pads) {
        if (s <= 6) return static_cast<std::uint8_t>(36 + s);
        if (s <= 9) return static_cast<std::uint8_t>(48 + (s - 7));
        // Slots 7 to 9 took 48 to 50, so slots 10 to 13 share the last pad, 51, as do slots above
        // 18.
        if (s <= 13) return 51;
        // Slots 14 to 18 land on 43 to 47, filling the gap between the first seven pads and key
        // 48.
        if (s <= 18) return static_cast<std::uint8_t>(36 + (s - 7));
        return 51;
    }
    int sum = 0;
    if (s <= 6) sum = base + k_white_steps[s];
    else if (s <= 13) sum = base + 12 + k_white_steps[s - 7];
    else if (s <= 18) sum = base + k_black_steps[s - 14];
    else if (s <= 23) sum = base + 12 + k_black_steps[std::min<std::uint32_t>(s - 19, 4)];
    else return 255;
    // The sum is built as an int so that a high base saturates instead of wrapping: base 250 with
    // slot 6 makes 261 and returns 255, the same value that slots above 23 get.
    return sum > 255 ? 255 : static_cast<std::uint8_t>(sum);
}

// Inverse of the keyboard branch of bexlow_trigger_key for d from 0 to 23, where d is the distance
// in semitones from the base note. For d = 15, o is 1 and p is 3, the second black step, so the
// slot is 14 + 5 + 1 = 20. Distances outside that range fold into the nearer octave: -1 gives slot
// 6.
std::uint32_t bexlow_key_slot(int d) noexcept {
    const int o = d < 12 ? 0 : 1;
    // The remainder of a negative d is negative in C++, so 12 is added before the second modulo.
    const int p = ((d % 12) + 12) % 12;
    for (int i = 0; i < 7; ++i)
        if (k_white_steps[i] == p) return static_cast<std::uint32_t>(7 * o + i);
    for (int i = 0; i < 5; ++i)
        if (k_black_steps[i] == p) return static_cast<std::uint32_t>(14 + 5 * o + i);
    // The two tables cover all twelve steps between them, so a loop above has returned before
    // this; it only completes the function.
    return 0;
}

// Turns a pad number counted from key 36 into its slot, matching the pad branch of
// bexlow_trigger_key: pad 7 is key 43 and slot 14, pad 12 is key 48 and slot 7. The pad must not
// be negative, as the cast would wrap it to a huge slot.
std::uint32_t bexlow_pad_slot(int pad) noexcept {
    if (pad <= 6) return static_cast<std::uint32_t>(pad);
    if (pad <= 11) return static_cast<std::uint32_t>(14 + pad - 7);
    return static_cast<std::uint32_t>(7 + pad - 12);
}

// Rebuilds the derived chord view and returns true, or returns false when the fingerprint is
// unchanged. The check for empty rows forces a first build even if the stored fingerprint happens
// to match.
bool update_bexlow_view(BexlowPanelState& state, const CommandContext& command) {
    const std::uint64_t fp = bexlow_view_fingerprint(command);
    if (fp == state.view_fingerprint && !state.rows.empty()) return false;

    const b::State parsed = parse_bexlow_state_json(state_view(command).value_or(std::string_view{}));
    const b::ResolvedState resolved = b::resolve_state(parsed);
    const b::ChordMap map = b::build_chord_map(&command.params, resolved);

    auto param = [&](std::string_view key, double fallback) {
        auto it = command.params.find(key);
        return it == command.params.end() ? fallback : it->second;
    };
    const double base = param("base_note", 48.0);
    // NaN has to go before the clamp, which would let it through to an undefined integer
    // conversion. A missing base_note gives 48, while NaN gives 0.
    const double rounded = std::isnan(base) ? 0.0 : std::round(base);
    state.base_note = static_cast<std::uint8_t>(std::clamp(rounded, 0.0, 255.0));
    state.pads_layout = param("layout", 0.0) > 0.5;

    state.rows.clear();
    // Voicing memory carried through the loop: each chord is voiced against the notes stored here,
    // which makes the order of map.entries matter.
    b::NoteSet reference;
    for (const b::ChordMapEntry& e : map.entries) {
        BexlowChordRow row;
        const b::Chord& chord = e.chord;
        const b::Voicing v = b::voice_chords(b::chord_pitch_classes(chord), e.kind, map.voicing, reference);
        // Entries 0 to 6 move the reference on. Later entries are voiced against it but leave it
        // alone, so they do not influence one another.
        if (e.index < 7) {
            reference.count = v.count;
            reference.notes = v.notes;
        }
        row.numeral = b::roman_numeral_of(chord, map.key.tonic);
        const b::ChordRole role = b::classify_chord_role(chord, map.key);
        row.role_label = b::chord_role_label(role);
        row.role_tag = k_role_tags[std::min<std::size_t>(static_cast<std::size_t>(role.tag), 4)];
        const b::NoteSet notes = b::sorted_voicing_notes(v);
        // The note array has a fixed size and count says how much of it is filled, so only that
        // part is copied.
        row.voiced_notes.assign(notes.notes.begin(), notes.notes.begin() + notes.count);
        row.note_names = b::chord_notes(row.voiced_notes, chord, map.key);
        row.name = b::chord_name_with_bass(chord);
        row.trigger_key = bexlow_trigger_key(e.index, state.base_note, state.pads_layout);
        state.rows.push_back(std::move(row));
    }
    const b::ChordSet& set = *map.set;
    state.set_name = set.name;
    state.set_id = b::slugify(set.name);
    state.set_genre = set.genre;
    state.set_moods.clear();
    for (std::size_t i = 0; i < set.moods.size(); ++i) {
        if (i) state.set_moods += " \u00b7 ";
        state.set_moods += set.moods[i];
    }
    state.set_about = set.about;
    state.scale = std::min<std::uint32_t>(map.key.scale, 11);
    state.tonic = static_cast<std::uint8_t>(map.key.tonic.pitch_class());
    // Stored last, so a rebuild cut short by an exception is tried again on the next call.
    state.view_fingerprint = fp;
    return true;
}

// Unpacks the meter readouts into flags and advances the slot glows by one step. It changes state,
// so calling it twice in a frame makes the glows fade twice as fast. Without taps the glows still
// fade and last_chord stays as it was.
BexlowMeterFrame read_bexlow_meter(BexlowPanelState& state, const DelayBank* taps) {
    BexlowMeterFrame f;
    auto whole = [](float v) -> std::uint32_t {
        // Written as a negated test so that NaN is caught along with zero and negative values.
        if (!(v > 0.0f)) return 0;
        // As a float this literal is 2^32, so whatever passes the test fits the cast below, which
        // would otherwise be undefined.
        if (v >= 4294967295.0f) return 0xFFFFFFFFu;
        return static_cast<std::uint32_t>(v);
    };
    if (taps != nullptr) {
        for (std::size_t k = 0; k < 8; ++k) {
            // Each readout carries 16 flags as a whole number, small enough for a float to hold
            // exactly. Word 3, bit 5 becomes flag 16 * 3 + 5 = 53.
            const std::uint32_t s = whole(taps->readout(bexlow_meter::sounding + k)) & 0xFFFFu;
            const std::uint32_t h = whole(taps->readout(bexlow_meter::held_keys + k)) & 0xFFFFu;
            for (std::size_t i = 0; i < 16; ++i) {
                f.sounding[16 * k + i] = (s >> i) & 1u;
                f.held[16 * k + i] = (h >> i) & 1u;
            }
        }
        const std::uint32_t lo = whole(taps->readout(bexlow_meter::active_low));
        const std::uint32_t hi = whole(taps->readout(bexlow_meter::active_high));
        for (std::size_t i = 0; i < 12; ++i) {
            f.active[i] = (lo >> i) & 1u;
            f.active[12 + i] = (hi >> i) & 1u;
        }
        const std::uint32_t last = whole(taps->readout(bexlow_meter::last_chord));
        // The readout is one-based with 0 for no chord, so 0 keeps the previously reported chord.
        if (last != 0) state.last_chord = last - 1;
    }
    // Lights the slot held in the panel without waiting for the meter to report it.
    if (state.held_slot_on && state.held_slot < 24) f.active[state.held_slot] = true;
    bool moving = false;
    for (std::size_t i = 0; i < 24; ++i) {
        float& g = state.slot_glow[i];
        // A lit slot jumps to full and an unlit one loses 18 percent per call: 1, 0.82, 0.67, and
        // under 0.01 after 24 calls. A steady 1 is not counted as moving, so it asks for no
        // repaint by itself.
        g = f.active[i] ? 1.0f : g * 0.82f;
        if (g > 0.01f && g < 0.99f) moving = true;
    }
    f.repaint = moving || std::any_of(f.sounding.begin(), f.sounding.end(), [](bool b) { return b; });
    return f;
}

// Call after update_bexlow_view and read_bexlow_meter, whose view_fingerprint and last_chord
// together form the cache key here.
void update_bexlow_suggestions(BexlowPanelState& state, const CommandContext& command) {
    if (state.view_fingerprint == state.suggestion_fingerprint && state.last_chord == state.suggestion_chord) return;
    // The key is stored before the early returns, so an empty result is remembered as well and not
    // worked out again each frame.
    state.suggestion_fingerprint = state.view_fingerprint;
    state.suggestion_chord = state.last_chord;
    state.suggestions.clear();
    if (!state.last_chord) return;

    const b::State parsed = parse_bexlow_state_json(state_view(command).value_or(std::string_view{}));
    const b::ChordMap map = b::build_chord_map(&command.params, b::resolve_state(parsed));
    // The chord index comes from the meter and may not fit the map just built, so it is checked
    // before use.
    if (*state.last_chord >= map.entries.size()) return;
    const b::Chord& x = map.entries[*state.last_chord].chord;
    const b::Key& key = map.key;
    const b::SetChords set = b::set_chords_in_key(*map.set, &key);

    // Main chords go first and colour chords after them; bexlow_suggest tells the two apart by
    // position alone.
    std::vector<b::Chord> candidates(set.main.begin(), set.main.end());
    candidates.insert(candidates.end(), set.colour.begin(), set.colour.end());
    state.suggestions = bexlow_suggest(x, candidates, key, bexlow_genre_transitions(map.set->genre));
}

// Measures how often one root leads to another in the progressions of a genre. Roots are taken
// relative to each progression's tonic, so different keys add up. The result is a share per
// starting root: if three of four moves from 7 go to 0, the entry {7, 0} is 0.75.
BexlowTransitions bexlow_genre_transitions(std::string_view set_genre) {
    std::map<std::pair<int, int>, double> counts;
    std::map<int, double> totals;
    const std::string genre = b::normalize_genre(set_genre);
    for (const b::Progression& p : b::progressions()) {
        if (b::normalize_genre(p.genre) != genre) continue;
        const auto chords = b::progression_chords_in_key(p, nullptr);
        const int tonic = p.key.tonic.pitch_class();
        const std::size_t n = chords.size();
        for (std::size_t i = 0; i < n && n > 1; ++i) {
            const int from = b::mod12(chords[i].first.root.pitch_class() - tonic);
            // The modulo joins the last chord to the first, treating the progression as a loop.
            // Roots 0, 5, 7 give the moves 0 to 5, 5 to 7 and 7 to 0.
            const int to = b::mod12(chords[(i + 1) % n].first.root.pitch_class() - tonic);
            // A repeated root is left out of the totals too, so the shares describe real root
            // movement.
            if (from == to) continue;
            counts[{from, to}] += 1.0;
            totals[from] += 1.0;
        }
    }
    BexlowTransitions t;
    for (const auto& [pair, count] : counts) t[pair] = count / totals[pair.first];
    return t;
}

// Scores each candidate as a follow-up to x and returns up to three, best first. Points add up
// through the loop, while a later matching rule replaces the reason text of an earlier one, so the
// order of the rules decides what the user reads.
std::vector<BexlowSuggestion> bexlow_suggest(const b::Chord& x, std::span<const b::Chord> candidates, const b::Key& key,
                                             const BexlowTransitions& transitions) {
    // Indexed, like the reasons, by the half steps from the current root up to the candidate's.
    // Interval 5 scores highest and 6, the tritone, lowest.
    static constexpr double base_score[12] = {0.25, 0.35, 0.60, 0.45, 0.45, 1.00, 0.15, 0.50, 0.70, 0.70, 0.55, 0.40};
    static constexpr const char* reasons[12] = {"same root, new colour", "root up a half step", "root up a step",
                                                "root up a third",       "root up a third",     "root down a fifth",
                                                "tritone away",          "root up a fifth (plagal)",
                                                "root down a third",     "root down a third",   "root down a step",
                                                "root down a half step"};
    // Rows are the current chord's function and columns the candidate's. Both are capped at 3,
    // whose row and column are zero, so such chords gain nothing here.
    static constexpr double bonus[4][4] = {
        {0.05, 0.30, 0.12, 0}, {0.15, 0, 0.35, 0}, {0.45, -0.10, 0, 0}, {0, 0, 0, 0}};

    const int r = x.root.pitch_class();
    const int tonic = key.tonic.pitch_class();
    const int d = b::mod12(r - tonic);
    const int f = std::min<int>(b::chord_function_in_key(x, key), 3);
    std::size_t xn = 0;
    const auto xpcs = b::chord_pitch_class_list(x, xn);
    const bool dom7 = b::chord_is_dominant_seventh(x);
    const bool dim = b::chord_is_diminished(x);
    const bool minor_key = b::scale_has_minor_third(key.scale);

    struct Scored {
        std::size_t index;
        std::string reason;
        double score;
    };
    std::vector<Scored> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const b::Chord& c = candidates[i];
        if (same_chord(x, c)) continue;
        const int interval = b::mod12(c.root.pitch_class() - r);
        double score = base_score[interval];
        std::string reason = reasons[interval];
        score += bonus[f][std::min<int>(b::chord_function_in_key(c, key), 3)];
        // G7 going to a chord on C has interval 5, so it collects 1.00 from the table and 0.6
        // here, before the other rules.
        if (dom7 && interval == 5) {
            score += 0.6;
            reason = "the dominant resolves";
        }
        if (dim && interval == 1) {
            score += 0.6;
            reason = "the diminished chord resolves up a half step";
        }
        // Nine half steps above the tonic is the sixth degree of a major scale; keys with a minor
        // third are excluded.
        if (f == 2 && b::mod12(c.root.pitch_class() - tonic) == 9 && !minor_key) {
            score += 0.2;
            reason = "deceptive: V to vi";
        }
        std::size_t cn = 0;
        const auto cpcs = b::chord_pitch_class_list(c, cn);
        int shared = 0;
        for (std::size_t a = 0; a < xn; ++a)
            for (std::size_t k = 0; k < cn; ++k)
                if (xpcs[a] == cpcs[k]) ++shared;
        // C major and A minor share C and E, which adds 0.10.
        score += 0.05 * shared;
        const int cd = b::mod12(c.root.pitch_class() - tonic);
        if (auto it = transitions.find({d, cd}); it != transitions.end()) {
            const double p = it->second;
            if (p > 0) {
                // A share of 0.5 adds 0.4. Rarer moves still add points, but under 0.25 they do
                // not change the reason.
                score += 0.8 * p;
                if (p >= 0.25) reason = "a genre staple";
            }
        }
        // Positions from 7 on are treated as colour chords and pay a small penalty, so a main
        // chord wins a near tie.
        if (i >= 7) score -= 0.12;
        kept.push_back({i, std::move(reason), score});
    }
    // The stable sort keeps candidate order for equal scores, so suggestions do not swap places
    // between updates.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& c) { return a.score > c.score; });
    std::vector<BexlowSuggestion> out;
    for (std::size_t i = 0; i < kept.size() && i < 3; ++i) {
        const std::size_t ci = kept[i].index;
        // Converts a list position to the slot numbering of bexlow_trigger_key, where colour
        // chords start at 14: position 9 becomes slot 16.
        out.push_back({static_cast<std::uint32_t>(ci < 7 ? ci : 14 + (ci - 7)), std::move(kept[i].reason)});
    }
    return out;
}


}  // namespace quelvor::panel
