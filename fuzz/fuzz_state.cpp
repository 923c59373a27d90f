// Plug-in states and built-in state texts as a host or a damaged song hands
// them over: the plug-in's loader, then the built-ins' own state readers on a
// prepared engine that plays a block afterwards.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "desc.h"
#include "fuzz_env.h"
#include "plugin.h"

namespace {

using namespace quelvor;

struct Target {
    clap::PluginInstance* inst = nullptr;
    BuiltinPtr engine;
    ParamMap params;
};

Target make(std::string_view id) {
    Target t;
    const int row = clap::find_row_index(id);
    if (row >= 0) {
        t.inst = clap::create_instance(static_cast<std::size_t>(row), nullptr);
        t.inst->plugin.init(&t.inst->plugin);
    }
    t.engine = create_builtin(id);
    if (t.engine) t.engine->prepare(48000.0f, 256);
    t.params = default_param_map(id);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::private_folders();
    static Target targets[] = {make("pravolt"), make("vasp"), make("gurnick"), make("ulvan"), make("bexlow")};
    if (size == 0) return 0;
    Target& t = targets[data[0] % std::size(targets)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (t.inst != nullptr) (void)clap::load_state_text(*t.inst, text);
    if (t.engine) {
        t.engine->set_state(text);
        t.engine->apply_params(t.params);
        std::vector<float> left(256), right(256);
        const MidiEvent on{0, 0x90, 60, 100, 3};
        ProcessContext ctx;
        ctx.events = {&on, 1};
        t.engine->process(left, right, ctx);
        t.engine->reset();
    }
    return 0;
}
