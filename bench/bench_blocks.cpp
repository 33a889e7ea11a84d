// Cost of a simulated step, per deliverable: a whole run through the host,
// reported per major step, with the block's own counts beside it (solver
// passes per step, factorisations per run) so that a change that makes a
// block iterate or refactor more shows up next to its time.  Run with
// `make bench`.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "host/block_host.h"

namespace {

using InputsAt = std::function<std::vector<double>(double t)>;

struct BenchCase {
    const char* label;
    const char* deliverable;
    std::vector<double> parameters;
    double step;
    int steps;
    std::vector<double> inputs;  // constant inputs, when inputs_at is empty
    InputsAt inputs_at;          // inputs sampled at every step
};

constexpr double pi = std::numbers::pi;
constexpr double grid_w = 2 * pi * 50;

// Triangle carrier from -1 (whole periods) to +1 (half way).
double carrier(double t, double frequency)
{
    double phase = t * frequency - std::floor(t * frequency);
    return 1.0 - 4.0 * std::fabs(phase - 0.5);
}

// Three sinusoids of the given peak, phase b lagging a by 120 degrees.
std::vector<double> balanced(double amplitude, double w, double t)
{
    return {amplitude * std::sin(w * t), amplitude * std::sin(w * t - 2 * pi / 3),
            amplitude * std::sin(w * t + 2 * pi / 3)};
}

// Sine-triangle PWM of a two-level bridge (upper, lower gate per phase)
// against a 200 V grid, with the DC load current that balances the link.
std::vector<double> pwm_grid_bridge_inputs(double t)
{
    const double m = 0.8, delta = -pi / 6, carrier_frequency = 2500;
    std::vector<double> u;
    for (int phase = 0; phase < 3; ++phase) {
        double upper = m * std::sin(grid_w * t + delta - 2 * pi / 3 * phase) > carrier(t, carrier_frequency) ? 1.0
                                                                                                             : 0.0;
        u.push_back(upper);
        u.push_back(1.0 - upper);
    }
    for (double v : balanced(200, grid_w, t)) u.push_back(v);
    u.push_back(10.0);
    return u;
}

// Station arms making a 4 kV leg voltage on a 20 kV pole against a 10 kV
// grid, breaker closed, no fault.
std::vector<double> station_inputs(double t)
{
    std::vector<double> u;
    for (double v : balanced(4000, grid_w, t - 0.2 / grid_w)) {
        u.push_back(10000 - v);
        u.push_back(10000 + v);
    }
    for (double v : balanced(10000, grid_w, t)) u.push_back(v);
    for (double v : {5.0, 1.0, 0.0, 0.0, 0.0}) u.push_back(v);
    return u;
}

// A 100 kV 50 Hz source on the open line.
std::vector<double> line_inputs(double t)
{
    std::vector<double> u = balanced(100e3, grid_w, t);
    u.push_back(0.0);
    u.push_back(0.0);
    return u;
}

// Direct-on-line start of the cage machine on 100 V at 20 Hz, unloaded.
std::vector<double> cage_start_inputs(double t)
{
    std::vector<double> u = balanced(100, 2 * pi * 20, t);
    u.push_back(0.0);
    return u;
}

const BenchCase cases[] = {
    {"s_vfed_series_load", "s_vfed_series_load", {10, 0.01, 0, 1e9}, 1e-5, 1000, {100, 0}, {}},
    {"s_vfed_series_load3", "s_vfed_series_load3", {10, 0.02, 1e9}, 1e-5, 1000, {100, -50, -50, 0, 0, 0}, {}},
    {"s_vfed_shunt_load3", "s_vfed_shunt_load3", {10, 1e-6, 100}, 1e-5, 1000, {1, 2, 3, 0, 0, 0}, {}},
    {"s_grid_tied_bridge/pwm", "s_grid_tied_bridge", {0.01, 0.05, 600, 1e9}, 4e-6, 5000, {}, pwm_grid_bridge_inputs},
    {"s_multilevel_station/arms", "s_multilevel_station", {10e-3, 1e-3, 2.0, 2e-3, 4.0, 2.0, 0.01, 2.0, 0.5, 0.5},
     2e-5, 2500, {}, station_inputs},
    {"s_phase_section_line/201_sections", "s_phase_section_line", {0.02, 1e-3, 1e-8, 600, 201, 400, 0.02}, 2e-5,
     500, {}, line_inputs},
    {"s_cage_induction/start_up", "s_cage_induction", {0.3, 0.002, 0.5, 0.002, 0.04, 4, 0.05, 0.002}, 1e-4, 3000,
     {}, cage_start_inputs},
};

// The inputs of every step, each row taking over half a step before its
// step's time so that every step reads its own sample.
InputSchedule schedule_of(const BenchCase& c)
{
    if (!c.inputs_at) return InputSchedule::constant(c.inputs);
    InputSchedule s;
    for (int k = 0; k <= c.steps; ++k) {
        s.times.push_back(k == 0 ? 0.0 : (k - 0.5) * c.step);
        s.rows.push_back(c.inputs_at(k * c.step));
    }
    return s;
}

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
    for (const BenchCase& c : cases)
        benchmark::RegisterBenchmark(c.label, [&c](benchmark::State& s) { simulate_steps(s, c); })
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
