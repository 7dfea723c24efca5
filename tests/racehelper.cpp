// Races on purpose, so that a test can see the sanitizer build still reports races in our
// own code: an unguarded int written from the stripes of our parallel loop (the frame
// stages' own), or from two tasks of a QThreadPool, the way the capture loop runs.

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

#include <opencv2/core.hpp>

#include "imaging/parallel.h"

namespace {
int shared = 0;
}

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
    } else {
        std::fprintf(stderr, "usage: racehelper parallel|pool\n");
        return 2;
    }
    std::printf("%d\n", shared);
    return 0;
}
