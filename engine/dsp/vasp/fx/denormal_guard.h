#pragma once
// Flush-to-zero and denormals-are-zero for one call; the caller's mode comes
// back on leaving. The units' filters and envelopes decay into silence, where
// denormal arithmetic would cost many times the normal price.
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace quelvor {

class FlushDenormalsScope {
public:
    FlushDenormalsScope() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x8040u);
#endif
    }
    ~FlushDenormalsScope() {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(saved_);
#endif
    }
    FlushDenormalsScope(const FlushDenormalsScope&) = delete;
    FlushDenormalsScope& operator=(const FlushDenormalsScope&) = delete;

private:
    unsigned saved_ = 0;
};

}  // namespace quelvor
