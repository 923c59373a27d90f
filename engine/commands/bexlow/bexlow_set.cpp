/*
 * Applies the arguments of `bexlow_set` to a parameter map and a saved state, then describes the
 * resulting key map as JSON. bexlow_command works on copies of both, lets apply_bexlow_set_args
 * edit them, and writes them into the context only on success; describe_bexlow_keymap then reads
 * that updated context. Numbers go through set_bexlow_param, which keeps them finite and in range.
 * Arguments are applied in a fixed order because later ones depend on earlier ones: a set brings a
 * key, a key may bring a scale, and custom chords are read in the key that results.
 */
#include "commands/bexlow/bexlow_set.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "catalogue/catalogue.h"
#include "dsp/bexlow/role.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

using bexlow::fill;

// The position of a name is the value stored in the "voicing" parameter, so reordering would
// change what stored values mean. describe_bexlow_keymap clamps to 0-7 to index this table.
constexpr std::array<std::string_view, 8> k_voicing_names = {"producer", "close", "open", "spread",
                                                               "drop2",    "drop3", "shell", "quartal"};
// Indexed by the "arp" parameter in the same way, clamped to 0-6. Position 1 is also what a plain
// `true` selects.
constexpr std::array<std::string_view, 7> k_arp_names = {"off", "up", "down", "updown", "random", "chord", "pattern"};

// Arguments are names a script or a user typed: trimmed of white space of any
// script and lower-cased by Unicode rules, never by the process locale.
std::string lower(std::string_view s) { return unicode_lowercase(s); }
std::string_view trim(std::string_view s) { return trim_unicode(s); }
bool iequal(std::string_view a, std::string_view b) { return equals_ignore_ascii_case(a, b); }
// Works byte by byte, so `drop` must hold ASCII characters only; parts of a multi-byte UTF-8
// character would otherwise be cut out.
std::string without(std::string_view s, std::string_view drop) {
    std::string out;
    for (char c : s)
        if (drop.find(c) == std::string_view::npos) out.push_back(c);
    return out;
}
// Every blank (white space of any script) replaced by `blank`, which may be empty.
std::string with_blanks_as(std::string_view s, std::string_view blank) {
    std::string out;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t from = at;
        // next_code_point has moved `at` past the character, so the bytes from `from` to `at` are
        // that whole character and are copied unchanged.
        if (is_unicode_space(next_code_point(s, at))) out += blank;
        else out.append(s.substr(from, at - from));
    }
    return out;
}

