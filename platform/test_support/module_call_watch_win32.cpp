#include "test_support/module_call_watch.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <type_traits>

#ifndef _WIN64
#error "the stand-ins forward with the x64 calling convention, which has one for every function"
#endif

namespace quelvor::platform::testing {
namespace {

std::atomic<WatchedCallSink> g_sink{nullptr};

// Ends the overload set for functions without parameters, so that call compiles for every
// signature.
inline bool null_first() { return false; }
// Looks at the first argument alone, which for free and operator delete is the block; a first
// argument that is no pointer counts as not null.
template <class T, class... Rest>
bool null_first(T first, Rest...) {
    if constexpr (std::is_pointer_v<T>)
        return first == nullptr;
    else
        return false;
}

// Lets a string literal be a template argument, so that each name gets a StandIn type of its own.
// N includes the terminator ("free" has N = 5), which keeps `text` usable with strcmp.
template <std::size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// One stand-in per watched name: tells the sink, then calls the function that
// the module's entry held. The function type is the import's own, so the
// arguments and the result pass through untouched.
template <Name N, WatchedCall K, class F>
struct StandIn;
template <Name N, WatchedCall K, class R, class... A>
struct StandIn<N, K, R(A...)> {
    static inline std::atomic<R (*)(A...)> real{nullptr};

