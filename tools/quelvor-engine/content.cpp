// content kit DIR [--id ID]: writes the project's own synthesised starter kit.
// content instrument DIR: writes its two synthesised instruments below DIR.
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/gurnick/kit_generator.h"
#include "dsp/sampled/instrument_generator.h"
#include "tool.h"

namespace quelvor::tool {

int run_content(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "instrument") {
        if (auto s = generate_instruments(args[1]); !s) {
            std::fprintf(stderr, "quelvor-engine: %s\n", s.error().c_str());
            return 1;
        }
        return 0;
    }
    if (args.size() < 2 || args[0] != "kit") {
        std::fputs("usage: quelvor-engine content kit DIR [--id ID] | content instrument DIR\n", stderr);
        return 2;
    }
    std::string id(k_starter_kit_id);
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--id" && i + 1 < args.size()) {
            id = args[++i];
        } else {
            std::fprintf(stderr, "quelvor-engine: bad option %s\n", args[i].c_str());
            return 2;
        }
    }
    if (id.empty()) {
        std::fputs("quelvor-engine: the kit id must not be empty\n", stderr);
        return 2;
    }
    if (auto s = generate_starter_kit(args[1], id); !s) {
        std::fprintf(stderr, "quelvor-engine: %s\n", s.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace quelvor::tool
