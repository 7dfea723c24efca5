#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include "benchcontext.h"

// The main of a benchmark that builds windows: a GUI application on the offscreen
// platform unless one was chosen, so that the figures do not depend on a display server.
inline int runGuiBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    addPathContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
