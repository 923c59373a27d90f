#pragma once
// The process-wide drag serial shared by every control that drags (knobs,
// fields and the panels' own drag controls). [thread-safe] One atomic counter.
#include <cstdint>
#include <string>

namespace quelvor::widgets {

std::uint64_t next_drag_serial();                // 1, 2, 3, ...
std::string drag_key_of(std::uint64_t serial);   // "ui-" and the serial

}  // namespace quelvor::widgets
