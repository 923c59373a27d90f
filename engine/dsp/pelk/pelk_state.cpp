/*
 * Turns the slicer's state text into structs and back. Reading goes through two table-driven
 * record readers, the outer calling the inner for each cut, and a false from either drops
 * everything read so far. Writing builds a record tree and leaves out cut fields at their default,
 * so those rely on the struct's initial values when read back. Floats are widened by way of their
 * shortest text, which keeps a state the same through repeated writing and reading.
 */
#include "dsp/pelk/pelk_state.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quelvor {

namespace {

// The index passed to the lambda is the position in `fields`, so the table and the switch must
// keep the same order. That order is also the order of values when a cut is written as an array.
// The flag marks a required field.
bool read_slice(json::Reader& r, Slice& out) {
    static constexpr std::array<json::Field, 7> fields = {{{"s", true},
                                                           {"e", true},
                                                           {"pitch", false},
                                                           {"gain_db", false},
                                                           {"tune", false},
                                                           {"rev", false},
                                                           {"name", false}}};
    return json::read_record(r, "struct Slice", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_f64(out.s);
            case 1: return r.read_f64(out.e);
            case 2:
                if (r.read_null()) {
                    out.pitch.reset();
                    return true;
                }
                // A failed read leaves the optional set, which does no harm because the whole
                // state is then thrown away.
                return r.read_f32(out.pitch.emplace());
            case 3: return r.read_f32(out.gain_db);
            case 4: return r.read_f32(out.tune);
            case 5: return r.read_bool(out.rev);
            default: return r.read_string(out.name);
        }
    });
}

bool read_state(json::Reader& r, PelkState& out) {
    static constexpr std::array<json::Field, 4> fields = {
        {{"source", false}, {"from", false}, {"how", false}, {"slices", false}}};
    return json::read_record(r, "struct PelkState", fields, [&](std::size_t i) {
        switch (i) {
            case 0:
                if (r.read_null()) {
                    out.source.reset();
                    return true;
                }
                return r.read_string(out.source.emplace());
            case 1: return r.read_string(out.from);
            case 2: return r.read_string(out.how);
            default:
                if (!r.begin_array()) return false;
                out.slices.clear();
                while (r.next_element())
                    if (!read_slice(r, out.slices.emplace_back())) return false;
                // The loop also stops when the reader meets a fault, so its status decides whether
                // the array really ended.
                return r.ok();
        }
    });
}

// A 32-bit value as the double whose shortest text is the float's own
// shortest text, so the writer prints "0.3" and not "0.30000001192092896".
double widen_shortest(float v) {
    char buf[32];
    // 62.3f widened directly is 62.29999923706..., but its shortest text "62.3" reads back as the
    // double 62.3. If either conversion fails, the direct widening stands.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    double d = v;
    if (ec == std::errc()) std::from_chars(buf, end, d);
    return d;
}

// The writer never writes null: a non-finite time becomes 0.0 so the cut
// list still reads back.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

PelkState parse_pelk_state(std::optional<std::string_view> text) {
    if (!text) return {};
    json::Reader r(*text);
    PelkState s;
    // finish() refuses anything but white space after the value.
    if (!read_state(r, s) || !r.finish()) return {};
    return s;
}

void write_slices_json(json::Record& object, const std::vector<Slice>& slices) {
    json::Record list = json::Record::array();
    for (const Slice& c : slices) {
        json::Record o = json::Record::object();
        // Both times are written even when 0, because read_slice requires them and a cut without
        // one would empty the whole state.
        o["s"] = finite_or_zero(c.s);
        o["e"] = finite_or_zero(c.e);
        if (c.pitch && std::isfinite(*c.pitch)) o["pitch"] = widen_shortest(*c.pitch);
        // A non-finite gain or tune is left out (read back as 0) rather than written as null.
        if (c.gain_db != 0.0f && std::isfinite(c.gain_db)) o["gain_db"] = widen_shortest(c.gain_db);
        if (c.tune != 0.0f && std::isfinite(c.tune)) o["tune"] = widen_shortest(c.tune);
        if (c.rev) o["rev"] = true;
        if (!c.name.empty()) o["name"] = c.name;
        list.push_back(std::move(o));
    }
    object["slices"] = std::move(list);
}

std::string pelk_state_json(const PelkState& state) {
    json::Record doc = json::Record::object();
    // A missing source is written as null, which read_state turns back into no source.
    doc["source"] = state.source ? json::Record(*state.source) : json::Record(nullptr);
    doc["from"] = state.from;
    doc["how"] = state.how;
    write_slices_json(doc, state.slices);
    return json::write(doc);
}

}  // namespace quelvor
