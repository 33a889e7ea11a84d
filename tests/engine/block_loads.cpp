// The eight source-fed load blocks against analytic answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "tests/support/test_support.h"

TEST(Loads, SeriesLoadCurrentFollowsTheRlStep)
{
    // 100 V on 10 Ohm and 10 mH: iL = 10 (1 - exp(-t/1 ms)), within backward
    // Euler's error at h = tau/100 (and the first step's held initial value).
    auto r = run_block("s_vfed_series_load", {10, 0.01, 0, 1e9}, {100, 0}, 1e-5, 0.01);
    ASSERT_TRUE(r.ok) << r.error;
    auto iL = output_series(r, 0);
    for (size_t k = 1; k < r.times.size(); ++k)
        EXPECT_NEAR(iL[k], 10.0 * (1 - std::exp(-r.times[k] / 1e-3)), 0.1) << "t=" << r.times[k];
    EXPECT_NEAR(r.outputs.back()[2] + r.outputs.back()[1], 100.0, 1e-9);  // vR + vL = E
}

TEST(Loads, ShuntLoadCapacitorChargesThroughItsSeriesResistor)
{
    // 10 V through 1 kOhm into 1 uF: vC = 10 (1 - exp(-t/1 ms)); iR = 10/R.
    auto r = run_block("s_vfed_shunt_load", {50, 1e-6, 0, 1000}, {10, 3}, 1e-5, 0.008);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t k = 2; k < r.times.size(); ++k) {
        const auto& y = r.outputs[k];
        EXPECT_NEAR(y[1], 10.0 * (1 - std::exp(-r.times[k] / 1e-3)), 0.08) << "t=" << r.times[k];
        // iC through the series resistor, to the end of the charge.
        EXPECT_NEAR(y[0], (10.0 - y[1]) / 1000.0, 1e-9) << "t=" << r.times[k];
        EXPECT_NEAR(y[2], 0.2, 1e-9);
        EXPECT_NEAR(y[3], 10.0 - y[1], 1e-6);
    }
}

TEST(Loads, ThreePhaseSeriesLoadReachesThePhasorSteadyState)
{
    // Balanced 50 Hz, 100 V peak on R = 10 Ohm, L = 20 mH with a floating star:
    // |I| = V / |R + j w L|, lagging by atan(w L / R).
    const double f = 50, w = 2 * std::numbers::pi * f, V = 100, R = 10, L = 0.02, h = 2e-5;
    const int steps = static_cast<int>(0.2 / h);
    InputSchedule s = sampled_inputs(
        [&](double t) {
            return std::vector<double>{V * std::sin(w * t), V * std::sin(w * t - 2 * std::numbers::pi / 3),
                                       V * std::sin(w * t + 2 * std::numbers::pi / 3), 0, 0, 0};
        },
        h, steps * h);
    SimulationOptions options;
    options.step = h;
    options.stop = steps * h;
    auto r = run_block("s_vfed_series_load3", {R, L, 1e9}, s, options);
    ASSERT_TRUE(r.ok) << r.error;
    const double amplitude = V / std::hypot(R, w * L), lag = std::atan2(w * L, R);
    double worst = 0;
    for (int k = steps - static_cast<int>(0.02 / h); k <= steps; ++k) {
        double t = r.times[k];
        worst = std::max(worst, std::fabs(r.outputs[k][0] - amplitude * std::sin(w * t - lag)));
        EXPECT_NEAR(r.outputs[k][0] + r.outputs[k][1] + r.outputs[k][2], 0.0, 1e-6);  // floating star
    }
    EXPECT_LT(worst, 0.02 * amplitude);
}

