#pragma once

// Whether this is a ThreadSanitizer build: ORVANTIS_TSAN is defined in one, with
// ThreadSanitizer's own interface at hand. Plain C++, so that code without Qt may ask too.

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
