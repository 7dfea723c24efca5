#pragma once

// ThreadSanitizer annotations: they tell it of a happens-before edge that a library built
// without it (Qt's thread pool, OpenCV's) guarantees but does not show. They order nothing
// and compile to nothing outside ThreadSanitizer builds.

#if defined(__SANITIZE_THREAD__)
#define ORVANTIS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANTIS_TSAN 1
#endif
#endif
#ifdef ORVANTIS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// Everything this thread wrote so far happens before a later tsanAcquire of the same address.
inline void tsanRelease(const void* address) {
#ifdef ORVANTIS_TSAN
    __tsan_release(const_cast<void*>(address));
#else
    (void)address;
#endif
}

inline void tsanAcquire(const void* address) {
#ifdef ORVANTIS_TSAN
    __tsan_acquire(const_cast<void*>(address));
#else
    (void)address;
#endif
}
