/*
 * Converts between kit.json text and KitManifest. Loading runs from parse_kit_manifest, which
 * checks the size and takes in the bytes, to parse_kit_manifest_text, which checks the encoding,
 * parses, fills in a missing id, name and mic list, and ends with normalize_kit_manifest. The
 * nested read functions share one json::Reader and follow its position, each handing inner objects
 * to the next, and a false return stops the whole load. write_kit_manifest builds a json::Record
 * tree from the same structs and does no tidying itself.
 */
#include "dsp/gurnick/kit_manifest.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "dsp/gurnick/kit_json.h"
#include "services/json/field_readers.h"
#include "services/json/json.h"
#include "services/paths/paths.h"
#include "services/text/utf8.h"

namespace quelvor {

namespace {

// The callback receives the position of the key in fields, so the table and the branches below
// must keep the same order: 0 is "files", and what remains is "gain_db". The other record readers
// here work the same way.
bool read_rr(json::Reader& r, RrDef& rr) {
    static constexpr json::Field fields[] = {{"files"}, {"gain_db"}};
    return json::read_record(r, "struct RrDef", fields, [&](std::size_t i) {
        if (i == 0) return json::read_text_map(r, rr.files);
        return r.read_f32(rr.gain_db);
    });
}

bool read_layer(json::Reader& r, LayerDef& layer) {
    static constexpr json::Field fields[] = {{"vel", true}, {"rr"}};
    return json::read_record(r, "struct LayerDef", fields, [&](std::size_t i) {
        if (i == 0) return json::read_u8_pair(r, layer.vel);
        if (!r.begin_array()) return false;
        while (r.next_element()) {
            RrDef rr;
            if (!read_rr(r, rr)) return false;
            layer.rr.push_back(std::move(rr));
        }
        // next_element() returns false at the end of the array and also on an error, so ok() has
        // to tell the two apart.
        return r.ok();
    });
}

bool read_pad(json::Reader& r, PadDef& pad) {
    static constexpr json::Field fields[] = {{"note", true}, {"name"}, {"group"}, {"choke"}, {"layers"}, {"settings"}};
    return json::read_record(r, "struct PadDef", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_u8(pad.note);
            case 1: return r.read_string(pad.name);
            case 2: return r.read_string(pad.group);
            case 3: {
                // Null and 0 must stay distinct: kit_choke_group turns an empty choke into 0 (no
                // group) but a stored 0 into group 100.
                if (r.read_null()) {
                    pad.choke.reset();
                    return true;
                }
                std::int64_t c = 0;
                if (!r.read_i64(c)) return false;
                pad.choke = c;
                return true;
            }
            case 4: {
                if (!r.begin_array()) return false;
                while (r.next_element()) {
                    LayerDef layer;
                    if (!read_layer(r, layer)) return false;
                    pad.layers.push_back(std::move(layer));
                }
                return r.ok();
            }
            // Takes index 5, "settings". A key added to the table without its own case would land
            // here and be read as a number map.
            default: return read_number_map(r, pad.settings);
        }
    });
}

bool read_mix(json::Reader& r, MixDef& mix) {
    static constexpr json::Field fields[] = {{"name", true}, {"about"}, {"pads"}, {"mics"}, {"bus"}};
    return json::read_record(r, "struct MixDef", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_string(mix.name);
            case 1: return r.read_string(mix.about);
            case 2: return read_nested_number_map(r, mix.pads);
            case 3: return read_nested_number_map(r, mix.mics);
            default: return read_number_map(r, mix.bus);
        }
    });
}

// Appends to the vectors of m, so it expects a fresh manifest. Values are stored as they are read;
// on failure m may be partly filled and the caller must drop it.
bool read_manifest(json::Reader& r, KitManifest& m) {
    static constexpr json::Field fields[] = {{"format"}, {"id"},    {"name"},     {"category"}, {"tags"},
                                             {"about"},  {"license"}, {"credit"}, {"source"},   {"mics"},
                                             {"level_db"}, {"pads"}, {"mix"},     {"mixes"},   {"raw"}};
    return json::read_record(r, "struct KitManifest", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_u32(m.format);
            case 1: return r.read_string(m.id);
            case 2: return r.read_string(m.name);
            case 3: return r.read_string(m.category);
            case 4: return json::read_string_list(r, m.tags);
            case 5: return r.read_string(m.about);
            case 6: return r.read_string(m.license);
            case 7: return r.read_string(m.credit);
            case 8: return r.read_string(m.source);
            case 9: return json::read_string_list(r, m.mics);
            case 10: return r.read_f32(m.level_db);
            case 11: {
                if (!r.begin_array()) return false;
                while (r.next_element()) {
                    PadDef pad;
                    if (!read_pad(r, pad)) return false;
                    m.pads.push_back(std::move(pad));
                }
                return r.ok();
            }
            case 12: return read_nested_number_map(r, m.mix);
            case 14: {
                // Builds before this key skipped it: a kit file they read
                // reads, whatever it holds there; only true plays raw.
                json::Value v;
                if (!r.read_value(v)) return false;
                // The type test comes first, so get<bool>() runs only on a boolean; a 1 or a
                // "true" in quotes leaves raw false without failing the kit.
                m.raw = v.is_boolean() && v.get<bool>();
                return true;
            }
            // Takes index 13, "mixes", the one position without a case of its own; "raw" at 14 is
            // handled above.
            default: {
                if (!r.begin_array()) return false;
                while (r.next_element()) {
                    MixDef mix;
                    if (!read_mix(r, mix)) return false;
                    m.mixes.push_back(std::move(mix));
                }
                return r.ok();
            }
        }
    });
}

