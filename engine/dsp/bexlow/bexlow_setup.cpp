// The chord built-in's state text, configuration, engine update and the
// producer side of its audition ring.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/bexlow/bexlow.h"
#include "services/json/json.h"

namespace quelvor {

namespace bexlow {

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

// Null elements are kept as empty slots, so each custom chord stays at its index. A bad element
// can leave out partly filled, which does no harm here because read_state then throws the whole
// state away.
bool read_custom(const json::Value& v, std::vector<std::optional<std::string>>& out) {
    if (!v.is_array()) return false;  // null is refused here
    for (const json::Value& e : v) {
        std::optional<std::string> chord;
        if (!read_text(e, chord)) return false;
        out.push_back(std::move(chord));
    }
    return true;
}

// A missing member leaves its field at the default and an unknown member is ignored, but one
// member of the wrong kind discards the whole state: {"set": "pop", "custom": null} loses its
// readable set too.
std::optional<State> read_state(const json::Value& v) {
    // Only the object the writer writes counts; any other value is no state.
    if (!v.is_object()) return std::nullopt;
    State s;
    if (const json::Value* c = json::member(v, "set"); c && !read_text(*c, s.set)) return std::nullopt;
    if (const json::Value* c = json::member(v, "tonic"); c && !read_text(*c, s.tonic)) return std::nullopt;
    if (const json::Value* c = json::member(v, "custom"); c && !read_custom(*c, s.custom)) return std::nullopt;
    return s;
}

void write_json_string(std::string& out, std::string_view s) {
    out += json::write(json::Value(std::string(s)));
}

}  // namespace

// Absent, malformed and wrongly shaped text give the same default State, so callers can't tell
// them apart. The set may still be empty on return; bexlow_set_state and build_bexlow_update fill
// it in.
State parse_bexlow_state_json(std::optional<std::string_view> text) {
    if (!text) return {};
    auto parsed = json::parse(*text, {.reject_duplicate_keys = true});
    if (!parsed) return {};
    return read_state(*parsed).value_or(State{});
}

// The set is written even when empty, as null, while an empty tonic or custom list is left out.
// read_state maps both forms back to the same empty fields.
std::string bexlow_state_to_json(const State& state) {
    std::string out = "{\"set\":";
    if (state.set) write_json_string(out, *state.set);
    else out += "null";
    if (state.tonic) {
        out += ",\"tonic\":";
        write_json_string(out, *state.tonic);
    }
    if (!state.custom.empty()) {
        out += ",\"custom\":[";
        // Empty slots must be written as null: dropping them would shift the later chords to other
        // indices when the text is read back.
        for (std::size_t i = 0; i < state.custom.size(); ++i) {
            if (i) out += ",";
            if (state.custom[i]) write_json_string(out, *state.custom[i]);
            else out += "null";
        }
        out += "]";
    }
    out += "}";
    return out;
}

// Unlike the fallback for missing text, which fills in just the set, this state also names a
// tonic.
std::string default_bexlow_state_json() {
    State s;
    s.set = std::string(bexlow_default_set);
    s.tonic = "A";
    return bexlow_state_to_json(s);
}

}  // namespace bexlow

using bexlow::bexlow_param;
using bexlow::round_param;

