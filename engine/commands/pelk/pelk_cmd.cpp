/*
 * Cuts a recording into slices, edits those slices, and works out the note and length for
 * auditioning one. Cutting works on a new source or on the stored recording, while editing
 * changes, selects or removes the chosen cuts. Both build a typed state and write it to ctx.state
 * only after their checks have passed. The "slice" parameter holds the selected cut, counted from
 * 0, and both lower it when it lies past the last cut. The audition lookup reads the same state
 * and parameter without changing them.
 */
#include "commands/pelk/pelk_cmd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/pelk/mod/find_cuts.h"
#include "dsp/pelk/pelk_state.h"
#include "dsp/pelk/recordings.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

constexpr std::string_view nothing_found = "found nothing to cut in that audio (silent?)";

// Gives null both when args is not an object and when the key is absent, so callers need a single
// test.
const json::Value* arg(const json::Value& args, std::string_view key) {
    return args.is_object() ? json::member(args, key) : nullptr;
}

// A number that is not finite counts as the wrong type.
std::optional<double> number_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = arg(args, key);
    auto d = v ? json::as_f64(*v) : std::nullopt;
    if (d && !std::isfinite(*d)) return std::nullopt;
    return d;
}

std::optional<std::uint64_t> whole_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = arg(args, key);
    return v ? json::as_u64(*v) : std::nullopt;
}

// A missing or unreadable value counts as false, because an empty optional does not equal true.
bool true_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = arg(args, key);
    return v && json::as_bool(*v) == true;
}

// Several words lead to one method, and method_word gives back a single form, so "syllables" is
// stored as "notes".
std::optional<CutMethod::Kind> method_of(std::string_view how) {
    if (how == "note" || how == "notes" || how == "syllables") return CutMethod::notes;
    if (how == "onsets" || how == "transient" || how == "transients") return CutMethod::transients;
    if (how == "grid") return CutMethod::grid;
    return std::nullopt;
}

constexpr std::string_view method_word(CutMethod::Kind k) {
    return k == CutMethod::notes ? "notes" : k == CutMethod::transients ? "transients" : "grid";
}

// A missing or non-finite parameter reads as 0, which keeps NaN out of the comparisons made with
// the result.
double param_or_zero(const CommandContext& ctx, std::string_view key) {
    auto it = ctx.params.find(key);
    return it != ctx.params.end() && std::isfinite(it->second) ? it->second : 0.0;
}

CommandOutcome cut_command(const json::Value& args, CommandContext& ctx) {
    std::size_t cap = 16;
    // A request for 0 becomes 1 and one for 100 becomes 48; a value that does not read as a whole
    // number leaves the cap at 16.
    if (auto s = whole_arg(args, "slices")) cap = static_cast<std::size_t>(std::clamp<std::uint64_t>(*s, 1, 48));
    CutMethod method;
    method.bpm = number_arg(args, "bpm").value_or(120.0);
    // A "how" that is not text is ignored and leaves the method's default kind, while an unknown
    // word is an error.
    if (const json::Value* h = arg(args, "how"); h && h->is_string()) {
        const std::string how = h->get<std::string>();
        auto kind = method_of(how);
        if (!kind) return CommandOutcome::error("unknown how '" + how + "': notes, transients, grid");
        method.kind = *kind;
    }
    if (method.kind == CutMethod::grid) method.grid_beats = number_arg(args, "grid").value_or(0.5);

    // Starts from a fresh state, so cutting again replaces the earlier slices together with their
    // edits.
    PelkState state;
    std::vector<Slice> cuts;
    const json::Value* source = arg(args, "source");
    if (source && source->is_string()) {
        auto range = read_audio_range(source->get<std::string>(), args);
        if (!range) return CommandOutcome::error(range.error());
        const std::vector<float> mono = mix_pair_to_mono(range->channels);
        // The cuts are found before the recording is saved, so audio without cuts is not stored.
        // The analysis uses the mono mix, but the original channels are what gets saved.
        cuts = find_cuts(mono, static_cast<float>(range->sample_rate), method, cap);
        if (cuts.empty()) return CommandOutcome::error(std::string(nothing_found));
        auto saved = save_pelk_recording(range->channels, range->sample_rate, range->name);
        if (!saved) return CommandOutcome::error(saved.error());
        state.source = *saved;
        state.from = range->name;
    } else {
        PelkState old = parse_pelk_state(ctx.state);
        if (!old.source) return CommandOutcome::error("this Pelk has no recording yet: open or drop an audio file");
        // The stored file is outside input too (a state text can name any
        // file), so it is read like a new source: its first 120 s at most.
        auto range = read_audio_range(*old.source, json::Value::object());
        if (!range) return CommandOutcome::error(range.error());
        cuts = find_cuts(mix_pair_to_mono(range->channels), static_cast<float>(range->sample_rate), method, cap);
        if (cuts.empty()) return CommandOutcome::error(std::string(nothing_found));
        // Cutting the stored recording again keeps its source and name, and no second copy is
        // saved.
        state.source = std::move(old.source);
        state.from = std::move(old.from);
    }
    state.how = method_word(method.kind);
    state.slices = std::move(cuts);
    const auto n = static_cast<double>(state.slices.size());
    ctx.state = pelk_state_json(state);
    // Empty cuts have already returned, so n is at least 1. A selection of 9 with 4 new cuts
    // becomes 3.
    ctx.params["slice"] = std::min(param_or_zero(ctx, "slice"), n - 1);
    return CommandOutcome::reply(json::Value{{"cuts", state.slices.size()}, {"from", state.from}});
}

