// The shell and the engine, through the host as the simulator calls a block:
// ports from the width list, the counting-pass rule, unknown numbering, the
// time-0 and first-step rules, pass and refactor counting, the statistics,
// every error message, and the faults the engine guards against.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/engine.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

namespace {

std::unique_ptr<Plugin> load(const std::string& name)
{
    std::string error;
    auto plugin = Plugin::open(plugin_path(name), error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// Inputs that change at every step, so that every step needs two passes.
InputSchedule ramp(double step, int steps, double slope)
{
    return sampled_inputs([=](double t) { return std::vector<double>{slope * std::round(t / step)}; }, step,
                          steps * step);
}

}  // namespace

struct PortCase {
    Circuit circuit;
    std::vector<int> widths;
};

class PortsFromWidthList : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortsFromWidthList, DeclaresThePortsTheNetlistListed)
{
    const PortCase& c = GetParam();
    auto plugin = load(fixture);
    ConsoleCapture console;
    BlockInstance block(*plugin, {DialogParameter{{static_cast<double>(c.circuit)}}});
    ASSERT_TRUE(block.configure(1)) << block.error();
    EXPECT_EQ(block.output_port_widths(), c.widths);
}

INSTANTIATE_TEST_SUITE_P(Engine, PortsFromWidthList,
                         ::testing::Values(PortCase{thirteen_outputs, {3, 3, 3, 1, 3}},
                                           PortCase{one_wide_port, {3}},
                                           PortCase{sentinel_rule, {1, 1}},  // a copied input and a NaN count
                                           PortCase{gap_in_outputs, {1, 1, 1, 1, 1}}));

TEST(Engine, EachPortHoldsItsOwnSlots)
{
    auto plugin = load(fixture);
    ConsoleCapture console;
    BlockInstance block(*plugin, {DialogParameter{{thirteen_outputs}}});
    ASSERT_TRUE(block.configure(0) && block.start()) << block.error();
    SimStruct& S = block.simstruct();
    EXPECT_EQ(S.outputs[0].signal, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(S.outputs[3].signal, (std::vector<double>{9}));
    EXPECT_EQ(S.outputs[4].signal, (std::vector<double>{10, 11, 12}));
}

TEST(Engine, NumbersUnknownsInCallOrder)
{
    // V(1,0) L(1,t0) R(t0,t1) C(t1,0) A(t1,2) R2(2,0): max_node 2, internal
    // nodes 3 and 4, branches 5 and 6, 14 distinct positions, 24 declared.
    auto r = run_fixture(numbered_chain, {1.0, 1e-3, 1.0, 1e-6, 1.0}, {}, 1e-5, 2e-5);
    ASSERT_TRUE(r.ok) << r.error;
    for (const auto& y : r.outputs) {
        EXPECT_EQ(y[0], 3);
        EXPECT_EQ(y[1], 4);
        EXPECT_EQ(y[2], 7);
        EXPECT_EQ(y[7], 24);
    }
    EXPECT_EQ(r.outputs.back()[3], 14);
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].system_size, 6);
}

TEST(Engine, TimeZeroShowsTheStartUpPassWithInputsAtOne)
{
    auto r = run_fixture(driven_resistor, {2.0}, {5.0}, 1e-3, 2e-3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[0][0], 1.0);  // the source's current, the start-up input
    EXPECT_EQ(r.outputs[0][1], 0.0);  // read from the all-zero iterate
    EXPECT_EQ(r.outputs[2][0], 5.0);
    EXPECT_NEAR(r.outputs[2][1], 10.0, 1e-9);
}

TEST(Engine, StorageElementsReportInitialValuesOnTheirFirstStep)
{
    // iL holds its initial 2 A at time 0 and through the first step, then moves.
    auto r = run_block("s_vfed_series_load", {10, 0.01, 2.0, 1e9}, {100, 0}, 1e-4, 5e-4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs[0][0], 2.0);
    EXPECT_EQ(r.outputs[1][0], 2.0);
    EXPECT_GT(r.outputs[2][0], 2.0);
}

// The start time is the circuit's time zero: nothing is solved there, and the
// first step after it is one backward-Euler step of h from the initial state.
TEST(Engine, StartTimeIsTheCircuitsTimeZero)
{
    // 1 A into 100 Ohm || 1 mF from 5 V: vC1 = (5 + h/C)/(1 + h/RC).
    const double h = 1e-5, R = 100, C = 1e-3, v0 = 5;
    auto r = run_block("s_ifed_shunt_load", {R, C, v0}, {1, 0}, h, 0.05002, 0.05);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.times.size(), 3u);
    EXPECT_DOUBLE_EQ(r.times.front(), 0.05);
    EXPECT_EQ(r.outputs[0][1], v0);  // the start-up pass's initial voltage
    EXPECT_EQ(r.outputs[1][1], v0);  // the first step reports the initial voltage
    double v1 = (v0 + h / C) / (1 + h / (R * C));
    EXPECT_NEAR(r.outputs[1][2], v1 / R, 1e-9);
    double v2 = (v1 + h / C) / (1 + h / (R * C));
    EXPECT_NEAR(r.outputs[2][1], v2, 1e-6);
    auto same_from_zero = run_block("s_ifed_shunt_load", {R, C, v0}, {1, 0}, h, 2e-5);
    ASSERT_TRUE(same_from_zero.ok);
    for (size_t k = 0; k < r.outputs.size(); ++k)  // alike but for the rounding of t - t0
        for (size_t j = 0; j < r.outputs[k].size(); ++j)
            EXPECT_NEAR(r.outputs[k][j], same_from_zero.outputs[k][j], 1e-9) << "row " << k << " y" << j;
}