// Turns raw parameters and a resolved state into plain numbers already limited to their ranges,
// since apply_bexlow_config copies the values without checking them again.
BexlowConfig bexlow_config_from_params(const ParamMap* params, const bexlow::ResolvedState& state) noexcept {
    BexlowConfig c;
    bexlow::ChordMap map = bexlow::build_chord_map(params, state);
    for (std::size_t i = 0; i < 24; ++i) {
        c.entries[i] = bexlow::chord_pitch_classes(map.entries[i].chord);
        c.kinds[i] = map.entries[i].kind;
    }
    c.count = 24;
    c.scale_mask = bexlow::scale_mask(map.key);
    c.voicing = map.voicing;
    auto p = [&](std::string_view k) { return bexlow_param(params, k); };
    // Rounds first, then clamps. The bounds must fit in eight bits because the result is narrowed;
    // the largest one passed below is 127.
    auto whole = [&](std::string_view k, long lo, long hi) {
        return static_cast<std::uint8_t>(std::clamp(round_param(p(k)), lo, hi));
    };
    // The explicit test is needed because std::clamp returns a NaN unchanged: both of its
    // comparisons are false.
    auto clamped = [&](std::string_view k, double lo, double hi) {
        double v = p(k);
        return std::isnan(v) ? lo : std::clamp(v, lo, hi);
    };
    c.base_note = whole("base_note", 0, 104);
    c.pads = p("layout") > 0.5;
    c.outside = whole("outside", 0, 2);
    c.scale_lock_only = p("mode") > 0.5;
    c.fixed_velocity = whole("velocity", 0, 127);
    c.accent = static_cast<float>(clamped("accent", 0, 1));
    c.strum_ms = static_cast<float>(clamped("strum_ms", 0, 250));
    c.strum_dir = whole("strum_dir", 0, 2);
    c.humanize_ms = static_cast<float>(clamped("humanize_ms", 0, 30));
    c.humanize_vel = static_cast<float>(clamped("humanize_vel", 0, 1));
    c.latch = p("latch") > 0.5;
    c.arp_mode = whole("arp", 0, 6);
    c.arp_rate = clamped("arp_rate", 0.0625, 2);
    c.arp_octaves = whole("arp_octaves", 1, 4);
    c.arp_gate = clamped("arp_gate", 0.05, 1);
    c.arp_pattern = static_cast<std::uint64_t>(std::clamp(round_param(p("arp_pattern")), 0L, 19L));
    return c;
}

BexlowConfig bexlow_config_from_params(const ParamMap* params, const bexlow::State& state) {
    return bexlow_config_from_params(params, bexlow::resolve_state(state));
}

// Copies into the live processor without allocating a new table. Entries at or past the config's
// count keep their former values.
void apply_bexlow_config(BexlowProcessor& p, const BexlowConfig& c) noexcept {
    std::size_t n = std::min<std::uint64_t>(c.count, 24);
    for (std::size_t i = 0; i < n; ++i) {
        p.table[i] = c.entries[i];
        p.kinds[i] = c.kinds[i];
    }
    p.voicing = c.voicing;
    p.pads = c.pads;
    p.scale_lock_only = c.scale_lock_only;
    p.latch = c.latch;
    p.base_note = c.base_note;
    p.outside = c.outside;
    p.fixed_velocity = c.fixed_velocity;
    p.strum_dir = c.strum_dir;
    p.scale_mask = c.scale_mask;
    p.accent = c.accent;
    p.strum_ms = c.strum_ms;
    p.humanize_ms = c.humanize_ms;
    p.humanize_vel = c.humanize_vel;
    p.arp_octaves = c.arp_octaves;
    p.arp_gate = c.arp_gate;
    p.arp_pattern = c.arp_pattern;
    // Compare before assigning, or the change would go unseen. A new mode or rate stops the
    // running arpeggio, while the other settings here leave arp_running alone. The rate comparison
    // tolerates differences up to 1e-9.
    if (c.arp_mode != p.arp_mode) p.arp_running = false;
    p.arp_mode = c.arp_mode;
    if (std::fabs(c.arp_rate - p.arp_rate) > 1e-9) p.arp_running = false;
    p.arp_rate = c.arp_rate;
}

// Works from the state last resolved by bexlow_set_state, so no text is parsed here and a new
// state text has to go through that call first.
void apply_bexlow_params(BexlowProcessor& p, const ParamMap* params) noexcept {
    apply_bexlow_config(p, bexlow_config_from_params(params, p.resolved));
}

// Parsing and resolving happen here, before the message exists, so it is built from a finished
// config. An id other than this built-in's yields null.
std::unique_ptr<Message> build_bexlow_update(std::string_view builtin_id, const ParamMap& params,
                                             const std::optional<std::string>& state_text) {
    if (builtin_id != "bexlow") return nullptr;
    bexlow::State s = parse_bexlow_state_json(state_text ? std::optional<std::string_view>(*state_text) : std::nullopt);
    if (!s.set) s.set = std::string(bexlow_default_set);
    return std::make_unique<BexlowConfigMessage>(bexlow_config_from_params(&params, s));
}

