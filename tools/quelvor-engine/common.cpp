/*
 * Reads option values for the tool's verbs: text given directly or through @FILE, and a JSON
 * object of numbers laid over a parameter map, with failures reported on stderr and returned as
 * false.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include "files/utf8_path.h"
#include "services/json/json.h"
#include "tool.h"

namespace quelvor::tool {

bool read_text_arg(const std::string& arg, std::string& out) {
    if (arg.empty() || arg[0] != '@') {
        out = arg;
        return true;
    }
    // Binary mode keeps the file's line endings as they are.
    std::ifstream in(platform::path_from_utf8(arg.substr(1)), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quelvor-engine: cannot read %s\n", arg.substr(1).c_str());
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

bool apply_params_arg(const std::string& text, ParamMap& params) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) {
        std::fprintf(stderr, "quelvor-engine: --params: %s\n",
                     parsed ? "expected an object of key to number" : parsed.error().c_str());
        return false;
    }
    // Entries are stored as they are read, so those ahead of a bad one are already in the map when
    // this returns false.
    for (const auto& [key, value] : parsed->items()) {
        auto v = json::as_f64(value);
        if (!v) {
            std::fprintf(stderr, "quelvor-engine: --params: '%s' is not a number\n", key.c_str());
            return false;
        }
        params[key] = *v;
    }
    return true;
}

}  // namespace quelvor::tool
