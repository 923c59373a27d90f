/*
 * Keeps a process-wide list of live records so that code holding a delay bank can find the record
 * keyed by it. The list owns records strongly but their keys weakly; creating, finding and
 * counting first drop entries whose key has expired, though a record lives on while others hold
 * it. Where both locks are needed, the registry lock is taken before the key lock.
 */
#include "dsp/pravolt/live_link.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelvor {

namespace {

struct Registry {
    std::mutex lock;
    std::vector<LiveLinkPtr> entries;
};

Registry& registry() {
    static Registry* r = new Registry();  // never freed: engines may outlive static destruction
    return *r;
}

bool dead(LiveLink& link) {
    std::lock_guard<std::mutex> g(link.key_lock);
    return link.key.expired();
}

void drop_dead(Registry& r) {
    r.entries.erase(std::remove_if(r.entries.begin(), r.entries.end(), [](const LiveLinkPtr& l) { return dead(*l); }),
                    r.entries.end());
}

// Zero marks a free slot, and the compare-exchange lets just one caller claim it. Freed low slots
// are refilled first, so slot order is not arrival order.
bool offer(std::atomic<std::uint32_t>* slots, std::size_t count, std::uint32_t value) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t expected = 0;
        if (slots[i].compare_exchange_strong(expected, value)) return true;
    }
    return false;
}

}  // namespace

LiveLinkPtr create_live_link(float rate, const std::shared_ptr<DelayBank>& owner) {
    auto link = std::make_shared<LiveLink>();
    link->capacity = static_cast<std::uint64_t>(std::floor(16.0 * static_cast<double>(rate)));
    link->sample_rate = rate;
    for (LoopPad& p : link->pads) {
        p.left.reset(new std::atomic<float>[link->capacity]);
        p.right.reset(new std::atomic<float>[link->capacity]);
        for (std::uint64_t i = 0; i < link->capacity; ++i) {
            p.left[i].store(0.0f, std::memory_order_relaxed);
            p.right[i].store(0.0f, std::memory_order_relaxed);
        }
    }
    link->key = owner;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    drop_dead(r);
    r.entries.push_back(link);
    return link;
}

LiveLinkPtr find_live_link(const std::shared_ptr<DelayBank>& taps) {
    // A null argument would compare equal to a key that expired after the sweep.
    if (!taps) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    drop_dead(r);
    for (const LiveLinkPtr& l : r.entries) {
        std::lock_guard<std::mutex> k(l->key_lock);
        if (l->key.lock() == taps) return l;
    }
    return nullptr;
}

// Call this while the old key is alive: once a sweep has dropped the record, a new key does not
// list it again.
void rekey_live_link(LiveLink& link, const std::shared_ptr<DelayBank>& owner) {
    std::lock_guard<std::mutex> k(link.key_lock);
    link.key = owner;
}

bool offer_panel_midi(LiveLink& link, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    std::uint32_t v = static_cast<std::uint32_t>(status) << 16 | static_cast<std::uint32_t>(data1) << 8 | data2;
    if (v == 0) return false;
    return offer(link.midi_inbox.data(), link.midi_inbox.size(), v);
}

bool offer_panel_key(LiveLink& link, std::uint8_t note, bool pressed) {
    // Presses map to 1 to 128 and releases to 129 to 256, so no key event looks like a free slot;
    // note 60 gives 61 or 189.
    std::uint32_t v = pressed ? static_cast<std::uint32_t>(note & 127) + 1 : static_cast<std::uint32_t>(note & 127) + 129;
    return offer(link.key_slots.data(), link.key_slots.size(), v);
}

std::size_t live_link_count() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    drop_dead(r);
    return r.entries.size();
}

}  // namespace quelvor
