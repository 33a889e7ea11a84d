// The two capacitor-voltage balancers through the host: which submodules a
// selection inserts, when the block selects again and when it holds, the two
// gate layouts, the ports and sample time, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// NaN goes only into inputs and parameters here, never into an expected port: NaN compares unequal
// to itself, so an EXPECT_EQ on it would fail even when the block was right.
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// The name serves twice: it finds the plug-in to load, and it is the text the block's own refusals
// are expected to contain.
struct Layout {
    const char* name;
    int gates;  // gate signals per submodule
};

const Layout two_gate{"cell_sort_balance", 2};
const Layout four_gate{"cell_sort_balance4", 4};

// Supplies the test name suffix, which gtest requires to be unique within an instantiation. Every
// gate count other than 2 maps to "four", so a third layout needs its own branch here.
std::string layout_name(const ::testing::TestParamInfo<Layout>& info) { return info.param.gates == 2 ? "two" : "four"; }

// Reports a failed load with EXPECT because gtest's fatal assertions cannot be used in a function
// that returns a value; the caller then receives the null pointer.
std::unique_ptr<Plugin> load(const std::string& name)
{
    std::string error;
    auto plugin = Plugin::open(plugin_path(name), error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// The port a set of inserted submodules gives: the insert gate and its
// complement, and for four gates the pair (0, 1).
std::vector<double> gate_pattern(int gates, const std::vector<int>& inserted)
{
    std::vector<double> y;
    // For flags {0, 1} two gates give (0, 1, 1, 0) and four give (0, 1, 0, 1, 1, 0, 0, 1). The
    // order of the flags is the order of the submodules on the port.
    for (int flag : inserted) {
        y.push_back(flag ? 1.0 : 0.0);
        y.push_back(flag ? 0.0 : 1.0);
        if (gates == 4) {
            y.push_back(0.0);
            y.push_back(1.0);
        }
    }
    return y;
}

// Turns zero-based indices into one flag per submodule: n = 4 with {1, 3} gives {0, 1, 0, 1}. The
// order of the indices does not matter, but each must lie in 0 to n - 1, since nothing checks the
// range.
std::vector<int> flags_of(int n, const std::vector<int>& inserted_indices)
{
    std::vector<int> flags(n, 0);
    for (int j : inserted_indices) flags[j] = 1;
    return flags;
}

// Reads the inserted flags back from a port laid out as gate_pattern says.
std::vector<int> inserted_flags(int gates, const std::vector<double>& y)
{
    std::vector<int> flags;
    // Looks only at the first gate of each group, so a wrong complement goes unnoticed here; a
    // caller that cares must rebuild the port with gate_pattern and compare. The bound drops an
    // incomplete last group: 7 values at two gates give 3 flags.
    for (size_t k = 0; k + gates <= y.size(); k += gates) flags.push_back(y[k] == 1.0 ? 1 : 0);
    return flags;
}

// Builds the input port in the order the block reads it: n requests, n voltages, then the arm
// current. Three submodules make 7 values, the 2n + 1 that Balancer configures; both vectors must
// therefore have n elements.
std::vector<double> balancer_inputs(const std::vector<double>& requests, const std::vector<double>& voltages,
                                    double arm_current)
{
    std::vector<double> u = requests;
    u.insert(u.end(), voltages.begin(), voltages.end());
    u.push_back(arm_current);
    return u;
}

// One balancer of n submodules, configured and started.
struct Balancer {
    // An empty parameter means the default of two switches per submodule, whatever the layout, so
    // an empty dialog parameter cannot be tested through this helper.
    Balancer(const Plugin& plugin, int n, std::vector<double> parameter = {})
        : n(n), block(plugin, {DialogParameter{parameter.empty() ? std::vector<double>{2.0 * n} : parameter}})
    {
        // Start runs only if sizing was accepted. The result is kept in ok because a constructor
        // cannot use gtest's fatal assertions; each test asserts it before the first call.
        ok = block.configure(2 * n + 1) && block.start();
    }
    std::vector<double> call(const std::vector<double>& requests, const std::vector<double>& voltages,
                             double arm_current, bool major = true)
    {
        // Time advances before the call, and t starts one step below zero, so the first call is at
        // 0 and the second at 1e-3. Minor calls advance it too.
        t += 1e-3;
        EXPECT_TRUE(block.outputs(t, major, balancer_inputs(requests, voltages, arm_current))) << block.error();
        return block.output_values();
    }
    int n;
    BlockInstance block;
    bool ok = false;
    double t = -1e-3;
};

// gtest builds a new fixture for each test, so the plug-in is opened anew every time, and all the
// blocks within one test share that one handle.
class EachBalancer : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override { plugin = load(GetParam().name); }
    int gates() const { return GetParam().gates; }
    std::unique_ptr<Plugin> plugin;
};

}  // namespace

