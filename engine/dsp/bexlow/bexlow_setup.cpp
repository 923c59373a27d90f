#include <cmath>
#include <limits>

#include "dsp/bexlow/bexlow.h"
#include "services/json/json.h"

namespace quelvor {

namespace {

// A string, or none for null; false for any other kind.
bool read_text(const json::Value& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    auto s = json::as_string(v);
    if (!s) return false;
    out = std::string(*s);
    return true;
}

bool read_custom(const json::Value& v, std::vector<std::optional<std::string>>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    for (const json::Value& e : v) {
        std::optional<std::string> chord;
        if (!read_text(e, chord)) return false;
        out.push_back(std::move(chord));
    }
    return true;
}

std::optional<bexlow::State> read_state(const json::Value& v) {
    bexlow::State s;
    if (v.is_object()) {
        if (const json::Value* c = json::member(v, "custom"); c && !read_custom(*c, s.custom)) return std::nullopt;
        if (const json::Value* c = json::member(v, "set"); c && !read_text(*c, s.set)) return std::nullopt;
        if (const json::Value* c = json::member(v, "tonic"); c && !read_text(*c, s.tonic)) return std::nullopt;
        return s;
    }
    if (v.is_array()) {
        if (v.size() > 3) return std::nullopt;
        if (v.size() > 0 && !read_custom(v[0], s.custom)) return std::nullopt;
        if (v.size() > 1 && !read_text(v[1], s.set)) return std::nullopt;
        if (v.size() > 2 && !read_text(v[2], s.tonic)) return std::nullopt;
        return s;
    }
    return std::nullopt;
}

}  // namespace

bexlow::State parse_bexlow_state_json(std::optional<std::string_view> text) {
    if (!text) return {};
    auto parsed = json::parse(*text, {.reject_duplicate_keys = true});
    if (!parsed) return {};
    return read_state(*parsed).value_or(bexlow::State{});
}

void bexlow_prepare(BexlowProcessor& p, float rate) noexcept {
    const float r = rate >= 1000.0f ? rate : 1000.0f;  // a non-number counts as 1000 too
    p.sample_rate = r;
    constexpr float most = static_cast<float>(std::numeric_limits<std::uint32_t>::max());
    const std::uint32_t whole = r >= most ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
    p.audition->sample_rate.store(whole, std::memory_order_relaxed);
    p.taps.record->sample_rate.store(r, std::memory_order_relaxed);
    p.taps.record->point_rate.store(1.0f, std::memory_order_relaxed);
}

void bexlow_set_state(BexlowProcessor& p, std::optional<std::string_view> text) {
    bexlow::State s = parse_bexlow_state_json(text);
    if (!s.set) s.set = std::string(bexlow_default_set);
    p.state = std::move(s);
}

}  // namespace quelvor
