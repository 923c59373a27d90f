#pragma once
// The user's known folders on this platform.
// [thread-safe] Read from the environment and user-dirs.dirs on every call.
#include <filesystem>
#include <optional>

namespace quelvor {

// $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> roaming_app_data_dir();
// XDG_MUSIC_DIR (from the environment or user-dirs.dirs), else $HOME/Music.
std::optional<std::filesystem::path> music_dir();

}  // namespace quelvor