// Brings a velocity bound into 1 to 127: 0 becomes 1, 64 stays, 200 becomes 127. A MIDI note-on
// with velocity 0 means note-off, so no hit needs a bound of 0.
std::uint8_t clamp_bound(std::uint8_t v) { return v == 0 ? 1 : std::min<std::uint8_t>(v, 127); }

json::Record number_map_record(const NumberMap& m) {
    json::Record o = json::Record::object();
    for (const auto& [k, v] : m) o[k] = json::writable_f64(v);
    return o;
}

json::Record nested_map_record(const std::map<std::string, NumberMap>& m) {
    json::Record o = json::Record::object();
    for (const auto& [k, v] : m) o[k] = number_map_record(v);
    return o;
}

}  // namespace

std::vector<std::string> default_mics() { return {"main"}; }

// The defaults depend on each other: the id may come from the folder and the name may come from
// the id, so the id is settled first. With folder "kits/alpha" and neither key in the text, both
// become "alpha".
Result<KitManifest> parse_kit_manifest_text(std::string_view text, const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "kit.json";
    // Checked before parsing, so bad bytes are reported as a read error and not as an invalid kit.
    if (!is_valid_utf8(text)) return fail("cannot read " + path_text(file) + ": stream did not contain valid UTF-8");
    KitManifest m;
    json::Reader r(text);
    if (!read_manifest(r, m) || !r.finish()) return fail(path_text(file) + " is not a valid kit: " + r.error());
    if (m.id.empty()) {
        std::filesystem::path last = folder.filename();
        // For "kits/alpha/" filename() is empty, while parent_path() is "kits/alpha", whose
        // filename is "alpha".
        if (last.empty()) last = folder.parent_path().filename();  // a folder given with a trailing separator
        m.id = path_text(last);
    }
    if (m.name.empty()) m.name = m.id;
    if (m.mics.empty()) m.mics = default_mics();
    // Keeps the first k_max_kit_mics names in file order, so a list of ten loses its last two.
    // Sample entries for the dropped names stay in the round robins.
    if (m.mics.size() > k_max_kit_mics) m.mics.resize(k_max_kit_mics);
    normalize_kit_manifest(m);
    return m;
}

Result<KitManifest> parse_kit_manifest(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "kit.json";
    std::error_code ec;
    // The error_code form does not throw. A failed size query is not final: opening is still
    // tried, and ec is kept to explain a failure there.
    const auto size = std::filesystem::file_size(file, ec);
    // The limit is inclusive: a file of exactly 16777216 bytes passes, one byte more is refused.
    if (!ec && size > k_max_kit_file_bytes) return fail("cannot read " + path_text(file) + ": file too large");
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code why = ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
        // why already holds its own copy when is_directory reuses ec. The directory test is needed
        // only if the size query succeeded, because otherwise ec already names the reason.
        if (!ec && std::filesystem::is_directory(file, ec)) why = std::make_error_code(std::errc::is_a_directory);
        return fail("cannot read " + path_text(file) + ": " + why.message());
    }
    std::ostringstream buffer;
    // An empty file sets failbit on buffer, not badbit on in, so its empty text goes on to the
    // parser and is judged there.
    buffer << in.rdbuf();
    if (in.bad()) return fail("cannot read " + path_text(file) + ": " + std::make_error_code(std::errc::io_error).message());
    return parse_kit_manifest_text(buffer.str(), folder);
}

