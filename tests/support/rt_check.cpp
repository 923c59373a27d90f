/*
 * Counts the allocations, frees and lock calls a thread makes while it is inside a scope. The
 * replaced global new and delete operators and the lock functions at the end of the file report to
 * small counting helpers, which add to per-thread counters only while that thread's depth is above
 * zero. RtScope and the rt_thread_begin and rt_thread_end pair raise and lower the depth and read
 * the counters. RtModuleWatch feeds calls seen in another module into the same counters. With
 * QUELVOR_RT_CHECK_DISABLED the operators, lock functions and watch drop out and the counters stay
 * at zero.
 */
#include "rt_check.h"

#include <cstdlib>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

#include "test_support/module_call_watch.h"
#include "test_support/thread_word.h"

#ifndef QUELVOR_RT_CHECK_DISABLED
#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <pthread.h>
#endif

namespace quelvor::testing {
namespace {
// The thread's nesting depth of scopes and its counts, in words that need
// no allocation or lock (the calls counted here come back through them).
platform::testing::ThreadWord t_depth, t_allocations, t_frees, t_locks;

void add_one(platform::testing::ThreadWord& w) { w.set(w.get() + 1); }
// A depth instead of a flag, so that the end of an inner scope does not stop the counting for the
// outer one.
bool counting() { return t_depth.get() > 0; }
RtCounts current_counts() { return {t_allocations.get(), t_frees.get(), t_locks.get()}; }
}  // namespace

#ifdef QUELVOR_RT_CHECK_DISABLED
// Lets a caller tell a count of zero that was measured from one that nothing could have raised.
bool rt_check_available() { return false; }
#else
bool rt_check_available() { return true; }
#endif

// The counters are not cleared here, only noted, so nested scopes can share them. outer_ must be
// worked out before the depth goes up, or it would be false for the outermost scope too.
RtScope::RtScope() : start_(current_counts()), outer_(!counting()) { add_one(t_depth); }
RtScope::~RtScope() { t_depth.set(t_depth.get() - 1); }
// Entered at 3 allocations and read at 5, a scope reports 2; calls made in a nested scope are
// included.
RtCounts RtScope::counts() const {
    RtCounts c = current_counts();
    return {c.allocations - start_.allocations, c.frees - start_.frees, c.locks - start_.locks};
}

// Zeroes the counters, so no RtScope may be open on this thread: its starting counts would no
// longer fit.
void rt_thread_begin() {
    t_allocations.set(0);
    t_frees.set(0);
    t_locks.set(0);
    add_one(t_depth);
}
// The totals since rt_thread_begin, with no start to subtract.
RtCounts rt_thread_end() {
    t_depth.set(t_depth.get() - 1);
    return current_counts();
}

namespace detail {
void count_watched(platform::testing::WatchedCall call) noexcept {
    if (!counting()) return;
    switch (call) {
        case platform::testing::WatchedCall::allocation: add_one(t_allocations); break;
        case platform::testing::WatchedCall::free: add_one(t_frees); break;
        case platform::testing::WatchedCall::lock: add_one(t_locks); break;
    }
}
inline void count_alloc() {
    if (counting()) add_one(t_allocations);
}
// Deleting null releases nothing, so it does not count.
inline void count_free(void* p) {
    if (p != nullptr && counting()) add_one(t_frees);
}
inline void count_lock() {
    if (counting()) add_one(t_locks);
}
}  // namespace detail

#ifdef QUELVOR_RT_CHECK_DISABLED
RtModuleWatch::RtModuleWatch(const void*) {}
bool RtModuleWatch::counting() const { return false; }
#else
RtModuleWatch::RtModuleWatch(const void* address)
    : watch_(std::make_unique<platform::testing::ModuleCallWatch>(address, &detail::count_watched)) {}
bool RtModuleWatch::counting() const { return watch_->watching(); }
#endif
RtModuleWatch::~RtModuleWatch() = default;
}  // namespace quelvor::testing

#ifndef QUELVOR_RT_CHECK_DISABLED
using quelvor::testing::detail::count_alloc;
using quelvor::testing::detail::count_free;
using quelvor::testing::detail::count_lock;

namespace {
void* checked_alloc(std::size_t n) {
    count_alloc();
    // malloc(0) may return null, which would be taken for a failure below; one byte avoids that.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* checked_aligned(std::size_t n, std::align_val_t a) {
    count_alloc();
    std::size_t al = static_cast<std::size_t>(a);
#ifdef _WIN32
    void* p = _aligned_malloc(n == 0 ? al : n, al);  // the C runtime has no aligned_alloc
#else
    // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 100 bytes at
    // 64 become 163 / 64 * 64 = 128.
    void* p = std::aligned_alloc(al, (n + al - 1) / al * al);
#endif
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// Memory from _aligned_malloc must go back through _aligned_free, while aligned_alloc pairs with
// plain free.
void aligned_release(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}
}  // namespace

void* operator new(std::size_t n) { return checked_alloc(n); }
void* operator new[](std::size_t n) { return checked_alloc(n); }
// Calls malloc directly because checked_alloc throws, which would end the program in a noexcept
// function; failure is a null result here.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { count_alloc(); return std::malloc(n == 0 ? 1 : n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { count_alloc(); return std::malloc(n == 0 ? 1 : n); }
void* operator new(std::size_t n, std::align_val_t a) { return checked_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return checked_aligned(n, a); }
void operator delete(void* p) noexcept { count_free(p); std::free(p); }
void operator delete[](void* p) noexcept { count_free(p); std::free(p); }
void operator delete(void* p, std::size_t) noexcept { count_free(p); std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { count_free(p); std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { count_free(p); aligned_release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { count_free(p); aligned_release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { count_free(p); aligned_release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { count_free(p); aligned_release(p); }

// Lock calls are counted by standing in for the pthread functions and
// forwarding to the real ones.
extern "C" {
#ifdef _WIN32
// Windows programs link winpthreads statically, so the linker's --wrap sends
// every lock call here (tests/support/CMakeLists.txt).
int __real_pthread_mutex_lock(pthread_mutex_t* m);
int __real_pthread_rwlock_rdlock(pthread_rwlock_t* l);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t* l);

int __wrap_pthread_mutex_lock(pthread_mutex_t* m) {
    count_lock();
    return __real_pthread_mutex_lock(m);
}
int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    count_lock();
    return __real_pthread_rwlock_rdlock(l);
}
int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    count_lock();
    return __real_pthread_rwlock_wrlock(l);
}
#else
using lock_fn = int (*)(pthread_mutex_t*);
using rw_fn = int (*)(pthread_rwlock_t*);

int pthread_mutex_lock(pthread_mutex_t* m) {
    // RTLD_NEXT finds the definition after this one in the search order; calling the function by
    // name would come straight back here. The static keeps the lookup to the first call.
    static lock_fn real = reinterpret_cast<lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    count_lock();
    return real(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    static rw_fn real = reinterpret_cast<rw_fn>(dlsym(RTLD_NEXT, "pthread_rwlock_rdlock"));
    count_lock();
    return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    static rw_fn real = reinterpret_cast<rw_fn>(dlsym(RTLD_NEXT, "pthread_rwlock_wrlock"));
    count_lock();
    return real(l);
}
#endif
}
#endif