// --- the selection ------------------------------------------------------------------

TEST(Balancer, ThreeSubmodulesOneRequestPicksByTheArmCurrent)
{
    // Voltages (2, 5, 1): charging inserts the 5 V submodule, discharging the 1 V one.
    auto charging = run_block(two_gate.name, {6}, {1, 0, 0, 2.0, 5.0, 1.0, 0.3}, 1e-3, 0.0);
    auto discharging = run_block(two_gate.name, {6}, {1, 0, 0, 2.0, 5.0, 1.0, -0.3}, 1e-3, 0.0);
    ASSERT_TRUE(charging.ok && discharging.ok) << charging.error << discharging.error;
    // The expected ports are written out here instead of built with gate_pattern, which pins the
    // gate order independently of the helper. The pairs read (0, 1), (1, 0), (0, 1): submodule 1,
    // at 5 V, is inserted.
    EXPECT_EQ(charging.outputs.at(0), (std::vector<double>{0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(discharging.outputs.at(0), (std::vector<double>{0, 1, 0, 1, 1, 0}));

    auto four = run_block(four_gate.name, {6}, {1, 0, 0, 2.0, 5.0, 1.0, 0.3}, 1e-3, 0.0);
    ASSERT_TRUE(four.ok) << four.error;
    // Groups of four: the middle one, (1, 0, 0, 1), is the inserted submodule, and the other two
    // read (0, 1, 0, 1).
    EXPECT_EQ(four.outputs.at(0), (std::vector<double>{0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1}));
}

TEST_P(EachBalancer, NoRequestInTheFirstCallInsertsNothing)
{
    Balancer b(*plugin, 4);
    ASSERT_TRUE(b.ok) << b.block.error();
    // Each request truncates toward zero, so 0.9 and -0.7 both count 0. The expected port still
    // has a 1 in every complement gate, so a port left at all zeros would not pass.
    EXPECT_EQ(b.call({0, 0.9, -0.7, 0}, {3, 1, 4, 1}, 2.0), gate_pattern(gates(), {0, 0, 0, 0}));
}

struct SelectionCase {
    std::vector<double> requests;
    std::vector<double> voltages;
    double arm_current;
    std::vector<int> inserted;  // the submodules expected inserted
};

// The layout is part of the parameter tuple, so this suite loads the plug-in itself instead of
// using EachBalancer. Combine runs every case against both layouts.
class Selection : public ::testing::TestWithParam<std::tuple<Layout, SelectionCase>> {};

TEST_P(Selection, InsertsTheExpectedSubmodules)
{
    const auto& [layout, c] = GetParam();
    auto plugin = load(layout.name);
    // The submodule count comes from the voltages; a case whose requests have another length would
    // no longer match the configured width of 2n + 1.
    int n = static_cast<int>(c.voltages.size());
    Balancer b(*plugin, n);
    ASSERT_TRUE(b.ok) << b.block.error();
    // The first call of a fresh block, so no earlier selection can be held. Requests {3, 0, -1, 0}
    // sum to 2, and at -5.0 the two lowest of 10, 40, 20, 30 are submodules 0 and 2. A zero or NaN
    // current is not greater than 0 and selects from the low end as well.
    EXPECT_EQ(b.call(c.requests, c.voltages, c.arm_current), gate_pattern(layout.gates, flags_of(n, c.inserted)));
}

// Voltages 10, 40, 20, 30: ranked 0 < 2 < 3 < 1.
INSTANTIATE_TEST_SUITE_P(
    Balancer, Selection,
    ::testing::Combine(::testing::Values(two_gate, four_gate),
                       ::testing::Values(SelectionCase{{1, 1, 0, 0}, {10, 40, 20, 30}, 1.0, {1, 3}},
                                         SelectionCase{{1, 1, 0, 0}, {10, 40, 20, 30}, -1.0, {0, 2}},
                                         SelectionCase{{1, 1, 0, 0}, {10, 40, 20, 30}, 0.0, {0, 2}},
                                         SelectionCase{{1, 1, 0, 0}, {10, 40, 20, 30}, not_a_number, {0, 2}},
                                         SelectionCase{{0, 0, 3, 0}, {10, 40, 20, 30}, 1e-12, {1, 3, 2}},
                                         SelectionCase{{1, 1, 1, 1}, {10, 40, 20, 30}, -1.0, {0, 1, 2, 3}},
                                         // more requested than exist: every submodule, nothing beyond
                                         SelectionCase{{2, 2, 1, 0}, {10, 40, 20, 30}, 1.0, {0, 1, 2, 3}},
                                         SelectionCase{{3e9, 0, 0, 0}, {10, 40, 20, 30}, 1.0, {0, 1, 2, 3}},
                                         // a negative sum inserts none
                                         SelectionCase{{-1, 0, 0, 0}, {10, 40, 20, 30}, 1.0, {}},
                                         SelectionCase{{-3e9, 1, 1, 0}, {10, 40, 20, 30}, 1.0, {}},
                                         // 0.9 counts 0, 1.7 counts 1, -0.5 counts 0; NaN asks for nothing
                                         SelectionCase{{0.9, 1.7, -0.5, not_a_number}, {10, 40, 20, 30}, 1.0, {1}},
                                         SelectionCase{{3, 0, -1, 0}, {10, 40, 20, 30}, -5.0, {0, 2}},
                                         // a NaN voltage ranks above every number
                                         SelectionCase{{1, 0, 0, 0}, {not_a_number, 40, 20, 30}, 1.0, {0}},
                                         SelectionCase{{1, 1, 0, 0}, {not_a_number, 40, 20, 30}, -1.0, {2, 3}},
                                         SelectionCase{{0, 1, 0, 0}, {10, 40, not_a_number, 30}, -1.0, {0}},
                                         SelectionCase{{1, 1, 1, 0}, {40, -infinity, 20, infinity}, 1.0, {0, 2, 3}})));

// Random requests, voltages drawn from few values (so that ties are common)
// and arm currents of either sign: exactly min(m, n) submodules are inserted,
// and no submodule left out lies beyond an inserted one in the direction the
// arm current asks for.
TEST_P(EachBalancer, InsertsMinOfRequestsAndSubmodulesAtTheRightEnd)
{
    // The fixed seed lets a failing trial be repeated. The unsigned arithmetic wraps modulo 2^32
    // by definition, and the shift discards the lowest bits, which repeat after short periods in
    // such a generator. Results run from 0 to range - 1.
    std::uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int trial = 0; trial < 300; ++trial) {
        int n = 1 + next(12);
        std::vector<double> requests(n), voltages(n);
        long long m = 0;
        for (int j = 0; j < n; ++j) {
            // Gives -1.0 to 2.9 in tenths, so fractions of both signs occur: draws 0 and 5 make
            // -0.5, which counts 0.
            requests[j] = next(4) - 1 + 0.1 * next(10);
            // Truncation comes before the sum: two requests of 0.9 count 0, whereas truncating
            // their sum would count 1.
            m += static_cast<long long>(std::trunc(requests[j]));
            // Only 100 to 103 V occur, so any trial with more than four submodules must contain a
            // tie.
            voltages[j] = 100.0 + next(4);
        }
        double arm_current = next(3) - 1.0;
        // A new block per trial makes each call a first selection; a reused one could hold its old
        // choice when the requests happened to repeat.
        Balancer b(*plugin, n);
        ASSERT_TRUE(b.ok) << b.block.error();
        auto y = b.call(requests, voltages, arm_current);
        ASSERT_EQ(y.size(), static_cast<size_t>(gates() * n));
        auto flags = inserted_flags(gates(), y);
        // The flags came from the insert gates alone, so rebuilding the whole port from them
        // checks the complements and, for four gates, the constant pair.
        ASSERT_EQ(y, gate_pattern(gates(), flags));
        // The sum can run from -n to 2n: for n = 3, -2 gives 0 and 5 gives 3. The explicit type is
        // needed because clamp takes one type and n is an int.
        long long expected = std::clamp<long long>(m, 0, n);
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), expected) << "trial " << trial;
        for (int a = 0; a < n; ++a) {
            for (int c = 0; c < n; ++c) {
                // Compares each inserted a with each left-out c. Equal voltages are allowed, so
                // the check does not depend on how the block breaks ties, and it is empty when all
                // or none are inserted.
                if (!flags[a] || flags[c]) continue;
                if (arm_current > 0.0)
                    EXPECT_GE(voltages[a], voltages[c]) << "trial " << trial;
                else
                    EXPECT_LE(voltages[a], voltages[c]) << "trial " << trial;
            }
        }
    }
}

