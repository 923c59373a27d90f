/*
 * Copies main's argv into owned strings, leaving out argv[0] and changing no byte.
 */
#include "os/program_arguments.h"

namespace quelvor::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
    if (argc < 2 || argv == nullptr) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace quelvor::platform
