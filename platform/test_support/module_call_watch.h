#pragma once
// For the real-time check: the allocation, free, lock and wait calls that a
// loaded module (a plug-in) makes, told to a counter before they run.
//
// On POSIX a loaded module's operator new and pthread lock calls already
// reach the program's own stand-ins (ELF symbol interposition), so a watch
// has nothing to do. On Windows a DLL calls its C runtime, the heap and the
// lock and wait functions through its own import address table: a watch
// points the table's entries for those functions at stand-ins that tell the
// sink and then call the function the entry held. Code linked into the DLL
// statically (libstdc++, libgcc, winpthreads) calls out through the same
// table, so its allocations and its blocking waits are seen; what never
// leaves the DLL (winpthreads' uncontended mutex, an atomic spin) is not.
// [main-thread] Making and ending watches. [thread-safe] The stand-ins.
#include <vector>

namespace quelvor::platform::testing {

enum class WatchedCall { allocation, free, lock };

// Told on the calling thread before the real function runs. It must not
// allocate, lock or wait itself (see ThreadWord). A free of a null pointer
// is not told.
using WatchedCallSink = void (*)(WatchedCall) noexcept;

class ModuleCallWatch {
public:
    // Watches the module that holds `address` (one of its functions) until
    // the object goes, keeping the module loaded meanwhile. There is one sink
    // for the process (the latest watch's) and one watch a module at a time.
    ModuleCallWatch(const void* address, WatchedCallSink sink);
    ~ModuleCallWatch();
    ModuleCallWatch(const ModuleCallWatch&) = delete;
    ModuleCallWatch& operator=(const ModuleCallWatch&) = delete;

    // Whether the module's calls are seen: on POSIX always; on Windows when
    // the module was found and every entry of a watched function in its
    // import table now leads to a stand-in.
    bool watching() const noexcept { return watching_; }
    // The names of the imports redirected (none on POSIX), for tests.
    const std::vector<const char*>& redirected() const noexcept { return names_; }

private:
    struct Entry {
        void** slot;
        void* original;
        void* stand_in;
    };
    void put_back() noexcept;
    std::vector<Entry> entries_;
    std::vector<const char*> names_;
    void* module_ = nullptr;
    bool watching_ = false;
};

}  // namespace quelvor::platform::testing