TEST_P(EachBalancer, EqualVoltagesStillInsertDistinctSubmodules)
{
    for (double arm_current : {1.0, -1.0}) {
        Balancer b(*plugin, 5);
        ASSERT_TRUE(b.ok) << b.block.error();
        // The requests sum to 3. Picking one submodule twice would leave fewer than three flags
        // set; which three of the equal ones are chosen is left open.
        auto flags = inserted_flags(gates(), b.call({1, 0, 2, 0, 0}, {7, 7, 7, 7, 7}, arm_current));
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 3);
        // Every ordering comparison with NaN is false, so a ranking of nothing but NaN is the
        // hardest case for keeping the indices distinct. The requests sum to 2.
        Balancer all_nan(*plugin, 5);
        flags = inserted_flags(
            gates(), all_nan.call({1, 0, 1, 0, 0},
                                  {not_a_number, not_a_number, not_a_number, not_a_number, not_a_number}, arm_current));
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 2);
    }
}

// --- when the block selects and when it holds -----------------------------------------------

TEST_P(EachBalancer, HoldsWhileTheTruncatedRequestsStayAndReselectsOnAnyChange)
{
    struct Step {
        std::vector<double> requests, voltages;
        double arm_current;
        std::vector<int> inserted;
    };
    // Each held step has inputs for which a new selection would differ, otherwise holding could
    // not be told from selecting again. In the second step, 5, 2, 1 V at -1.0 would pick submodule
    // 2, yet submodule 1 stays. The third keeps the sum at 1, so comparing sums alone would miss
    // its change.
    const std::vector<Step> steps = {
        {{1, 0, 0}, {2, 5, 1}, 1.0, {0, 1, 0}},       // first selection: the highest
        {{1, 0, 0}, {5, 2, 1}, -1.0, {0, 1, 0}},      // voltages and current moved: held
        {{0.4, 1.9, 0}, {5, 2, 1}, -1.0, {0, 0, 1}},  // two requests swapped, same sum: the lowest now
        {{0, 1.2, 0.7}, {9, 2, 1}, 1.0, {0, 0, 1}},   // same truncated requests: held
        {{0, 1, 1}, {9, 2, 1}, 1.0, {1, 1, 0}},       // one more request: the two highest
        {{0, 1, 1}, {1, 2, 9}, 1.0, {1, 1, 0}},       // held again
        {{0, 0, 0}, {1, 2, 9}, -1.0, {0, 0, 0}},      // nothing requested: none inserted
    };
    InputSchedule schedule;
    for (size_t k = 0; k < steps.size(); ++k) {
        schedule.times.push_back(static_cast<double>(k));
        schedule.rows.push_back(balancer_inputs(steps[k].requests, steps[k].voltages, steps[k].arm_current));
    }
    SimulationOptions options;
    options.step = 1.0;
    // With a step of 1.0 and one row per whole second, stopping at 6 gives seven outputs, one for
    // each entry of steps.
    options.stop = static_cast<double>(steps.size() - 1);
    auto r = run_block(GetParam().name, {6}, schedule, options);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), steps.size());
    for (size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ(r.outputs[k], gate_pattern(gates(), steps[k].inserted)) << "step " << k;
}