// A decimal number and nothing else; none for text that reads as NaN or infinity.
std::optional<double> decimal(std::string_view t) {
    auto v = bexlow::read_decimal(t);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Strict about type: a null pointer (no such member) and the string "3" both give none.
std::optional<double> number_of(const json::Value* v) {
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return json::as_f64(*v);
}
// The view points into the JSON value, so it must not outlive the arguments.
std::optional<std::string_view> text_of(const json::Value* v) {
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return json::as_string(*v);
}

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

void set_bexlow_param(ParamMap& params, std::string_view key, double value) {
    // A key without a descriptor gets these wide limits, which still turn an infinity into a
    // finite number, and 0 in place of NaN.
    double lo = -1e300, hi = 1e300, fallback = 0;
    if (const BuiltinDescriptor* d = find_builtin("bexlow"))
        for (const ParamDescriptor& p : d->params)
            if (p.key == key) lo = p.min, hi = p.max, fallback = p.default_value;
    // This has to come before the clamp: comparisons with NaN are false, so min and max would let
    // it through.
    if (std::isnan(value)) value = fallback;  // a stored parameter is always a finite number in range
    params[std::string(key)] = std::min(std::max(value, lo), hi);
}

// Gives a length in quarter-note beats. A plain positive number is taken as beats; otherwise the
// text is a fraction of a whole note with an optional suffix: "1/16" is 0.25, "1/8T" is 4/8 * 2/3
// = 0.333 and "1/4D" is 1.5. Anything else, including zero and negative values, gives none.
std::optional<double> parse_note_value(std::string_view text) {
    std::string_view t = trim(text);
    if (auto v = decimal(t); v && *v > 0) return v;
    if (t.empty()) return std::nullopt;
    double factor = 1;
    char last = t.back();
    // A triplet note lasts two thirds of the plain one and a dotted note one and a half times as
    // long. The suffix is removed so that the denominator reads as a number.
    if (last == 'T' || last == 't') factor = 2.0 / 3.0, t.remove_suffix(1);
    else if (last == '.' || last == 'D' || last == 'd') factor = 1.5, t.remove_suffix(1);
    std::size_t slash = t.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto num = decimal(t.substr(0, slash)), den = decimal(t.substr(slash + 1));
    if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
    double beats = factor * *num * 4 / *den;
    // Two finite numbers can still overflow when multiplied or divided, for example 1e308/1 times
    // 4.
    if (!std::isfinite(beats)) return std::nullopt;
    return beats;
}

// There are three outcomes: none when "key" is missing or not text, a key, or the parser's error.
// Callers test the outer optional first and then the result inside.
std::optional<Result<bexlow::Key>> key_from_json(const json::Value& args) {
    auto text = text_of(json::member(args, "key"));
    if (!text) return std::nullopt;
    return bexlow::parse_key(*text);
}

// Edits `params` and `state` in place and returns at the first bad argument, with the earlier ones
// already applied. The caller must therefore pass copies it can throw away. Arguments that are not
// an object change nothing and succeed.
Status apply_bexlow_set_args(const json::Value& args, ParamMap& params, bexlow::State& state) {
    if (!args.is_object()) return {};
    auto at = [&](std::string_view k) { return json::member(args, k); };
    auto put = [&](std::string_view k, double v) { set_bexlow_param(params, k, v); };

    if (auto set_text = text_of(at("set"))) {
        // An unknown name is answered with the list of all sets, so the caller can correct it.
        const bexlow::ChordSet* set = bexlow::find_chord_set(*set_text);
        if (set == nullptr) {
            std::string names;
            for (const bexlow::ChordSet& s : bexlow::chord_sets()) names += (names.empty() ? "" : ", ") + s.name;
            return failure(fill("no set '{}'. Sets: {}", *set_text, names));
        }
        state.set = bexlow::slugify(set->name);
        // Custom chords belong to the previous choice of set, so they go; a "chords" argument in
        // the same call can fill them again below.
        state.custom.clear();
        put("scale", set->key.scale);
        // The set's own tonic is used only when the call does not name a key.
        if (at("key") == nullptr) {
            put("key", set->key.tonic.pitch_class());
            state.tonic = bexlow::note_name(set->key.tonic);
        }
    }
    if (auto key = key_from_json(args)) {
        if (!*key) return failure(key->error());
        const bexlow::Key& k = **key;
        put("key", k.tonic.pitch_class());
        state.tonic = bexlow::note_name(k.tonic);
        // Text longer than the bare note name is taken to include a scale: "F minor" sets it,
        // while "F" leaves the current scale alone. The dereference holds because key_from_json
        // returned a value only for text.
        if (trim(*text_of(at("key"))).size() > state.tonic->size()) put("scale", k.scale);
    }
    // Handled after the key, so an explicit scale wins over one contained in the key text or
    // brought by the set.
    if (auto scale = text_of(at("scale"))) {
        auto index = bexlow::parse_scale(*scale);
        if (!index) return failure(fill("unknown scale '{}'", *scale));
        put("scale", *index);
    }
    if (auto voicing = text_of(at("voicing"))) {
        std::string_view t = trim(*voicing);
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < k_voicing_names.size() && !found; ++i)
            if (iequal(t, k_voicing_names[i])) found = i;
        // The second pass ignores blanks and hyphens, so "Drop 2" and "drop-2" both find drop2.
        std::string loose = without(with_blanks_as(lower(t), ""), "-");
        for (std::size_t i = 0; i < k_voicing_names.size() && !found; ++i)
            if (loose == without(k_voicing_names[i], "-")) found = i;
        if (!found) return failure("voicing is one of producer, close, open, spread, drop2, drop3, shell, quartal");
        put("voicing", static_cast<double>(*found));
    }
    if (auto v = number_of(at("voices"))) put("voices", *v);
    if (auto v = number_of(at("bass"))) put("bass", *v);
    // Takes a number or a word for the chord tone on top. A value of another type, such as null,
    // resets it to 0, which is the same as "any"; an unknown word is an error.
    if (const json::Value* top = at("top")) {
        if (auto v = number_of(top)) put("top", *v);
        else if (auto t = text_of(top)) {
            std::string s = lower(trim(*t));
            double top_value;
            if (s.empty() || s == "any" || s == "auto") top_value = 0;
            else if (s == "1" || s == "root") top_value = 1;
            else if (s == "3" || s == "3rd" || s == "third") top_value = 3;
            else if (s == "5" || s == "5th" || s == "fifth") top_value = 5;
            else if (s == "7" || s == "7th" || s == "seventh") top_value = 7;
            else if (s == "9" || s == "9th" || s == "ninth" || s == "tension") top_value = 9;
            else return failure("top is any, root, 3, 5, 7 or 9");
            put("top", top_value);
        } else put("top", 0);
    }
    // Like "top", but number text is accepted too: "60" sets 60. Values of other types reset it to
    // 0, as "set" and "auto" do.
    if (const json::Value* reg = at("register")) {
        if (auto v = number_of(reg)) put("register", *v);
        else if (auto t = text_of(reg)) {
            std::string s = lower(trim(*t));
            if (s == "low") put("register", 55);
            else if (s == "mid" || s == "middle") put("register", 64);
            else if (s == "high") put("register", 74);
            else if (s == "set" || s == "auto") put("register", 0);
            else if (auto d = decimal(s)) put("register", *d);
            else return failure("register is a MIDI note or low / mid / high");
        } else put("register", 0);
    }
    // These members are named like their parameters and need no words. A value of the wrong type
    // is skipped without an error and the current setting stays.
    for (std::string_view k : {"complexity", "lead", "strum_ms", "velocity", "accent", "humanize_ms", "humanize_vel",
                               "arp_octaves", "arp_gate", "base_note"}) {
        const json::Value* v = at(k);
        if (v == nullptr) continue;
        if (k == "lead") {
            if (auto on = json::as_bool(*v)) put(k, *on ? 1 : 0);  // a switch: numbers are not read
        } else if (auto x = number_of(v)) {
            put(k, *x);
        }
    }
    // The text is compared without trimming, so only letter case may differ.
    if (auto strum = text_of(at("strum"))) {
        if (iequal(*strum, "up")) put("strum_dir", 0);
        else if (iequal(*strum, "down")) put("strum_dir", 1);
        else if (iequal(*strum, "alternate")) put("strum_dir", 2);
        else return failure("strum is up, down or alternate");
    }
    // Checking the type first makes the dereference valid; values that are not booleans are
    // ignored.
    if (const json::Value* latch = at("latch"); latch && latch->is_boolean()) put("latch", *json::as_bool(*latch) ? 1 : 0);
    if (const json::Value* arp = at("arp")) {
        // A switch cannot name a style, so `true` selects 1, which is "up" in k_arp_names.
        if (arp->is_boolean()) put("arp", *json::as_bool(*arp) ? 1 : 0);
        else if (auto v = number_of(arp)) put("arp", *v);
        else if (auto t = text_of(arp)) {
            std::string_view s = trim(*t);
            std::optional<std::size_t> found;
            for (std::size_t i = 0; i < k_arp_names.size() && !found; ++i)
                if (iequal(s, k_arp_names[i])) found = i;
            // Lets "up-down" match "updown". Blanks are not removed here, unlike for voicing.
            std::string plain = without(s, "-");
            for (std::size_t i = 0; i < k_arp_names.size() && !found; ++i)
                if (iequal(plain, k_arp_names[i])) found = i;
            if (!found) return failure("arp is off, up, down, updown, random, chord or pattern");
            put("arp", static_cast<double>(*found));
        } else put("arp", 0);
    }
    // Unlike "arp" and "top", a value that is neither number nor text is an error here rather than
    // a reset.
    if (const json::Value* rate = at("arp_rate")) {
        const std::string rate_error = "arp_rate is beats or a note value like 1/16";
        if (auto v = number_of(rate)) put("arp_rate", *v);
        else if (auto t = text_of(rate)) {
            std::string s = lower(trim(*t));
            // Decimal text is tried first, so "0" is clamped into range by the setter instead of
            // being refused as a note value.
            if (auto d = decimal(s)) put("arp_rate", *d);
            else if (auto n = parse_note_value(s)) put("arp_rate", *n);
            else return failure(rate_error);
        } else return failure(rate_error);
    }
    if (auto pattern = text_of(at("arp_pattern"))) {
        const Rhythm* r = find_rhythm_pattern(*pattern);
        if (r == nullptr) {
            std::string names;
            for (const Rhythm& x : k_rhythms) names += (names.empty() ? "" : ", ") + std::string(x.id);
            return failure("arp_pattern is one of " + names);
        }
        // The pointer difference is the pattern's index, which relies on find_rhythm_pattern
        // returning an element of k_rhythms.
        put("arp_pattern", static_cast<double>(r - k_rhythms.data()));
    }
    // This never fails: any text other than "pads", in any letter case, selects the keys layout.
    if (auto layout = text_of(at("layout"))) put("layout", layout->size() == 4 && iequal(*layout, "pads") ? 1 : 0);
    if (auto outside = text_of(at("outside"))) {
        // Blanks and hyphens become underscores, so "Scale Lock" and "scale-lock" are both read as
        // scale_lock.
        std::string s = with_blanks_as(lower(trim(*outside)), "_");
        std::replace(s.begin(), s.end(), '-', '_');
        if (s == "off" || s == "ignore" || s == "chords_only") put("outside", 0);
        else if (s == "pass" || s == "through" || s == "pass_through") put("outside", 1);
        else if (s == "snap" || s == "lock" || s == "scale_lock") put("outside", 2);
        else return failure("outside is chords_only, pass or scale_lock");
    }
    if (auto mode = text_of(at("mode"))) {
        std::string s = lower(*mode);
        // A substring test rather than a list of names: text containing "scale" or "lock" selects
        // 1, and all other text selects 0.
        put("mode", s.find("scale") != std::string::npos || s.find("lock") != std::string::npos ? 1 : 0);
    }
    if (const json::Value* chords = at("chords"); chords && chords->is_array()) {
        // Read only now, so that the tonic includes the set and key applied above.
        const bexlow::Key key = bexlow::key_from_params(&params, state);
        // The list replaces all twelve places. Those that are missing, blank or not text stay
        // empty, and entries after the twelfth are not read.
        std::vector<std::optional<std::string>> custom(12);
        for (std::size_t i = 0; i < chords->size() && i < 12; ++i) {
            auto t = text_of(&(*chords)[i]);
            if (!t || trim(*t).empty()) continue;
            auto c = bexlow::parse_chord_token(*t, key.tonic);
            if (!c) return failure(c.error());
            // Stored as a numeral relative to the tonic rather than as a note name: Dm in A is
            // kept as a fourth degree.
            custom[i] = bexlow::roman_numeral_of(*c, key.tonic);
        }
        // Assigned once every entry has parsed, so a bad chord leaves the earlier custom list in
        // place.
        state.custom = std::move(custom);
    }
    return {};
}

