// stand-in-model FILE: writes the stem splitter's stand-in model (seeded, not
// trained) for QUELVOR_FENLOWE_MODEL.
#include <cstdio>
#include <fstream>

#include "dsp/fenlowe/model.h"
#include "tool.h"

namespace quelvor::tool {

int run_stand_in_model(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fputs("usage: quelvor-engine stand-in-model FILE\n", stderr);
        return 2;
    }
    const auto bytes = fenlowe::stand_in_model();
    const std::string tmp = args[0] + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out || std::rename(tmp.c_str(), args[0].c_str()) != 0) {
            std::remove(tmp.c_str());
            std::fprintf(stderr, "quelvor-engine: cannot write %s\n", args[0].c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace quelvor::tool
