#pragma once
// Loaded modules (shared objects, DLLs): finding the one that holds an
// address, pinning it in the process, and loading plug-ins by path.
// [thread-safe] All of them.
#include <filesystem>
#include <optional>
#include <string>

namespace quelvor::platform {

// Pins the module that holds `address` (one of its own functions) so the
// process never unloads it, whatever the host does with its handle later.
// False when the system knows no module there.
bool pin_module_containing(const void* address);

// The file of the module that holds `address` as an absolute path, or none.
// A module loaded by a relative path is placed against the working folder
// at its load (for a module other than the caller's own: the current one).
std::optional<std::filesystem::path> module_path_containing(const void* address);

// The system's handle of the module that holds `address` without changing
// its reference count (on Windows its HMODULE, which is also its instance
// handle; elsewhere its load address); null when the system knows none.
void* module_handle_containing(const void* address);

// The exported symbol `name` of the module that holds `address`, looked up
// without loading anything; null when it has none.
void* module_symbol_containing(const void* address, const char* name);

// A module loaded by path, unloaded when the object goes (which the system
// may defer, or never do for a pinned module).
class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule();
    LoadedModule(LoadedModule&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    LoadedModule& operator=(LoadedModule&& other) noexcept;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Loads the module; on failure `loaded()` is false and `error` (when
    // given) holds the system's text.
    static LoadedModule load(const std::filesystem::path& path, std::string* error = nullptr);
    bool loaded() const noexcept { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    // Unloads now (as the destructor would).
    void close();

private:
    void* handle_ = nullptr;
};

// A library of the system's own, by file name, loaded when first asked for
// from the system's folder only (on Windows System32: never the program's
// folder, the current one or PATH, where a stray copy could sit) and kept for
// the process' life, so that what is taken from it stays valid. Null, with
// the system's text in `error` when given, when it is missing or fails to load.
void* load_system_library(const char* file_name, std::string* error = nullptr);
// The exported symbol `name` of a library `load_system_library` gave; null
// when it has none (or for a null library).
void* system_library_symbol(void* library, const char* name);
// Whether `name` is a file name alone (no folder part, not empty): the only
// names `load_system_library` takes.
bool is_bare_file_name(const char* name) noexcept;

// Whether the module at `path` is loaded in this process now (no load).
bool module_is_loaded(const std::filesystem::path& path);

}  // namespace quelvor::platform
