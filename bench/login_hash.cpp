// What a log-in costs: one Argon2id check at the interactive limits, and a hash for a new or
// changed password.
#include "people/PasswordHash.h"

#include <benchmark/benchmark.h>

namespace {

void BM_VerifyPassword(benchmark::State& state) {
    const std::string hash = quorvel::people::HashPassword("SECRET");
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::people::VerifyPassword(hash, "SECRET"));
}
BENCHMARK(BM_VerifyPassword)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

void BM_HashPassword(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::people::HashPassword("SECRET"));
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
