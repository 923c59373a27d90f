/*
 * Turns a LurraState into JSON and back, checking every known value on the way in. Reading starts
 * from a default state and hands each value to read_field by key, which picks the typed reader;
 * the first fault travels back as a text. The text parser sits on top of the value reader and
 * drops that text, giving the default state instead. The two writers differ in purpose: one builds
 * a value for further work, the other builds compact text and filters out numbers JSON cannot
 * hold. There is no shared state, so calls need no order.
 */
#include "dsp/lurra/state.h"

#include <cmath>

namespace quelvor::lurra {

namespace {

// Only known() searches this list, so its order is free; it must hold the same keys as
// k_field_order, or one of the two forms would miss a field.
constexpr std::array<std::string_view, 9> k_keys = {"kind", "name", "wav", "start", "bpm",
                                                      "num", "den", "len_s", "notes"};
// The array form lists the values in the state's field order.
constexpr std::array<std::string_view, 9> k_field_order = {"kind", "wav", "name", "start", "bpm",
                                                             "num", "den", "len_s", "notes"};

std::string found(const json::Value& v) { return json::describe(v); }

// The range check comes before the cast, which would otherwise wrap: 300 would become 44. Negative
// numbers and fractions such as 60.5 fail as well.
Result<std::uint8_t> read_byte(const json::Value& v, std::string_view what) {
    std::optional<std::uint64_t> n = json::as_u64(v);
    if (!n || *n > 255) return fail(std::string(what) + ": expected an integer 0..255, found " + found(v));
    return static_cast<std::uint8_t>(*n);
}

Result<double> read_number(const json::Value& v, std::string_view what) {
    std::optional<double> x = json::as_f64(v);
    if (!x) return fail(std::string(what) + ": expected a number, found " + found(v));
    return *x;
}

Result<std::string> read_text(const json::Value& v, std::string_view what) {
    std::optional<std::string_view> s = json::as_string(v);
    if (!s) return fail(std::string(what) + ": expected a string, found " + found(v));
    return std::string(*s);
}

// Notes keep their written order and their times are not compared. One bad note fails the whole
// list, and the error names its index, as in "notes[2] pitch".
Result<std::vector<StateNote>> read_notes(const json::Value& v) {
    if (!v.is_array()) return fail("notes: expected an array of notes, found " + found(v));
    std::vector<StateNote> notes;
    notes.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json::Value& n = v[i];
        std::string at = "notes[" + std::to_string(i) + "]";
        // Exactly four entries are required, so the fixed indices 0 to 3 below are in range.
        if (!n.is_array() || n.size() != 4)
            return fail(at + ": expected [start, end, pitch, velocity], found " + found(n));
        StateNote note;
        auto s = read_number(n[0], at + " start");
        if (!s) return fail(s.error());
        auto e = read_number(n[1], at + " end");
        if (!e) return fail(e.error());
        auto p = read_byte(n[2], at + " pitch");
        if (!p) return fail(p.error());
        auto vel = read_byte(n[3], at + " velocity");
        if (!vel) return fail(vel.error());
        note.start = *s;
        note.end = *e;
        note.pitch = *p;
        note.velocity = *vel;
        notes.push_back(note);
    }
    return notes;
}

// One known key's value into the state.
Status read_field(LurraState& st, std::string_view key, const json::Value& v) {
    // The key comparison inside each branch picks the target member, so keys sharing a type share
    // one reader and one error path.
    if (key == "kind" || key == "name") {
        auto t = read_text(v, key);
        if (!t) return fail(t.error());
        (key == "kind" ? st.kind : st.name) = std::move(*t);
    } else if (key == "wav") {
        // Null clears the path and counts as a success; it is the one key here that accepts null.
        if (v.is_null()) {
            st.wav.reset();
        } else {
            auto t = read_text(v, key);
            // The text from read_text is replaced because it would not mention that null is
            // allowed too.
            if (!t) return fail("wav: expected a string or null, found " + found(v));
            st.wav = std::move(*t);
        }
    } else if (key == "start" || key == "bpm" || key == "len_s") {
        auto x = read_number(v, key);
        if (!x) return fail(x.error());
        (key == "start" ? st.start : key == "bpm" ? st.bpm : st.len_s) = *x;
    } else if (key == "num" || key == "den") {
        auto b = read_byte(v, key);
        if (!b) return fail(b.error());
        (key == "num" ? st.num : st.den) = *b;
    } else if (key == "notes") {
        auto n = read_notes(v);
        if (!n) return fail(n.error());
        st.notes = std::move(*n);
    }
    // A key that matches no branch also ends here as a success, so callers decide what to do with
    // unknown keys.
    return {};
}

bool known(std::string_view key) {
    for (std::string_view k : k_keys)
        if (k == key) return true;
    return false;
}

// A null would make the whole text unreadable on the next read and lose every
// note: a value that is not finite is left out (it reads back as its default),
// and inside a note, where nothing can be left out, it is written as 0.0.
double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }

