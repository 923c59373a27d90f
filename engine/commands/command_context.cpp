/*
 * Builds the context a command starts from and sorts a reply into its numeric kind. An id the
 * catalogue does not know still gives a usable context, only without a sidechain.
 */
#include "commands/command_context.h"

#include "catalogue/catalogue.h"

namespace quelvor {

CommandContext make_command_context(std::string_view builtin, ParamMap params, std::optional<std::string> state) {
    CommandContext ctx;
    ctx.builtin = std::string(builtin);
    ctx.label = ctx.builtin;
    ctx.state = std::move(state);
    ctx.params = std::move(params);
    if (const BuiltinDescriptor* row = find_builtin(builtin); row && param_index(*row, "sc_external") >= 0) {
        auto it = ctx.params.find("sc_external");
        if (it != ctx.params.end() && it->second >= 0.5) ctx.sidechain = "host";
    }
    return ctx;
}

// Switches on the stored member because the argument has already been moved from. Signed, unsigned
// and floating numbers share code 2; objects fall to the default, 5.
CommandOutcome::CommandOutcome(json::Value v) : value_(std::move(v)) {
    switch (value_.type()) {
        case json::Value::value_t::null: code_ = 0; break;
        case json::Value::value_t::boolean: code_ = 1; break;
        case json::Value::value_t::number_integer:
        case json::Value::value_t::number_unsigned:
        case json::Value::value_t::number_float: code_ = 2; break;
        case json::Value::value_t::string: code_ = 3; break;
        case json::Value::value_t::array: code_ = 4; break;
        default: code_ = 5; break;
    }
}

std::uint8_t CommandOutcome::code() const noexcept { return code_; }

}  // namespace quelvor
