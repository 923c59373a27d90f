/*
 * Sets and reads thread names through pthreads, shortening each name first because Linux refuses
 * one over the limit. Detached threads get their body and context through a small heap block.
 */
#include "os/thread_name.h"

#include <pthread.h>

#include <system_error>

namespace quelvor::platform {

bool set_current_thread_name(std::string_view name) {
    return pthread_setname_np(pthread_self(), system_thread_name(name).c_str()) == 0;
}

std::string current_thread_name() {
    char buf[32] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

bool start_detached_thread(std::size_t stack_bytes, void (*body)(void*), void* context, std::string* error) {
    struct Start {
        void (*body)(void*);
        void* context;
    };
    // On the heap because the new thread may read it after this function has returned.
    auto* start = new Start{body, context};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_bytes != 0) pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            Start s = *static_cast<Start*>(p);
            delete static_cast<Start*>(p);
            s.body(s.context);
            return nullptr;
        },
        start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started to free the block, so it is freed here. pthread_create returns its
        // error code, so errno is not consulted.
        delete start;
        if (error != nullptr) *error = std::generic_category().message(rc);
    }
    return rc == 0;
}

}  // namespace quelvor::platform
