/*
 * Turns the text of an instrument file into a Manifest and back. Reading goes down the tree
 * through one function per record type, all sharing one Reader that keeps the position and the
 * first failure; loading from a folder then fills in id, name and outputs and tidies the tree.
 * Writing builds a JSON tree from the same structs, leaves out several values that equal the
 * reader's defaults, and replaces the file in one step. The key names appear once on the reading
 * side and once on the writing side, so a new field has to be added to both.
 */
#include "dsp/sampled/instrument_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "files/safe_write.h"
#include "services/audio/output_file.h"
#include "services/json/field_readers.h"
#include "services/json/json.h"
#include "services/paths/paths.h"

namespace quelvor {

namespace fs = std::filesystem;

namespace {

using json::Field;
using json::Reader;

// Reads null as an empty optional, so a null and an absent key come out the same. Another value is
// parsed into a local first, so a failed read leaves the target as it was.
template <class T, class F>
bool read_optional(Reader& r, std::optional<T>& out, F&& read) {
    if (r.read_null()) {
        out.reset();
        return true;
    }
    T v{};
    if (!read(v)) return false;
    out = std::move(v);
    return true;
}

bool read_opt_u8(Reader& r, std::optional<std::uint8_t>& out) {
    return read_optional(r, out, [&](std::uint8_t& v) { return r.read_u8(v); });
}
bool read_opt_u64(Reader& r, std::optional<std::uint64_t>& out) {
    return read_optional(r, out, [&](std::uint64_t& v) { return r.read_u64(v); });
}
bool read_opt_text(Reader& r, std::optional<std::string>& out) {
    return read_optional(r, out, [&](std::string& v) { return r.read_string(v); });
}

// The callback gets the index of a key within the fields table, so the table and the switch must
// stay in the same order. A field marked true must be present; an absent one without the mark
// keeps the struct's initial value. The last field is handled by default, so a field added at the
// end needs that branch turned into a numbered case. The table order also counts when a record is
// given as an array, whose elements are taken by position.
bool read_sample(Reader& r, Sample& s) {
    static constexpr Field fields[] = {{"files", true}, {"gain_db"}, {"tune_cents"}, {"loop_frames"}, {"peak_db"},
                                       {"heard_vel"},   {"root"},    {"offset"},     {"end"}};
    return json::read_record(r, "struct Sample", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return json::read_text_map(r, s.files);
            case 1: return r.read_f32(s.gain_db);
            case 2: return r.read_f32(s.tune_cents);
            case 3: return read_optional(r, s.loop_frames, [&](std::array<std::uint64_t, 2>& v) { return json::read_u64_pair(r, v); });
            case 4: return read_optional(r, s.peak_db, [&](float& v) { return r.read_f32(v); });
            case 5: return read_opt_u8(r, s.heard_vel);
            case 6: return read_opt_u8(r, s.root);
            case 7: return read_opt_u64(r, s.offset);
            default: return read_opt_u64(r, s.end);
        }
    });
}

// Both fields are required, but an empty rr list reads fine; normalize_manifest drops such a layer
// later.
bool read_layer(Reader& r, Layer& l) {
    static constexpr Field fields[] = {{"vel", true}, {"rr", true}};
    return json::read_record(r, "struct Layer", fields, [&](std::size_t i) {
        if (i == 0) return json::read_u8_pair(r, l.vel);
        if (!r.begin_array()) return false;
        while (r.next_element()) {
            // A fresh Sample per element, so no optional field carries over from the one before.
            Sample s;
            if (!read_sample(r, s)) return false;
            l.rr.push_back(std::move(s));
        }
        // The loop ends both at the closing bracket and on an error such as a trailing comma; ok()
        // tells the two apart. The other list readers here end the same way.
        return r.ok();
    });
}

bool read_position(Reader& r, Position& p) {
    static constexpr Field fields[] = {{"string", true}, {"fret", true}};
    return json::read_record(r, "struct Position", fields,
                             [&](std::size_t i) { return i == 0 ? r.read_u8(p.string) : r.read_u8(p.fret); });
}

