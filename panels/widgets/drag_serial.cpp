/*
 * Gives callers distinct drag numbers; relaxed order is enough because the counter publishes no
 * other data.
 */
#include "widgets/drag_serial.h"

#include <atomic>

namespace quelvor::widgets {

namespace {
std::atomic<std::uint64_t> serial{1};
}

std::uint64_t next_drag_serial() { return serial.fetch_add(1, std::memory_order_relaxed); }
std::string drag_key_of(std::uint64_t s) { return "ui-" + std::to_string(s); }

}  // namespace quelvor::widgets
