// Timing helpers for the benchmarks that race a command-line tool: wall and CPU time of a
// child program and of a piece of our own code, medians of a few runs.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench_support {

struct Timing {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

inline double Seconds(const timeval& value)
{
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

// Runs a program (argv[0] a path) with its output thrown away; its wall and CPU time.
inline Timing TimeProgram(const std::vector<std::string>& arguments)
{
    auto started = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Timing timing;
    timing.wallSeconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    timing.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return timing;
}

// Wall and CPU time (all of this process's threads) of a piece of our code.
inline Timing TimeOurs(const std::function<void()>& work)
{
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    auto started = std::chrono::steady_clock::now();
    work();
    Timing timing;
    timing.wallSeconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    timing.cpuSeconds = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime)
        - Seconds(before.ru_stime);
    return timing;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench_support
