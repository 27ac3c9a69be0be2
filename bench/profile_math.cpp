// Cost of the segment arithmetic the run tick and the chart previews call.
#include "common/Units.h"
#include "profiles/SegmentMath.h"

#include <benchmark/benchmark.h>

using namespace quorvel;
using namespace quorvel::profiles;

// Stepping t by 7 modulo 600 visits every second of the 600 s segment once per 600 iterations,
// because 7 and 600 share no factor, so no single point along the curve dominates the timing.
static void PressureAtCurved(benchmark::State& state) {
    std::int64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PressureAt(kPsi, 600, true, 0.0, 14.7, t));
        t = (t + 7) % 600;
    }
}
BENCHMARK(PressureAtCurved);

// The same sweep as the curved case, so the two timings differ only in the curve flag.
static void PressureAtStraight(benchmark::State& state) {
    std::int64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PressureAt(kPsi, 600, false, 0.0, 14.7, t));
        t = (t + 7) % 600;
    }
}
BENCHMARK(PressureAtStraight);

static void TimeForPressureCurved(benchmark::State& state) {
    // The requested pressure climbs from 0.5 in steps of 0.3 and wraps once it passes 14, so it
    // stays inside the segment's 0 to 14.7 psi span.
    double p = 0.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TimeForPressure(kPsi, 600, true, 14.7, p, 0.0));
        p = p > 14 ? 0.5 : p + 0.3;
    }
}
BENCHMARK(TimeForPressureCurved);

BENCHMARK_MAIN();
