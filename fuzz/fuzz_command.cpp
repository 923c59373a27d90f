// Commands as a panel or a script sends them: the first line names the
// command, the rest is its JSON arguments; the first byte picks the built-in
// whose context the command runs against.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"
#include "commands/command_context.h"
#include "commands/dispatch.h"
#include "fuzz_env.h"
#include "services/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelvor;
    fuzz::private_folders();
    static const char* const ids[] = {"pravolt", "vasp", "vintrel", "gurnick", "ulvan", "bexlow", "hendrove", "eq"};
    if (size == 0) return 0;
    const std::string_view id = ids[data[0] % std::size(ids)];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t eol = rest.find('\n');
    const std::string_view name = rest.substr(0, eol);
    const std::string_view args_text = eol == std::string_view::npos ? std::string_view("{}") : rest.substr(eol + 1);
    auto args = json::parse(args_text);
    if (!args) return 0;
    CommandContext ctx = make_command_context(id, default_param_map(id), std::nullopt);
    (void)dispatch_command(name, *args, ctx);
    return 0;
}
