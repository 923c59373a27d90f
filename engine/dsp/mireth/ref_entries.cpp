/*
 * Reads the list of reference songs out of a state text, all or nothing. refs_of_state() parses
 * the text and finds the list, then entries_from_json() reads each entry and its optional profile.
 * Missing keys keep their defaults and unknown keys are passed over, but the first value of a
 * wrong type travels up as an error. The JSON readers return that message to their caller, while
 * refs_of_state() drops it and gives an empty list.
 */
#include "dsp/mireth/ref_entries.h"

namespace quelvor::mireth {

namespace {

std::string wrong_type(const json::Value& v, std::string_view key, std::string_view expected) {
    return "invalid type: " + json::describe(v) + ", expected " + std::string(expected) + " for `" + std::string(key) +
           "`";
}

// A missing key is a success that leaves out at its default; a key that is present must hold a
// number.
Status read_number(const json::Value& obj, std::string_view key, double& out) {
    const json::Value* v = json::member(obj, key);
    if (v == nullptr) return {};
    if (!v->is_number()) return fail(wrong_type(*v, key, "f64"));
    out = v->get<double>();
    return {};
}

Status read_list(const json::Value& obj, std::string_view key, std::vector<float>& out) {
    const json::Value* v = json::member(obj, key);
    if (v == nullptr) return {};
    if (!v->is_array()) return fail(wrong_type(*v, key, "a sequence"));
    for (const json::Value& x : *v) {
        if (!x.is_number()) return fail(wrong_type(x, key, "f32"));
        // Elements are appended as they are read, so a failure leaves part of the list in out.
        // profile_from_json() then returns the error and discards the whole profile.
        out.push_back(static_cast<float>(x.get<double>()));
    }
    return {};
}

Status read_text(const json::Value& obj, std::string_view key, std::string& out) {
    const json::Value* v = json::member(obj, key);
    if (v == nullptr) return {};
    if (!v->is_string()) return fail(wrong_type(*v, key, "a string"));
    out = v->get<std::string>();
    return {};
}

}  // namespace

Result<Profile> profile_from_json(const json::Value& v) {
    if (!v.is_object()) return fail(wrong_type(v, "profile", "struct Profile"));
    Profile p;
    // Each key is paired with the address of its field in the local p, so one loop can read them
    // all and stop at the first error.
    for (auto [key, field] : std::initializer_list<std::pair<const char*, double*>>{
             {"duration_s", &p.duration_s},
             {"integrated_lufs", &p.integrated_lufs},
             {"true_peak_dbtp", &p.true_peak_dbtp},
             {"loudness_range_lu", &p.loudness_range_lu},
             {"short_term_max_lufs", &p.short_term_max_lufs},
             {"crest_db", &p.crest_db},
             {"width_overall_db", &p.width_overall_db},
             {"correlation_overall", &p.correlation_overall},
             {"low_side_db", &p.low_side_db},
             {"low_correlation", &p.low_correlation},
             {"short_term_hop_s", &p.short_term_hop_s},
             {"loud_share", &p.loud_share}})
        if (auto s = read_number(v, key, *field); !s) return fail(s.error());
    for (auto [key, field] : std::initializer_list<std::pair<const char*, std::vector<float>*>>{
             {"band_hz", &p.band_hz},
             {"spectrum_db", &p.spectrum_db},
             {"width_db", &p.width_db},
             {"correlation", &p.correlation},
             {"short_term_lufs", &p.short_term_lufs}})
        if (auto s = read_list(v, key, *field); !s) return fail(s.error());
    return p;
}

Result<RefEntry> entry_from_json(const json::Value& v) {
    if (!v.is_object()) return fail(wrong_type(v, "refs", "struct RefEntry"));
    RefEntry e;
    if (auto s = read_text(v, "path", e.path); !s) return fail(s.error());
    if (auto s = read_text(v, "name", e.name); !s) return fail(s.error());
    // A null profile counts as absent. Path and name have no such exception: null there is a wrong
    // type.
    if (const json::Value* p = json::member(v, "profile"); p != nullptr && !p->is_null()) {
        auto profile = profile_from_json(*p);
        if (!profile) return fail(profile.error());
        e.profile = std::move(*profile);
    }
    return e;
}

Result<std::vector<RefEntry>> entries_from_json(const json::Value& array) {
    if (!array.is_array()) return fail(wrong_type(array, "refs", "a sequence"));
    std::vector<RefEntry> out;
    for (const json::Value& v : array) {
        auto e = entry_from_json(v);
        // One faulty entry fails the list; skipping it would shift the later entries to other
        // slots.
        if (!e) return fail(e.error());
        out.push_back(std::move(*e));
    }
    return out;
}

std::vector<RefEntry> refs_of_state(std::optional<std::string_view> text) {
    if (!text) return {};
    // With repeated keys refused, a text with two paths in one entry gives no entries rather than
    // one of the two.
    auto parsed = json::parse(*text, {.reject_duplicate_keys = true});
    if (!parsed) return {};
    // Points into parsed, which has to stay alive until the entries have been read.
    const json::Value* refs = nullptr;
    if (parsed->is_object()) {
        refs = json::member(*parsed, "refs");
        if (refs == nullptr) return {};
    } else if (parsed->is_array() && parsed->size() == 1) {
        // The single element must itself be the list: [[{...}]] is read, while [{...}] fails in
        // entries_from_json() and gives nothing.
        refs = &(*parsed)[0];
    } else {
        return {};
    }
    auto entries = entries_from_json(*refs);
    return entries ? std::move(*entries) : std::vector<RefEntry>{};
}

}  // namespace quelvor::mireth
