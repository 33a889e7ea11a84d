// A step fed an input sample that is not finite: where the circuit cannot be
// solved with it, the stop names that input and the time, not the circuit;
// where the block does not need it (a gate that counts as off, an input past
// those the block reads), the run goes on to its end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
constexpr double h = 1e-5;

std::string input_stop(const std::string& time, const std::string& inputs, bool several = false)
{
    return " At t = " + time + " s the input" + (several ? "s " : " ") + inputs + (several ? " are" : " is") +
           " not finite: the circuit cannot be solved with " + (several ? "them." : "it.");
}

const std::vector<double> pv_array = {8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 415.4, 54, 2, 3, 1e-5, 0, 2.5};
const std::vector<double> h_bridge = {0.01, 0.01, 100, 1e9};
const std::vector<double> series_load = {10, 0.01, 0, 1e9};
const std::vector<double> phase_line = {2, 1e-3, 1e-6, 10, 5, 100, 0.1};
const std::vector<double> magnet_machine = {0.01, 0.006, 0.004, 4, 0.01, 0, 0};

struct InputCase {
    const char* name;
    const char* deliverable;
    std::vector<double> parameters;
    std::vector<double> inputs;  // from t = 0
    int bad_input;               // set to value from the third step (t = 3h) on
    double value;
    std::string stop;  // empty: the run reaches its end
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

const InputCase input_cases[] = {
    // The cell temperature enters the diodes' saturation current: a NaN there
    // left the strings without a conductance (a singular matrix).
    {"photovoltaic_temperature_nan", "s_photovoltaic_array", pv_array, {1000, 25, 0}, 1, not_a_number,
     input_stop("3e-05", "u[1]")},
    {"photovoltaic_irradiance_inf", "s_photovoltaic_array", pv_array, {1000, 25, 0}, 0, infinity,
     input_stop("3e-05", "u[0]")},
    {"series_load_source_voltage_nan", "s_vfed_series_load", series_load, {100, 0}, 0, not_a_number,
     input_stop("3e-05", "u[0]")},
    {"h_bridge_emf_nan", "s_h_bridge", h_bridge, {1, 0, 0, 1, 20, 0}, 4, not_a_number,
     input_stop("3e-05", "u[4]")},
    {"h_bridge_dc_current_minus_inf", "s_h_bridge", h_bridge, {1, 0, 0, 1, 20, 0}, 5, -infinity,
     input_stop("3e-05", "u[5]")},
    {"phase_line_load_current_inf", "s_phase_section_line", phase_line, {1000, -500, -500, 2, -1}, 3, infinity,
     input_stop("3e-05", "u[3]")},
    {"magnet_machine_load_torque_nan", "s_magnet_sync_machine", magnet_machine, {10, -5, -5, 0, 0.1}, 4,
     not_a_number, input_stop("3e-05", "u[4]")},
    // Harmless: a gate that is not a number counts as off, and an input past
    // those the block reads is not read.
    {"h_bridge_gate_nan", "s_h_bridge", h_bridge, {1, 0, 0, 1, 20, 0}, 0, not_a_number, ""},
    {"series_load_unread_input_nan", "s_vfed_series_load", series_load, {100, 0, 0}, 2, not_a_number, ""},
};

class NonFiniteInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(NonFiniteInput, StopsNamingTheInputOrRunsOn)
{
    const InputCase& c = GetParam();
    std::vector<double> later = c.inputs;
    later[c.bad_input] = c.value;
    InputSchedule s{{0.0, 3 * h}, {c.inputs, later}};
    SimulationOptions options;
    options.step = h;
    options.stop = 6 * h;
    SimulationResult r = run_block(c.deliverable, c.parameters, s, options);
    if (c.stop.empty()) {
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outputs.size(), 7u);
        return;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.stop);
    // The rows of t = 0, h and 2h are written, and are numbers.
    ASSERT_EQ(r.outputs.size(), 3u);
    for (const auto& row : r.outputs)
        for (double y : row) EXPECT_TRUE(std::isfinite(y));
}

INSTANTIATE_TEST_SUITE_P(Blocks, NonFiniteInput, ::testing::ValuesIn(input_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several inputs that are not finite are all named, up to four.
TEST(NonFiniteInput, SeveralAreNamedTogether)
{
    auto two = run_block("s_magnet_sync_machine", magnet_machine, {not_a_number, -5, infinity, 0, 0.1}, h, 2 * h);
    EXPECT_FALSE(two.ok);
    EXPECT_EQ(two.error, input_stop("1e-05", "u[0], u[2]", true));
    std::vector<double> all(5, not_a_number);
    auto five = run_block("s_magnet_sync_machine", magnet_machine, all, h, 2 * h);
    EXPECT_FALSE(five.ok);
    EXPECT_EQ(five.error, input_stop("1e-05", "u[0], u[1], u[2], u[3], ...", true));
}

// Through the runner: the message on stderr, exit status 1.
TEST(NonFiniteInput, TheRunnerReportsTheNamedInput)
{
    RunnerOutcome r = run_runner({"s_photovoltaic_array", "--params",
                                  "8.21,32.9,0.0032,-0.123,1.3,0.221,415.4,54,2,3,1e-5,0,2.5", "--input",
                                  "1000,nan,0", "--step", "1e-5", "--stop", "3e-5"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> err = split_lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), input_stop("1e-05", "u[1]"));
}

}  // namespace
