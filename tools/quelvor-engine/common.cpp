#include <cstdio>
#include <fstream>
#include <sstream>

#include "tool.h"

namespace quelvor::tool {

bool read_text_arg(const std::string& arg, std::string& out) {
    if (arg.empty() || arg[0] != '@') {
        out = arg;
        return true;
    }
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quelvor-engine: cannot read %s\n", arg.substr(1).c_str());
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace quelvor::tool
