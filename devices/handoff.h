#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define ORVANTIS_HANDOFF_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANTIS_HANDOFF_TSAN 1
#endif
#endif
#ifdef ORVANTIS_HANDOFF_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace devices {

// Runs jobs on the thread this object lives on, queued, in the order posted, from any
// thread. The jobs themselves travel through a queue under a plain mutex and Qt's event
// queue only carries a wake-up without data: Qt's own locks are invisible to
// ThreadSanitizer, ours are not, so what the poster wrote is seen to happen before the
// job. Each wake-up runs one job, so jobs of several hand-offs to one thread keep the
// order in which they were posted.
class Handoff : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Handoff() override;
    void post(std::function<void()> job);

private:
    Q_INVOKABLE void runone();

    std::mutex mutex;  // guards jobs
    std::deque<std::function<void()>> jobs;
};

// An object handed to a thread pool: the creator publishes it before the pool takes it and
// the task takes it over first thing, which the pool's own (uninstrumented) locks
// guarantee but do not show to ThreadSanitizer. Nothing elsewhere.
inline void publish(const void* object) {
#ifdef ORVANTIS_HANDOFF_TSAN
    __tsan_release(const_cast<void*>(object));
#else
    (void)object;
#endif
}
inline void takeover(const void* object) {
#ifdef ORVANTIS_HANDOFF_TSAN
    __tsan_acquire(const_cast<void*>(object));
#else
    (void)object;
#endif
}

}  // namespace devices
