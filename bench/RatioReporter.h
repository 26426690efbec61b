// Benchmarks that compare against a reference in the same run: the console report, plus the
// timings kept so that ratios can be printed after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "<label>: <ours / reference> (target: at most <target>)" when both ran.
    void PrintRatio(const std::string& label, const std::string& ours, const std::string& reference,
        double target)
    {
        double a = m_times[ours], b = m_times[reference];
        if (a > 0 && b > 0)
            std::printf("%s: %.2f (target: at most %.2f)\n", label.c_str(), a / b, target);
    }

    // The CPU time per iteration of a benchmark that ran (in its own time unit), else 0.
    double TimeOf(const std::string& name) const
    {
        auto found = m_times.find(name);
        return found == m_times.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> m_times;
};

// Runs the benchmarks with a RatioReporter and hands it to `report` afterwards.
template <typename Report> int RunWithRatios(int argc, char** argv, Report report)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    return 0;
}
