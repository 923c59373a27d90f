/*
 * Finds the user's folders from environment variables and, for music, from user-dirs.dirs in the
 * configuration folder. Each lookup falls back in steps: music_dir asks roaming_app_data_dir where
 * that file is and profile_dir for the last resort, so without HOME it may end with none. Nothing
 * is cached, and the folders are not checked for existence.
 */
#include "os/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace quelvor::platform {

namespace fs = std::filesystem;

namespace {

std::string_view trim_blanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The XDG rules ignore relative paths in these variables.
std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // An empty value fails here too, as its first character is the terminating NUL.
    if (!v || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

// A value of user-dirs.dirs: "$HOME/Music" or "/abs/path", quoted.
std::optional<fs::path> user_dirs_value(const std::string& line, std::string_view key) {
    std::string_view s = trim_blanks(line);
    if (s.substr(0, key.size()) != key) return std::nullopt;
    s.remove_prefix(key.size());
    s = trim_blanks(s);
    // Requiring '=' next rejects longer names that merely begin with the key.
    if (s.empty() || s[0] != '=') return std::nullopt;
    s = trim_blanks(s.substr(1));
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
    s = s.substr(1, s.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash is dropped and the character after it kept as it is, so \" gives a plain
        // quote.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value.push_back(s[i]);
    }
    if (value.rfind("$HOME", 0) == 0) {
        auto home = profile_dir();
        if (!home) return std::nullopt;
        std::string rest = value.substr(5);
        // With HOME=/home/u, "$HOME/Music" gives "/home/u/Music" and "$HOME" alone gives
        // "/home/u"; "$HOMEX" is another variable and is refused.
        if (!rest.empty() && rest[0] != '/') return std::nullopt;
        return fs::path(home->native() + rest);
    }
    if (value.empty() || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

}  // namespace

std::optional<fs::path> profile_dir() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return fs::path(home);
}

std::optional<fs::path> roaming_app_data_dir() {
    if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return xdg;
    if (auto home = profile_dir()) return *home / ".config";
    return std::nullopt;
}

std::optional<fs::path> music_dir() {
    if (auto env = absolute_env("XDG_MUSIC_DIR")) return env;
    if (auto config = roaming_app_data_dir()) {
        std::ifstream in(*config / "user-dirs.dirs");
        std::string line;
        // A missing file leaves the stream failed, so the loop doesn't run. An unusable line is
        // passed over, and the first usable one wins.
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '#') continue;
            if (auto v = user_dirs_value(line, "XDG_MUSIC_DIR")) return v;
        }
    }
    if (auto home = profile_dir()) return *home / "Music";
    return std::nullopt;
}

std::optional<fs::path> system_fonts_dir() { return std::nullopt; }

}  // namespace quelvor::platform
