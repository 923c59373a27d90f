#include "os/process.h"

namespace quelvor::platform {

bool url_safe_for_handler(std::string_view url) {
    auto starts_ci = [&](std::string_view prefix) {
        if (url.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (!(starts_ci("https://") || starts_ci("http://") || starts_ci("quelvor://"))) return false;
    for (unsigned char c : url) {
        // A blank or a quote would end the argument on a Windows command
        // line; control characters are never part of an address.
        if (c <= 0x20 || c == 0x7f || c == '"') return false;
    }
    return true;
}

std::optional<std::string> run_and_read_output(const std::vector<std::string>& argv) {
    auto run = run_program(argv);
    if (!run || run->exit_code != 0) return std::nullopt;
    return std::move(run->output);
}

}  // namespace quelvor::platform