    static R call(A... a) {
        // Only the telling is skipped for a null free; the call itself is still passed on below.
        if (K != WatchedCall::free || !null_first(a...))
            if (WatchedCallSink sink = g_sink.load(std::memory_order_relaxed)) sink(K);
        return real.load(std::memory_order_relaxed)(a...);
    }
    // Takes `original` as the function to call on; false when this name
    // already leads to another function (two runtimes' `malloc` in one
    // process), which one stand-in cannot tell apart.
    static bool adopt(void* original) {
        auto f = reinterpret_cast<R (*)(A...)>(original);
        // A failed exchange stores the current value in `expected`. So the first malloc is taken,
        // the same malloc from a second module passes through the comparison, and a different
        // malloc gives false.
        R (*expected)(A...) = nullptr;
        return real.compare_exchange_strong(expected, f) || expected == f;
    }
};

struct Watched {
    const char* name;
    void* stand_in;
    bool (*adopt)(void*);
};

// Makes the table row for one function. N.text belongs to a template parameter object, which lives
// as long as the program, so the name pointer may be kept in names_.
template <Name N, WatchedCall K, class F>
Watched row() {
    using S = StandIn<N, K, F>;
    return {N.text, reinterpret_cast<void*>(&S::call), &S::adopt};
}

constexpr auto alloc = WatchedCall::allocation;
constexpr auto release = WatchedCall::free;
constexpr auto lock = WatchedCall::lock;  // a lock taken or a wait

using new_fn = void*(std::size_t);
using new_nothrow_fn = void*(std::size_t, const std::nothrow_t&);
using new_aligned_fn = void*(std::size_t, std::align_val_t);
using new_aligned_nothrow_fn = void*(std::size_t, std::align_val_t, const std::nothrow_t&);
using delete_fn = void(void*);
using delete_sized_fn = void(void*, std::size_t);
using delete_aligned_fn = void(void*, std::align_val_t);
using delete_sized_aligned_fn = void(void*, std::size_t, std::align_val_t);
using delete_nothrow_fn = void(void*, const std::nothrow_t&);
// The pthread objects are passed by pointer; their types do not matter to the call.
using pthread_one_fn = int(void*);
using pthread_two_fn = int(void*, const void*);

// Every function through which a module allocates, frees, locks or waits:
// the C runtimes' (msvcrt's and the UCRT's), libstdc++'s operator new and
// delete and winpthreads' when they come from DLLs, and the system's heap,
// lock and wait functions.
const Watched* watched_table(std::size_t& count) {
    static const Watched table[] = {
        row<"malloc", alloc, decltype(::malloc)>(),
        row<"calloc", alloc, decltype(::calloc)>(),
        row<"realloc", alloc, decltype(::realloc)>(),
        row<"_recalloc", alloc, void*(void*, std::size_t, std::size_t)>(),
        row<"_expand", alloc, void*(void*, std::size_t)>(),
        row<"_malloc_base", alloc, void*(std::size_t)>(),
        row<"_calloc_base", alloc, void*(std::size_t, std::size_t)>(),
        row<"_realloc_base", alloc, void*(void*, std::size_t)>(),
        row<"_aligned_malloc", alloc, void*(std::size_t, std::size_t)>(),
        row<"_aligned_offset_malloc", alloc, void*(std::size_t, std::size_t, std::size_t)>(),
        row<"_aligned_realloc", alloc, void*(void*, std::size_t, std::size_t)>(),
        row<"_aligned_offset_realloc", alloc, void*(void*, std::size_t, std::size_t, std::size_t)>(),
        row<"_aligned_recalloc", alloc, void*(void*, std::size_t, std::size_t, std::size_t)>(),
        row<"_strdup", alloc, char*(const char*)>(),
        row<"strdup", alloc, char*(const char*)>(),
        row<"_wcsdup", alloc, wchar_t*(const wchar_t*)>(),
        row<"wcsdup", alloc, wchar_t*(const wchar_t*)>(),
        row<"free", release, decltype(::free)>(),
        row<"_free_base", release, void(void*)>(),
        row<"_aligned_free", release, void(void*)>(),
        row<"_Znwy", alloc, new_fn>(),
        row<"_Znay", alloc, new_fn>(),
        row<"_ZnwyRKSt9nothrow_t", alloc, new_nothrow_fn>(),
        row<"_ZnayRKSt9nothrow_t", alloc, new_nothrow_fn>(),
        row<"_ZnwySt11align_val_t", alloc, new_aligned_fn>(),
        row<"_ZnaySt11align_val_t", alloc, new_aligned_fn>(),
        row<"_ZnwySt11align_val_tRKSt9nothrow_t", alloc, new_aligned_nothrow_fn>(),
        row<"_ZnaySt11align_val_tRKSt9nothrow_t", alloc, new_aligned_nothrow_fn>(),
        row<"_ZdlPv", release, delete_fn>(),
        row<"_ZdaPv", release, delete_fn>(),
        row<"_ZdlPvy", release, delete_sized_fn>(),
        row<"_ZdaPvy", release, delete_sized_fn>(),
        row<"_ZdlPvSt11align_val_t", release, delete_aligned_fn>(),
        row<"_ZdaPvSt11align_val_t", release, delete_aligned_fn>(),
        row<"_ZdlPvySt11align_val_t", release, delete_sized_aligned_fn>(),
        row<"_ZdaPvySt11align_val_t", release, delete_sized_aligned_fn>(),
        row<"_ZdlPvRKSt9nothrow_t", release, delete_nothrow_fn>(),
        row<"_ZdaPvRKSt9nothrow_t", release, delete_nothrow_fn>(),
        row<"HeapAlloc", alloc, decltype(::HeapAlloc)>(),
        row<"HeapReAlloc", alloc, decltype(::HeapReAlloc)>(),
        row<"HeapFree", release, decltype(::HeapFree)>(),
        row<"RtlAllocateHeap", alloc, void*(void*, unsigned long, std::size_t)>(),
        row<"RtlReAllocateHeap", alloc, void*(void*, unsigned long, void*, std::size_t)>(),
        row<"RtlFreeHeap", release, unsigned char(void*, unsigned long, void*)>(),
        row<"LocalAlloc", alloc, decltype(::LocalAlloc)>(),
        row<"LocalReAlloc", alloc, decltype(::LocalReAlloc)>(),
        row<"LocalFree", release, decltype(::LocalFree)>(),
        row<"GlobalAlloc", alloc, decltype(::GlobalAlloc)>(),
        row<"GlobalReAlloc", alloc, decltype(::GlobalReAlloc)>(),
        row<"GlobalFree", release, decltype(::GlobalFree)>(),
        row<"VirtualAlloc", alloc, decltype(::VirtualAlloc)>(),
        row<"VirtualAllocEx", alloc, decltype(::VirtualAllocEx)>(),
        row<"VirtualFree", release, decltype(::VirtualFree)>(),
        row<"VirtualFreeEx", release, decltype(::VirtualFreeEx)>(),
        row<"CoTaskMemAlloc", alloc, void*(std::size_t)>(),
        row<"CoTaskMemRealloc", alloc, void*(void*, std::size_t)>(),
        row<"CoTaskMemFree", release, void(void*)>(),
        row<"EnterCriticalSection", lock, decltype(::EnterCriticalSection)>(),
        row<"TryEnterCriticalSection", lock, decltype(::TryEnterCriticalSection)>(),
        row<"AcquireSRWLockExclusive", lock, decltype(::AcquireSRWLockExclusive)>(),
        row<"AcquireSRWLockShared", lock, decltype(::AcquireSRWLockShared)>(),
        row<"TryAcquireSRWLockExclusive", lock, decltype(::TryAcquireSRWLockExclusive)>(),
        row<"TryAcquireSRWLockShared", lock, decltype(::TryAcquireSRWLockShared)>(),
        row<"WaitForSingleObject", lock, decltype(::WaitForSingleObject)>(),
        row<"WaitForSingleObjectEx", lock, decltype(::WaitForSingleObjectEx)>(),
        row<"WaitForMultipleObjects", lock, decltype(::WaitForMultipleObjects)>(),
        row<"WaitForMultipleObjectsEx", lock, decltype(::WaitForMultipleObjectsEx)>(),
        row<"SignalObjectAndWait", lock, decltype(::SignalObjectAndWait)>(),
        row<"MsgWaitForMultipleObjects", lock, DWORD(DWORD, const HANDLE*, BOOL, DWORD, DWORD)>(),
        row<"MsgWaitForMultipleObjectsEx", lock, DWORD(DWORD, const HANDLE*, DWORD, DWORD, DWORD)>(),
        row<"Sleep", lock, decltype(::Sleep)>(),
        row<"SleepEx", lock, decltype(::SleepEx)>(),
        row<"SleepConditionVariableCS", lock, decltype(::SleepConditionVariableCS)>(),
        row<"SleepConditionVariableSRW", lock, decltype(::SleepConditionVariableSRW)>(),
        row<"WaitOnAddress", lock, decltype(::WaitOnAddress)>(),
        row<"pthread_mutex_lock", lock, pthread_one_fn>(),
        row<"pthread_mutex_trylock", lock, pthread_one_fn>(),
        row<"pthread_mutex_timedlock", lock, pthread_two_fn>(),
        row<"pthread_rwlock_rdlock", lock, pthread_one_fn>(),
        row<"pthread_rwlock_wrlock", lock, pthread_one_fn>(),
        row<"pthread_rwlock_tryrdlock", lock, pthread_one_fn>(),
        row<"pthread_rwlock_trywrlock", lock, pthread_one_fn>(),
        row<"pthread_rwlock_timedrdlock", lock, pthread_two_fn>(),
        row<"pthread_rwlock_timedwrlock", lock, pthread_two_fn>(),
        row<"pthread_spin_lock", lock, pthread_one_fn>(),
        row<"pthread_cond_wait", lock, int(void*, void*)>(),
        row<"pthread_cond_timedwait", lock, int(void*, void*, const void*)>(),
        row<"sem_wait", lock, pthread_one_fn>(),
        row<"sem_timedwait", lock, pthread_two_fn>(),
        row<"nanosleep", lock, int(const void*, void*)>(),
    };
    count = std::size(table);
    return table;
}

// Null means that the import is not watched and its entry stays as it is.
const Watched* find_watched(const char* name) {
    std::size_t count = 0;
    const Watched* table = watched_table(count);
    for (std::size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

// Writes one import entry; the table may sit in a read-only page once loaded.
bool write_entry(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
    // Swapped in one atomic step, so a thread calling through the entry meanwhile gets either the
    // old or the new function, never a half-written address.
    InterlockedExchangePointer(slot, value);
    DWORD unused = 0;
    // The old protection is put back without a check: the entry has been written by now, and that
    // is what the result reports.
    VirtualProtect(slot, sizeof(void*), old, &unused);
    return true;
}

// In a loaded module an RVA is an offset from the base address: base 0x180000000 and rva 0x1000
// give 0x180001000.
template <class T>
const T* at(const std::uint8_t* base, DWORD rva) {
    return reinterpret_cast<const T*>(base + rva);
}

}  // namespace

ModuleCallWatch::ModuleCallWatch(const void* address, WatchedCallSink sink) {
    HMODULE module = nullptr;
    // A reference of our own, so that the entries can be put back later.
    if (address == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address), &module))
        return;
    // Kept before the checks that follow, so that the destructor gives the reference back even
    // when one of them ends the setup early.
    module_ = module;
    g_sink.store(sink, std::memory_order_relaxed);
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = at<IMAGE_DOS_HEADER>(base, 0);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    const auto* nt = at<IMAGE_NT_HEADERS64>(base, static_cast<DWORD>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return;
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without an import directory has nothing to redirect and counts as watched.
    if (imports.VirtualAddress != 0) {
        // The descriptors, one for each imported DLL, end with a zeroed one.
        for (const auto* d = at<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress); d->Name != 0; ++d) {
            // Without the name table the entries cannot be told apart.
            if (d->OriginalFirstThunk == 0) {
                put_back();
                return;
            }
            // Two parallel arrays: `names` still holds what was imported, while the loader has
            // filled `slots` with the functions' addresses. They must advance together, or an
            // entry would be matched with another function's name.
            const auto* names = at<IMAGE_THUNK_DATA64>(base, d->OriginalFirstThunk);
            auto* slots = const_cast<IMAGE_THUNK_DATA64*>(at<IMAGE_THUNK_DATA64>(base, d->FirstThunk));
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // Imported by number, so there is no name to look up.
                if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
                const auto* by_name = at<IMAGE_IMPORT_BY_NAME>(base, static_cast<DWORD>(names->u1.AddressOfData));
                const Watched* w = find_watched(reinterpret_cast<const char*>(by_name->Name));
                if (w == nullptr) continue;
                auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
                void* original = *slot;
                if (original == w->stand_in) continue;  // watched already
                if (!w->adopt(original) || !write_entry(slot, w->stand_in)) {
                    put_back();
                    return;
                }
                // Recorded only after the write succeeded, so put_back handles just the entries
                // that this watch changed.
                entries_.push_back({slot, original, w->stand_in});
                names_.push_back(w->name);
            }
        }
    }
    // Reached only when the walk finished without a failure; every early return leaves it false.
    watching_ = true;
}

ModuleCallWatch::~ModuleCallWatch() {
    // Must come before FreeLibrary: the entries lie in the module's own memory, which may be
    // unmapped with the last reference.
    put_back();
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

void ModuleCallWatch::put_back() noexcept {
    for (const Entry& e : entries_)
        if (*e.slot == e.stand_in) write_entry(e.slot, e.original);
    // Emptied so that a second run, from the destructor after a failed setup, finds nothing to do.
    entries_.clear();
    names_.clear();
    watching_ = false;
}

}  // namespace quelvor::platform::testing
