// Paired runs against a second build: `--vs=OTHER_BINARY [--pairs=N]`
// runs this program and the other one in turn, A B A B ..., each time as a
// fresh process on one case, and prints every pair's ratio and their
// median, minimum and maximum: a time ratio (this build's time over the
// other's, below 1 is faster) for timed cases, a speed ratio (above 1 is
// faster) for rates.
// The machine may be loaded and its speed drift: only ratios of the pairs
// are compared, never figures from different moments.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/shell.h"

namespace pairing {

struct Options {
    std::string other;
    int pairs = 7;
};

// Takes --vs= and --pairs= out of argv; true when a paired run was asked.
inline bool TakeOptions(int *argc, char **argv, Options *o)
{
    int out = 1;
    for (int i = 1; i < *argc; i++) {
        if (!strncmp(argv[i], "--vs=", 5))
            o->other = argv[i] + 5;
        else if (!strncmp(argv[i], "--pairs=", 8))
            o->pairs = std::max(1, atoi(argv[i] + 8));
        else
            argv[out++] = argv[i];
    }
    *argc = out;
    argv[out] = NULL;
    return !o->other.empty();
}

inline std::string SelfPath(void)
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return "";
    path[n] = 0;
    return path;
}

inline std::string Run(const std::string &command)
{
    return RunShell(command);
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One case: the arguments that run it alone and how to read its figure
// from the output (NaN when absent). Figures are times (lower is faster)
// unless higherIsFaster.
struct Case {
    std::string label;
    std::string args;
    double (*figure)(const std::string &output, const std::string &label);
    bool higherIsFaster;
};

// A Google Benchmark row's real time from --benchmark_format=csv output.
inline double CsvRealTime(const std::string &output, const std::string &name)
{
    std::string key = "\"" + name + "\",";
    size_t at = output.find(key);
    if (at == std::string::npos)
        return -1;
    const char *p = output.c_str() + at + key.size();
    // iterations, then real_time
    p = strchr(p, ',');
    return p ? atof(p + 1) : -1;
}

// The same row as a rate: runs a second of its time unit.
inline double CsvRate(const std::string &output, const std::string &name)
{
    double t = CsvRealTime(output, name);
    return t > 0 ? 1 / t : -1;
}

inline std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs every case in pairs and prints the ratios; returns 0, or 1 when a
// case could not be read from this build.
inline int RunPairs(const Options &o, const std::vector<Case> &cases)
{
    std::string self = SelfPath();
    int status = 0;
    printf("paired against %s, %d pairs, this build first in each pair\n", o.other.c_str(), o.pairs);
    for (const Case &c : cases) {
        std::vector<double> ratios;
        bool missing = false;
        for (int i = 0; i < o.pairs && !missing; i++) {
            double a = c.figure(Run(Quote(self) + " " + c.args + " 2>/dev/null"), c.label);
            double b = c.figure(Run(Quote(o.other) + " " + c.args + " 2>/dev/null"), c.label);
            if (a <= 0) {
                status = 1;
                missing = true;
            } else if (b <= 0) {
                missing = true;
            } else {
                ratios.push_back(a / b);
            }
        }
        if (missing) {
            printf("%-28s not measured: the case is missing from %s\n", c.label.c_str(),
                   status ? "this build" : "the other build");
            continue;
        }
        printf("%-28s %s ratio median %.3f (min %.3f, max %.3f):", c.label.c_str(),
               c.higherIsFaster ? "speed" : "time", Median(ratios),
               *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
        for (double r : ratios)
            printf(" %.3f", r);
        printf("\n");
        fflush(stdout);
    }
    return status;
}

} // namespace pairing
