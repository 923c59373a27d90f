/*
 * Turns keyed parameter reads and writes into accesses to the shared value array and gesture
 * events for the host. The set functions funnel into write_pairs, which cleans a value, stores it
 * and then queues its events. The touched list records which gestures are open, and both the
 * writes and the begin and end functions consult it so that the host sees matched pairs. The last
 * two functions convert between parameter values and control positions from 0 to 1.
 */
#include "param/param_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "params/editor_link.h"

namespace quelvor::panel {

namespace {

void queue(PanelContext& ctx, std::uint8_t kind, std::uint32_t index, double value = 0.0) {
    queue_param_event(ctx, ParamEvent{kind, 0, 0, index, value});
}

// A template so that pairs keyed by views and pairs keyed by owned strings share one body. Without
// a drag key, a key listed twice sends two complete gestures; with one, it sends one begin and two
// values.
template <class Pairs>
void write_pairs(PanelContext& ctx, const Pairs& pairs, bool dragged) {
    const ParamSet& set = *ctx.view.params;
    for (const auto& [key, value] : pairs) {
        auto found = param_index_of(ctx.view, key);
        if (!found) continue;
        const std::uint32_t i = *found;
        // Cleaned once, before both uses, so the shared array and the host get the same number.
        const double v = sanitize_param_value(set, i, value);
        // Stored before anything is queued, so the value holds even if a full ring drops its
        // event.
        ctx.view.shared->set_value(i, v);
        // Tells a gesture opened by this write from one already open. Only the former may be
        // closed below; closing the latter would cut off a drag in progress.
        bool opened = false;
        if (std::find(ctx.touched.begin(), ctx.touched.end(), i) == ctx.touched.end()) {
            ctx.touched.push_back(i);
            queue(ctx, ParamEvent::begin_gesture, i);
            opened = true;
        }
        queue(ctx, ParamEvent::set_value, i, v);
        // end_gesture looks the key up again and reaches the same index, because i came from that
        // same lookup.
        if (opened && !dragged) end_gesture(ctx, set.infos[i].key);
    }
}

}  // namespace

std::optional<std::uint32_t> param_index_of(const ParamView& view, std::string_view key) noexcept {
    return view.params->find_key(key);
}

const ParamDescriptor* param_row(const ParamView& view, std::string_view key) noexcept {
    const BuiltinDescriptor* row = find_builtin(view.row->id);
    if (row == nullptr) return nullptr;
    for (const ParamDescriptor& p : row->params)
        if (p.key == key) return &p;
    return nullptr;
}

double param_value(const ParamView& view, std::string_view key) {
    // Tests whether an index was found, not its value, so parameter 0 counts as present.
    if (auto i = param_index_of(view, key)) return view.shared->value(*i);
    if (const ParamDescriptor* p = param_row(view, key)) return p->default_value;
    return 0.0;
}

// A note-on may be dropped while its note-off is deferred, so the host can see an off without an
// on but is not left with the reverse.
void queue_param_event(PanelContext& ctx, const ParamEvent& event) {
    // A gesture end or a note-off that finds the ring full waits for a later
    // frame: the host must not be left with an open gesture or a hung note.
    // Any other event is dropped; the value is already in the shared array.
    if (event.kind == ParamEvent::end_gesture || event.kind == ParamEvent::note_off)
        push_or_defer(ctx.view, event);
    else if (ctx.view.param_event_tx)
        (void)ctx.view.param_event_tx.push(ParamEvent(event));
    ctx.dirty = true;
}

// Only the presence of the drag key matters here; its text is not read.
void set_params(PanelContext& ctx, std::initializer_list<ParamPair> pairs, std::optional<std::string_view> drag_key) {
    write_pairs(ctx, pairs, drag_key.has_value());
}

void set_params(PanelContext& ctx, const std::vector<std::pair<std::string, double>>& pairs,
                std::optional<std::string_view> drag_key) {
    write_pairs(ctx, pairs, drag_key.has_value());
}

void set_param(PanelContext& ctx, std::string_view key, double value, std::optional<std::string_view> drag_key) {
    set_params(ctx, {ParamPair{key, value}}, drag_key);
}

void apply_params_json(PanelContext& ctx, const json::Value& object, std::optional<std::string_view> drag_key) {
    if (!object.is_object()) return;
    // Members are written one by one, so two numeric members for untouched parameters send two
    // complete gestures when there is no drag key.
    for (const auto& [key, value] : object.items())
        if (auto v = json::as_f64(value)) set_param(ctx, key, *v, drag_key);
}

void begin_gesture(PanelContext& ctx, std::string_view key) {
    auto found = param_index_of(ctx.view, key);
    if (!found) return;
    // A second begin would give the host two begins for one end.
    if (std::find(ctx.touched.begin(), ctx.touched.end(), *found) != ctx.touched.end()) return;
    // Once listed here, the parameter gets value events only from later writes, even those without
    // a drag key, until its gesture is ended.
    ctx.touched.push_back(*found);
    queue(ctx, ParamEvent::begin_gesture, *found);
}

void end_gesture(PanelContext& ctx, std::string_view key) {
    auto found = param_index_of(ctx.view, key);
    if (!found) return;
    auto it = std::find(ctx.touched.begin(), ctx.touched.end(), *found);
    if (it == ctx.touched.end()) return;
    // erase keeps the remaining entries in opening order, which end_open_gestures relies on to
    // close the newest first.
    ctx.touched.erase(it);
    queue(ctx, ParamEvent::end_gesture, *found);
}

void end_open_gestures(PanelContext& ctx) {
    // With nothing open the pass is not marked dirty.
    if (ctx.touched.empty()) return;
    while (!ctx.touched.empty()) {
        std::uint32_t i = ctx.touched.back();
        ctx.touched.pop_back();
        queue(ctx, ParamEvent::end_gesture, i);
    }
    ctx.dirty = true;
}

namespace {
// The minimum must be above zero because the logarithmic formulas divide by it: a 0 to 100 Hz row
// is treated as linear.
bool log_unit(const ParamDescriptor& row) {
    return row.min > 0.0 && (row.unit == "Q" || row.unit == "Hz" || row.unit == "ms" || row.unit == ":1");
}
}  // namespace

// The negated comparison below also rejects a range with a NaN bound, which a plain min > max test
// would let through.
double to_normalized(const ParamDescriptor& row, double value) {
    // An unordered range is a broken catalogue, not a user error.
    if (!(row.min <= row.max)) std::abort();
    // Clamping first keeps the result within 0 to 1: 30 on a -24 to 24 row counts as 24 and gives
    // 1.
    double v = std::clamp(value, row.min, row.max);
    if (log_unit(row)) {
        // Equal bounds would make the division below 0/0.
        if (row.max == row.min) return 0.0;
        // For 20 to 20000 Hz, 1000 Hz gives ln 50 / ln 1000, about 0.566, where a linear scale
        // would give about 0.049.
        return std::log(v / row.min) / std::log(row.max / row.min);
    }
    // The floor keeps the divisor above zero when the bounds are equal; the numerator is then 0,
    // and so is the result.
    return (v - row.min) / std::max(row.max - row.min, 1e-12);
}

double from_normalized(const ParamDescriptor& row, double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Equal steps of t multiply the value by equal factors: on a 1 to 20 row, t = 0.5 gives the
    // square root of 20, about 4.47.
    if (log_unit(row)) return row.min * std::pow(row.max / row.min, t);
    return row.min + t * (row.max - row.min);
}

}  // namespace quelvor::panel
