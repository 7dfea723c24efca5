// Races on purpose, so that a test can see the sanitizer build still reports races in our
// own code and in what Qt does with our memory: an unguarded int written from the stripes
// of our parallel loop (the frame stages' own), or from two tasks of a QThreadPool, the way
// the capture loop runs; a buffer that a worker keeps writing while Qt copies it on the GUI
// thread (the way the live view hands Qt images over buffers that the loop reuses), while
// Qt compares it there, and while Qt copies it in a task on its global pool, where Qt Gui
// converts images.

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <opencv2/core.hpp>

#include "annotations/tsan.h"
#include "imaging/parallel.h"

namespace {
int shared = 0;
char buffer[256];

// Keeps writing the buffer on a thread of its own while `use` runs, so that the two overlap
// whatever order Qt's queues put them in.
template <typename Use>
int whilewritten(Use use) {
    std::atomic<bool> written{false};
    std::atomic<bool> used{false};
    std::thread writer([&] {
        for (unsigned char n = 0; !used.load(std::memory_order_relaxed); ++n) {
            for (char& c : buffer) c = static_cast<char>(n);
            written.store(true, std::memory_order_relaxed);
        }
    });
    // A relaxed flag orders nothing: the use still races with the writes.
    while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
    const int result = use();
    used.store(true, std::memory_order_relaxed);
    writer.join();
    return result;
}

// Qt copies the buffer inside libQt6Core, not in a frame of ours: the report must still come,
// which it does only when the suppressions leave Qt's copies of our memory in sight.
int copiedbyqt(QCoreApplication& app) {
    return whilewritten([&] {
        qint64 sum = 0;
        QTimer::singleShot(0, &app, [&] {
            const QByteArray copy(buffer, sizeof buffer);
            for (char c : copy) sum += c;
            app.quit();
        });
        app.exec();
        return static_cast<int>(sum & 1);
    });
}

// The same for a comparison that Qt makes of the buffer.
int comparedbyqt(QCoreApplication& app) {
    static const char other[sizeof buffer] = {};
    return whilewritten([&] {
        int equal = 0;
        QTimer::singleShot(0, &app, [&] {
            for (int i = 0; i < 100; ++i) {
                equal +=
                    QByteArrayView(buffer, sizeof buffer) == QByteArrayView(other, sizeof other);
            }
            app.quit();
        });
        app.exec();
        return equal;
    });
}

// And for a copy that Qt makes in a task on its global pool, prepared as the program prepares
// it: a task there is seen whole.
int copiedonqtpool() {
    tsanWatchQtGlobalPool();
    return whilewritten([] {
        std::atomic<qint64> sum{0};
        std::atomic<bool> done{false};
        QThreadPool::globalInstance()->start([&] {
            const QByteArray copy(buffer, sizeof buffer);
            qint64 s = 0;
            for (char c : copy) s += c;
            sum = s;
            done = true;
        });
        while (!done) std::this_thread::yield();
        return static_cast<int>(sum & 1);
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "parallel") == 0) {
        cv::setNumThreads(4);
        // Each stripe waits (for a while at most) until a second thread has taken one, so
        // that the stripes do not all run on one thread, which would be no race.
        std::atomic<std::thread::id> first{};
        std::atomic<bool> second{false};
        imaging::parallelFor(
            cv::Range(0, 64),
            [&](const cv::Range& r) {
                std::thread::id none{};
                if (!first.compare_exchange_strong(none, std::this_thread::get_id()) &&
                    none != std::this_thread::get_id()) {
                    second = true;
                }
                for (int i = r.start; i < r.end; ++i) shared += i;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!second && std::chrono::steady_clock::now() < until) {
                    std::this_thread::yield();
                }
            },
            64);
    } else if (argc > 1 && std::strcmp(argv[1], "pool") == 0) {
        // Each task waits (for a while at most) until the other has started, so that the pool
        // cannot run both on one thread one after the other, which would be no race.
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        std::atomic<int> started{0};
        for (int t = 0; t < 2; ++t) {
            pool.start([&started] {
                ++started;
                const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (started < 2 && std::chrono::steady_clock::now() < giveup)
                    std::this_thread::yield();
                for (int i = 0; i < 1000; ++i) shared += i;
            });
        }
        pool.waitForDone();
    } else if (argc > 1 && std::strcmp(argv[1], "qtcopy") == 0) {
        shared = copiedbyqt(app);
    } else if (argc > 1 && std::strcmp(argv[1], "qtcompare") == 0) {
        shared = comparedbyqt(app);
    } else if (argc > 1 && std::strcmp(argv[1], "qtglobalpool") == 0) {
        shared = copiedonqtpool();
    } else {
        std::fprintf(stderr, "usage: racehelper parallel|pool|qtcopy|qtcompare|qtglobalpool\n");
        return 2;
    }
    std::printf("%d\n", shared);
    return 0;
}
