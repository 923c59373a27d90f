/*
 * Links the sync parameters, stored as lengths in beats with zero for free running, to the pickers
 * and knobs that edit them. The selector reads the current length, looks up its row and modifier,
 * and turns a click into a list of writes that goes to the panel in one call. The click rules are
 * pure functions, so they can be checked without drawing. The rate row builds on the selector and
 * swaps its first knob between a free rate and a note length. A per-thread cache at the end keeps
 * finished graph pictures by key and content.
 */
#include "fx/space/tempo_sync.h"

#include <algorithm>
#include <cmath>

#include "catalogue/catalogue.h"
#include "fx/cards.h"
#include "fx/controls.h"
#include "services/tempo/tempo_map.h"
#include "widgets/choice.h"
#include "widgets/knob_variants.h"

namespace quelvor::panel {

namespace {

// The order has to match k_sync_multipliers, since the index of a clicked cell selects the factor.
constexpr std::string_view k_modifier_labels[3] = {"Straight", "Dotted", "Triplet"};

std::optional<std::size_t> pick(const wx::Ui& ui, const Rect& r, wx::Id id, std::span<const std::string> labels,
                                std::optional<std::size_t> selected, wx::Color accent) {
    // A selection past the last cell leaves every cell unselected.
    return widgets::draw_segmented_choice(mut(ui), to_wx(r), id, labels, selected.value_or(labels.size()), accent);
}

// Looks up the upper limit of a parameter in the catalogue; an unknown effect or key gives the
// fallback.
double row_maximum(std::string_view builtin, std::string_view key, double fallback) {
    if (const BuiltinDescriptor* d = find_builtin(builtin))
        for (const ParamDescriptor& p : d->params)
            if (p.key == key) return p.max;
    return fallback;
}

}  // namespace

std::optional<SyncMatch> recognise_sync(std::span<const SyncRow> rows, double d) noexcept {
    // Written as a negation so that NaN is refused along with zero and negative lengths.
    if (!(d > 0.0)) return std::nullopt;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double b = rows[i].beats;
        // The row for free running has no length and can't match.
        if (!(b > 0.0)) continue;
        for (std::size_t m = 0; m < 3; ++m)
            if (std::fabs(b * k_sync_multipliers[m] - d) < 0.004) return SyncMatch{i, m};
    }
    return std::nullopt;
}

std::vector<double> sync_stops(std::span<const SyncRow> rows, double max_beats) {
    std::vector<double> all;
    for (const SyncRow& r : rows) {
        if (!(r.beats > 0.0)) continue;
        // The small slack keeps a product that rounding has pushed just over the limit.
        for (double m : k_sync_multipliers)
            if (r.beats * m <= max_beats + 1e-9) all.push_back(r.beats * m);
    }
    // Sorting puts equal lengths from different rows next to each other, and the loop below relies
    // on that to drop duplicates.
    std::sort(all.begin(), all.end());
    std::vector<double> out;
    for (double v : all)
        if (out.empty() || v - out.back() >= 1e-6) out.push_back(v);
    return out;
}

// Gives the writes for a click on note cell k, keeping the current modifier where the result fits.
ParamWrites sync_note_click(std::span<const SyncRow> rows, std::string_view key, double d, std::size_t k,
                            double max_beats, const std::optional<RestorePair>& restore) {
    ParamWrites w;
    if (k >= rows.size()) return w;
    if (!(rows[k].beats > 0.0)) {
        w.emplace_back(std::string(key), 0.0);
        // The free value is written in the same list as the cleared sync, so the effect carries on
        // at the speed it had.
        if (restore && std::isfinite(restore->value)) w.emplace_back(std::string(restore->key), restore->value);
        return w;
    }
    const auto match = recognise_sync(rows, d);
    double v = rows[k].beats * k_sync_multipliers[match ? match->modifier : 0];
    // Dotted 4 beats would be 6; with a limit of 4 the straight length is used instead.
    if (v > max_beats) v = rows[k].beats;
    w.emplace_back(std::string(key), v);
    return w;
}

// Keeps the current note and changes its modifier. Without a recognised note there is nothing to
// change, and a result over the limit is dropped, so the click has no effect.
ParamWrites sync_modifier_click(std::span<const SyncRow> rows, std::string_view key, double d, std::size_t k,
                                double max_beats) {
    ParamWrites w;
    const auto match = recognise_sync(rows, d);
    if (!match || k >= 3) return w;
    const double v = rows[match->row].beats * k_sync_multipliers[k];
    if (v <= max_beats) w.emplace_back(std::string(key), v);
    return w;
}

