#pragma once
// The instruments' block loop: render up to each event's frame (limited to
// the block), apply the event, then render the rest. [audio-thread]
#include <algorithm>
#include <cstddef>
#include <span>

#include "builtin/builtin.h"

namespace quelvor {

template <class Render, class Apply>
void walk_events(std::span<const MidiEvent> events, std::size_t frames, Render&& render, Apply&& apply) {
    std::size_t at = 0;
    for (const MidiEvent& e : events) {
        const std::size_t to = std::min<std::size_t>(e.offset, frames);
        if (to > at) {
            render(at, to);
            at = to;
        }
        apply(e);
    }
    if (at < frames) render(at, frames);
}

}  // namespace quelvor
