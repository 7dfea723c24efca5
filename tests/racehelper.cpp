// Races on purpose, so that a test can see the sanitizer build still reports races in our
// own code: an unguarded int written from the stripes of our parallel loop (the frame
// stages' own), or from two tasks of a QThreadPool, the way the capture loop runs; and a
// buffer that a worker keeps writing while a slot on the GUI thread has Qt copy it, the way
// the live view hands Qt images over buffers that the loop reuses.

#include <QByteArray>
#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <opencv2/core.hpp>

#include "imaging/parallel.h"

namespace {
int shared = 0;
char buffer[256];

// Qt's QByteArray copies the buffer inside libQt6Core, not in a frame of ours: the report
// must still come, which it does only when the suppressions leave Qt's copies of our
// memory in sight.
int copiedbyqt(QCoreApplication& app) {
    std::atomic<bool> copied{false};
    std::thread writer([&] {
        // Keeps writing until the copy is done, so the copy and the writes overlap whatever
        // order Qt's queue puts them in.
        for (unsigned char n = 0; !copied.load(std::memory_order_relaxed); ++n) {
            for (char& c : buffer) c = static_cast<char>(n);
        }
    });
    qint64 sum = 0;
    QTimer::singleShot(0, &app, [&] {
        const QByteArray copy(buffer, sizeof buffer);
        for (char c : copy) sum += c;
        copied.store(true, std::memory_order_relaxed);
        app.quit();
    });
    app.exec();
    writer.join();
    return static_cast<int>(sum & 1);
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "parallel") == 0) {
        cv::setNumThreads(4);
        imaging::parallelFor(
            cv::Range(0, 64),
            [](const cv::Range& r) {
                for (int i = r.start; i < r.end; ++i) shared += i;
            },
            64);
    } else if (argc > 1 && std::strcmp(argv[1], "pool") == 0) {
        QThreadPool pool;
        for (int t = 0; t < 2; ++t) {
            pool.start([] {
                for (int i = 0; i < 1000; ++i) shared += i;
            });
        }
        pool.waitForDone();
    } else if (argc > 1 && std::strcmp(argv[1], "qtcopy") == 0) {
        shared = copiedbyqt(app);
    } else {
        std::fprintf(stderr, "usage: racehelper parallel|pool|qtcopy\n");
        return 2;
    }
    std::printf("%d\n", shared);
    return 0;
}
