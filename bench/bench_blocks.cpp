// Cost of a simulated step, per deliverable: a whole run through the host,
// reported per major step, with the block's own counts beside it (solver
// passes per step, factorisations per run) so that a change that makes a
// block iterate or refactor more shows up next to its time.  Run with
// `make bench`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_cases.h"

namespace {

// The number after '=' on the console line that holds key, or -1.
double console_count(const std::string& console, const std::string& key)
{
    std::size_t at = console.find(key);
    if (at == std::string::npos) return -1;
    std::size_t equals = console.find('=', at);
    if (equals == std::string::npos) return -1;
    return std::atof(console.c_str() + equals + 1);
}

void simulate_steps(benchmark::State& state, const BenchCase& c)
{
    const InputSchedule inputs = schedule_of(c);
    SimulationOptions options;
    options.step = c.step;
    options.stop = c.steps * c.step;
    SimulationResult r;
    for (auto _ : state) {
        r = simulate(c.deliverable, c.parameters, inputs, options);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(r.outputs.back());
    }
    state.SetItemsProcessed(state.iterations() * c.steps);
    state.counters["passes_per_step"] = console_count(r.console, "SOLVER COUNT") / c.steps;
    state.counters["factorisations"] = console_count(r.console, "MATRIX-INVERSION COUNT");
}

}  // namespace

int main(int argc, char** argv)
{
    for (const BenchCase& c : bench_cases())
        benchmark::RegisterBenchmark(c.label, [&c](benchmark::State& s) { simulate_steps(s, c); })
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
