#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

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

}  // namespace devices
