// Driving a machine block with inputs computed at each step's time (supplies
// that vary every step), and the small physics helpers the machine tests share.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// One fixed-step simulation from 0 to stop with the inputs of each major
// step computed by inputs(t).
inline SimulationResult drive_block(const std::string& name, const std::vector<double>& parameters,
                                    const InputFunction& inputs, double step, double stop)
{
    SimulationOptions options;
    options.step = step;
    options.stop = stop;
    return run_block(name, parameters, sampled_inputs(inputs, step, stop), options);
}

// Balanced three-phase voltages of peak amplitude, phase b lagging a by 120 degrees.
inline std::vector<double> balanced_phases(double amplitude, double angular_frequency, double t)
{
    const double third = 2.0 * std::numbers::pi / 3.0;
    double x = angular_frequency * t;
    return {amplitude * std::cos(x), amplitude * std::cos(x - third), amplitude * std::cos(x + third)};
}

// Peak amplitude of a balanced three-phase set from one instant: ia^2 + ib^2 + ic^2 = 1.5 |I|^2.
inline double balanced_amplitude(double ia, double ib, double ic)
{
    return std::sqrt((ia * ia + ib * ib + ic * ic) / 1.5);
}

// Mean of output slot over the rows whose time is at or after from.
inline double mean_after(const SimulationResult& r, int slot, double from)
{
    double sum = 0;
    int count = 0;
    for (size_t k = 0; k < r.times.size(); ++k) {
        if (r.times[k] < from - 1e-12) continue;
        sum += r.outputs[k][slot];
        ++count;
    }
    return count ? sum / count : NAN;
}
