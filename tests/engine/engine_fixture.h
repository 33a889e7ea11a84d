// The engine's test deliverable: its circuits, chosen by p[0] (the order of
// the circuits table in fixture_netlists.cpp), and a runner for one of them.
#pragma once

#include <vector>

#include "tests/support/test_support.h"

enum Circuit {
    sentinel_rule = 0,
    gap_in_outputs,
    thirteen_outputs,
    one_wide_port,
    numbered_chain,
    driven_resistor,
    floating_pair,
    under_declared,
    parameter_sized,
    divider,
    never_settles,
    scaled_input,
};

inline const char* const fixture = "t_engine_fixture";

// Runs one circuit with the parameters after p[0] and a constant input vector.
inline SimulationResult run_fixture(Circuit circuit, std::vector<double> extra, const std::vector<double>& inputs,
                                    double step, double stop)
{
    extra.insert(extra.begin(), circuit);
    return run_block(fixture, extra, inputs, step, stop);
}
