#include "commands/command_context.h"

namespace quelvor {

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
