#include <cstdio>

#include "tool.h"

namespace quelvor::tool {

// Replaced when this verb lands.
int run_command(const std::vector<std::string>&) {
    std::fputs("quelvor-engine: 'command' is not part of this build yet\n", stderr);
    return 2;
}

}  // namespace quelvor::tool
