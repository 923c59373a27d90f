// stand-in-model FILE: writes the stem splitter's stand-in model (seeded, not
// trained) for QUELVOR_FENLOWE_MODEL.
#include <cstdio>
#include <string_view>

#include "dsp/fenlowe/model.h"
#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "tool.h"

namespace quelvor::tool {

int run_stand_in_model(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fputs("usage: quelvor-engine stand-in-model FILE\n", stderr);
        return 2;
    }
    const auto bytes = fenlowe::stand_in_model();
    // Views the model's bytes as text without copying them, so bytes has to live until the file
    // has been written.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The call's result is true when something went wrong, so this branch is the failure path and
    // ends with status 1.
    if (platform::replace_file_contents(platform::path_from_utf8(args[0]), text)) {
        std::fprintf(stderr, "quelvor-engine: cannot write %s\n", args[0].c_str());
        return 1;
    }
    return 0;
}

}  // namespace quelvor::tool