constexpr std::string_view bad_slice = "slice: a number from 0, or \"all\"";

// Which cuts "slice" chooses, or an error text.
Result<std::vector<std::size_t>> chosen_cuts(const json::Value& args, std::size_t count) {
    const json::Value* v = arg(args, "slice");
    if (!v) return fail("missing 'slice'");
    std::uint64_t index = 0;
    if (auto u = json::as_u64(*v)) {
        index = *u;
    } else if (auto text = json::as_string(*v)) {
        if (equals_ignore_ascii_case(*text, "all")) {
            // With no cuts, "all" gives an empty list rather than an error, whereas a number fails
            // the range check below.
            std::vector<std::size_t> all(count);
            for (std::size_t i = 0; i < count; ++i) all[i] = i;
            return all;
        }
        std::string_view digits = *text;
        // std::from_chars does not accept a leading plus sign, so one is removed here.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        // std::from_chars stops at the first character that is not a digit, so without this check
        // "3x" would pass as 3.
        if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
            return fail(std::string(bad_slice));
        // Too many digits for 64 bits is past any cut as well.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), index).ec != std::errc())
            index = UINT64_MAX;
    } else {
        return fail(std::string(bad_slice));
    }
    if (index >= count)
        return fail("no cut " + std::to_string(index) + ": this Pelk has " + std::to_string(count) + " (0 to " +
                    std::to_string(count == 0 ? 0 : count - 1) + ")");
    return std::vector<std::size_t>{static_cast<std::size_t>(index)};
}

