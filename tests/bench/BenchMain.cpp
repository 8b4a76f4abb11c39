// snvo_bench.exe [name...]: runs every benchmark, or only those named.
#include "Bench.h"

#include <cstdio>
#include <cstring>

namespace snvo::bench {

// A function-local static, so the registrars in other files can add to it during static
// initialisation whatever order those files start in.
std::vector<Bench> &Registry() {
    static std::vector<Bench> benches;
    return benches;
}

void ReportRatio(const char *name, double ours, double baseline, double target) {
    // A zero baseline prints a ratio of 0, which counts as ok for any non-negative target.
    double ratio = baseline > 0 ? ours / baseline : 0;
    std::printf("%-44s ours %9.2f ms   baseline %9.2f ms   ratio %6.2fx   target <= %.1fx  %s\n", name, ours * 1e3,
                baseline * 1e3, ratio, target, ratio <= target ? "ok" : "OVER");
    std::fflush(stdout);
}

}  // namespace snvo::bench

int main(int argc, char **argv) {
    using namespace snvo::bench;
    int ran = 0;
    for (const Bench &b : Registry()) {
        // With no arguments every benchmark runs; otherwise one runs when any argument equals its
        // name exactly.
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], b.name) == 0;
        if (!wanted) continue;
        b.run();
        ++ran;
    }
    // Exit code 1 with the known names listed, so a mistyped name is not taken for success.
    if (ran == 0) {
        std::printf("no benchmark matched; known:");
        for (const Bench &b : Registry()) std::printf(" %s", b.name);
        std::printf("\n");
        return 1;
    }
    return 0;
}
