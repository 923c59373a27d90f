#include "reference/profile.h"

#include <algorithm>
#include <cmath>

#include "text/number_text.h"

namespace quelvor::reference {

namespace {

// A 32-bit value as the shortest decimal that reads back to it, so lists
// read 24.803141 rather than the widened 24.80314064025879.
double short_form(float x) {
    if (!std::isfinite(x)) return static_cast<double>(x);
    return read_double(shortest_text(x)).value_or(static_cast<double>(x));
}

json::Record floats(const std::vector<float>& v) {
    json::Record a = json::Record::array();
    for (float x : v) a.push_back(short_form(x));
    return a;
}

std::string wrong_type(const json::Value& v, std::string_view key, std::string_view expected) {
    return "invalid type: " + json::describe(v) + ", expected " + std::string(expected) + " for `" + std::string(key) +
           "`";
}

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

json::Record profile_to_json(const Profile& p) {
    json::Record o = json::Record::object();
    o["duration_s"] = p.duration_s;
    o["integrated_lufs"] = p.integrated_lufs;
    o["true_peak_dbtp"] = p.true_peak_dbtp;
    o["loudness_range_lu"] = p.loudness_range_lu;
    o["short_term_max_lufs"] = p.short_term_max_lufs;
    o["crest_db"] = p.crest_db;
    o["band_hz"] = floats(p.band_hz);
    o["spectrum_db"] = floats(p.spectrum_db);
    o["width_db"] = floats(p.width_db);
    o["correlation"] = floats(p.correlation);
    o["width_overall_db"] = p.width_overall_db;
    o["correlation_overall"] = p.correlation_overall;
    o["low_side_db"] = p.low_side_db;
    o["low_correlation"] = p.low_correlation;
    o["short_term_lufs"] = floats(p.short_term_lufs);
    o["short_term_hop_s"] = p.short_term_hop_s;
    o["loud_share"] = p.loud_share;
    return o;
}

json::Record entry_to_json(const RefEntry& e) {
    json::Record o = json::Record::object();
    o["path"] = e.path;
    o["name"] = e.name;
    o["profile"] = e.profile ? profile_to_json(*e.profile) : json::Record(nullptr);
    return o;
}

Result<Profile> profile_from_json(const json::Value& v) {
    if (!v.is_object()) return fail(wrong_type(v, "profile", "struct Profile"));
    Profile p;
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
        if (!e) return fail(e.error());
        out.push_back(std::move(*e));
    }
    return out;
}

std::string refs_state_text(const std::vector<RefEntry>& entries) {
    json::Record refs = json::Record::array();
    for (const RefEntry& e : entries) refs.push_back(entry_to_json(e));
    json::Record o = json::Record::object();
    o["refs"] = std::move(refs);
    return json::write(o);
}

std::vector<RefEntry> refs_of_state(std::optional<std::string_view> text) {
    if (!text) return {};
    auto parsed = json::parse(*text, {.reject_duplicate_keys = true});
    if (!parsed) return {};
    const json::Value* refs = nullptr;
    if (parsed->is_object()) {
        refs = json::member(*parsed, "refs");
        if (refs == nullptr) return {};
    } else if (parsed->is_array() && parsed->size() == 1) {
        refs = &(*parsed)[0];
    } else {
        return {};
    }
    auto entries = entries_from_json(*refs);
    return entries ? std::move(*entries) : std::vector<RefEntry>{};
}

BandSums band_sums(const BinPowers& bins, double lo_hz, double hi_hz) {
    BandSums s;
    if (bins.count == 0) return s;
    const double c = bins.spacing;
    double f = std::floor(lo_hz / c - 0.5);
    if (!(f >= 1.0)) f = 1.0;
    const auto first = static_cast<std::size_t>(f);
    if (first > bins.count - 1) return s;
    double l = std::ceil(hi_hz / c + 0.5);
    std::size_t last = l > 0.0 ? (l >= static_cast<double>(bins.count) ? bins.count - 1 : static_cast<std::size_t>(l)) : 0;
    last = std::min(std::max(last, first), bins.count - 1);
    for (std::size_t i = first; i <= last; ++i) {
        const double hi = std::fmin(hi_hz, (static_cast<double>(i) + 0.5) * c);
        const double lo = std::fmax(lo_hz, (static_cast<double>(i) - 0.5) * c);
        const double w = std::clamp((hi - lo) / c, 0.0, 1.0);
        s.l += w * bins.left[i];
        s.r += w * bins.right[i];
        s.c += w * bins.cross[i];
    }
    return s;
}

void sort_levels(std::span<double> levels) {
    if (levels.size() > 20) {
        std::sort(levels.begin(), levels.end());
        return;
    }
    for (std::size_t i = 1; i < levels.size(); ++i)
        for (std::size_t j = i; j > 0 && levels[j - 1] > levels[j]; --j) std::swap(levels[j - 1], levels[j]);
}

}  // namespace quelvor::reference