TEST_P(EachBalancer, SelectionOfAMinorStepIsMadeAgainInTheNextMajorStep)
{
    Balancer b(*plugin, 3);
    ASSERT_TRUE(b.ok) << b.block.error();
    // This major call records three zero requests, so the next call sees a change.
    EXPECT_EQ(b.call({0, 0, 0}, {2, 5, 1}, 1.0), gate_pattern(gates(), {0, 0, 0}));
    // A minor step selects, but does not record its requests ...
    EXPECT_EQ(b.call({1, 0, 0}, {2, 5, 1}, 1.0, false), gate_pattern(gates(), {0, 1, 0}));
    // ... so the major step with the same requests selects again, on its own voltages.
    EXPECT_EQ(b.call({1, 0, 0}, {9, 5, 1}, 1.0), gate_pattern(gates(), {1, 0, 0}));
    // The previous major step did record its requests, so this one holds: a new selection would
    // pick submodule 2 at 9 V.
    EXPECT_EQ(b.call({1, 0, 0}, {1, 5, 9}, 1.0), gate_pattern(gates(), {1, 0, 0}));
    // Minor steps with unchanged requests hold, whatever else they see.
    EXPECT_EQ(b.call({1, 0, 0}, {9, 5, 1}, -1.0, false), gate_pattern(gates(), {1, 0, 0}));
}