// Just root and layers are required. A keys value must be a pair or null: a bare 60 is refused,
// while null means that the zone has no keys of its own.
bool read_zone(Reader& r, Zone& z) {
    static constexpr Field fields[] = {{"root", true}, {"keys"}, {"position"}, {"pedal"}, {"from"}, {"layers", true}};
    return json::read_record(r, "struct Zone", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_u8(z.root);
            case 1: return read_optional(r, z.keys, [&](std::array<std::uint8_t, 2>& v) { return json::read_u8_pair(r, v); });
            case 2: return read_optional(r, z.position, [&](Position& v) { return read_position(r, v); });
            case 3: return read_opt_text(r, z.pedal);
            case 4: return read_opt_u8(r, z.from);
            default: {
                if (!r.begin_array()) return false;
                while (r.next_element()) {
                    Layer l;
                    if (!read_layer(r, l)) return false;
                    z.layers.push_back(std::move(l));
                }
                return r.ok();
            }
        }
    });
}

// The JSON key "for" is stored in for_id because the word is reserved in C++. An absent mode keeps
// the struct's "switch", and absent zones leave the list empty.
bool read_articulation(Reader& r, Articulation& a) {
    static constexpr Field fields[] = {{"id", true}, {"name"}, {"kind", true}, {"mode"}, {"keyswitch"},
                                       {"for"},      {"on"},   {"via"},        {"zones"}};
    return json::read_record(r, "struct Articulation", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_string(a.id);
            case 1: return r.read_string(a.name);
            case 2: return r.read_string(a.kind);
            case 3: return r.read_string(a.mode);
            case 4: return read_opt_u8(r, a.keyswitch);
            case 5: return read_opt_text(r, a.for_id);
            case 6: return read_opt_text(r, a.on);
            case 7: return read_opt_text(r, a.via);
            default: {
                if (!r.begin_array()) return false;
                while (r.next_element()) {
                    Zone z;
                    if (!read_zone(r, z)) return false;
                    a.zones.push_back(std::move(z));
                }
                return r.ok();
            }
        }
    });
}

bool read_string_def(Reader& r, StringDef& s) {
    static constexpr Field fields[] = {{"name", true}, {"open", true}};
    return json::read_record(r, "struct StringDef", fields,
                             [&](std::size_t i) { return i == 0 ? r.read_string(s.name) : r.read_u8(s.open); });
}

bool read_fretted(Reader& r, Fretted& f) {
    static constexpr Field fields[] = {{"strings", true}, {"frets"}};
    return json::read_record(r, "struct Fretted", fields, [&](std::size_t i) {
        // The second field is handled first so that the list reading below needs no extra nesting.
        // Without "frets" the struct's 24 stays.
        if (i == 1) return r.read_u8(f.frets);
        if (!r.begin_array()) return false;
        while (r.next_element()) {
            StringDef s;
            if (!read_string_def(r, s)) return false;
            f.strings.push_back(std::move(s));
        }
        return r.ok();
    });
}

bool read_art(Reader& r, Art& a) {
    static constexpr Field fields[] = {{"hero"}, {"thumb"}, {"backdrop"}, {"accent"}, {"palette"}, {"credit"}, {"about"}};
    return json::read_record(r, "struct Art", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_string(a.hero);
            case 1: return r.read_string(a.thumb);
            case 2: return r.read_string(a.backdrop);
            case 3: return r.read_string(a.accent);
            case 4: return json::read_string_list(r, a.palette);
            case 5: return r.read_string(a.credit);
            default: return r.read_string(a.about);
        }
    });
}

