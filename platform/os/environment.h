#pragma once
// Environment variables as UTF-8 text (Windows keeps them in UTF-16; the
// narrow getenv there answers in the ANSI code page).
// [thread-safe] As long as nothing changes the environment meanwhile.
#include <filesystem>
#include <optional>
#include <string>

namespace quelvor::platform {

// The variable's value, or none when it is not set.
std::optional<std::string> environment_variable(const char* name);

// The variable's value read as a path (set but empty gives an empty path).
std::optional<std::filesystem::path> environment_path(const char* name);

// Sets the variable to UTF-8 `value`, or removes it when none; false when
// the system refused. (Tests and tools; the plug-in never changes its host's
// environment.)
bool set_environment_variable(const char* name, const std::optional<std::string>& value);

}  // namespace quelvor::platform