TEST(Balancer, FourGateSecondPairIsHeldAtZeroOneThroughARun)
{
    InputSchedule schedule;
    for (int k = 0; k < 8; ++k) {
        schedule.times.push_back(k);
        // The requests sum to between 1 and 6 for four submodules, and the current changes sign
        // every step, so the run covers both directions and sums above the submodule count.
        schedule.rows.push_back(balancer_inputs({double(k % 3), double(k % 2), 1.0, double(k % 4)},
                                                {1.0 * k, 3.0, 8.0 - k, 2.0}, k % 2 ? 1.0 : -1.0));
    }
    SimulationOptions options;
    options.step = 1.0;
    options.stop = 7.0;
    options.minor_steps = 2;
    auto r = run_block(four_gate.name, {8}, schedule, options);
    ASSERT_TRUE(r.ok) << r.error;
    for (const auto& y : r.outputs) {
        ASSERT_EQ(y.size(), 16u);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(y[4 * j + 2], 0.0);
            EXPECT_EQ(y[4 * j + 3], 1.0);
            // The selection itself is not checked here, only that the first two gates still sum to
            // 1.
            EXPECT_EQ(y[4 * j] + y[4 * j + 1], 1.0);
        }
    }
}

TEST_P(EachBalancer, TwoInstancesKeepTheirOwnSelection)
{
    // The different submodule counts make shared state show up as a wrong size as well as a wrong
    // choice.
    Balancer a(*plugin, 3), b(*plugin, 2);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.call({1, 0, 0}, {2, 5, 1}, 1.0), gate_pattern(gates(), {0, 1, 0}));
    EXPECT_EQ(b.call({1, 1}, {2, 5}, 1.0), gate_pattern(gates(), {1, 1}));
    // Must hold, although submodule 0 now has the highest voltage. Had b's requests of {1, 1}
    // overwritten a's record, this call would see a change and insert submodule 0.
    EXPECT_EQ(a.call({1, 0, 0}, {9, 5, 1}, 1.0), gate_pattern(gates(), {0, 1, 0}));
    EXPECT_EQ(b.call({1, 0}, {2, 5}, -1.0), gate_pattern(gates(), {1, 0}));
}