// No field is required here, so even an empty object reads. A repeated key of the record itself is
// an error, unlike a repeated key inside the play map.
bool read_manifest(Reader& r, Manifest& m) {
    static constexpr Field fields[] = {{"format"},   {"id"},      {"name"},   {"profile"},  {"family"},       {"tags"},
                                       {"about"},    {"license"}, {"credit"}, {"source"},   {"outputs"},      {"range"},
                                       {"level_db"}, {"fretted"}, {"articulations"}, {"play"}, {"made"}, {"art"}};
    return json::read_record(r, "struct Manifest", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_u32(m.format);
            case 1: return r.read_string(m.id);
            case 2: return r.read_string(m.name);
            case 3: return r.read_string(m.profile);
            case 4: return r.read_string(m.family);
            case 5: return json::read_string_list(r, m.tags);
            case 6: return r.read_string(m.about);
            case 7: return r.read_string(m.license);
            case 8: return r.read_string(m.credit);
            case 9: return r.read_string(m.source);
            // A new Manifest starts with {"main"}; clearing it leaves just the names that the file
            // gives.
            case 10: m.outputs.clear(); return json::read_string_list(r, m.outputs);
            case 11: return json::read_u8_pair(r, m.range);
            case 12: return r.read_f32(m.level_db);
            case 13: return read_optional(r, m.fretted, [&](Fretted& v) { return read_fretted(r, v); });
            case 14: {
                if (!r.begin_array()) return false;
                while (r.next_element()) {
                    Articulation a;
                    if (!read_articulation(r, a)) return false;
                    m.articulations.push_back(std::move(a));
                }
                return r.ok();
            }
            case 15: {
                if (!r.begin_object("a map")) return false;
                std::string key;
                while (r.next_key(key)) {
                    double v = 0.0;
                    if (!r.read_f64(v)) return false;
                    // If a key comes twice in the map, the later value replaces the earlier one.
                    m.play.insert_or_assign(key, v);
                }
                return r.ok();
            }
            case 16: return json::read_text_map(r, m.made);
            default: return read_optional(r, m.art, [&](Art& v) { return read_art(r, v); });
        }
    });
}

// The shortest decimal of a single-precision value, widened without noise.
double float_as_written(float v) {
    // Widening 0.1f directly would give 0.10000000149011612 in the file. Printing the float as its
    // shortest text "0.1" and parsing that as a double gives 0.1, which still reads back as the
    // same float.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc{}) return v;
    // Starts from the plain widening, which stays in place if the text cannot be parsed.
    double d = v;
    std::from_chars(buf, end, d);
    return d;
}

json::Record number(double v) { return json::Record(v); }

// A number the reader must take back: never null (peak_db alone may be null,
// which reads as none).
json::Record readable(float v) { return number(float_as_written(json::writable_f32(v))); }

json::Record pair(std::uint64_t a, std::uint64_t b) { return json::Record::array({a, b}); }

// Starts as an array, so an empty vector is written as [] and not as null.
json::Record texts(const std::vector<std::string>& v) {
    json::Record a = json::Record::array();
    for (const auto& s : v) a.push_back(s);
    return a;
}

// The files object is written even when empty, because read_sample requires it. The optional
// fields appear when they hold a value.
json::Record sample_json(const Sample& s) {
    json::Record o = json::Record::object();
    json::Record files = json::Record::object();
    for (const auto& [k, v] : s.files) files[k] = v;
    o["files"] = std::move(files);
    // Zero is what the reader assumes for an absent key, so it is left out. A NaN compares unequal
    // to 0 and is therefore written, after readable() has made it finite.
    if (s.gain_db != 0.0f) o["gain_db"] = readable(s.gain_db);
    if (s.tune_cents != 0.0f) o["tune_cents"] = readable(s.tune_cents);
    if (s.loop_frames) o["loop_frames"] = pair((*s.loop_frames)[0], (*s.loop_frames)[1]);
    // Here the optional decides, not the number, so a peak of 0 dB is written. The value skips
    // writable_f32 on purpose: one that is not finite may become null.
    if (s.peak_db) o["peak_db"] = number(float_as_written(*s.peak_db));
    if (s.heard_vel) o["heard_vel"] = *s.heard_vel;
    if (s.root) o["root"] = *s.root;
    if (s.offset) o["offset"] = *s.offset;
    if (s.end) o["end"] = *s.end;
    return o;
}

// Root and layers are written without a condition since read_zone refuses a zone that lacks either
// of them.
json::Record zone_json(const Zone& z) {
    json::Record o = json::Record::object();
    o["root"] = z.root;
    if (z.keys) o["keys"] = pair((*z.keys)[0], (*z.keys)[1]);
    if (z.position) o["position"] = json::Record{{"string", z.position->string}, {"fret", z.position->fret}};
    if (z.pedal) o["pedal"] = *z.pedal;
    if (z.from) o["from"] = *z.from;
    json::Record layers = json::Record::array();
    for (const Layer& l : z.layers) {
        json::Record lo = json::Record::object();
        lo["vel"] = pair(l.vel[0], l.vel[1]);
        json::Record rr = json::Record::array();
        for (const Sample& s : l.rr) rr.push_back(sample_json(s));
        lo["rr"] = std::move(rr);
        layers.push_back(std::move(lo));
    }
    o["layers"] = std::move(layers);
    return o;
}

