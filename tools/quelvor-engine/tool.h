#pragma once
// The verbs of quelvor-engine, one file each.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"

namespace quelvor::tool {

int run_params(const std::vector<std::string>& args);
int run_command(const std::vector<std::string>& args);
int run_content(const std::vector<std::string>& args);
int run_stand_in_model(const std::vector<std::string>& args);
// The transcriber on an audio file: its notes.
int run_transcribe(const std::vector<std::string>& args);
int run_render(const std::vector<std::string>& args);
// The draw list of a built-in's own effect panel.
int run_panel(const std::vector<std::string>& args);
// Any built-in through its operations.
int render_builtin(const std::vector<std::string>& args);

// Why the built-in cannot play what its state names (a kit or instrument
// that none of the places it looks in holds, naming each), or none.
std::optional<std::string> missing_content(std::string_view id, const std::optional<std::string>& state);

// Reads TEXT, or the file named after '@'; false with a message on stderr.
bool read_text_arg(const std::string& arg, std::string& out);
// Sets the numbers of a --params JSON object in `params`; false with a message on stderr.
bool apply_params_arg(const std::string& text, ParamMap& params);

}  // namespace quelvor::tool
