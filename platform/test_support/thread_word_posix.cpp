#include "test_support/thread_word.h"

#include <pthread.h>

#include <cstdlib>

namespace quelvor::platform::testing {

unsigned long ThreadWord::slot() noexcept {
    unsigned long have = slot_plus_one_.load(std::memory_order_acquire);
    if (have != 0) return have - 1;
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) std::abort();  // keys run out only in a broken test
    unsigned long expected = 0;
    const unsigned long mine = static_cast<unsigned long>(key) + 1;
    if (slot_plus_one_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return mine - 1;
    pthread_key_delete(key);  // another thread made one first
    return expected - 1;
}

std::uintptr_t ThreadWord::get() noexcept {
    return reinterpret_cast<std::uintptr_t>(pthread_getspecific(static_cast<pthread_key_t>(slot())));
}

void ThreadWord::set(std::uintptr_t value) noexcept {
    (void)pthread_setspecific(static_cast<pthread_key_t>(slot()), reinterpret_cast<void*>(value));
}

}  // namespace quelvor::platform::testing
