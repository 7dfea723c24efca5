#include "devices/handoff.h"

#include "annotations/tsan.h"

namespace devices {

Handoff::~Handoff() {
    // Jobs posted too late to run go with the lock held, as they came.
    std::lock_guard lock(mutex);
    jobs.clear();
}

void Handoff::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
    }
    // The wake-up goes into the receiving thread's event queue, which Qt guards with locks
    // that ThreadSanitizer cannot see; the job itself went through our own lock above.
    const TsanUnseen qtqueue;
    QMetaObject::invokeMethod(this, "runone", Qt::QueuedConnection);
}

void Handoff::runone() {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex);
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
    }
    job();
}

}  // namespace devices