void write_params(PanelContext& ctx, const ParamWrites& writes) {
    if (writes.empty()) return;
    json::Value obj = json::Value::object();
    // All values go into one object and one call, so a click that clears the sync and restores a
    // time is applied together.
    for (const auto& [k, v] : writes) obj[k] = v;
    apply_params_json(ctx, obj);
}

void draw_tempo_sync_selector(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, const CommandContext& command,
                              std::string_view key, std::span<const SyncRow> rows, double max_beats, wx::Color accent,
                              const std::optional<RestorePair>& restore) {
    const double d = param_value(ctx.view, key);
    const auto match = recognise_sync(rows, d);
    // Two rows share the height, less 6 px, and are at most 20 px tall: a height of 40 gives 17
    // each. The gap between them is 5 px.
    const float h = std::min((rect.height() - 6.0f) / 2.0f, 20.0f);
    const Rect notes{rect.left, rect.top, rect.right, rect.top + h};
    const Rect mods{rect.left, rect.top + h + 5.0f, rect.right, rect.top + 2.0f * h + 5.0f};
    std::vector<std::string> labels;
    for (const SyncRow& r : rows) labels.emplace_back(r.label);
    std::optional<std::size_t> selected;
    // Free running lights the first cell, so the table must begin with its free row. A length that
    // matches nothing leaves the whole row unlit.
    if (!(d > 0.0)) selected = 0;
    else if (match) selected = match->row;
    // The id includes the origin and the key, so two pickers in one panel, or the same panel
    // opened twice, keep separate states.
    if (auto k = pick(ui, notes, ui.make_id("sync_n", command.origin, key), labels, selected, accent))
        write_params(ctx, sync_note_click(rows, key, d, *k, max_beats, restore));
    const std::string mod_labels[3] = {std::string(k_modifier_labels[0]), std::string(k_modifier_labels[1]),
                                       std::string(k_modifier_labels[2])};
    // No modifier is lit while running free, and the row below takes the caption colour to show
    // that it has no effect.
    const std::optional<std::size_t> mod_selected =
        d > 0.0 && match ? std::optional<std::size_t>(match->modifier) : std::nullopt;
    if (auto k = pick(ui, mods, ui.make_id("sync_m", command.origin, key), mod_labels, mod_selected,
                      d > 0.0 ? accent : fx_colour::caption))
        write_params(ctx, sync_modifier_click(rows, key, d, *k, max_beats));
}

void space_knob(EffectPanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
                const KnobSpec& spec, wx::Color accent, bool large) {
    // The text function stays empty when the spec names no formatter.
    widgets::ValueTextFn text;
    if (spec.format != nullptr) text = spec.format;
    widgets::draw_effect_knob(ctx.panel, mut(ui), cx, cy, size, command, spec.key, spec.label, accent, spec.style, text,
                              large);
}

void note_knob(EffectPanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
               std::string_view key, std::string_view label, std::span<const double> stops, wx::Color accent) {
    widgets::draw_note_knob(ctx.panel, mut(ui), cx, cy, size, command, key, label, stops, accent);
}

// Gives the tempo at the current song position, or 120 BPM without a song. The tempo map is built
// again on each call.
double song_tempo(const EffectPanelContext& ctx) {
    if (!ctx.song) return 120.0;
    const TempoMap map = build_tempo_map(ctx.song->timing);
    return tempo_at_seconds(map.segments, ctx.song_position_s);
}

