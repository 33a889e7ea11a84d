// A resistance of +inf where the tables allow it is the open circuit it
// stands for: each run gives what a resistance of 1e12 Ohm gives, while a
// small resistance in the same place changes the outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const double infinity = std::numeric_limits<double>::infinity();

struct OpenCase {
    const char* name;
    const char* deliverable;
    std::vector<double> parameters;
    int position;        // the resistance set to +inf, 1e12 and 1 Ohm
    InputFunction inputs;
    double step, stop;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

SimulationResult run_with(const OpenCase& c, double resistance)
{
    std::vector<double> p = c.parameters;
    p[c.position] = resistance;
    SimulationOptions options;
    options.step = c.step;
    options.stop = c.stop;
    return run_block(c.deliverable, p, sampled_inputs(c.inputs, c.step, c.stop), options);
}

// The largest difference between two runs' outputs, over every row and slot.
double largest_difference(const SimulationResult& a, const SimulationResult& b)
{
    double worst = 0;
    for (size_t k = 0; k < a.outputs.size(); ++k)
        for (size_t j = 0; j < a.outputs[k].size(); ++j)
            worst = std::max(worst, std::fabs(a.outputs[k][j] - b.outputs[k].at(j)));
    return worst;
}

double largest_magnitude(const SimulationResult& r)
{
    double peak = 0;
    for (const auto& row : r.outputs)
        for (double y : row) peak = std::max(peak, std::fabs(y));
    return peak;
}

// The station on an unbalanced grid (phase b at 0.3 of phase a and shifted,
// phase c dead) through the closed breaker, its arms at unequal voltages and
// a DC load: a zero-sequence voltage drives current through a grounded star.
std::vector<double> unbalanced_station(double t)
{
    const double w = 2 * std::numbers::pi * 50;
    std::vector<double> u = {2000, 1000, 1500, 1500, 500, 2500, 0, 0, 0, 5, 1, 0, 0, 0};
    u[6] = 10000 * std::sin(w * t);
    u[7] = 3000 * std::sin(w * t - 2.1);
    return u;
}

const OpenCase open_cases[] = {
    {"station_star_ground", "s_multilevel_station", {5e-3, 10e-3, 2, 20e-3, 4, 2, 0, 2, 0.5, 0.5}, 6,
     unbalanced_station, 2e-5, 0.04},
    {"station_pole_fault", "s_multilevel_station", {5e-3, 10e-3, 2, 20e-3, 4, 2, 1, 0, 0.5, 0.5}, 7,
     [](double t) {
         std::vector<double> u = unbalanced_station(t);
         u[11] = 1;  // the pole-to-pole fault closed
         return u;
     },
     2e-5, 0.02},
    {"shunt_load_resistance", "s_ifed_shunt_load", {0, 1e-3, 5}, 0,
     [](double) { return std::vector<double>{2, 0.5}; }, 1e-4, 0.01},
    {"photovoltaic_module_shunt", "s_photovoltaic_array",
     {8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 0, 54, 2, 3, 1e-5, 0, 2.5}, 6,
     [](double) { return std::vector<double>{1000, 25, 0}; }, 1e-5, 2e-3},
};

class OpenCircuit : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenCircuit, InfiniteResistanceGivesWhat1e12Gives)
{
    const OpenCase& c = GetParam();
    auto open = run_with(c, infinity);
    auto large = run_with(c, 1e12);
    auto small = run_with(c, 1.0);
    ASSERT_TRUE(open.ok) << open.error;
    ASSERT_TRUE(large.ok) << large.error;
    ASSERT_TRUE(small.ok) << small.error;
    ASSERT_EQ(open.outputs.size(), large.outputs.size());
    double peak = largest_magnitude(open);
    ASSERT_GT(peak, 0.0);
    EXPECT_LT(largest_difference(open, large), 1e-7 * peak);
    EXPECT_GT(largest_difference(open, small), 1e-2 * peak) << "1 Ohm there must matter";
}

INSTANTIATE_TEST_SUITE_P(AcceptedEdges, OpenCircuit, ::testing::ValuesIn(open_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// With its star ungrounded no zero-sequence current flows: the three grid
// currents add up to 0 in every row, though the grid is unbalanced (to the
// solve's rounding, a few parts in 1e7 of the peak with the star floating).
TEST(OpenCircuit, UngroundedStarCarriesNoZeroSequenceCurrent)
{
    const OpenCase& c = open_cases[0];
    auto open = run_with(c, infinity);
    auto grounded = run_with(c, 1.0);
    ASSERT_TRUE(open.ok) << open.error;
    ASSERT_TRUE(grounded.ok) << grounded.error;
    const int grid_current = 9;
    double peak = 0, worst = 0, grounded_worst = 0;
    for (size_t k = 0; k < open.outputs.size(); ++k) {
        const double* i = &open.outputs[k][grid_current];
        const double* g = &grounded.outputs[k][grid_current];
        peak = std::max({peak, std::fabs(i[0]), std::fabs(i[1]), std::fabs(i[2])});
        worst = std::max(worst, std::fabs(i[0] + i[1] + i[2]));
        grounded_worst = std::max(grounded_worst, std::fabs(g[0] + g[1] + g[2]));
    }
    EXPECT_LT(worst, 1e-6 * peak);
    EXPECT_GT(grounded_worst, 0.05 * peak) << "a grounded star carries the zero sequence";
}

}  // namespace
