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

// Whether a module loaded by path allocates and locks through this
// program's own functions (ELF symbol interposition), so that stand-ins
// counting those calls see the module's too. False on Windows, where each
// DLL carries its own C runtime and thread library.
bool loaded_modules_share_allocator();

// Whether the module at `path` is loaded in this process now (no load).
bool module_is_loaded(const std::filesystem::path& path);

}  // namespace quelvor::platform
