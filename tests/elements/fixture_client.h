// What the block tests of this area share: the fixture deliverables, their
// circuit numbers and a runner that pads the parameter and input vectors.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_support.h"

// The default deliverable settles at the engine's tolerance; the tight one
// only when a pass changes nothing, so it reports each step's final solution.
inline const char* const element_fixture = "t_element_fixture";
inline const char* const element_fixture_tight = "t_element_fixture_tight";

enum FixtureCircuit {
    device_on_source = 0,
    scripted_thyristor,
    diode_rectifier,
    igbt_half_bridge,
    controlled_source,
    transformer,
    integrator,
    first_order,
    diode_on_negative_conductance,
};

constexpr int fixture_parameters = 8;
// The scripted thyristor's output for a pass that did not run.
constexpr double pass_not_run = 1e300;
constexpr int fixture_inputs = 4;

// Runs one circuit from time 0 to stop; p[0] is the circuit, rest follows.
inline SimulationResult run_fixture(const char* deliverable, FixtureCircuit circuit, std::vector<double> rest,
                                    InputSchedule inputs, double step, double stop)
{
    rest.insert(rest.begin(), static_cast<double>(circuit));
    rest.resize(fixture_parameters, 0.0);
    for (auto& row : inputs.rows) row.resize(fixture_inputs, 0.0);
    SimulationOptions options;
    options.step = step;
    options.stop = stop;
    SimulationResult r = run_block(deliverable, rest, inputs, options);
    EXPECT_TRUE(r.ok) << r.error;
    return r;
}

// Inputs that change at every step: step k (from 1) sees rows[k - 1].
inline InputSchedule per_step(double step, const std::vector<std::vector<double>>& rows)
{
    InputSchedule s;
    s.times.push_back(0.0);
    s.rows.push_back(rows.front());
    for (size_t k = 1; k <= rows.size(); ++k) {
        s.times.push_back(static_cast<double>(k) * step);
        s.rows.push_back(rows[k - 1]);
    }
    return s;
}
