// A row is only written when every value in it is a number: an output that is
// not finite while the step's inputs are stops the run, naming the time and
// the slot, and values that can only give such rows are refused at sizing.
// The engine's own rule on a fixture, then every case that used to end with
// NaN or inf rows and exit status 0, run through run-block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

std::string output_stop(const std::string& time, int slot)
{
    return " At t = " + time + " s the output y[" + std::to_string(slot) +
           "] is not finite: an input or a parameter is out of range, or the step is too large for the circuit.";
}

bool every_value_finite(const SimulationResult& r)
{
    for (const auto& row : r.outputs)
        for (double y : row)
            if (!std::isfinite(y)) return false;
    return true;
}

// y[1] = u[0] * p[1] with no unknowns: the marking pass gives p[1] (its
// inputs are 1.0), each step u[0] * p[1].
struct ScaledCase {
    const char* name;
    double scale;      // p[1]
    double input;      // u[0] at every step
    size_t rows;       // rows written
    const char* stop;  // the time in the message; null: the run reaches its end
};

void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.name; }

class NonFiniteOutput : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(NonFiniteOutput, StopsTheRunUnlessAnInputIsNotFinite)
{
    const ScaledCase& c = GetParam();
    auto r = run_fixture(scaled_input, {c.scale}, {c.input}, 1e-3, 3e-3);
    ASSERT_EQ(r.outputs.size(), c.rows);
    if (!c.stop) {
        EXPECT_TRUE(r.ok) << r.error;
        return;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, output_stop(c.stop, 1));
    EXPECT_TRUE(every_value_finite(r)) << "the rows written before the stop are numbers";
}

INSTANTIATE_TEST_SUITE_P(
    Engine, NonFiniteOutput,
    ::testing::Values(
        // 1e308 at t = 0, then 10 * 1e308 overflows at the first step.
        ScaledCase{"overflow_at_the_first_step", 1e308, 10.0, 1, "0.001"},
        // The start time's row is the marking pass's: refused before any row.
        ScaledCase{"overflow_in_the_marking_pass", infinity, 1.0, 0, "0"},
        ScaledCase{"product_just_below_overflow", 1e308, 1.7, 4, nullptr}));

// A NaN input may give a NaN row: it is what was fed in.
TEST(NonFiniteOutput, ANotFiniteInputRowIsWrittenAsIs)
{
    auto r = run_fixture(scaled_input, {2.0}, {not_a_number}, 1e-3, 2e-3);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 3u);
    EXPECT_EQ(r.outputs[0][1], 2.0);  // the marking pass: input 1.0
    EXPECT_TRUE(std::isnan(r.outputs[1][1]));
}

// --- the cases that used to write NaN rows with exit status 0 -----------------------------

// One run-block command line; message: the last line of stderr when it
// stops (exit 1), null when it runs to its end (exit 0).
struct RowCase {
    const char* name;
    std::string arguments;
    const char* message;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

const std::string short_run = " --step 1e-4 --stop 3e-4";

const RowCase row_cases[] = {
    // 1/R would overflow: every current read through the resistor was 0 * inf.
    // Below the floor a resistance is the floor's short instead.
    {"shunt_resistance_5e_309", "s_ifed_shunt_load --params 5e-309,1e-3,0 --input 10,1" + short_run, nullptr},
    {"shunt3_resistance_subnormal", "s_ifed_shunt_load3 --params 4.9e-324,1e-3 --input 10,1,1,0,0,0" + short_run,
     nullptr},
    {"field_machine_stator_subnormal",
     "s_field_sync_machine --params 4.9e-324,1e-3,1,1e-3,1e-3,0.1,0.1,1,1e-3,4,1,0 --input 100,-50,-50,10,0" +
         short_run,
     nullptr},
    // C/dt of the marking pass overflows; the first step's current is 0.
    {"vfed_shunt_capacitance_1e300", "s_vfed_shunt_load --params 10,1e300,0,0.1 --input 10,1" + short_run,
     nullptr},
    {"ifed_shunt_capacitance_1e300", "s_ifed_shunt_load --params 10,1e300,0 --input 10,1" + short_run, nullptr},
    {"vfed_shunt3_capacitance_1e300",
     "s_vfed_shunt_load3 --params 10,1e300,0.1 --input 10,-5,-5,0,0,0" + short_run, nullptr},
    {"ifed_shunt3_capacitance_1e300", "s_ifed_shunt_load3 --params 10,1e300 --input 10,-5,-5,0,0,0" + short_run,
     nullptr},
    {"phase_line_capacitance_1e300",
     "s_phase_section_line --params 2,1e-3,1e300,10,5,100,0.1 --input 1000,-500,-500,2,-1" + short_run, nullptr},
    {"photovoltaic_bus_capacitance_1e300",
     "s_photovoltaic_array --params 8.21,32.9,0.0032,-0.123,1.3,0.221,415.4,54,2,3,1e300,0,2.5 --input 1000,25,0" +
         short_run,
     nullptr},
};

class NonFiniteRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(NonFiniteRows, EndWithNumbersAndStatusZeroOrAClearStop)
{
    const RowCase& c = GetParam();
    RunnerOutcome r = run_runner(words(c.arguments));
    std::vector<std::string> lines = split_lines(r.out);
    for (size_t k = 1; k < lines.size(); ++k)
        for (double y : csv_row(lines[k])) EXPECT_TRUE(std::isfinite(y)) << lines[k];
    if (!c.message) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines.size(), 5u) << "the header and the rows of t = 0 to 3e-4";
        return;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << "refused at sizing: nothing written";
    std::vector<std::string> err = split_lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back().rfind(c.message, 0), 0u) << err.back();
}