// --- ports, sample time and the parameter ----------------------------------------------------

struct PortCase {
    double switch_count;
    int input_width;
    // Four gates double the switch count before truncating: 6.7 gives 13.4 and so 13 slots, not 2
    // * 6 = 12. The input width truncates 6.7 + 1 to 7.
    int two_gate_width, four_gate_width;
};

class Ports : public ::testing::TestWithParam<std::tuple<Layout, PortCase>> {};

TEST_P(Ports, SizedFromTheSwitchCountWithAnInheritedSampleTime)
{
    const auto& [layout, c] = GetParam();
    auto plugin = load(layout.name);
    BlockInstance block(*plugin, {DialogParameter{{c.switch_count, 99.0}}});  // further elements are ignored
    ASSERT_TRUE(block.configure(c.input_width)) << block.error();
    SimStruct& S = block.simstruct();
    ASSERT_EQ(S.inputs.size(), 1u);
    EXPECT_EQ(S.inputs[0].width, c.input_width);
    // The gates depend on the inputs of the same step, which direct feedthrough declares so that
    // the simulator computes the sources first.
    EXPECT_EQ(S.inputs[0].direct_feedthrough, 1);
    EXPECT_EQ(block.output_port_widths(), std::vector<int>{layout.gates == 2 ? c.two_gate_width : c.four_gate_width});
    // Asserted before the two reads below, which index element 0 of the time vectors.
    ASSERT_EQ(S.sample_time_count, 1);
    EXPECT_EQ(S.sample_times[0], -1.0);
    EXPECT_EQ(S.offset_times[0], 0.0);
    EXPECT_TRUE(S.model_reference_default_inheritance);
    EXPECT_EQ(S.pwork_count, 2);
    EXPECT_EQ(S.iwork_count, 0);
    EXPECT_EQ(S.rwork_count, 0);
    EXPECT_EQ(S.options, 2u);
    EXPECT_EQ(S.cont_states, 0);
    EXPECT_EQ(S.disc_states, 0);
}

INSTANTIATE_TEST_SUITE_P(Balancer, Ports,
                         ::testing::Combine(::testing::Values(two_gate, four_gate),
                                            ::testing::Values(PortCase{6, 7, 6, 12}, PortCase{2, 3, 2, 4},
                                                              PortCase{0, 1, 0, 0}, PortCase{7, 8, 7, 14},
                                                              PortCase{6.7, 7, 6, 13})));

TEST_P(EachBalancer, OddOrFractionalSwitchCountServesItsWholeSubmodules)
{
    // 7 and 6.7 switches make three submodules; a spare output slot reads 0.
    for (double switch_count : {7.0, 6.7}) {
        int width = static_cast<int>(switch_count + 1.0);
        // The arm current sits at index 2n = 6, which is not the last element when 7 switches give
        // 8 inputs. Taking the last one, 0.0, would insert the lowest submodule, 2, instead of
        // submodule 1. For 6.7 the resize drops that extra element.
        std::vector<double> u = {1, 0, 0, 2, 5, 1, 1.0, 0.0};
        u.resize(width);
        auto r = run_block(GetParam().name, {switch_count}, u, 1.0, 1.0);
        ASSERT_TRUE(r.ok) << r.error;
        auto expected = gate_pattern(gates(), {0, 1, 0});
        // Pads up to the real port width: with 7 switches, one slot for two gates and 14 - 12 = 2
        // for four.
        expected.resize(r.outputs[0].size(), 0.0);
        EXPECT_EQ(r.outputs[0], expected);
        EXPECT_EQ(r.outputs[1], expected);
    }
}

