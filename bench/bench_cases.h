// The runs the benchmarks time: a block, its parameter vector, its step and
// length, and its inputs (a constant vector, or a row per step computed from
// the time).  Shared by the per-block benchmark and the runner's benchmark.
#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "host/block_host.h"

using InputsAt = std::function<std::vector<double>(double t)>;

struct BenchCase {
    const char* label;
    const char* deliverable;
    std::vector<double> parameters;
    double step;
    long steps;
    std::vector<double> inputs;  // constant inputs, when inputs_at is empty
    InputsAt inputs_at;          // inputs sampled at every step
    bool through_runner;         // also timed as a whole run-block process
};

namespace bench_inputs {

constexpr double pi = std::numbers::pi;
constexpr double grid_w = 2 * pi * 50;

// Triangle carrier from -1 (whole periods) to +1 (half way).
inline double carrier(double t, double frequency)
{
    double phase = t * frequency - std::floor(t * frequency);
    return 1.0 - 4.0 * std::fabs(phase - 0.5);
}

// Three sinusoids of the given peak, phase b lagging a by 120 degrees.
inline std::vector<double> balanced(double amplitude, double w, double t)
{
    return {amplitude * std::sin(w * t), amplitude * std::sin(w * t - 2 * pi / 3),
            amplitude * std::sin(w * t + 2 * pi / 3)};
}

// Sine-triangle PWM of a two-level bridge (upper, lower gate per phase)
// against a 200 V grid, with the DC load current that balances the link.
inline std::vector<double> pwm_grid_bridge(double t, double carrier_frequency)
{
    const double m = 0.8, delta = -pi / 6;
    std::vector<double> u;
    for (int phase = 0; phase < 3; ++phase) {
        double reference = m * std::sin(grid_w * t + delta - 2 * pi / 3 * phase);
        double upper = reference > carrier(t, carrier_frequency) ? 1.0 : 0.0;
        u.push_back(upper);
        u.push_back(1.0 - upper);
    }
    for (double v : balanced(200, grid_w, t)) u.push_back(v);
    u.push_back(10.0);
    return u;
}

// Station arms making a 4 kV leg voltage on a 20 kV pole against a 10 kV
// grid, breaker closed, no fault.
inline std::vector<double> station(double t)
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
inline std::vector<double> open_line(double t)
{
    std::vector<double> u = balanced(100e3, grid_w, t);
    u.push_back(0.0);
    u.push_back(0.0);
    return u;
}

// Direct-on-line start of the cage machine on 100 V at 20 Hz, unloaded.
inline std::vector<double> cage_start(double t)
{
    std::vector<double> u = balanced(100, 2 * pi * 20, t);
    u.push_back(0.0);
    return u;
}

}  // namespace bench_inputs

inline const std::vector<BenchCase>& bench_cases()
{
    using namespace bench_inputs;
    static const std::vector<BenchCase> cases = {
        {"series_load", "s_vfed_series_load", {10, 0.01, 0, 1e9}, 1e-5, 1000, {100, 0}, {}, false},
        {"series_load3", "s_vfed_series_load3", {10, 0.02, 1e9}, 1e-5, 1000, {100, -50, -50, 0, 0, 0}, {}, false},
        {"shunt_load3", "s_vfed_shunt_load3", {10, 1e-6, 100}, 1e-5, 1000, {1, 2, 3, 0, 0, 0}, {}, false},
        {"pwm_bridge", "s_grid_tied_bridge", {0.01, 0.05, 600, 1e9}, 4e-6, 40000, {},
         [](double t) { return pwm_grid_bridge(t, 2500); }, true},
        {"station", "s_multilevel_station", {10e-3, 1e-3, 2.0, 2e-3, 4.0, 2.0, 0.01, 2.0, 0.5, 0.5}, 1e-5, 20000, {},
         station, true},
        {"line_201", "s_phase_section_line", {0.02, 1e-3, 1e-8, 600, 201, 400, 0.02}, 2e-5, 2000, {}, open_line,
         true},
        {"machine_start", "s_cage_induction", {0.3, 0.002, 0.5, 0.002, 0.04, 4, 0.05, 0.002}, 1e-4, 20000, {},
         cage_start, true},
        {"photovoltaic", "s_photovoltaic_array",
         {8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 415.4, 54, 2, 3, 1e-5, 0, 2.5}, 1e-5, 20000, {1000, 25, 0}, {}, true},
    };
    return cases;
}

// The inputs of every step of a case: one row per step time.
inline InputSchedule schedule_of(const BenchCase& c)
{
    if (!c.inputs_at) return InputSchedule::constant(c.inputs);
    InputSchedule s;
    for (long k = 0; k <= c.steps; ++k) {
        double t = static_cast<double>(k) * c.step;
        s.times.push_back(t);
        s.rows.push_back(c.inputs_at(t));
    }
    return s;
}
