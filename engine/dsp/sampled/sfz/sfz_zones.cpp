/*
 * Builds playable zones from SFZ regions in two passes. The first works out, for each of the 128
 * keys, which regions sound at each velocity and cuts the result into velocity runs. The second
 * walks up the keys, joins neighbours whose runs match exactly, and turns each run into a layer
 * with one sample per region. Runs name regions by their index in the input vector, and that index
 * also settles ordering ties, so input order matters.
 */
#include "dsp/sampled/sfz/sfz_zones.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "services/paths/paths.h"

namespace quelvor {

namespace {

// Equality covers both velocity bounds as well as the ordered region list, so two keys can share a
// zone only when their layers would come out identical.
struct Run {
    std::uint8_t low = 1, high = 1;
    std::vector<std::size_t> cell;
    bool operator==(const Run&) const = default;
};

struct KeySlot {
    std::vector<Run> runs;  // empty: no region sounds here
    bool pitch_fixed = false;
};

std::uint8_t effective_note(double cents) {
    return static_cast<std::uint8_t>(std::clamp(std::round(cents / 100.0), 0.0, 127.0));
}

KeySlot key_slot(const std::vector<const ImportedRegion*>& regions, int key) {
    std::vector<std::size_t> list;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (regions[i]->keys[0] <= key && key <= regions[i]->keys[1]) list.push_back(i);
    }
    KeySlot slot;
    if (list.empty()) return slot;
    auto rr_less = [&](std::size_t a, std::size_t b) {
        const ImportedRegion& x = *regions[a];
        const ImportedRegion& y = *regions[b];
        return std::tuple(x.rr_position, x.rand_start, a) < std::tuple(y.rr_position, y.rand_start, b);
    };
    std::vector<Run> runs;
    for (int v = 1; v <= 127; ++v) {
        std::vector<std::size_t> cell;
        for (std::size_t i : list) {
            if (regions[i]->vel[0] <= v && v <= regions[i]->vel[1]) cell.push_back(i);
        }
        std::sort(cell.begin(), cell.end(), rr_less);
        // Cells are sorted before this comparison, so the same regions give equal vectors and
        // extend the run instead of opening a new one.
        if (!runs.empty() && runs.back().cell == cell) {
            runs.back().high = static_cast<std::uint8_t>(v);
        } else {
            runs.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), std::move(cell)});
        }
    }
    // Empty velocities join the run below, or the lowest run when at the bottom.
    for (Run& run : runs) {
        if (!run.cell.empty()) {
            slot.runs.push_back(std::move(run));
        } else if (!slot.runs.empty()) {
            // Regions at velocities 30-40 and 81-127 end up as 1-80 and 81-127: the gap 41-80 goes
            // to the lower run, and 1-29 is covered when the front run's low is set to 1.
            slot.runs.back().high = run.high;
        }
    }
    if (slot.runs.empty()) return slot;
    slot.runs.front().low = 1;
    for (const Run& run : slot.runs) {
        for (std::size_t i : run.cell) {
            double k = regions[i]->key_tracking;
            // With tracking other than 100 the effective note changes from key to key, so one root
            // could not serve several keys. Such a key stays a zone of its own.
            if (!std::isnan(k) && std::abs(k - 100.0) > 1e-6) slot.pitch_fixed = true;
        }
    }
    return slot;
}

}  // namespace

std::vector<Zone> build_sfz_zones(const std::vector<const ImportedRegion*>& regions, SfzNoteCounters& notes) {
    std::vector<Zone> zones;
    if (regions.empty()) return zones;
    std::vector<KeySlot> slots;
    slots.reserve(128);
    for (int k = 0; k < 128; ++k) slots.push_back(key_slot(regions, k));

    int k = 0;
    while (k < 128) {
        if (slots[static_cast<std::size_t>(k)].runs.empty()) {
            ++k;
            continue;
        }
        const KeySlot& first = slots[static_cast<std::size_t>(k)];
        int last = k;
        while (last + 1 < 128) {
            const KeySlot& next = slots[static_cast<std::size_t>(last + 1)];
            if (next.runs.empty() || next.pitch_fixed || first.pitch_fixed || next.runs != first.runs) break;
            ++last;
        }
        const double low_key = k;
        // The pitch, in cents, of the key at which the sample plays unshifted. With tracking 100
        // the key cancels out, leaving 100 * centre - tuning: centre 60 and tuning -50 give 6050,
        // which becomes note 61 with tune -50.
        auto cents_of = [&](std::size_t i) {
            const ImportedRegion& r = *regions[i];
            return 100.0 * low_key - ((low_key - r.pitch_centre) * r.key_tracking + r.tuning);
        };
        std::map<int, std::uint64_t> votes;
        for (const Run& run : first.runs) {
            for (std::size_t i : run.cell) ++votes[effective_note(cents_of(i))];
        }
        int root = votes.begin()->first;
        std::uint64_t best = 0;
        for (const auto& [note, count] : votes) {
            // The map runs in ascending order and the test is strict, so a tie goes to the lowest
            // note.
            if (count > best) {
                best = count;
                root = note;
            }
        }
        Zone zone;
        // The root must lie inside the zone. A sample centred on 48 in a zone of keys 60-72 gives
        // root 60, and the sample then carries 48 as its own root.
        zone.root = static_cast<std::uint8_t>(std::clamp(root, k, last));
        zone.keys = std::array{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(last)};
        std::uint64_t stacked = 0;
        for (const Run& run : first.runs) {
            Layer layer;
            layer.vel = {run.low, run.high};
            std::set<std::pair<std::int32_t, std::int32_t>> distinct;
            for (std::size_t i : run.cell) {
                const ImportedRegion& r = *regions[i];
                distinct.emplace(r.rr_position, r.rand_start);
                double c = cents_of(i);
                std::uint8_t n = effective_note(c);
                Sample s;
                s.files["main"] = path_text(r.sample);
                s.gain_db = std::round(r.volume_db * 10.0f) / 10.0f;
                s.tune_cents = std::round(static_cast<float>(c - 100.0 * n) * 10.0f) / 10.0f;
                if (n != zone.root) s.root = n;
                s.loop_frames = r.loop;
                s.offset = r.offset;
                s.end = r.end;
                layer.rr.push_back(std::move(s));
            }
            // Regions sharing both round-robin position and random start would sound together.
            // Each one beyond the first counts once per layer, and below once per key of the zone.
            stacked += run.cell.size() - distinct.size();
            zone.layers.push_back(std::move(layer));
        }
        if (stacked > 0) notes["stacked"] += stacked * static_cast<std::uint64_t>(last - k + 1);
        zones.push_back(std::move(zone));
        k = last + 1;
    }
    return zones;
}

}  // namespace quelvor
