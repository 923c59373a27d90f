#pragma once
// What every command reads and changes, and what it answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "builtin/builtin.h"
#include "services/json/json.h"

namespace quelvor {

// The snapshot a command runs against. A handler reports its changes only
// through `state` and `params`.
struct CommandContext {
    std::string origin = "plugin";
    std::string builtin;                  // the plug-in's built-in id; the second stage dispatches on it
    std::string label;                    // filled with the built-in id as well
    std::optional<std::string> state;     // the built-in's state text
    std::optional<std::string> sidechain; // "host" when "sc_external" is on
    ParamMap params;                      // every parameter of the built-in
    bool bypass = false;                  // panels grey their accent while set; the plug-in never sets it

    bool operator==(const CommandContext&) const = default;
};

// A context for `builtin` with these values and state; the sidechain is
// "host" when the built-in has an "sc_external" parameter set to 0.5 or more.
CommandContext make_command_context(std::string_view builtin, ParamMap params, std::optional<std::string> state);

class CommandOutcome {
public:
    static constexpr std::uint8_t not_handled_code = 254;
    static constexpr std::uint8_t error_code = 255;

    static CommandOutcome reply(json::Value value) { return CommandOutcome(std::move(value)); }
    static CommandOutcome not_handled() { return CommandOutcome(not_handled_code, {}); }
    static CommandOutcome error(std::string text) { return CommandOutcome(error_code, std::move(text)); }

    // 0 null, 1 boolean, 2 number, 3 text, 4 array, 5 object; 254 not handled; 255 error
    std::uint8_t code() const noexcept;
    bool is_reply() const noexcept { return code_ < not_handled_code; }
    bool is_not_handled() const noexcept { return code_ == not_handled_code; }
    bool is_error() const noexcept { return code_ == error_code; }
    const json::Value& value() const noexcept { return value_; }
    const std::string& error_text() const noexcept { return error_; }

private:
    explicit CommandOutcome(json::Value v);
    CommandOutcome(std::uint8_t code, std::string text) : code_(code), error_(std::move(text)) {}

    std::uint8_t code_ = 0;
    json::Value value_;
    std::string error_;
};

}  // namespace quelvor