void normalize_kit_manifest(KitManifest& m) {
    // A note is read as a full byte, so 128 to 255 can arrive here although MIDI notes end at 127.
    std::erase_if(m.pads, [](const PadDef& p) { return p.note > 127; });
    // unique() removes only neighbours, so equal notes must be brought together first, and the
    // sort must be stable for the first pad in the file to win. Notes 38, 36, 38 become 36, 38,
    // 38, and the later 38 is then erased.
    std::stable_sort(m.pads.begin(), m.pads.end(), [](const PadDef& a, const PadDef& b) { return a.note < b.note; });
    m.pads.erase(std::unique(m.pads.begin(), m.pads.end(), [](const PadDef& a, const PadDef& b) { return a.note == b.note; }),
                 m.pads.end());
    for (PadDef& pad : m.pads) {
        for (LayerDef& layer : pad.layers) {
            // Clamping comes before ordering: {200, 40} becomes {127, 40} and then {40, 127}; {0,
            // 0} becomes {1, 1}.
            layer.vel = {clamp_bound(layer.vel[0]), clamp_bound(layer.vel[1])};
            if (layer.vel[1] < layer.vel[0]) std::swap(layer.vel[0], layer.vel[1]);
        }
        std::erase_if(pad.layers, [](const LayerDef& l) { return l.rr.empty(); });
        // Sorts by the low bound, so it must follow the clamping and swapping above. Layers with
        // equal low bounds keep their file order.
        std::stable_sort(pad.layers.begin(), pad.layers.end(),
                         [](const LayerDef& a, const LayerDef& b) { return a.vel[0] < b.vel[0]; });
        if (pad.name.empty()) pad.name = "Pad " + std::to_string(pad.note);
    }
}

// Writes the manifest as it stands: pads and layers come out in the order they are held, so a
// caller wanting the tidy form normalizes first.
std::string write_kit_manifest(const KitManifest& m, bool leave_out_empty) {
    json::Record root = json::Record::object();
    root["format"] = m.format;
    root["id"] = m.id;
    root["name"] = m.name;
    root["category"] = m.category;
    root["tags"] = m.tags;
    root["about"] = m.about;
    root["license"] = m.license;
    root["credit"] = m.credit;
    root["source"] = m.source;
    root["mics"] = m.mics;
    // The zero test is made on the value that would be written, not on the stored one. A negative
    // zero also compares equal to 0 and is left out; a missing key reads back as the default 0.
    if (const float level = json::writable_f32(m.level_db); level != 0.0f) root["level_db"] = static_cast<double>(level);
    json::Record pads = json::Record::array();
    for (const PadDef& p : m.pads) {
        json::Record pad = json::Record::object();
        pad["note"] = p.note;
        pad["name"] = p.name;
        pad["group"] = p.group;
        // A choke of 0 is written as 0 and not as null, which keeps the two apart on the next
        // load.
        pad["choke"] = p.choke ? json::Record(*p.choke) : json::Record(nullptr);
        json::Record layers = json::Record::array();
        for (const LayerDef& l : p.layers) {
            json::Record layer = json::Record::object();
            layer["vel"] = json::Record::array({l.vel[0], l.vel[1]});
            json::Record rrs = json::Record::array();
            for (const RrDef& rr : l.rr) {
                json::Record o = json::Record::object();
                json::Record files = json::Record::object();
                for (const auto& [mic, file] : rr.files) files[mic] = file;
                o["files"] = std::move(files);
                // Unlike "level_db", this gain is written even when it is 0.
                o["gain_db"] = static_cast<double>(json::writable_f32(rr.gain_db));
                rrs.push_back(std::move(o));
            }
            layer["rr"] = std::move(rrs);
            layers.push_back(std::move(layer));
        }
        pad["layers"] = std::move(layers);
        if (!leave_out_empty || !p.settings.empty()) pad["settings"] = number_map_record(p.settings);
        pads.push_back(std::move(pad));
    }
    root["pads"] = std::move(pads);
    if (!leave_out_empty || !m.mix.empty()) root["mix"] = nested_map_record(m.mix);
    json::Record mixes = json::Record::array();
    for (const MixDef& x : m.mixes) {
        json::Record mix = json::Record::object();
        mix["name"] = x.name;
        mix["about"] = x.about;
        // leave_out_empty does not reach inside a mix: its "pads", "mics" and "bus" are written as
        // empty objects when they hold nothing.
        mix["pads"] = nested_map_record(x.pads);
        mix["mics"] = nested_map_record(x.mics);
        mix["bus"] = number_map_record(x.bus);
        mixes.push_back(std::move(mix));
    }
    if (!leave_out_empty || !m.mixes.empty()) root["mixes"] = std::move(mixes);
    if (m.raw) root["raw"] = true;
    return json::write_pretty(root);
}

}  // namespace quelvor