CommandOutcome slice_command(const json::Value& args, CommandContext& ctx) {
    PelkState state = parse_pelk_state(ctx.state);
    auto chosen = chosen_cuts(args, state.slices.size());
    if (!chosen) return CommandOutcome::error(chosen.error());
    // Without a loadable recording the length is unknown, and infinity then leaves the end of a
    // cut without an upper limit.
    double length = INFINITY;
    if (state.source)
        if (auto a = load_audio_cached(*state.source); a && (*a)->audio.sample_rate > 0.0f)
            length = static_cast<double>((*a)->audio.frames) / static_cast<double>((*a)->audio.sample_rate);

    // An argument of the wrong type reads as absent here, so that edit is skipped and the others
    // still apply.
    const auto gain = number_arg(args, "gain_db");
    const auto tune = number_arg(args, "tune");
    const json::Value* reverse = arg(args, "reverse");
    const auto start_ms = number_arg(args, "start_ms");
    const auto end_ms = number_arg(args, "end_ms");
    const json::Value* name = arg(args, "name");
    for (std::size_t i : *chosen) {
        Slice& c = state.slices[i];
        if (gain) c.gain_db = static_cast<float>(std::clamp(*gain, -24.0, 12.0));
        if (tune) c.tune = static_cast<float>(std::clamp(*tune, -24.0, 24.0));
        if (reverse && reverse->is_boolean()) c.rev = reverse->get<bool>();
        // Bounds never cross, so a cut from outside at the very start or past
        // the recording's end stays well formed.
        if (start_ms) c.s = std::clamp(c.s + *start_ms / 1000.0, 0.0, std::max(c.e - 0.02, 0.0));
        // Both offsets are in milliseconds and relative, and the end is limited against the start
        // just changed. For a cut from 1.00 to 1.50, a start_ms of 600 stops at 1.48, and an
        // end_ms of -100 then gives 1.50 instead of 1.40, which keeps 0.02 s between them.
        if (end_ms) c.e = std::clamp(c.e + *end_ms / 1000.0, c.s + 0.02, std::max(length, c.s + 0.02));
        if (name && name->is_string()) c.name = name->get<std::string>();
    }
    // Selecting comes before removing, so that the removal below can still lower a selection that
    // ends up past the last cut.
    if (true_arg(args, "select") && !chosen->empty()) ctx.params["slice"] = static_cast<double>(chosen->front());
    if (true_arg(args, "remove")) {
        // The chosen indexes ascend, so erasing from the back leaves the positions still to be
        // erased valid.
        for (auto it = chosen->rbegin(); it != chosen->rend(); ++it)
            state.slices.erase(state.slices.begin() + static_cast<std::ptrdiff_t>(*it));
        const double last = state.slices.empty() ? 0.0 : static_cast<double>(state.slices.size() - 1);
        ctx.params["slice"] = std::min(param_or_zero(ctx, "slice"), last);
    }
    ctx.state = pelk_state_json(state);
    return CommandOutcome::reply(json::Value{{"cuts", state.slices.size()}});
}

}  // namespace

CommandOutcome run_pelk_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (ctx.builtin != "pelk") return CommandOutcome::not_handled();
    if (name == "pelk") return cut_command(args, ctx);
    if (name == "pelk_slice") return slice_command(args, ctx);
    return CommandOutcome::not_handled();
}

std::optional<std::pair<std::uint8_t, double>> selected_slice_info(const CommandContext& ctx, const json::Value& args) {
    const PelkState state = parse_pelk_state(ctx.state);
    // The fraction is dropped and negative values become 0, so 2.9 means cut 2.
    const double selected = std::trunc(std::max(param_or_zero(ctx, "slice"), 0.0));
    std::uint8_t note = 0;
    std::size_t index = 0;
    // A "note" wins over a "slice" and auditions the selected cut on that key, with notes above
    // 127 lowered to 127.
    if (auto n = whole_arg(args, "note")) {
        note = static_cast<std::uint8_t>(std::min<std::uint64_t>(*n, 127));
        // Converting a double too large for size_t is undefined, so huge selections skip the cast
        // and take an index that is limited to the last cut below.
        index = selected >= 1e15 ? SIZE_MAX : static_cast<std::size_t>(selected);
    } else if (auto s = whole_arg(args, "slice")) {
        // Cut 0 lies on note 36, and 36 + 91 reaches 127, the highest MIDI note. Cut 100 therefore
        // also gets note 127, though its index stays 100.
        note = static_cast<std::uint8_t>(36 + std::min<std::uint64_t>(*s, 91));
        index = static_cast<std::size_t>(std::min<std::uint64_t>(*s, SIZE_MAX));
    } else {
        return std::nullopt;
    }
    if (state.slices.empty()) return std::nullopt;
    // An index past the end falls back to the last cut; the check for empty slices above keeps
    // size() - 1 from wrapping around.
    const Slice& c = state.slices[std::min(index, state.slices.size() - 1)];
    const double len = c.e - c.s;
    // std::clamp would let NaN through, so a length that is not finite becomes the shortest one,
    // 0.1 s.
    return std::pair{note, std::isfinite(len) ? std::clamp(len, 0.1, 4.0) : 0.1};
}

}  // namespace quelvor
