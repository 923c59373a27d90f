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

int main(int argc, char** argv) {
    std::vector<std::string> args = quelvor::platform::program_arguments(argc, argv);
    if (args.empty()) {
        std::fputs("usage: quelvor-engine params ID | command ID NAME [ARGS_JSON] [--state TEXT|@FILE] "
                   "[--params JSON] | render ID [options]\n",
                   stderr);
        return 2;
    }
    std::string verb = args.front();
    args.erase(args.begin());
    if (verb == "params") return quelvor::tool::run_params(args);
    if (verb == "command") return quelvor::tool::run_command(args);
    if (verb == "render") return quelvor::tool::run_render(args);
    if (verb == "content") return quelvor::tool::run_content(args);
    if (verb == "stand-in-model") return quelvor::tool::run_stand_in_model(args);
    if (verb == "transcribe") return quelvor::tool::run_transcribe(args);
    if (verb == "panel") return quelvor::tool::run_panel(args);
    std::fprintf(stderr, "quelvor-engine: unknown verb '%s'\n", verb.c_str());
    return 2;
}
