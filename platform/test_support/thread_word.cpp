/*
 * Settles racing first uses of a word on one system slot by a single compare-and-swap.
 */
#include "test_support/thread_word.h"

namespace quelvor::platform::testing {

unsigned long ThreadWord::slot() noexcept {
    // Kept plus one, so system slot 0 is stored as 1 and 0 means none yet.
    const unsigned long have = slot_plus_one_.load(std::memory_order_acquire);
    if (have != 0) return have - 1;
    const unsigned long mine = thread_word_detail::new_slot() + 1;
    unsigned long expected = 0;
    if (slot_plus_one_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return mine - 1;
    thread_word_detail::free_slot(mine - 1);  // another thread made one first
    return expected - 1;
}

}  // namespace quelvor::platform::testing
