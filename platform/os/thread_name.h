#pragma once
// Names for the threads the program starts ("quelvor-panel",
// "gurnick-pack-install", ...). Linux keeps at most 15 bytes of a name, so
// longer names are cut, on a whole UTF-8 character, when they are set; the
// code keeps using the full names.
#include <cstddef>
#include <string>
#include <string_view>

namespace quelvor::platform {

// The name as the system will hold it: at most 15 bytes.
std::string system_thread_name(std::string_view name);

// [thread-safe] Names the calling thread; false when the system refused.
bool set_current_thread_name(std::string_view name);

// [thread-safe] The calling thread's name as the system holds it ("" when
// it has none or the system cannot tell).
std::string current_thread_name();

// Starts body on a detached thread with a stack of at least stack_bytes (0:
// the system's default). False (and body dropped) when the system cannot
// start one; `error`, when given, then gets the system's text.
bool start_detached_thread(std::size_t stack_bytes, void (*body)(void*), void* context, std::string* error = nullptr);

}  // namespace quelvor::platform
