/*
 * Keeps each thread's word as the pointer value under a pthread key, which slot() makes through
 * new_slot() on first use.
 */
#include "test_support/thread_word.h"

#include <pthread.h>

#include <cstdlib>

namespace quelvor::platform::testing {

namespace thread_word_detail {
unsigned long new_slot() noexcept {
    pthread_key_t key;
    // No destructor: the stored value is a plain integer, with nothing to free when a thread ends.
    if (pthread_key_create(&key, nullptr) != 0) std::abort();
    return static_cast<unsigned long>(key);
}
void free_slot(unsigned long slot) noexcept { pthread_key_delete(static_cast<pthread_key_t>(slot)); }
}  // namespace thread_word_detail

std::uintptr_t ThreadWord::get() noexcept {
    return reinterpret_cast<std::uintptr_t>(pthread_getspecific(static_cast<pthread_key_t>(slot())));
}

void ThreadWord::set(std::uintptr_t value) noexcept {
    (void)pthread_setspecific(static_cast<pthread_key_t>(slot()), reinterpret_cast<void*>(value));
}

}  // namespace quelvor::platform::testing