// A feed current into R || C.  Every step's outputs come from that step's own
// solution: iC + iR is the feed, and vC follows the backward-Euler recurrence
// vC_k = (vC_(k-1) + h/C I_k) / (1 + h/(R C)), iC_k = C (vC_k - vC_(k-1)) / h.
struct FeedCase {
    const char* name;
    double R, C, h, stop;
    double amplitude, frequency;  // I(t) = amplitude * cos(2 pi f t); f = 0 is DC
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class ShuntFeed : public ::testing::TestWithParam<FeedCase> {};

TEST_P(ShuntFeed, CapacitorCurrentComesFromTheStepsOwnSolution)
{
    const FeedCase& c = GetParam();
    auto feed = [&](double t) { return c.amplitude * std::cos(2 * std::numbers::pi * c.frequency * t); };
    SimulationOptions options;
    options.step = c.h;
    options.stop = c.stop;
    InputSchedule s = sampled_inputs([&](double t) { return std::vector<double>{feed(t), 0}; }, c.h, c.stop);
    auto r = run_block("s_ifed_shunt_load", {c.R, c.C, 0}, s, options);
    ASSERT_TRUE(r.ok) << r.error;
    double v = 0;  // the recurrence; the first step reports the initial 0 V but solves on
    for (size_t k = 1; k < r.times.size(); ++k) {
        double I = feed(static_cast<double>(k) * c.h);
        double next = (v + c.h / c.C * I) / (1 + c.h / (c.R * c.C));
        const auto& y = r.outputs[k];
        if (k >= 2) {
            double scale = c.amplitude * 1e-7;  // iC is C/h times a difference of voltages
            EXPECT_NEAR(y[1], next, scale * c.R) << "t=" << r.times[k];
            EXPECT_NEAR(y[0], c.C * (next - v) / c.h, scale) << "t=" << r.times[k];
            EXPECT_NEAR(y[0] + y[2], I, scale) << "t=" << r.times[k];
        }
        v = next;
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, ShuntFeed,
                         ::testing::Values(FeedCase{"dc_1A_100ohm_1mF", 100, 1e-3, 1e-5, 0.05, 1.0, 0},
                                           FeedCase{"ac_5A_50Hz_10ohm_1mF", 10, 1e-3, 1e-5, 0.06, 5.0, 50}),
                         [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

struct SteadyCase {
    const char* deliverable;
    std::vector<double> parameters;
    std::vector<double> inputs;
    std::vector<std::pair<int, double>> outputs;  // slot, DC value
};

class LoadSteadyState : public ::testing::TestWithParam<SteadyCase> {};

// After ten time constants each load sits at its DC operating point.
TEST_P(LoadSteadyState, MatchesTheDcOperatingPoint)
{
    const SteadyCase& c = GetParam();
    auto r = run_block(c.deliverable, c.parameters, c.inputs, 1e-4, 0.1);
    ASSERT_TRUE(r.ok) << r.error;
    for (auto [slot, value] : c.outputs) EXPECT_NEAR(r.outputs.back()[slot], value, 1e-3) << "y" << slot;
}

INSTANTIATE_TEST_SUITE_P(
    Loads, LoadSteadyState,
    ::testing::Values(
        // E = 100 - 40 across 10 Ohm: iL 6 A, vL 0, vR 60 V.
        SteadyCase{"s_vfed_series_load", {10, 0.01, 0, 1e9}, {100, 40}, {{0, 6}, {1, 0}, {2, 60}}},
        // 2 A forced through 10 Ohm whatever the EMF.
        SteadyCase{"s_ifed_series_load", {10, 0.01, 0, 1e9}, {2, 50}, {{0, 2}, {1, 0}, {2, 20}}},
        // Floating star: phase currents 1, -0.5, -0.5 A from 10, -5, -5 V.
        SteadyCase{"s_vfed_series_load3", {10, 0.01, 1e9}, {10, -5, -5, 0, 0, 0},
                   {{0, 1}, {1, -0.5}, {2, -0.5}, {6, 10}, {7, -5}, {8, -5}}},
        SteadyCase{"s_ifed_series_load3", {10, 0.01, 1e9}, {1, 2, 3, 9, 9, 9},
                   {{0, 1}, {1, 2}, {2, 3}, {6, 10}, {7, 20}, {8, 30}}},
        // The sink changes only the source's own current.
        SteadyCase{"s_vfed_shunt_load", {50, 1e-6, 0, 100}, {10, 3}, {{0, 0}, {1, 10}, {2, 0.2}, {3, 0}}},
        // Feed 5 A minus sink 2 A into 10 Ohm.
        SteadyCase{"s_ifed_shunt_load", {10, 1e-4, 0}, {5, 2}, {{0, 0}, {1, 30}, {2, 3}}},
        SteadyCase{"s_vfed_shunt_load3", {10, 1e-6, 100}, {1, 2, 3, 7, 7, 7},
                   {{3, 1}, {4, 2}, {5, 3}, {6, 0.1}, {7, 0.2}, {8, 0.3}, {9, 0}}},
        SteadyCase{"s_ifed_shunt_load3", {10, 1e-4}, {1, 2, 3, 0, 0, 1}, {{3, 10}, {4, 20}, {5, 20}, {6, 1}, {8, 2}}}),
    [](const ::testing::TestParamInfo<SteadyCase>& info) { return std::string(info.param.deliverable); });

struct ShapeCase {
    const char* deliverable;
    std::vector<double> parameters;
    int inputs;
    std::vector<int> port_widths;
    int system_size;
};

class LoadShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(LoadShape, HasItsPortsAndSystemSize)
{
    const ShapeCase& c = GetParam();
    auto r = run_block(c.deliverable, c.parameters, std::vector<double>(c.inputs, 0.0), 1e-4, 1e-3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.port_widths, c.port_widths);
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].system_size, c.system_size);
    EXPECT_EQ(stats[0].block_name, std::string(c.deliverable).substr(2));
}

INSTANTIATE_TEST_SUITE_P(
    Loads, LoadShape,
    ::testing::Values(ShapeCase{"s_vfed_series_load", {1, 1, 0, 1}, 2, {1, 1, 1}, 5},
                      ShapeCase{"s_ifed_series_load", {1, 1, 0, 1}, 2, {1, 1, 1}, 4},
                      ShapeCase{"s_vfed_series_load3", {1, 1, 1}, 6, {3, 3, 3}, 16},
                      ShapeCase{"s_ifed_series_load3", {1, 1, 1}, 6, {3, 3, 3}, 12},
                      ShapeCase{"s_vfed_shunt_load", {1, 1, 0, 1}, 2, {1, 1, 1, 1}, 3},
                      ShapeCase{"s_ifed_shunt_load", {1, 1, 0}, 2, {1, 1, 1}, 1},
                      ShapeCase{"s_vfed_shunt_load3", {1, 1, 1}, 6, {3, 3, 3, 3}, 9},
                      ShapeCase{"s_ifed_shunt_load3", {1, 1}, 6, {3, 3, 3}, 3}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.deliverable); });

TEST(Loads, TimeZeroReportsOnlyTheInitialValues)
{
    auto series = run_block("s_vfed_series_load", {10, 0.01, 1.5, 1e9}, {100, 0}, 1e-4, 0.0);
    auto shunt = run_block("s_ifed_shunt_load", {10, 1e-4, 7.0}, {5, 2}, 1e-4, 0.0);
    ASSERT_TRUE(series.ok && shunt.ok);
    EXPECT_EQ(series.outputs[0], (std::vector<double>{1.5, 0, 0}));
    EXPECT_EQ(shunt.outputs[0], (std::vector<double>{0, 7.0, 0}));
}

TEST(Loads, CurrentFedShuntLoadSeesOnlyFeedMinusSink)
{
    auto a = run_block("s_ifed_shunt_load", {10, 1e-4, 0}, {5, 2}, 1e-4, 5e-3);
    auto b = run_block("s_ifed_shunt_load", {10, 1e-4, 0}, {3, 0}, 1e-4, 5e-3);
    ASSERT_TRUE(a.ok && b.ok);
    for (size_t k = 1; k < a.outputs.size(); ++k)
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(a.outputs[k][j], b.outputs[k][j], 1e-9);
}
