#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "imaging/cpulevel.h"
#include "imaging/processing.h"
#include "imaging/runningmean.h"

// Puts the processor's name and the instruction-set path of every frame step into the
// benchmark's context, printed above its results: figures from different machines, or from
// one machine with OPENCV_CPU_DISABLE switching its upper instruction sets off, say what
// they were measured on.
inline void addPathContext() {
    const char* disabled = std::getenv("OPENCV_CPU_DISABLE");
    benchmark::AddCustomContext("processor", imaging::processorName());
    benchmark::AddCustomContext(
        "instruction sets",
        std::string(imaging::cpuLevelName(imaging::cpuLevel())) +
            (disabled && *disabled ? std::string(" (OPENCV_CPU_DISABLE=") + disabled + ")"
                                   : std::string(" (all the processor has)")));
    benchmark::AddCustomContext("processing paths", imaging::describe(imaging::fastestPaths()));
    benchmark::AddCustomContext("averaging path", imaging::RunningMean::pathName());
}
