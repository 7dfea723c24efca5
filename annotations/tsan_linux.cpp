// ThreadSanitizer builds only (Linux): some of Qt's functions get a definition of this
// program's own, which takes the place of Qt's in every program and test that links it (Qt's
// libraries call them across library bounds, where a program's own definition comes first).
//
// QThreadPool::start, tryStart and startOnReservedThread for a function, and
// QRunnable::create: every task handed to a Qt thread pool as a function (Qt Gui's slices
// of an image conversion on the global pool among them) goes through one of them. The task
// they make is seen whole: it starts after everything its starter did before, on a thread
// that leaves out the pool's bookkeeping only between tasks. Without them Qt's hand-over,
// under locks ThreadSanitizer cannot see, shows as races on Qt's own task objects, and the
// only way out was to leave the pool's threads out of view altogether, with whatever a task
// did to memory of ours.
//
// QThread::start: Qt's D-Bus thread (the accessibility bridge's, under the xcb platform)
// runs Qt's code on Qt's memory alone and hands the GUI thread names and events under Qt's
// locks; it is left out of view from its first step. Without it those names showed as races
// in every comparison Qt makes (QtPrivate::compareMemory), ours included.

#include "annotations/tsan.h"

#ifdef ORVANTIS_TSAN

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>

#include <functional>
#include <utility>

namespace {

class SeenTask : public QRunnable {
public:
    explicit SeenTask(std::function<void()> work) : work(std::move(work)) {
        tsanRelease(this);  // what the starter did so far comes before the run
    }
    void run() override {
        const TsanPoolTask seen;
        tsanAcquire(this);
        work();
        // The function and what it holds go while the task is still seen.
        work = nullptr;
    }

private:
    std::function<void()> work;
};

}  // namespace

QRunnable* QRunnable::create(std::function<void()> functionToRun) {
    return new SeenTask(std::move(functionToRun));
}

void QThreadPool::start(std::function<void()> functionToRun, int priority) {
    if (!functionToRun) return;
    start(new SeenTask(std::move(functionToRun)), priority);
}

bool QThreadPool::tryStart(std::function<void()> functionToRun) {
    if (!functionToRun) return false;
    auto* task = new SeenTask(std::move(functionToRun));
    if (tryStart(task)) return true;
    delete task;
    return false;
}

void QThreadPool::startOnReservedThread(std::function<void()> functionToRun) {
    if (!functionToRun) {
        releaseThread();
        return;
    }
    startOnReservedThread(new SeenTask(std::move(functionToRun)));
}

void QThread::start(Priority priority) {
    if (inherits("QDBusConnectionManager")) {
        connect(
            this, &QThread::started, this, [] { TsanUnseenUntilEnd::here().hide(); },
            Qt::DirectConnection);
    }
    using Start = void (*)(QThread*, Priority);
    static const auto qtstart =
        reinterpret_cast<Start>(dlsym(RTLD_NEXT, "_ZN7QThread5startENS_8PriorityE"));
    qtstart(this, priority);
}

#endif
