#pragma once
// Names for the threads the program starts ("quelvor-panel",
// "gurnick-pack-install", ...). The system keeps at most 15 bytes of a name,
// so longer names are cut, on a whole UTF-8 character, when they are set;
// the code keeps using the full names.
#include <string>
#include <string_view>

namespace quelvor {

// The name as the system will hold it: at most 15 bytes.
std::string system_thread_name(std::string_view name);

// [thread-safe] Names the calling thread; false when the system refused.
bool set_current_thread_name(std::string_view name);

}  // namespace quelvor
