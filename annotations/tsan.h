#pragma once

// ThreadSanitizer annotations: they tell it of a happens-before edge that a library built
// without it (Qt's thread pools, OpenCV's) guarantees but does not show, or leave out of its
// view what such a library does with its own memory under locks it cannot see. They order
// nothing and compile to nothing outside ThreadSanitizer builds.
//
// What stays out of view, and why:
// - Qt and OpenCV are not instrumented. What their own loops read and write (Qt Gui
//   converting or painting an image, on whatever thread) is never seen, ours or not; what
//   they do through the C library (memcpy, memmove, memcmp, malloc, free) is seen, and a
//   race in which they copy, compare or free memory of ours is reported.
// - A pool thread between two tasks (Qt's global pool and ours) runs only the pool's
//   bookkeeping, under Qt's futex-based locks, which ThreadSanitizer cannot see: that is
//   left out. Every task itself is seen whole, with the hand-over from the thread that
//   started it (Qt's tasks through QRunnable::create, see tsan_linux.cpp; ours through
//   TsanPoolTask and tsanAcquire).
// - Qt's D-Bus thread (the accessibility bridge's under the xcb platform), which runs only
//   Qt's code on Qt's memory (tsan_linux.cpp).
// - A wake-up posted into a Qt event queue (TsanUnseen, devices/handoff.cpp): Qt's own queue.
// tests/tsan.supp names the Qt functions that work on Qt's own objects besides; the
// racehelper tests plant one race of each kind that must stay in view.

#include "annotations/tsanbuild.h"
#ifdef ORVANTIS_TSAN
#include <QLatin1String>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <mutex>
// The runtime's own calls for leaving a thread's accesses out, which this compiler's
// interface header does not declare.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

// Whether this thread's accesses are left out of view for good, until the thread ends: the
// sanitizer stops a program whose thread ends so, and this thread's thread-local objects go
// just before it looks.
struct TsanUnseenUntilEnd {
    bool unseen = false;
    ~TsanUnseenUntilEnd() { seen(); }
    void hide() {
        if (!unseen) __tsan_ignore_thread_begin();
        unseen = true;
    }
    void seen() {
        if (unseen) __tsan_ignore_thread_end();
        unseen = false;
    }
    static TsanUnseenUntilEnd& here() {
        static thread_local TsanUnseenUntilEnd state;
        return state;
    }
};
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

// While it lives, the calling thread's memory accesses are left out of ThreadSanitizer's
// view (its locks are still seen). Only for a call into Qt that touches Qt's own memory
// alone, such as posting an event into another thread's queue.
class TsanUnseen {
public:
#ifdef ORVANTIS_TSAN
    TsanUnseen() { __tsan_ignore_thread_begin(); }
    ~TsanUnseen() { __tsan_ignore_thread_end(); }
#else
    TsanUnseen() {}    // user-provided: an object that does nothing is not "unused"
#endif
    TsanUnseen(const TsanUnseen&) = delete;
    TsanUnseen& operator=(const TsanUnseen&) = delete;
};

// Lives for the run of a task on a thread pool. Between its tasks a pool thread runs only
// the pool's own bookkeeping (its queue, its idle list, the thread's end) under Qt's locks;
// that is left out of ThreadSanitizer's view, and the task itself is seen whole. A task run
// on any other thread (a test may run one on its own) changes nothing there.
class TsanPoolTask {
public:
#ifdef ORVANTIS_TSAN
    TsanPoolTask() { TsanUnseenUntilEnd::here().seen(); }
    ~TsanPoolTask() {
        // Qt names its pools' threads so.
        if (QThread::currentThread()->objectName() == QLatin1String("Thread (pooled)")) {
            TsanUnseenUntilEnd::here().hide();
        }
    }
#else
    TsanPoolTask() {}  // user-provided: an object that does nothing is not "unused"
#endif
    TsanPoolTask(const TsanPoolTask&) = delete;
    TsanPoolTask& operator=(const TsanPoolTask&) = delete;
};

// Qt Gui runs work of its own on Qt's global thread pool (it converts and scales large
// images in slices there). Its threads are started here at once and kept for good, out of
// view until their first task, so that none of the pool's bookkeeping is seen; from then on
// each task (handed over through QRunnable::create, which ThreadSanitizer builds wrap) is
// seen whole and only the time between tasks is left out. Elsewhere this does nothing.
inline void tsanWatchQtGlobalPool() {
#ifdef ORVANTIS_TSAN
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setExpiryTimeout(-1);
        const int threads = pool->maxThreadCount();
        // Each task holds its thread until all have started, so each lands on a thread of
        // its own. The pool is not waited for: that would end its threads.
        static QSemaphore started;
        static QSemaphore release;
        for (int i = 0; i < threads; ++i) {
            pool->start([&] {
                started.release();
                release.acquire();
            });
        }
        started.acquire(threads);
        release.release(threads);
    });
#endif
}
