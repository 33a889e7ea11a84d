// Cost of one call of the capacitor-voltage balancers through the host, at
// 20, 200 and 2000 submodules per arm.  "select" calls change a request every
// time, so every call sorts the voltages and selects; "hold" calls repeat the
// requests, so the block only compares and writes.  Build the target
// bench_balancers and run build/bin/bench_balancers.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/block_host.h"

namespace {

constexpr int input_sets = 8;

// Inputs of an arm of n submodules: half of them requested, starting at
// submodule first, capacitor voltages spread around 1.6 kV with some equal
// ones, and the arm current.
std::vector<double> arm_inputs(int n, int first, std::mt19937& rng, double arm_current)
{
    std::uniform_int_distribution<int> step(0, 400);
    std::vector<double> u(2 * n + 1, 0.0);
    for (int j = 0; j < n / 2; ++j) u[(first + j) % n] = 1.0;
    for (int j = 0; j < n; ++j) u[n + j] = 1600.0 + 0.25 * step(rng);
    u[2 * n] = arm_current;
    return u;
}

void balancer_calls(benchmark::State& state, const char* deliverable, bool select)
{
    const int n = static_cast<int>(state.range(0));
    std::string error;
    std::unique_ptr<Plugin> plugin = Plugin::open(find_plugin(deliverable), error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    BlockInstance block(*plugin, {DialogParameter{{2.0 * n}}});
    if (!block.configure(2 * n + 1) || !block.start()) {
        state.SkipWithError(block.error().c_str());
        return;
    }
    // Input sets taken in turn: each moves the requests by one submodule
    // (same count), has voltages of its own and flips the arm current.
    std::mt19937 rng(15);
    std::vector<std::vector<double>> inputs;
    for (int k = 0; k < input_sets; ++k) inputs.push_back(arm_inputs(n, k, rng, k % 2 ? -80.0 : 120.0));
    double t = 0.0;
    int turn = 0;
    for (auto _ : state) {
        if (select) turn = (turn + 1) % input_sets;
        if (!block.outputs(t, true, inputs[turn])) {
            state.SkipWithError(block.error().c_str());
            break;
        }
        t += 1e-5;
    }
    block.terminate();
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv)
{
    for (const char* deliverable : {"cell_sort_balance", "cell_sort_balance4"}) {
        for (bool select : {true, false}) {
            std::string name = std::string(deliverable) + (select ? "/select" : "/hold");
            benchmark::RegisterBenchmark(name.c_str(), [deliverable, select](benchmark::State& s) {
                balancer_calls(s, deliverable, select);
            })->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
