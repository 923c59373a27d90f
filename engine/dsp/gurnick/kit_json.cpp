/*
 * Fills a map from a JSON object key by key; the nested reader hands each inner object to the flat
 * one.
 */
#include "dsp/gurnick/kit_json.h"

namespace quelvor {

bool read_number_map(json::Reader& r, NumberMap& out) {
    if (!r.begin_object("a map")) return false;
    std::string key;
    while (r.next_key(key)) {
        double v = 0.0;
        // A failure stops here and leaves the entries read so far in the map.
        if (!r.read_f64(v)) return false;
        out.insert_or_assign(key, v);
    }
    return r.ok();
}

bool read_nested_number_map(json::Reader& r, std::map<std::string, NumberMap>& out) {
    if (!r.begin_object("a map")) return false;
    std::string key;
    while (r.next_key(key)) {
        NumberMap inner;
        if (!read_number_map(r, inner)) return false;
        out.insert_or_assign(key, std::move(inner));
    }
    return r.ok();
}

}  // namespace quelvor