TEST(Engine, PrintsTheFourStatisticsLinesWithPassAndFactorisationCounts)
{
    // Every step's input differs, so each step takes a pass to move and one to
    // confirm; the matrix never changes, so it is factored once.
    const int steps = 20;
    SimulationOptions options;
    options.step = 1e-3;
    options.stop = steps * 1e-3;
    auto r = run_block(fixture, {divider, 1.0, 3.0}, ramp(1e-3, steps, 100.0), options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console, statistics_text("engine_fixture", 3, 2 * steps, 1));
    EXPECT_NEAR(r.outputs.back()[0], 0.75 * 100.0 * steps, 1e-9);
}

// A step accepted after all its passes without settling is reported after the
// statistics, with the time of the first; a circuit without unknowns has
// nothing to settle and reports nothing.
TEST(Engine, ReportsTheStepsAcceptedUnsettled)
{
    auto r = run_fixture(never_settles, {}, {}, 1e-3, 4e-3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console, statistics_text("engine_fixture", 1, 4 * max_step_passes, 1) +
                             "              STEPS ACCEPTED UNSETTLED \t\t=  4   (the first at t = 0.001 s)\n\n");
    auto empty = run_fixture(gap_in_outputs, {}, {1.0}, 1e-3, 4e-3);
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.console, statistics_text("engine_fixture", 0, 4 * max_step_passes, 1));
}

TEST(Engine, RunEndingAtTimeZeroCountsNothing)
{
    auto r = run_fixture(divider, {1.0, 1.0}, {1.0}, 1e-3, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console, statistics_text("engine_fixture", 3, 0, 0));
}

TEST(Engine, TwoInstancesKeepTheirOwnCounts)
{
    auto plugin = load(fixture);
    BlockInstance a(*plugin, {DialogParameter{{divider, 1.0, 1.0}}});
    BlockInstance b(*plugin, {DialogParameter{{numbered_chain, 1.0, 1e-3, 1.0, 1e-6, 1.0}}});
    ConsoleCapture console;
    ASSERT_TRUE(a.configure(1) && b.configure(0) && a.start() && b.start());
    for (int k = 0; k <= 5; ++k) {
        ASSERT_TRUE(a.outputs(k * 1e-3, true, {100.0 * k}));
        if (k <= 2) {
            ASSERT_TRUE(b.outputs(k * 1e-3, true, {}));
        }
    }
    a.terminate();
    b.terminate();
    auto stats = parse_statistics(console.text());
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].system_size, 3);
    EXPECT_EQ(stats[0].solver_count, 10);
    EXPECT_EQ(stats[1].system_size, 6);
    EXPECT_LE(stats[1].solver_count, 2 * max_step_passes);
    EXPECT_GE(stats[1].solver_count, 2);
}

TEST(Engine, MinorStepsSolveNothing)
{
    SimulationOptions options;
    options.step = 1e-4;
    options.stop = 5e-3;
    auto major_only = run_block("s_vfed_series_load", {10, 0.01, 0, 1e9}, InputSchedule::constant({100, 0}), options);
    options.minor_steps = 3;
    auto with_minor = run_block("s_vfed_series_load", {10, 0.01, 0, 1e9}, InputSchedule::constant({100, 0}), options);
    ASSERT_TRUE(major_only.ok && with_minor.ok);
    EXPECT_EQ(major_only.outputs, with_minor.outputs);
    EXPECT_EQ(major_only.console, with_minor.console);
}

TEST(Engine, MajorStepRepeatedAtTheSameTimeSolvesNothing)
{
    // The shunt load's capacitor would divide by the zero step length.
    auto plugin = load("s_ifed_shunt_load");
    BlockInstance block(*plugin, {DialogParameter{{10, 1e-4, 0}}});
    ConsoleCapture console;
    ASSERT_TRUE(block.configure(2) && block.start());
    ASSERT_TRUE(block.outputs(0.0, true, {1, 0}));
    ASSERT_TRUE(block.outputs(1e-3, true, {1, 0}));
    auto first = block.output_values();
    ASSERT_TRUE(block.outputs(1e-3, true, {1, 0}));
    EXPECT_EQ(block.output_values(), first);
    for (double y : first) EXPECT_TRUE(std::isfinite(y));
    block.terminate();
    EXPECT_EQ(parse_statistics(console.text()).at(0).solver_count, 2);
}