// Skipping the key lets the reader fall back to the member's default, for example 120.0 for an
// infinite bpm.
void put_float(json::Record& o, const char* key, double x) {
    if (std::isfinite(x)) o[key] = x;
}

}  // namespace

Result<LurraState> lurra_state_from_value(const json::Value& value) {
    LurraState st;
    if (value.is_array()) {
        // Checked before the loop, since the index also goes into k_field_order, which has nine
        // entries.
        if (value.size() > k_field_order.size())
            return fail("expected at most 9 values, found " + std::to_string(value.size()));
        // A shorter array is fine: four values set kind, wav, name and start, and the rest keep
        // their defaults.
        for (std::size_t i = 0; i < value.size(); ++i)
            if (Status s = read_field(st, k_field_order[i], value[i]); !s) return fail(s.error());
        return st;
    }
    if (!value.is_object()) return fail("expected an object, found " + found(value));
    // Unknown keys are passed over without looking at their values, so a text with extra keys
    // still loads.
    for (const auto& [key, v] : value.items())
        if (known(key))
            if (Status s = read_field(st, key, v); !s) return fail(s.error());
    return st;
}

LurraState parse_lurra_state_json(std::optional<std::string_view> text) {
    if (!text) return {};
    // Blank text is treated like no text and never reaches the parser.
    std::size_t i = text->find_first_not_of(" \t\n\r");
    if (i == std::string_view::npos) return {};
    // With a repeated key it would be unclear which value counts, so such a text is refused as a
    // whole.
    auto v = json::parse(*text, {.reject_duplicate_keys = true});
    if (!v) return {};
    auto st = lurra_state_from_value(*v);
    return st ? std::move(*st) : LurraState{};
}

// An absent wav gets no key, which reads back as absent. Numbers go in as they are, without the
// finite check of write_lurra_state_json.
json::Value lurra_state_to_value(const LurraState& st) {
    json::Value o = json::Value::object();
    o["kind"] = st.kind;
    if (st.wav) o["wav"] = *st.wav;
    o["name"] = st.name;
    o["start"] = st.start;
    o["bpm"] = st.bpm;
    o["num"] = st.num;
    o["den"] = st.den;
    o["len_s"] = st.len_s;
    json::Value notes = json::Value::array();
    for (const StateNote& n : st.notes) notes.push_back({n.start, n.end, n.pitch, n.velocity});
    o["notes"] = std::move(notes);
    return o;
}

std::optional<std::string> write_lurra_state_json(const LurraState& st) {
    // Kind and notes alone decide: a state with just a name or a changed bpm gives no text, while
    // one note with an empty kind is written.
    if (st.kind.empty() && st.notes.empty()) return std::nullopt;
    json::Record o = json::Record::object();
    o["kind"] = st.kind;
    if (st.wav) o["wav"] = *st.wav;
    o["name"] = st.name;
    put_float(o, "start", st.start);
    put_float(o, "bpm", st.bpm);
    o["num"] = st.num;
    o["den"] = st.den;
    put_float(o, "len_s", st.len_s);
    json::Record notes = json::Record::array();
    // Each note is written with four entries, since read_notes would refuse the whole text over a
    // shorter one.
    for (const StateNote& n : st.notes)
        notes.push_back(json::Record::array({finite_or_zero(n.start), finite_or_zero(n.end), n.pitch, n.velocity}));
    o["notes"] = std::move(notes);
    return json::write(o);
}

}  // namespace quelvor::lurra