INSTANTIATE_TEST_SUITE_P(ListedCases, NonFiniteRows, ::testing::ValuesIn(row_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The capacitor's first step reports no current, exactly, however large C/dt:
// the start time's row and the first step's carry iC = 0 and vC = the initial
// voltage; after it a capacitor too large to charge holds its voltage while
// the whole feed flows into it.
struct FirstStepCase {
    const char* deliverable;
    std::vector<double> parameters;
    std::vector<double> inputs;
    int current_slot, voltage_slot;
    double initial_voltage;
    double later_current;  // iC from the second step on
};

void PrintTo(const FirstStepCase& c, std::ostream* os) { *os << c.deliverable; }

class CapacitorFirstStep : public ::testing::TestWithParam<FirstStepCase> {};

TEST_P(CapacitorFirstStep, CarriesNoCurrentHoweverLargeTheCapacitance)
{
    const FirstStepCase& c = GetParam();
    auto r = run_block(c.deliverable, c.parameters, c.inputs, 1e-4, 4e-4);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 5u);
    EXPECT_TRUE(every_value_finite(r));
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(r.outputs[k][c.current_slot], 0.0) << "row " << k;
        EXPECT_EQ(r.outputs[k][c.voltage_slot], c.initial_voltage) << "row " << k;
    }
    for (size_t k = 2; k < r.outputs.size(); ++k) {
        EXPECT_NEAR(r.outputs[k][c.current_slot], c.later_current, 1e-9 * std::fabs(c.later_current));
        EXPECT_LT(std::fabs(r.outputs[k][c.voltage_slot]), 1e-290);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HugeCapacitance, CapacitorFirstStep,
    ::testing::Values(
        // 10 V behind 0.1 Ohm into a capacitor that stays at 0 V: 100 A.
        FirstStepCase{"s_vfed_shunt_load", {10, 1e300, 0, 0.1}, {10, 1}, 0, 1, 0.0, 100.0},
        // 10 A fed, 1 A sunk: 9 A into the capacitor, none into the 10 Ohm.
        FirstStepCase{"s_ifed_shunt_load", {10, 1e300, 0}, {10, 1}, 0, 1, 0.0, 9.0},
        FirstStepCase{"s_vfed_shunt_load3", {10, 1e300, 0.1}, {10, -5, -5, 0, 0, 0}, 0, 3, 0.0, 100.0},
        FirstStepCase{"s_ifed_shunt_load3", {10, 1e300}, {10, -5, -5, 0, 0, 0}, 2, 5, 0.0, -5.0}));

// The photovoltaic array on a bus it cannot charge: the strings work into a
// short, so the bus capacitor takes three strings' short-circuit current less
// what the module series resistance lets the diodes and shunts take.
TEST(CapacitorFirstStep, PhotovoltaicBusTakesTheShortCircuitCurrent)
{
    const std::vector<double> p = {8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 415.4, 54, 2, 3, 1e300, 0, 2.5};
    auto r = run_block("s_photovoltaic_array", p, {1000, 25, 0}, 1e-4, 4e-4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(every_value_finite(r));
    EXPECT_EQ(r.outputs[0][2], 0.0);
    EXPECT_EQ(r.outputs[1][2], 0.0);
    for (size_t k = 2; k < r.outputs.size(); ++k) {
        EXPECT_NEAR(r.outputs[k][2], r.outputs[k][0], 1e-9 * r.outputs[k][0]) << "all of the array current";
        EXPECT_LT(r.outputs[k][0], 3 * 8.21);
        EXPECT_GT(r.outputs[k][0], 3 * 8.21 * 0.998);
    }
}

}  // namespace