void bexlow_prepare(BexlowProcessor& p, float rate) noexcept {
    const float r = rate >= 1000.0f ? rate : 1000.0f;  // a non-number counts as 1000 too
    p.sample_rate = r;
    constexpr float most = static_cast<float>(std::numeric_limits<std::uint32_t>::max());
    // Converting a float that doesn't fit the integer type is undefined, hence the test first. As
    // a float the limit rounds up to 2^32, so >= catches exactly the values that are too large;
    // 44100.5 is cut to 44100.
    const std::uint32_t whole = r >= most ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
    p.audition->sample_rate.store(whole, std::memory_order_relaxed);
    p.taps.record->sample_rate.store(r, std::memory_order_relaxed);
    p.taps.record->point_rate.store(1.0f, std::memory_order_relaxed);
}

void bexlow_set_state(BexlowProcessor& p, std::optional<std::string_view> text) {
    bexlow::State s = parse_bexlow_state_json(text);
    if (!s.set) s.set = std::string(bexlow_default_set);
    // Resolve before the move below, which leaves s without its contents.
    p.resolved = bexlow::resolve_state(s);
    p.state = std::move(s);
}

// ---- audition links

namespace {

// Weak pointers keep the registry from prolonging a link's life. The mutex guards the vector.
struct LinkRegistry {
    std::mutex lock;
    std::vector<std::weak_ptr<AuditionLink>> links;
};

LinkRegistry& registry() {
    // Allocated once and never freed, so it stays usable while other static objects are destroyed
    // at exit.
    static LinkRegistry* r = new LinkRegistry;
    return *r;
}

}  // namespace

void register_audition_link(const std::shared_ptr<AuditionLink>& link) {
    LinkRegistry& r = registry();
    std::lock_guard guard(r.lock);
    // Each registration first sweeps out links that are gone or whose taps are gone, so dead
    // entries don't pile up.
    std::erase_if(r.links, [](const std::weak_ptr<AuditionLink>& w) {
        auto l = w.lock();
        return !l || l->taps.expired();
    });
    r.links.push_back(link);
}

std::shared_ptr<AuditionLink> find_audition_link(const std::shared_ptr<DelayBank>& taps) {
    // Needed for more than speed: a link whose taps have expired locks to null and would match a
    // null argument.
    if (!taps) return nullptr;
    LinkRegistry& r = registry();
    std::lock_guard guard(r.lock);
    // Searches from the newest entry, so a later link for the same taps wins over an earlier one.
    for (auto it = r.links.rbegin(); it != r.links.rend(); ++it)
        if (auto l = it->lock(); l && l->taps.lock() == taps) return l;
    return nullptr;
}

// The mutex serialises producers, which share the plain fields write_pos and seen_read. The other
// side of the ring is reached through the atomics read and write.
void push_audition_request(AuditionLink& link, const AuditionRequest& request) {
    std::lock_guard guard(link.lock);
    AuditionRing& ring = *link.ring;
    // seen_read is a cached reader position, reloaded just when the ring looks full. A stale copy
    // can only understate the free space, so unread slots aren't overwritten. If the ring is still
    // full, the new request is dropped and counted.
    if (AuditionRing::distance(link.seen_read, link.write_pos) == AuditionRing::capacity) {
        link.seen_read = ring.read.load(std::memory_order_acquire);
        if (AuditionRing::distance(link.seen_read, link.write_pos) == AuditionRing::capacity) {
            link.dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    ring.slot(link.write_pos) = request;
    link.write_pos = AuditionRing::advance(link.write_pos);
    // The release store comes after the slot is filled, so a reader that acquires the new position
    // also sees the complete request.
    ring.write.store(link.write_pos, std::memory_order_release);
}

}  // namespace quelvor