TEST_P(EachBalancer, NoSubmodulesRunsWithAnEmptyPort)
{
    // Zero switches leave an input width of 1, the arm current alone. Times 0 to 3 make four
    // outputs.
    auto r = run_block(GetParam().name, {0}, {5.0}, 1.0, 3.0);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 4u);
    EXPECT_TRUE(r.outputs[3].empty());
}

// The submodule count is the one the ports were sized from, whatever the
// parameter is tuned to later.
TEST_P(EachBalancer, TunedParameterChangesNeitherStateNorLoops)
{
    BlockInstance block(*plugin, {DialogParameter{{6}}});
    ASSERT_TRUE(block.configure(7)) << block.error();
    // A parameter of 40 would mean 20 submodules. It is changed between sizing and start, so start
    // must size its state from the ports, which still describe three.
    block.retune_parameter({40});
    ASSERT_TRUE(block.start()) << block.error();
    ASSERT_TRUE(block.outputs(0.0, true, balancer_inputs({1, 0, 0}, {2, 5, 1}, 1.0))) << block.error();
    EXPECT_EQ(block.output_values(), gate_pattern(gates(), {0, 1, 0}));
    // The values would mean no element, one submodule and no valid count. The two calls in each
    // round change the requests every time, so the block has to rank all three submodules again
    // instead of holding.
    for (auto tuned : {std::vector<double>{}, std::vector<double>{2}, std::vector<double>{not_a_number}}) {
        block.retune_parameter(tuned);
        ASSERT_TRUE(block.outputs(1.0, true, balancer_inputs({0, 1, 1}, {2, 5, 1}, -1.0))) << block.error();
        EXPECT_EQ(block.output_values(), gate_pattern(gates(), {1, 0, 1}));
        ASSERT_TRUE(block.outputs(2.0, true, balancer_inputs({1, 0, 0}, {2, 5, 1}, 1.0))) << block.error();
        EXPECT_EQ(block.output_values(), gate_pattern(gates(), {0, 1, 0}));
    }
}

// --- refusals ----------------------------------------------------------------------------------

struct RefusalCase {
    std::vector<DialogParameter> parameters;
    std::string message;  // %s stands for the deliverable name, %L for its largest switch count
};

class Refusal : public ::testing::TestWithParam<std::tuple<Layout, RefusalCase>> {};

TEST_P(Refusal, StopsAtSizingWithTheMessage)
{
    const auto& [layout, c] = GetParam();
    std::string expected = c.message;
    // Works on a copy, and replaces only the first occurrence of each placeholder; a message
    // without one is compared as it stands.
    if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, layout.name);
    if (auto at = expected.find("%L"); at != std::string::npos)
        expected.replace(at, 2, layout.gates == 2 ? "2147483646" : "1073741823");
    auto plugin = load(layout.name);
    BlockInstance block(*plugin, c.parameters);
    EXPECT_FALSE(block.configure(7));
    EXPECT_EQ(block.error(), expected);
    // Sizing must stop before it declares anything: no ports and no sample time may remain after a
    // refusal.
    EXPECT_TRUE(block.simstruct().inputs.empty());
    EXPECT_TRUE(block.simstruct().outputs.empty());
    EXPECT_EQ(block.simstruct().sample_time_count, 0);
}

// Both parameters carry the value 6, which is accepted as a plain real number, so the refusal can
// come only from the flags.
DialogParameter complex_parameter() { return DialogParameter{{6}, true, true}; }
DialogParameter text_parameter() { return DialogParameter{{6}, false, false}; }

