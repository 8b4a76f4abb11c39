// A small benchmark runner: every benchmark measures our code and a baseline in the same run and
// prints both times with their ratio. Add one with SNVO_BENCH(Name) { ... } in any .cpp file of
// this folder.
#pragma once
#include <windows.h>

#include <algorithm>
#include <vector>

namespace snvo::bench {

struct Bench {
    const char *name;
    void (*run)();
};

std::vector<Bench> &Registry();

struct Registrar {
    Registrar(const char *name, void (*run)()) { Registry().push_back({name, run}); }
};

// Prints one figure: our time, the baseline's time, their ratio and the target ratio.
void ReportRatio(const char *name, double ours, double baseline, double target);

inline double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / frequency;
}

// The median of `repeats` runs of f, in seconds; prepare() runs before each, untimed.
template <typename Prepare, typename F>
double MedianSeconds(int repeats, Prepare &&prepare, F &&f) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        double t0 = Now();
        f();
        times.push_back(Now() - t0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
template <typename F>
double MedianSeconds(int repeats, F &&f) {
    return MedianSeconds(
        repeats, [] {}, f);
}

// Our code and its baseline run in turns, `rounds` times each, so a busy machine slows both alike;
// each figure is the fastest of its runs. prepare() runs untimed before every run.
struct Pair {
    double ours;
    double baseline;
};
template <typename Prepare, typename Ours, typename Baseline>
Pair Compare(int rounds, Prepare &&prepare, Ours &&ours, Baseline &&baseline) {
    Pair best{1e300, 1e300};
    for (int i = 0; i < rounds; ++i) {
        prepare();
        double t0 = Now();
        ours();
        best.ours = std::min(best.ours, Now() - t0);
        prepare();
        t0 = Now();
        baseline();
        best.baseline = std::min(best.baseline, Now() - t0);
    }
    return best;
}

}  // namespace snvo::bench

#define SNVO_BENCH(name)                                           \
    static void name();                                            \
    static ::snvo::bench::Registrar name##Registrar_(#name, name); \
    static void name()