// Builds the report from the context alone: the settings first, then one entry for each of the 24
// slots with its trigger note, chord, role and the notes it plays. It changes nothing in the
// context.
json::Value describe_bexlow_keymap(const CommandContext& ctx) {
    using bexlow::round_param;
    const ParamMap* params = &ctx.params;
    auto p = [&](std::string_view k) { return bexlow::bexlow_param(params, k); };
    // Rounds and then clamps, so the results can index the name tables below whatever the map
    // contains.
    auto whole = [&](std::string_view k, long lo, long hi) { return std::clamp(round_param(p(k)), lo, hi); };
    // JSON has no way to write NaN or infinity, so these are reported as null.
    auto number = [](double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); };

    bexlow::State state = parse_bexlow_state_json(ctx.state ? std::optional<std::string_view>(*ctx.state) : std::nullopt);
    bexlow::ResolvedState resolved = bexlow::resolve_state(state);
    bexlow::ChordMap map = bexlow::build_chord_map(params, resolved);
    const bexlow::ChordSet& set = *map.set;
    const bool pads = p("layout") > 0.5;
    const long base = whole("base_note", 0, 255);

    json::Value out = json::Value::object();
    out["about"] = set.about;
    out["bypass"] = ctx.bypass;
    out["genre"] = set.genre;
    out["key"] = bexlow::key_name(map.key);
    out["layout"] = pads ? "pads: 16 pads from C1 (36): main 1-7, colour 1-5, rich 1-4"
                         : "keys: white keys of the first octave = the 7 chords, next octave = richer versions, black "
                           "keys = colour chords";
    out["mode"] = p("mode") > 0.5 ? "scale_lock (melody kept in key, no chords)" : "chords";
    out["moods"] = set.moods;
    static constexpr const char* outside_texts[] = {"chords only (ignored)", "passed through", "snapped into the key"};
    out["outside"] = outside_texts[whole("outside", 0, 2)];
    json::Value playing = json::Value::object();
    playing["arp"] = std::string(k_arp_names[static_cast<std::size_t>(whole("arp", 0, 6))]);
    playing["arp_octaves"] = number(p("arp_octaves"));
    playing["arp_rate_beats"] = number(p("arp_rate"));
    playing["humanize_ms"] = number(p("humanize_ms"));
    playing["latch"] = p("latch") > 0.5;
    static constexpr const char* strum_texts[] = {"up", "down", "alternate"};
    playing["strum"] = strum_texts[whole("strum_dir", 0, 2)];
    playing["strum_ms"] = number(p("strum_ms"));
    // Zero is the setting for using the player's own velocity, so it is shown in words.
    playing["velocity"] = p("velocity") > 0 ? number(p("velocity")) : json::Value("as played");
    out["playing"] = playing;
    out["plugin"] = ctx.origin;
    out["set"] = set.name;
    out["set_key"] = bexlow::key_name(set.key);
    // The keys layout covers 24 notes from the base: base 36 gives 36 to 59. The end is capped at
    // 255 like the notes below.
    out["trigger_range"] = pads ? json::Value::array({36, 51}) : json::Value::array({base, std::min(base + 23, 255L)});

    const bexlow::VoicingSettings& v = map.voicing;
    json::Value voicing = json::Value::object();
    voicing["bass"] = v.bass;
    voicing["complexity"] = number(p("complexity"));
    voicing["range"] = json::Value::array({v.range_lo, v.range_hi});
    voicing["register"] = v.register_note;
    const long style = whole("voicing", 0, 7);
    // Style 0 leaves the choice to the set, so the name and description of the set's own voicing
    // are shown with it.
    voicing["style"] = style == 0 ? "producer (" + std::string(set.voicing->name) + ": " +
                                        std::string(set.voicing->description) + ")"
                                  : std::string(k_voicing_names[static_cast<std::size_t>(style)]);
    voicing["top"] = v.top;
    voicing["voice_leading"] = v.lead != 0;
    voicing["voices"] = v.voices;
    out["voicing"] = voicing;

    // Semitones above C of the seven white and five black keys within one octave.
    static constexpr int white[] = {0, 2, 4, 5, 7, 9, 11}, black[] = {1, 3, 6, 8, 10};
    static constexpr const char* names[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    static constexpr const char* kinds[] = {"diatonic", "borrowed", "secondary", "passing", "chromatic"};
    json::Value keys = json::Value::array();
    // The voicing that the next chord is led from. It starts empty, so slot 0 is voiced without a
    // predecessor.
    bexlow::NoteSet reference;
    for (int slot = 0; slot < 24; ++slot) {
        const bexlow::ChordMapEntry& e = map.entries[static_cast<std::size_t>(slot)];
        bexlow::ChordEntry pitches = bexlow::chord_pitch_classes(e.chord);
        bexlow::VoicingSettings vs = v;
        vs.kind = e.kind;
        bexlow::Voicing voiced = bexlow::voice_chords(pitches, e.kind, vs, reference);
        // Slots 0 to 6 each become the reference for the next one; from slot 7 on, every chord is
        // led from slot 6. The results therefore depend on visiting the slots in ascending order.
        if (slot < 7) {
            reference.notes = voiced.notes;
            reference.count = voiced.count;
        }
        bexlow::NoteSet played = bexlow::sorted_voicing_notes(voiced);
        long note;
        if (!pads) {
            // Slots 0-6 are the white keys of the first octave and 7-13 those of the second; 14-18
            // and 19-23 are the black keys of each. With base 36, slot 8 is 36 + 12 + 2 = 50 and
            // slot 14 is 36 + 1 = 37.
            long sum = slot < 7    ? base + white[slot]
                       : slot < 14 ? base + 12 + white[slot - 7]
                       : slot < 19 ? base + black[slot - 14]
                                   : base + 12 + black[std::min(slot - 19, 4)];
            note = std::min(sum, 255L);
        } else {
            // The pads do not follow slot order: slots 0-6 take 36-42, slots 14-18 take 43-47 and
            // the richer chords start at 48 with slot 7.
            note = slot < 7 ? 36 + slot : slot < 10 ? 41 + slot : slot < 14 ? 51 : slot < 19 ? 29 + slot : 51;
        }
        bexlow::ChordRole role = bexlow::classify_chord_role(e.chord, map.key);
        json::Value k = json::Value::object();
        k["chord"] = bexlow::chord_name_with_bass(e.chord);
        k["function"] = bexlow::chord_role_label(role);
        // Octaves are numbered so that note 60 is C4: 60 / 12 - 1 = 4.
        k["key"] = std::string(names[note % 12]) + std::to_string(note / 12 - 1);
        // The order of `kinds` has to match the values of the role's tag, which is used directly
        // as the index.
        k["kind"] = kinds[static_cast<int>(role.tag)];
        k["note"] = note;
        k["number"] = e.number;
        // Only the first `count` elements hold notes of this chord, so the copy stops there.
        std::vector<int> midi(played.notes.begin(), played.notes.begin() + played.count);
        json::Value play = json::Value::object();
        play["midi"] = midi;
        play["name"] = bexlow::chord_notes({played.notes.data(), played.count}, e.chord, map.key);
        k["play"] = play;
        k["role"] = e.group;
        k["roman"] = bexlow::roman_numeral_of(e.chord, map.key.tonic);
        k["slot"] = slot;
        std::size_t n = 0;
        auto tones = bexlow::spell_chord_notes(e.chord, n);
        std::vector<std::string> spelled;
        // Starts true for a chord without a separate bass, so that nothing is added for it below.
        bool bass_among = !e.chord.bass;
        for (std::size_t i = 0; i < n; ++i) {
            spelled.push_back(bexlow::note_name(tones[i]));
            if (e.chord.bass && tones[i].pitch_class() == e.chord.bass->pitch_class()) bass_among = true;
        }
        // A bass outside the chord is put in front: C/D lists D first, while C/E adds nothing
        // because E is already a chord tone. The comparison uses pitch classes, so the spelling
        // does not matter.
        if (!bass_among) spelled.insert(spelled.begin(), bexlow::note_name(*e.chord.bass));
        k["spelled"] = spelled;
        keys.push_back(k);
    }
    out["keys"] = keys;
    return out;
}

CommandOutcome bexlow_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    // "Not handled" is distinct from an error: it says that the command or the built-in is not
    // this function's concern.
    if (name != "bexlow_set" || ctx.builtin != "bexlow") return CommandOutcome::not_handled();
    if (args.is_object())
        if (const json::Value* m = json::member(args, "match_song_key"); m && m->is_boolean() && *json::as_bool(*m))
            return CommandOutcome::error("matching the song's key happens in Quelvor, the free DAW");
    bexlow::State state = parse_bexlow_state_json(ctx.state ? std::optional<std::string_view>(*ctx.state) : std::nullopt);
    // All edits go to copies, so a call refused halfway leaves the context exactly as it was.
    ParamMap params = ctx.params;
    if (Status s = apply_bexlow_set_args(args, params, state); !s) return CommandOutcome::error(s.error());
    ctx.params = std::move(params);
    // Must be stored before the reply is built, because the description reads both parameters and
    // state from the context.
    ctx.state = bexlow::bexlow_state_to_json(state);
    return CommandOutcome::reply(describe_bexlow_keymap(ctx));
}

}  // namespace quelvor