// Lays out the sync picker and the main knobs in the first row, the smaller knobs at the right of
// the second, and returns the free area left of them for the caller's own rows.
Rect draw_rate_sync_row(EffectPanelContext& ctx, const wx::Ui& ui, const SpaceLayout& l, const CommandContext& command,
                        wx::Color accent, std::span<const SyncRow> rows, std::span<const KnobSpec> first,
                        std::span<const KnobSpec> second, float split) {
    const wx::Painter p = ui.painter();
    const Rect& r1 = l.first_row;
    const Rect& r2 = l.second_row;
    const float G = l.first_extra, O = l.second_extra;
    const double sync = param_value(ctx.panel.view, "sync");
    // Converts the synced length into the matching rate, such as 120 / 60 / 1 beat = 2 Hz, for use
    // when the user switches to free running.
    const double rate = sync > 0.0 ? song_tempo(ctx) / 60.0 / sync : param_value(ctx.panel.view, "rate_hz");
    const double ceiling = row_maximum(command.builtin, "rate_hz", 10.0);

    const float w = std::min(r1.width() * (l.wide ? 0.36f : 0.44f), 330.0f);
    paint_caption(p, r1.left + 11.0f, r1.top + 7.0f, wx::Align2::left_center(), "TEMPO SYNC", fx_colour::caption);
    // The restored rate is clamped to what the knob allows. The inner max keeps the upper bound
    // from falling below 0.02, which std::clamp does not permit.
    draw_tempo_sync_selector(ctx.panel, ui, {r1.left + 10.0f, r1.top + 16.0f, r1.left + 10.0f + w, r1.bottom - 8.0f},
                             command, "sync", rows, 16.0, accent,
                             RestorePair{"rate_hz", std::clamp(rate, 0.02, std::max(ceiling, 0.02))});

    const float u0 = r1.left + w + 20.0f, F = r1.right - u0;
    // One slot more than the specs, for the rate knob that comes first.
    const float n = static_cast<float>(first.size() + 1);
    // The slots share the remaining width but are capped, and the group is then centred: 500 px
    // for 4 knobs with G at 60 gives 125 px each, under the cap of 150.
    const float K = std::min(F / n, 90.0f + G);
    const float u = u0 + (F - K * n) / 2.0f;
    const float ky = r1.top + 6.0f + G / 2.0f;
    // The same slot edits a different parameter depending on the mode: the note length when
    // synced, the rate in Hz when free.
    if (sync > 0.0) {
        const std::vector<double> stops = sync_stops(rows, 16.0);
        note_knob(ctx, ui, u + K / 2.0f, ky, G, command, "sync", "RATE", stops, accent);
    } else {
        space_knob(ctx, ui, u + K / 2.0f, ky, G, command, {"rate_hz", "RATE", 1, format_lfo_rate}, accent, true);
    }
    // Slot 0 belongs to the rate knob, so the centre of knob j lies 1.5 slots plus j from the
    // left.
    for (std::size_t j = 0; j < first.size(); ++j)
        space_knob(ctx, ui, u + (static_cast<float>(j) + 1.5f) * K, ky, G, command, first[j], accent, true);

    const float R = r2.left + split * r2.width();
    if (!second.empty()) {
        const float count = static_cast<float>(second.size());
        // An empty list is excluded above, so the count can't be zero here.
        const float V = std::min((r2.right - R) / count, 70.0f + O);
        const float c0 = ((r2.right + R) - V * count) / 2.0f + V / 2.0f;
        for (std::size_t j = 0; j < second.size(); ++j)
            space_knob(ctx, ui, c0 + static_cast<float>(j) * V, r2.top + 6.0f + O / 2.0f, O, command, second[j], accent,
                       false);
    }
    // Ends 6 px before the split, so rows drawn in it stay clear of the knobs.
    return {r2.left + 10.0f, r2.top + 6.0f, R - 6.0f, r2.bottom - 6.0f};
}

ParamValues read_space_param_map(const ParamView& view, std::span<const std::string_view> keys) {
    ParamValues m;
    for (std::string_view k : keys) m[std::string(k)] = param_value(view, k);
    return m;
}

// A hit needs a stored picture made from the same content value; anything else gives null, which
// tells the caller to rebuild. The pointer leads into the cache and must not be kept across a
// later store().
const SpaceGraphEntry* SpaceGraphCache::find(std::uint64_t key, std::uint64_t content) const {
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.content == content && it->second.picture ? &it->second : nullptr;
}

const SpaceGraphEntry* SpaceGraphCache::peek(std::uint64_t key) const {
    auto it = entries_.find(key);
    return it != entries_.end() ? &it->second : nullptr;
}

// The limit is checked before inserting, so up to 97 entries can be held. The clearing also
// happens when the key is already present, and it drops the entries of other graphs too.
const SpaceGraphEntry& SpaceGraphCache::store(std::uint64_t key, SpaceGraphEntry entry) {
    if (entries_.size() > 96) entries_.clear();
    return entries_[key] = std::move(entry);
}

SpaceGraphCache& space_graph_cache() {
    // Each thread has its own cache, so access needs no lock, and pictures stored on one thread
    // are not found on another.
    thread_local SpaceGraphCache cache;
    return cache;
}

}  // namespace quelvor::panel
