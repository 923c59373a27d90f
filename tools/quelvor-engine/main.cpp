// quelvor-engine: drives any built-in of the engine from the command line.
//
//   quelvor-engine params ID
//   quelvor-engine command ID NAME [ARGS_JSON] [--state TEXT|@FILE] [--params JSON]
//   quelvor-engine render ID [options]
//   quelvor-engine content kit|pack DIR [--id ID]
//   quelvor-engine stand-in-model FILE
//   quelvor-engine transcribe FILE [--params JSON]
//   quelvor-engine panel ID --width W --height H [--params JSON] [--rate HZ] [--frames N]
//
// Output is JSON on standard output and stays stable: scripts and tests read it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "os/program_arguments.h"
#include "tool.h"

namespace {

struct Verb {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* synopsis;
};

// Every verb, in the order the usage lists them.
constexpr Verb k_verbs[] = {
    {"params", quelvor::tool::run_params, "params ID"},
    {"command", quelvor::tool::run_command, "command ID NAME [ARGS_JSON|@FILE] [--state TEXT|@FILE] [--params JSON] [--rate HZ]"},
    {"render", quelvor::tool::run_render, "render ID --out FILE.wav [--notes FILE] [--state TEXT|@FILE] [options]"},
    {"content", quelvor::tool::run_content, "content kit|pack DIR [--id ID] | content instrument DIR | content sounds [...]"},
    {"stand-in-model", quelvor::tool::run_stand_in_model, "stand-in-model FILE"},
    {"transcribe", quelvor::tool::run_transcribe, "transcribe FILE [--params JSON]"},
    {"panel", quelvor::tool::run_panel, "panel ID --width W --height H [--params JSON] [--rate HZ] [--frames N]"},
};

void print_usage(std::FILE* to) {
    std::fputs("usage:", to);
    for (const Verb& v : k_verbs) std::fprintf(to, " quelvor-engine %s\n      ", v.synopsis);
    std::fputs(" (a verb without its arguments says what it takes)\n", to);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = quelvor::platform::program_arguments(argc, argv);
    if (args.empty()) {
        print_usage(stderr);
        return 2;
    }
    std::string verb = args.front();
    args.erase(args.begin());
    if (verb == "--help" || verb == "-h" || verb == "help") {
        print_usage(stdout);
        return 0;
    }
    for (const Verb& v : k_verbs)
        if (verb == v.name) return v.run(args);
    std::fprintf(stderr, "quelvor-engine: unknown verb '%s'\n", verb.c_str());
    return 2;
}