// Name and mode are written even if empty, because an absent mode would read back as "switch" and
// not as the empty text.
json::Record articulation_json(const Articulation& a) {
    json::Record o = json::Record::object();
    o["id"] = a.id;
    o["name"] = a.name;
    o["kind"] = a.kind;
    o["mode"] = a.mode;
    if (a.keyswitch) o["keyswitch"] = *a.keyswitch;
    if (a.for_id) o["for"] = *a.for_id;
    if (a.on) o["on"] = *a.on;
    if (a.via) o["via"] = *a.via;
    json::Record zones = json::Record::array();
    for (const Zone& z : a.zones) zones.push_back(zone_json(z));
    o["zones"] = std::move(zones);
    return o;
}

}  // namespace

// The writer drops artwork for which this is true, so an Art that is present but blank comes back
// as no Art. A new field must be tested here too, or artwork holding nothing else would be lost on
// writing.
bool Art::empty() const {
    return hero.empty() && thumb.empty() && backdrop.empty() && accent.empty() && palette.empty() && credit.empty() &&
           about.empty();
}

Result<Manifest> read_manifest_text(std::string_view text) {
    Reader r(text);
    Manifest m;
    // Removes the built-in {"main"} so that a text without outputs gives an empty list.
    // load_manifest fills that in later; a caller of this function alone sees it empty.
    m.outputs.clear();
    // finish() refuses text after the closing brace, such as {"format":1} x.
    if (!read_manifest(r, m) || !r.finish()) return fail(r.error());
    return m;
}

Result<Manifest> load_manifest(const fs::path& folder) {
    const fs::path file = folder / "instrument.json";
    const std::string shown = path_text(file);
    std::error_code ec;
    // An error here is not reported: for a missing file the open below fails as well and supplies
    // the reason.
    const auto size = fs::file_size(file, ec);
    // The limit itself is still accepted: 16777216 bytes pass and one more is refused.
    if (!ec && size > k_max_instrument_file_bytes) return fail("cannot read " + shown + ": file too large");
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // errno is taken before the message is put together, since later calls may overwrite it.
        const std::error_code why(errno, std::generic_category());
        return fail("cannot read " + shown + ": " + why.message());
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    // Checks the file stream, not the buffer: an empty file makes the insertion set a failure on
    // buf alone, and its empty text goes on to the parser.
    if (in.bad()) return fail("cannot read " + shown + ": read error");
    auto parsed = read_manifest_text(buf.str());
    if (!parsed) return fail(shown + " is not a valid instrument: " + parsed.error());
    Manifest m = std::move(*parsed);
    // The folder name stands in for a missing id. A path ending in a separator, such as "Grand/",
    // has no file name, so its parent "Grand" is used; for a bare root no name exists and the id
    // stays empty.
    if (m.id.empty()) {
        fs::path base = folder;
        if (!base.has_filename()) base = base.parent_path();
        if (base.has_relative_path()) m.id = path_text(base.filename());
    }
    // Must follow the id step, so that a file with neither text gets the folder name for both.
    if (m.name.empty()) m.name = m.id;
    if (m.outputs.empty()) m.outputs = {"main"};
    normalize_manifest(m.articulations);
    return m;
}

// Works bottom up: empty layers go before empty zones, because removing the last layer is what can
// make a zone empty. Articulations stay even with no zones left.
void normalize_manifest(std::vector<Articulation>& articulations) {
    for (Articulation& a : articulations) {
        for (Zone& z : a.zones) {
            std::erase_if(z.layers, [](const Layer& l) { return l.rr.empty(); });
            // Compares the low velocity alone; the stable sort keeps layers with equal low bounds
            // in file order.
            std::stable_sort(z.layers.begin(), z.layers.end(),
                             [](const Layer& x, const Layer& y) { return x.vel[0] < y.vel[0]; });
        }
        std::erase_if(a.zones, [](const Zone& z) { return z.layers.empty(); });
        // A zone without a position counts as string -1 and so comes before string 0 of the same
        // root. The fret takes no part: zones with equal root and string keep their file order.
        auto key = [](const Zone& z) {
            return std::pair<int, int>(z.root, z.position ? static_cast<int>(z.position->string) : -1);
        };
        std::stable_sort(a.zones.begin(), a.zones.end(), [&](const Zone& x, const Zone& y) { return key(x) < key(y); });
    }
}

