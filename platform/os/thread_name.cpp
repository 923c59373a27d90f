/*
 * Cuts a name at its first NUL, then to the byte limit.
 */
#include "os/thread_name.h"

namespace quelvor::platform {

std::string system_thread_name(std::string_view name) {
    constexpr std::size_t k_limit = 15;
    std::size_t cut = name.find('\0');
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    if (name.size() <= k_limit) return std::string(name);
    // name[end] is the first byte dropped: with 14 ASCII letters before "é", it is a continuation
    // byte, so end moves from 15 to 14.
    std::size_t end = k_limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

}  // namespace quelvor::platform
