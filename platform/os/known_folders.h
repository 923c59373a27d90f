#pragma once
// The user's known folders on this platform. On Windows they are the shell's
// known folders (Profile, RoamingAppData, Music); elsewhere the XDG rules:
// $HOME, $XDG_CONFIG_HOME (else $HOME/.config) and XDG_MUSIC_DIR from the
// environment or user-dirs.dirs (else $HOME/Music). The system's font folder
// is Windows' only: %WINDIR%\Fonts (C:\Windows\Fonts when WINDIR is not set);
// elsewhere the fonts are a search list of the editor's (panels/wx/fonts.cpp).
// [thread-safe] Asked of the system on every call.
#include <filesystem>
#include <optional>

namespace quelvor::platform {

std::optional<std::filesystem::path> profile_dir();
std::optional<std::filesystem::path> roaming_app_data_dir();
std::optional<std::filesystem::path> music_dir();
std::optional<std::filesystem::path> system_fonts_dir();

}  // namespace quelvor::platform
