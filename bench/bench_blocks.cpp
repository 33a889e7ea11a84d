// Cost of a simulated step, per deliverable: a whole run through the host,
// reported per major step.  Run with `make bench`.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/block_host.h"

namespace {

struct BenchCase {
    const char* deliverable;
    std::vector<double> parameters;
    std::vector<double> inputs;
};

const BenchCase cases[] = {
    {"s_vfed_series_load", {10, 0.01, 0, 1e9}, {100, 0}},
    {"s_vfed_series_load3", {10, 0.02, 1e9}, {100, -50, -50, 0, 0, 0}},
    {"s_vfed_shunt_load3", {10, 1e-6, 100}, {1, 2, 3, 0, 0, 0}},
};

void simulate_steps(benchmark::State& state, const BenchCase& c)
{
    const int steps = 1000;
    SimulationOptions options;
    options.step = 1e-5;
    options.stop = steps * options.step;
    for (auto _ : state) {
        SimulationResult r = simulate(c.deliverable, c.parameters, InputSchedule::constant(c.inputs), options);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(r.outputs.back());
    }
    state.SetItemsProcessed(state.iterations() * steps);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const BenchCase& c : cases)
        benchmark::RegisterBenchmark(c.deliverable, [&c](benchmark::State& s) { simulate_steps(s, c); })
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