// Builds the whole document in memory, so no file is touched until write_manifest gets the
// finished text. Identity and descriptive texts are written even when blank; level, fretted, play,
// made and art appear just when they carry something.
std::string write_manifest_text(const Manifest& m) {
    json::Record o = json::Record::object();
    o["format"] = m.format;
    o["id"] = m.id;
    o["name"] = m.name;
    o["profile"] = m.profile;
    o["family"] = m.family;
    o["tags"] = texts(m.tags);
    o["about"] = m.about;
    o["license"] = m.license;
    o["credit"] = m.credit;
    o["source"] = m.source;
    o["outputs"] = texts(m.outputs);
    o["range"] = pair(m.range[0], m.range[1]);
    if (m.level_db != 0.0f) write_level_db(o, m.level_db);
    if (m.fretted) {
        json::Record strings = json::Record::array();
        for (const StringDef& s : m.fretted->strings) strings.push_back(json::Record{{"name", s.name}, {"open", s.open}});
        json::Record f = json::Record::object();
        f["strings"] = std::move(strings);
        f["frets"] = m.fretted->frets;
        o["fretted"] = std::move(f);
    }
    json::Record arts = json::Record::array();
    for (const Articulation& a : m.articulations) arts.push_back(articulation_json(a));
    o["articulations"] = std::move(arts);
    if (!m.play.empty()) {
        json::Record p = json::Record::object();
        // These values are doubles already, so they need no detour through the shortest float
        // text, just a finite value that reads back as a number.
        for (const auto& [k, v] : m.play) p[k] = number(json::writable_f64(v));
        o["play"] = std::move(p);
    }
    if (!m.made.empty()) {
        json::Record p = json::Record::object();
        for (const auto& [k, v] : m.made) p[k] = v;
        o["made"] = std::move(p);
    }
    if (m.art && !m.art->empty()) {
        const Art& a = *m.art;
        json::Record p = json::Record::object();
        // Skips blank texts; the reader leaves the matching member blank when the key is absent.
        auto put = [&](const char* k, const std::string& v) {
            if (!v.empty()) p[k] = v;
        };
        put("hero", a.hero);
        put("thumb", a.thumb);
        put("backdrop", a.backdrop);
        put("accent", a.accent);
        if (!a.palette.empty()) p["palette"] = texts(a.palette);
        put("credit", a.credit);
        put("about", a.about);
        o["art"] = std::move(p);
    }
    return json::write_pretty(o);
}

void write_level_db(json::Record& object, float value) { object["level_db"] = readable(value); }

json::Record skipped_json(const std::vector<std::vector<float>>& unclear_at_per_take) {
    json::Record list = json::Record::array();
    // The index runs from 0 but takes are written from 1. A take without unclear times adds no
    // entry and still uses up its number.
    for (std::size_t take = 0; take < unclear_at_per_take.size(); ++take) {
        for (float t : unclear_at_per_take[take]) {
            json::Record entry = json::Record::object();
            if (std::isfinite(t)) {
                // For 1.237 the steps are 123.7, then 124, then 1.24 as a float, which widens to
                // 1.2400000095367432 in the report.
                entry["at"] = static_cast<double>(std::round(t * 100.0f) / 100.0f);
            } else {
                // A time that is NaN or infinite has no JSON number, so the entry stays in the
                // list with a null time.
                entry["at"] = nullptr;
            }
            entry["take"] = take + 1;
            list.push_back(std::move(entry));
        }
    }
    return list;
}

// An existing folder is no error for create_directories. The replace call answers with a value on
// failure and with nothing on success, so a true condition below is the failing case.
Status write_manifest(const Manifest& manifest, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(system_error_text(ec.value()));
    // Written beside the old file under a temporary name of its own and
    // renamed over it; a failed write removes what it wrote.
    if (auto failed = platform::replace_file_contents(folder / "instrument.json", write_manifest_text(manifest)))
        return fail(system_error_text(failed->error));
    return {};
}

}  // namespace quelvor
