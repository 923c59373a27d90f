#pragma once
// Environment and folder helpers for tests that touch the settings folder.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "files/utf8_path.h"
#include "os/environment.h"

namespace quelvor::testing {

// Windows opens a file named as a device ("con", "aux") as that device, so
// such names are tried on Linux only.
#ifdef _WIN32
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// Sets (or, with null, removes) an environment variable and restores it.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name), old_(platform::environment_variable(name)) {
        (void)platform::set_environment_variable(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // A path as the value (its UTF-8 text).
    EnvVar(const char* name, const std::filesystem::path& value) : name_(name), old_(platform::environment_variable(name)) {
        (void)platform::set_environment_variable(name, platform::path_to_utf8(value));
    }
    ~EnvVar() { (void)platform::set_environment_variable(name_, old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "quelvor-test") {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// QUELVOR_SETTINGS_DIR pointing at a fresh folder for the test's life.
class TempSettings {
public:
    TempSettings() : env_("QUELVOR_SETTINGS_DIR", dir_.path()) {}
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    EnvVar env_;
};

}  // namespace quelvor::testing