TEST(Engine, SingularSystemStopsTheRun)
{
    auto r = run_fixture(floating_pair, {}, {1.0}, 1e-3, 5e-3);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, " At t = 0.001 s the circuit's matrix cannot be factored: it is singular (a node without a "
                       "path to ground, a loop of voltage sources, or an element value out of range), or memory "
                       "ran out.");
    EXPECT_EQ(r.times.size(), 1u);  // time 0 only: the failed step is not accepted
    auto stats = parse_statistics(r.console).at(0);
    EXPECT_EQ(stats.solver_count, 1);
    EXPECT_EQ(stats.inversion_count, 1);
}

struct ErrorCase {
    const char* name;
    std::string deliverable;
    std::vector<DialogParameter> parameters;
    std::vector<double> inputs;
    bool variable_step;
    std::string message;
    size_t rows;        // output rows before the run stopped
    bool prints_stats;  // the start-up was entered, so terminate ran
};

class BlockErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BlockErrors, StopTheRunWithTheirMessage)
{
    const ErrorCase& c = GetParam();
    auto plugin = load(c.deliverable);
    ConsoleCapture console;
    size_t rows = 0;
    {
        BlockInstance block(*plugin, c.parameters);
        block.set_variable_step_solver(c.variable_step);
        bool ok = block.configure(static_cast<int>(c.inputs.size())) && block.start();
        for (int k = 0; ok && k < 5; ++k) {
            ok = block.outputs(k * 1e-3, true, c.inputs);
            if (ok) ++rows;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(block.error(), c.message);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(!console.text().empty(), c.prints_stats);
}

namespace {
DialogParameter real(std::vector<double> v) { return DialogParameter{std::move(v)}; }
DialogParameter complex_parameter() { return DialogParameter{{10, 0.01, 0, 1e9}, true, true}; }
DialogParameter text_parameter() { return DialogParameter{{10, 0.01, 0, 1e9}, false, false}; }
const std::vector<double> load_params = {10, 0.01, 0, 1e9};
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Engine, BlockErrors,
    ::testing::Values(
        ErrorCase{"two_parameters", "s_vfed_series_load", {real(load_params), real({1})}, {1, 0}, false,
                  " Parameters vector is empty.", 0, false},
        ErrorCase{"no_parameter", "s_vfed_series_load", {}, {1, 0}, false, " Parameters vector is empty.", 0, false},
        ErrorCase{"complex", "s_vfed_series_load", {complex_parameter()}, {1, 0}, false,
                  " Parameters must be real vector.", 0, false},
        ErrorCase{"not_numeric", "s_vfed_series_load", {text_parameter()}, {1, 0}, false,
                  " Parameters must be real vector.", 0, false},
        ErrorCase{"short_parameters", "s_vfed_series_load", {real({10, 0.01})}, {1, 0}, false,
                  " s_vfed_series_load: the parameter vector needs 4 values, got 2.", 0, false},
        ErrorCase{"narrow_input", "s_vfed_series_load3", {real({10, 0.01, 1e9})}, {1, 0, 0, 0, 0}, false,
                  " s_vfed_series_load3: the input port needs width 6, got 5.", 0, true},
        ErrorCase{"wide_input", "s_vfed_series_load", {real(load_params)}, std::vector<double>(10001, 0.0), false,
                  " s_vfed_series_load: the input port is 10001 wide, more than the 10000 it can take.", 0, true},
        ErrorCase{"variable_step", "s_vfed_series_load", {real(load_params)}, {1, 0}, true,
                  " ......PLEASE USE THE FIXED STEP SOLVER .....\n", 1, true},
        // Nothing of a non-finite solution is accepted: the run stops at once.
        ErrorCase{"nan_input", fixture, {real({driven_resistor, 2.0})}, {std::nan("")}, false,
                  " At t = 0.001 s the circuit's solution is not finite: an input or a parameter is out of range, "
                  "or the step is too large for the circuit.",
                  1, true},
        ErrorCase{"pattern_overflow", fixture, {real({under_declared})}, {}, false,
                  " The circuit writes more matrix positions than its elements declared; nothing can be solved.", 1,
                  true}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Retuned to more element calls or to fewer, the circuit is no longer the
// one that was sized: the run stops.
TEST(Engine, StructureChangeDuringTheRunStopsIt)
{
    auto plugin = load(fixture);
    for (double retuned : {3.0, 1.0}) {
        SCOPED_TRACE(testing::Message() << "2 inductors retuned to " << retuned);
        ConsoleCapture console;
        BlockInstance block(*plugin, {DialogParameter{{parameter_sized, 2}}});
        ASSERT_TRUE(block.configure(1) && block.start());
        ASSERT_TRUE(block.outputs(0.0, true, {1.0}));
        ASSERT_TRUE(block.outputs(1e-3, true, {1.0}));
        block.retune_parameter({parameter_sized, retuned});
        EXPECT_FALSE(block.outputs(2e-3, true, {1.0}));
        EXPECT_EQ(block.error(),
                  " The circuit's structure changed during the run: a parameter that decides the element calls was "
                  "changed.");
    }
}
