// The benchmark entry: Google Benchmark's usual main, plus a closing summary that sets each
// stage beside its reference implementation and beside the group's frame copy.
//
// Naming: "<group>/<case>" is a production stage, "<group>/<case>/reference" its reference,
// and "<group>/frame_copy" the group's memory floor. Medians are used when the run has
// repetitions, the single mean otherwise.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchcontext.h"

namespace {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single) {
                // Real time per iteration, in milliseconds.
                times[run.run_name.function_name] =
                    run.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::string suffix = "/reference";
        bool header = false;
        for (const auto& [name, ms] : times) {
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                continue;
            }
            const std::string group = name.substr(0, name.find('/'));
            const auto ref = times.find(name + suffix);
            const auto copy = times.find(group + "/frame_copy");
            if (ref == times.end() && (copy == times.end() || copy->first == name)) {
                continue;
            }
            if (!header) {
                std::printf("\n%-40s %10s %12s %9s %9s\n", "stage", "ms", "reference ms",
                            "speed-up", "x copy");
                header = true;
            }
            std::printf("%-40s %10.2f", name.c_str(), ms);
            if (ref != times.end()) {
                std::printf(" %12.2f %9.1f", ref->second, ref->second / ms);
            } else {
                std::printf(" %12s %9s", "", "");
            }
            if (copy != times.end()) {
                std::printf(" %9.2f", ms / copy->second);
            }
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    addPathContext();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