INSTANTIATE_TEST_SUITE_P(
    Balancer, Refusal,
    ::testing::Combine(
        ::testing::Values(two_gate, four_gate),
        ::testing::Values(RefusalCase{{}, " Parameters vector is empty."},
                          RefusalCase{{DialogParameter{{6}}, DialogParameter{{1}}}, " Parameters vector is empty."},
                          RefusalCase{{DialogParameter{{}}}, " Parameters vector is empty."},
                          RefusalCase{{complex_parameter()}, " Parameters must be real"},
                          RefusalCase{{text_parameter()}, " Parameters must be real"},
                          RefusalCase{{DialogParameter{{-2}}},
                                      " %s: the switch count must be a finite number from 0 to %L, got -2."},
                          RefusalCase{{DialogParameter{{-0.5}}},
                                      " %s: the switch count must be a finite number from 0 to %L, got -0.5."},
                          RefusalCase{{DialogParameter{{not_a_number}}},
                                      " %s: the switch count must be a finite number from 0 to %L, got nan."},
                          RefusalCase{{DialogParameter{{infinity}}},
                                      " %s: the switch count must be a finite number from 0 to %L, got inf."},
                          RefusalCase{{DialogParameter{{-infinity}}},
                                      " %s: the switch count must be a finite number from 0 to %L, got -inf."},
                          RefusalCase{{DialogParameter{{3e9}}},
                                      " %s: the switch count must be a finite number from 0 to %L, got 3e+09."})));

TEST_P(EachBalancer, LargestSwitchCountIsTheLastOneWhosePortsFit)
{
    // Every width must fit an int, at most 2147483647. For two gates the input width, switches +
    // 1, reaches that limit first; for four the doubled output width does, since 2 * 1073741824 =
    // 2147483648 no longer fits.
    double largest = gates() == 2 ? 2147483646.0 : 1073741823.0;
    BlockInstance too_many(*plugin, {DialogParameter{{largest + 1.0}}});
    EXPECT_FALSE(too_many.configure(0));
    EXPECT_NE(too_many.error().find("the switch count must be"), std::string::npos);
    // The largest is accepted at sizing (the signal then does not match it).
    BlockInstance fits(*plugin, {DialogParameter{{largest}}});
    EXPECT_FALSE(fits.configure(7));
    // The ports are still there although configure returned false, which shows that the failure
    // came after sizing. Both layouts end at the same output width, 1 * 2147483646 and 2 *
    // 1073741823.
    EXPECT_EQ(fits.simstruct().inputs.at(0).width, static_cast<int>(largest + 1.0));
    EXPECT_EQ(fits.output_port_widths(), std::vector<int>{2147483646});
}

TEST_P(EachBalancer, RefusesASignalOfAnotherWidth)
{
    // Five values are fed where six switches need 7. The run must fail before its first step, so
    // no outputs are recorded.
    auto r = run_block(GetParam().name, {6}, {1, 0, 0, 2, 5}, 1.0, 1.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, std::string(" input port 0 of ") + GetParam().name +
                           " has width 7, but the signal fed to it has width 5.");
    EXPECT_TRUE(r.outputs.empty());
}

TEST_P(EachBalancer, CheckParametersRefusesAComplexParameter)
{
    BlockInstance block(*plugin, {DialogParameter{{6}}});
    ASSERT_TRUE(block.configure(7)) << block.error();
    SimStruct& S = block.simstruct();
    // Sizing has already accepted the parameter, so it is altered in place; the cast is needed
    // because the SimStruct holds its parameters as pointers to const.
    const_cast<mxArray*>(S.params[0])->complex = true;
    // Calls the single method directly. Port and width matter only to the two width-setting
    // methods, hence the zeros.
    platform_call(plugin->entry(), &S, MethodFlag::check_parameters, 0, 0);
    ASSERT_NE(ssGetErrorStatus(&S), nullptr);
    EXPECT_STREQ(ssGetErrorStatus(&S), " Parameters must be real");
}

// Runs each EachBalancer test once per layout, with names ending in /two and /four.
INSTANTIATE_TEST_SUITE_P(Balancer, EachBalancer, ::testing::Values(two_gate, four_gate), layout_name);
