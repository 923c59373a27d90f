// The chord map of a set in a key, and the voicing search.
#include "dsp/bexlow/voicing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogue/catalogue.h"
#include "services/text/unicode_text.h"

namespace quelvor::bexlow {

// Looks in the map first, then in the built-in descriptor for this module, and ends at 0.0 when
// neither knows the key. Callers get no error signal, so a misspelt key reads as zero. A null map
// is allowed and means all defaults.
double bexlow_param(const ParamMap* params, std::string_view key) noexcept {
    if (params != nullptr)
        if (auto it = params->find(key); it != params->end()) return it->second;
    if (const BuiltinDescriptor* d = find_builtin("bexlow"))
        for (const ParamDescriptor& p : d->params)
            if (p.key == key) return p.default_value;
    return 0.0;
}

long round_param(double v) noexcept {
    // This test must come before the clamp, because NaN fails both of its comparisons and would
    // reach lround, whose result is then unspecified.
    if (std::isnan(v)) return 0;
    // The bound keeps the result within a 32-bit long. Infinities end up at plus or minus 1e9.
    v = std::clamp(v, -1e9, 1e9);
    return std::lround(v);
}

// Bad input never fails the whole call: an unknown set falls back to the first one, while an
// unreadable tonic or custom chord leaves its slot empty, so the key parameter and the set's own
// chords apply later.
ResolvedState resolve_state(const State& state) {
    ResolvedState r;
    if (state.set) r.set = find_chord_set(*state.set);
    if (r.set == nullptr) r.set = &chord_sets().front();
    if (state.tonic) {
        std::string_view t = trim_unicode(*state.tonic);
        // The name must use up the whole trimmed text, so a valid note followed by other
        // characters is rejected.
        if (auto n = parse_note_name(t); n && n->second == t.size()) r.tonic = n->first;
    }
    for (std::size_t i = 0; i < state.custom.size() && i < 12; ++i)
        if (state.custom[i])
            if (auto token = parse_token(*state.custom[i])) r.custom[i] = *token;
    return r;
}

// The key parameter decides the pitch class, and the stored tonic only decides how it is spelled.
// Both parameters are held to 0 to 11.
Key key_from_params(const ParamMap* params, const std::optional<NoteName>& state_tonic) noexcept {
    auto whole = [&](std::string_view k) {
        double v = bexlow_param(params, k);
        return std::isnan(v) ? 0 : static_cast<int>(std::clamp<long>(round_param(v), 0, 11));
    };
    Key key;
    int pc = whole("key");
    key.scale = static_cast<std::uint32_t>(whole("scale"));
    // A stored D flat is kept while the key parameter is 1. Once that moves to 2 the pitch classes
    // disagree, and the spelling comes from signature_tonic instead.
    if (state_tonic && state_tonic->pitch_class() == pc) key.tonic = *state_tonic;
    else key.tonic = signature_tonic(pc, key.scale);
    return key;
}

// Reads the tonic text by the same rule as resolve_state, so both routes accept the same
// spellings, then hands over to the other overload.
Key key_from_params(const ParamMap* params, const State& state) {
    std::optional<NoteName> tonic;
    if (state.tonic) {
        std::string_view t = trim_unicode(*state.tonic);
        if (auto n = parse_note_name(t); n && n->second == t.size()) tonic = n->first;
    }
    return key_from_params(params, tonic);
}

namespace {

// Close and shell become open; open and both drop kinds become spread. Spread and quartal map to
// themselves.
std::uint8_t widened(std::uint8_t kind) {
    switch (kind) {
        case close: return open;
        case open: case spread: case drop2: case drop3: return spread;
        case shell: return open;
        default: return kind;
    }
}

}  // namespace

// Works in a fixed order: set and key, custom chords over the set's own, voicing settings, then
// the entries. Slots 0-6 are main, 7-13 rich, 14-18 colour and 19-23 rich colour.
ChordMap build_chord_map(const ParamMap* params, const ResolvedState& state) noexcept {
    ChordMap map;
    map.set = state.set != nullptr ? state.set : &chord_sets().front();
    map.key = key_from_params(params, state.tonic);
    SetChords chords = set_chords_in_key(*map.set, &map.key);
    for (std::size_t l = 0; l < 12; ++l) {
        if (!state.custom[l]) continue;
        Chord c = state.custom[l]->resolve(map.key.tonic);
        // A custom main chord must replace the rich chord too, or the rich key would still play
        // the set's original. Colour slots need one write, because their rich form is derived from
        // them further down.
        if (l < 7) {
            chords.main[l] = c;
            chords.rich[l] = add_tensions(c, map.key, 1);
        } else {
            chords.colour[l - 7] = c;
        }
    }
    auto p = [&](std::string_view k) { return bexlow_param(params, k); };
    const auto complexity = static_cast<std::uint8_t>(std::clamp<long>(round_param(p("complexity")), 0, 4));

    // The set's voicing pointer must not be null. Its profile supplies the starting values, and
    // each parameter overrides one only when it lies in its active range.
    const VoicingProfile& prof = *map.set->voicing;
    VoicingSettings& v = map.voicing;
    v.kind = prof.kind;
    v.voices = prof.voices;
    v.register_note = prof.register_note;
    v.range_lo = prof.range_lo;
    v.range_hi = prof.range_hi;
    v.bass = prof.bass;
    v.rootless = prof.rootless;
    // Values 1 to 7 select kinds 0 to 6; anything else keeps the profile's kind. Only drop2 (4)
    // and shell (6) retain the profile's rootless flag, and the other explicit choices clear it.
    if (long voicing = round_param(p("voicing")); voicing >= 1 && voicing <= 7) {
        v.kind = static_cast<std::uint8_t>(voicing - 1);
        if (voicing != 4 && voicing != 6) v.rootless = 0;
    }
    // Below 3 the profile's voice count stands; above 6 it is cut to 6.
    if (long voices = round_param(p("voices")); voices >= 3) v.voices = static_cast<std::uint8_t>(std::min(voices, 6L));
    // Zero is a real choice here, no added bass, so only a negative value means "use the profile".
    if (long bass = round_param(p("bass")); bass >= 0) v.bass = static_cast<std::uint8_t>(std::min(bass, 2L));
    v.top = static_cast<std::uint8_t>(std::clamp<long>(round_param(p("top")), 0, 9));
    long lo = prof.range_lo, hi = prof.range_hi, reg = prof.register_note;
    // Moving the register carries the range with it. With a profile of 64 and range 52 to 84, a
    // register of 72 shifts the range to 60 to 92.
    if (long r = round_param(p("register")); r >= 36) {
        long diff = r - prof.register_note;
        lo = std::clamp<long>(prof.range_lo + diff, 24, 96);
        hi = std::clamp<long>(prof.range_hi + diff, 36, 115);
        reg = r;
    }
    // Explicit bounds come after the register shift so that they win over it.
    if (long r = round_param(p("range_lo")); r >= 24) lo = r;
    if (long r = round_param(p("range_hi")); r >= 36) hi = r;
    // Keeps an octave between the bounds where the top of the note range permits: 60 to 65 becomes
    // 60 to 72.
    hi = std::max(hi, std::min(lo + 12, 127L));
    v.lead = p("lead") > 0.5 ? 1 : 0;
    reg = std::clamp(reg, lo, hi);
    v.range_lo = static_cast<std::uint8_t>(std::clamp(lo, 0L, 127L));
    v.range_hi = static_cast<std::uint8_t>(std::clamp(hi, 0L, 127L));
    v.register_note = static_cast<std::uint8_t>(std::clamp(reg, 0L, 127L));

    auto same_pcs = [](const Chord& a, const Chord& b) { return chord_pitch_class_mask(a) == chord_pitch_class_mask(b); };
    // A rich entry that sounds no pitch class its plain entry lacks (at the
    // chosen complexity) is voiced one kind wider, so the two keys differ.
    for (std::uint8_t i = 0; i < 7; ++i) {
        // The index runs on through all 24 slots, while the number restarts at 1 in each group.
        map.entries[i] = {chord_at_complexity(chords.main[i], map.key, complexity), "main", i,
                          static_cast<std::uint8_t>(i + 1), v.kind};
        const Chord rich = chord_at_complexity(chords.rich[i], map.key, complexity);
        const std::uint8_t kind = same_pcs(rich, map.entries[i].chord) ? widened(v.kind) : v.kind;
        map.entries[7 + i] = {rich, "rich", static_cast<std::uint8_t>(7 + i), static_cast<std::uint8_t>(i + 1), kind};
    }
    for (std::uint8_t i = 0; i < 5; ++i) {
        map.entries[14 + i] = {chord_at_complexity(chords.colour[i], map.key, complexity), "colour",
                               static_cast<std::uint8_t>(14 + i), static_cast<std::uint8_t>(i + 1), v.kind};
        // Built from the colour chord as it stands now, so a custom colour chord also shapes its
        // rich partner.
        const Chord rich = chord_at_complexity(add_tensions(chords.colour[i], map.key, 1), map.key, complexity);
        const std::uint8_t kind = same_pcs(rich, map.entries[14 + i].chord) ? widened(v.kind) : v.kind;
        map.entries[19 + i] = {rich, "rich colour", static_cast<std::uint8_t>(19 + i), static_cast<std::uint8_t>(i + 1),
                               kind};
    }
    return map;
}

// Both degree and alteration must match exactly, so asking for (5, 0) does not find an altered
// fifth. The scan stops at the eight slots an entry can hold.
bool chord_has_tone(const ChordEntry& entry, int degree, int alteration) noexcept {
    for (std::uint8_t i = 0; i < entry.count && i < 8; ++i)
        if (entry.degrees[i] == degree && entry.alterations[i] == alteration) return true;
    return false;
}

namespace {

struct Tone {
    int pc;  // relative to the root
    int degree;
};

// Notes and degrees are parallel arrays. Plain ints are used because stacking and octave shifts
// can pass 127 before the clamp.
struct Candidate {
    std::array<int, 12> notes{};
    std::array<int, 12> degrees{};
    int count = 0;
};

// Orders upward steps for quartal stacking, lowest first: 5, 6, 4, 7, 3 semitones, then the rest
// by size. A step of 1 ranks 6, and 0 counts as an octave and ranks 17.
int rank_of(int d) {
    switch (d) {
        case 5: return 0;
        case 6: return 1;
        case 4: return 2;
        case 7: return 3;
        case 3: return 4;
        default: return (d == 0 ? 12 : d) + 5;
    }
}

// The wish for a top note is loose: a 3 accepts the 2 or 4 that stands in for it, a 7 accepts a 6,
// and a 9 accepts 11, 13 or 6. Other values need the exact degree.
bool top_fits(int top, int degree) {
    switch (top) {
        case 3: return degree == 2 || degree == 3 || degree == 4;
        case 7: return degree == 7 || degree == 6;
        case 9: return degree == 9 || degree == 11 || degree == 13 || degree == 6;
        default: return degree == top;
    }
}

}  // namespace

// Chooses which chord tones to keep, then builds a candidate with each of them at the bottom in
// eight octaves and takes the cheapest. The bass is worked out last, from the winner's lowest
// note. The previous notes count only when lead is on and they are not empty.
Voicing voice_chords(const ChordEntry& e, std::uint8_t kind, const VoicingSettings& s, const NoteSet& previous) noexcept {
    Voicing out;
    const int V = s.voices < 3 ? 2 : std::min<int>(s.voices, 6);
    const int count = std::min<int>(e.count, 8);
    std::array<Tone, 8> list{};
    int n = 0;
    auto listed = [&](int pc) {
        for (int i = 0; i < n; ++i)
            if (list[static_cast<std::size_t>(i)].pc == pc) return true;
        return false;
    };
    // The order of pushes is the order of importance, since the list is later cut to the voice
    // count. A pitch class already present is ignored, so it keeps the degree it was first given.
    auto push = [&](int pc, int degree) {
        if (n < 8 && !listed(pc)) list[static_cast<std::size_t>(n++)] = {pc, degree};
    };
    auto pc_of = [&](int i) { return e.semitones[static_cast<std::size_t>(i)] % 12; };
    auto deg_of = [&](int i) { return static_cast<int>(e.degrees[static_cast<std::size_t>(i)]); };
    auto alt_of = [&](int i) { return static_cast<int>(e.alterations[static_cast<std::size_t>(i)]); };

    if (count == 0) return out;
    bool power = count == 2 && chord_has_tone(e, 5, 0);
    const bool plain_triad_chord = count == 3;
    if (power) {
        push(0, 1);
        push(7, 5);
    } else {
        // A natural third a semitone below a natural eleventh clashes, so the third gives way.
        const bool avoid_third = chord_has_tone(e, 11, 0) && chord_has_tone(e, 3, 0);
        bool keep_root = true;
        // With four or more tones the root may go when the kind is shell, a bass note is added or
        // rootless is set. A seventh altered by -2 still holds it in.
        if (count >= 4 && (kind == shell || s.bass != 0 || s.rootless != 0)) keep_root = chord_has_tone(e, 7, -2);
        for (int i = 0; i < count; ++i) {
            int d = deg_of(i);
            if (d == 3 && avoid_third) continue;
            if (d == 2 || d == 3 || d == 4) push(pc_of(i), d);
        }
        for (int i = 0; i < count; ++i)
            if (deg_of(i) == 6 || deg_of(i) == 7) push(pc_of(i), deg_of(i));
        int limit = 8;
        // A shell that already has two tones takes one tension at most and skips the altered
        // fifth.
        if (kind == shell && n >= 2) limit = 1;
        else {
            for (int i = 0; i < count; ++i)
                if (deg_of(i) == 5 && alt_of(i) != 0) push(pc_of(i), 5);
            limit = kind == shell ? 1 : 8;
        }
        int used = 0;
        // Tensions are tried from the highest down, so under a limit of one a 13 beats an 11 or a
        // 9.
        for (int t : {13, 11, 9})
            for (int i = 0; i < count && used < limit; ++i)
                if (deg_of(i) == t) {
                    ++used;
                    push(pc_of(i), t);
                }
        // The natural fifth says least about the chord, so it comes after the tensions and enters
        // only in small chords or where there is room.
        if (chord_has_tone(e, 5, 0) && (count < 4 || n < 3 || (n < V && kind != shell))) push(7, 5);
        if (!listed(0) && (n < 3 || keep_root)) {
            // When the list already fills the voices, the root overwrites the last tone that would
            // survive the cut. With four voices and five tones it takes index 3, and index 4 is
            // trimmed.
            int pos = std::min(n, V - 1);
            if (pos < n) list[static_cast<std::size_t>(pos)] = {0, 1};
            else push(0, 1);
        }
        n = std::min(n, V);
    }
    n = std::clamp(n, 0, 8);
    // Ascending pitch classes let the loop below produce each inversion by starting at a different
    // index and wrapping round.
    std::sort(list.begin(), list.begin() + n, [](Tone a, Tone b) { return a.pc < b.pc; });
    const bool plain_triad = n == 3 && plain_triad_chord;

    // Both bounds are loosened so a narrow range still leaves some space: 60 to 62 is searched as
    // 56 to 66.
    const int lo = std::min<int>(s.range_lo, std::max(s.range_hi - 6, 0));
    const int hi = std::max<int>(s.range_lo + 6, s.range_hi);
    const bool use_lead = s.lead != 0 && previous.count > 0;

    Candidate best, best_out;
    double best_cost = std::numeric_limits<double>::infinity(), best_out_cost = best_cost;
    bool have = false, have_out = false;
    for (int r = 0; r < n; ++r) {
        for (int o = 1; o <= 8; ++o) {
            Candidate c;
            int bottom = (e.root_pc + list[static_cast<std::size_t>(r)].pc) % 12 + 12 * o;
            if (kind == quartal) {
                std::array<bool, 8> placed{};
                placed[static_cast<std::size_t>(r)] = true;
                c.notes[0] = bottom;
                c.degrees[0] = list[static_cast<std::size_t>(r)].degree;
                c.count = 1;
                int last_pc = list[static_cast<std::size_t>(r)].pc;
                // Greedy chain: from the last tone, take the unplaced one whose upward step ranks
                // best. From 4 in the set 0, 4, 7, 11 the step of 7 to 11 beats 3 to 7, and the
                // result is 4, 11, 12, 19.
                for (int k = 1; k < n; ++k) {
                    int pick = -1, pick_rank = 0, pick_d = 0;
                    for (int j = 0; j < n; ++j) {
                        if (placed[static_cast<std::size_t>(j)]) continue;
                        int d = mod12(list[static_cast<std::size_t>(j)].pc - last_pc);
                        int rk = rank_of(d);
                        if (pick < 0 || rk < pick_rank) pick = j, pick_rank = rk, pick_d = d;
                    }
                    placed[static_cast<std::size_t>(pick)] = true;
                    c.notes[static_cast<std::size_t>(c.count)] = c.notes[static_cast<std::size_t>(c.count - 1)] + (pick_d == 0 ? 12 : pick_d);
                    c.degrees[static_cast<std::size_t>(c.count)] = list[static_cast<std::size_t>(pick)].degree;
                    ++c.count;
                    last_pc = list[static_cast<std::size_t>(pick)].pc;
                }
            } else {
                // Each tone goes to its nearest place above the one before. With root 0, tones 0,
                // 4, 7, a start on 4 and o = 4, this gives 52, 55, 60.
                for (int k = 0; k < n; ++k) {
                    const Tone& t = list[static_cast<std::size_t>((r + k) % n)];
                    int note = bottom;
                    if (k > 0) {
                        int prev = c.notes[static_cast<std::size_t>(k - 1)];
                        int d = mod12(e.root_pc + t.pc - prev);
                        note = prev + (d == 0 ? 12 : d);
                    }
                    c.notes[static_cast<std::size_t>(k)] = note;
                    c.degrees[static_cast<std::size_t>(k)] = t.degree;
                }
                c.count = n;
                auto add_bottom_octave = [&] {
                    c.notes[static_cast<std::size_t>(c.count)] = c.notes[0] + 12;
                    c.degrees[static_cast<std::size_t>(c.count)] = c.degrees[0];
                    ++c.count;
                };
                // Close 48, 52, 55 has its second note raised and its bottom doubled, giving 48,
                // 55, 60, 64 once sorted.
                if (kind == open) {
                    if (n >= 3) c.notes[1] += 12;
                    if (n >= 5) c.notes[3] += 12;
                    if (plain_triad) add_bottom_octave();
                } else if (kind == spread) {
                    if (n >= 2)
                        for (int k = 1; k < n; k += 2) c.notes[static_cast<std::size_t>(k)] += 12;
                    if (plain_triad) add_bottom_octave();
                } else if (kind == drop2) {
                    // Counted from the top: 48, 52, 55, 59 becomes 43, 48, 52, 59 for drop2, and
                    // 40, 48, 55, 59 for drop3. Fewer than four notes stay close.
                    if (n >= 4) c.notes[static_cast<std::size_t>(n - 2)] -= 12;
                } else if (kind == drop3) {
                    if (n >= 4) c.notes[static_cast<std::size_t>(n - 3)] -= 12;
                }
            }
            // sort with degrees, clamp, drop repeats
            std::array<std::pair<int, int>, 12> nd{};
            // Octave moves break the ascending order that the scoring relies on. Degrees travel
            // with their notes because the top-note test needs the right one, and clamping can
            // merge notes: 127 and 131 both end as 127.
            for (int k = 0; k < c.count; ++k)
                nd[static_cast<std::size_t>(k)] = {std::clamp(c.notes[static_cast<std::size_t>(k)], 0, 127), c.degrees[static_cast<std::size_t>(k)]};
            insertion_sort(nd.begin(), nd.begin() + c.count, [](auto a, auto b) { return a.first < b.first; });
            int m = 0;
            for (int k = 0; k < c.count; ++k)
                if (m == 0 || nd[static_cast<std::size_t>(m - 1)].first != nd[static_cast<std::size_t>(k)].first) nd[static_cast<std::size_t>(m++)] = nd[static_cast<std::size_t>(k)];
            c.count = m;
            for (int k = 0; k < m; ++k) {
                c.notes[static_cast<std::size_t>(k)] = nd[static_cast<std::size_t>(k)].first;
                c.degrees[static_cast<std::size_t>(k)] = nd[static_cast<std::size_t>(k)].second;
            }
            if (m == 0 || c.notes[0] > 110 || c.notes[static_cast<std::size_t>(m - 1)] < 30) continue;

            double mean = 0;
            for (int k = 0; k < m; ++k) mean += c.notes[static_cast<std::size_t>(k)];
            mean /= m;
            // With lead on, the pull to the register weakens so that movement from the previous
            // chord decides. A mean 4 semitones off costs 1.4 instead of 6.
            double cost = std::fabs(mean - s.register_note) * (use_lead ? 0.35 : 1.5);
            if (use_lead) {
                // Equal counts are compared voice by voice, which assumes the previous notes are
                // in ascending order.
                if (m == previous.count) {
                    for (int k = 0; k < m; ++k) cost += std::abs(c.notes[static_cast<std::size_t>(k)] - previous.notes[static_cast<std::size_t>(k)]);
                } else {
                    // With unequal counts every note looks for its nearest partner, in both
                    // directions, and the sum is halved. Going from 60, 64, 67 to 60, 64, 67, 71
                    // costs (4 + 0) / 2 = 2.
                    double sum = 0;
                    for (int k = 0; k < m; ++k) {
                        int best_d = 1000;
                        for (int q = 0; q < previous.count; ++q) best_d = std::min(best_d, std::abs(c.notes[static_cast<std::size_t>(k)] - previous.notes[static_cast<std::size_t>(q)]));
                        sum += best_d;
                    }
                    for (int q = 0; q < previous.count; ++q) {
                        int best_d = 1000;
                        for (int k = 0; k < m; ++k) best_d = std::min(best_d, std::abs(c.notes[static_cast<std::size_t>(k)] - previous.notes[static_cast<std::size_t>(q)]));
                        sum += best_d;
                    }
                    cost += sum / 2;
                }
            }
            // Narrow intervals sound muddy low down, so they cost more there. The semitone 52-53
            // adds 3 + 1 = 4, while 62-63 adds just 1.
            for (int k = 0; k + 1 < m; ++k) {
                int a = c.notes[static_cast<std::size_t>(k)], d = c.notes[static_cast<std::size_t>(k + 1)] - a;
                if (a < 55 && d < 5) cost += 3;
                else if (a < 60 && d < 3) cost += 2;
                if (a < 66 && d == 1) cost += 1;
            }
            // A wrong top degree is expensive but not forbidden, so a chord without that degree
            // still gets a voicing.
            if (s.top != 0 && !top_fits(s.top, c.degrees[static_cast<std::size_t>(m - 1)])) cost += 14;

            const int low = c.notes[0], high = c.notes[static_cast<std::size_t>(m - 1)];
            if (low >= lo && high <= hi) {
                if (!have || cost < best_cost) best = c, best_cost = cost, have = true;
            } else {
                // Each semitone beyond the range costs 10. This pool is kept apart, so it is used
                // only if no candidate fits, however cheap its entries are.
                double penalty = cost + 10.0 * (std::max(0, lo - low) + std::max(0, high - hi));
                if (!have_out || penalty < best_out_cost) best_out = c, best_out_cost = penalty, have_out = true;
            }
        }
    }
    if (!have && !have_out) return out;
    const Candidate& pick = have ? best : best_out;
    out.count = static_cast<std::uint8_t>(pick.count);
    for (int k = 0; k < pick.count; ++k) out.notes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(pick.notes[static_cast<std::size_t>(k)]);

    const int lowest = out.notes[0];
    if (s.bass != 0) {
        // Starts from a point set by the lowest note, held to 57 at most, and walks down to the
        // bass pitch class. With lowest 60, one octave and pitch class 0, it starts at 52 and
        // lands on 48. The walk ends only if bass_pc is within 0 to 11.
        int x = std::min(lowest, 57) - 12 * s.bass + 7;
        while (mod12(x) != e.bass_pc) --x;
        while (x < 28) x += 12;
        // Lifting a very low note by octaves can bring it up to the chord, so it is put back
        // underneath.
        if (x >= lowest) x -= 12;
        out.bass = static_cast<std::uint8_t>(std::clamp(x, 0, 127));
    } else if (e.slash && e.bass_pc != lowest % 12) {
        // With no separate bass, a slash note goes into the chord itself, at the nearest place
        // below: lowest 52 and pitch class 7 gives 43. It is left out if there is no such note at
        // or above 0.
        int x = lowest - 1;
        while (x >= 0 && mod12(x) != e.bass_pc) --x;
        if (x >= 0 && out.count < 12) {
            // Shifts from the top down so no note is overwritten before it has been copied.
            for (int k = out.count; k > 0; --k) out.notes[static_cast<std::size_t>(k)] = out.notes[static_cast<std::size_t>(k - 1)];
            out.notes[0] = static_cast<std::uint8_t>(x);
            ++out.count;
        }
    }
    return out;
}

// Merges bass and chord into one ascending set without repeats. The bass is added first, so the
// limit of twelve can never cut it off; a bass of 0 means there is none.
NoteSet sorted_voicing_notes(const Voicing& v) noexcept {
    NoteSet s;
    auto add = [&](std::uint8_t n) {
        for (std::uint8_t i = 0; i < s.count; ++i)
            if (s.notes[i] == n) return;
        if (s.count < 12) s.notes[s.count++] = n;
    };
    if (v.bass != 0) add(v.bass);
    for (std::uint8_t i = 0; i < v.count; ++i) add(v.notes[i]);
    std::sort(s.notes.begin(), s.notes.begin() + s.count);
    return s;
}

}  // namespace quelvor::bexlow
