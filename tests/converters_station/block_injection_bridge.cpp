// The two-level injection bridge: its conduction paths for each gate pattern
// and current sign against hand calculations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "tests/support/test_support.h"

namespace {

const char* const bridge = "s_injection_bridge";

// Device defaults: a conducting switch or diode drops Vf + Ron (i - Vf/Roff).
constexpr double Vf = 1.0, Ron = 0.001, Roff = 1e6;
double drop(double i) { return Vf + Ron * (i - Vf / Roff); }

// Output slots.
constexpr int upper_a = 0, lower_a = 3, dc_current = 6, terminal_a = 7, terminal_b = 8, terminal_c = 9;

std::vector<double> bridge_inputs(std::array<double, 6> gates, std::array<double, 3> injections, double dc_voltage)
{
    std::vector<double> u(gates.begin(), gates.end());
    u.insert(u.end(), injections.begin(), injections.end());
    u.push_back(dc_voltage);
    return u;
}

}  // namespace

TEST(InjectionBridge, HasFourPortsAndASixBySixSystem)
{
    auto r = run_block(bridge, {10}, bridge_inputs({0, 0, 0, 0, 0, 0}, {0, 0, 0}, 100), 1e-5, 1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.port_widths, (std::vector<int>{3, 3, 1, 3}));
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].block_name, "injection_bridge");
    EXPECT_EQ(stats[0].system_size, 6);
}

TEST(InjectionBridge, EveryOutputIsZeroAtTimeZero)
{
    auto r = run_block(bridge, {10}, bridge_inputs({1, 0, 0, 1, 1, 0}, {3, -2, 1}, 100), 1e-5, 1e-5);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.outputs.front(), std::vector<double>(10, 0.0));
}

TEST(InjectionBridge, EqualInjectionsWithoutDcVoltageOnlyFeedTheShunts)
{
    // Every node of the bridge at the same potential: 2 A into each 10 Ohm shunt.
    auto r = run_block(bridge, {10}, bridge_inputs({0, 0, 0, 0, 0, 0}, {2, 2, 2}, 0), 1e-5, 1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    for (int j : {terminal_a, terminal_b, terminal_c}) EXPECT_NEAR(y[j], 20.0, 1e-6) << "y" << j;
    EXPECT_NEAR(y[dc_current], 0.0, 1e-9);
    for (int j : {upper_a, upper_a + 1, lower_a, lower_a + 1}) EXPECT_NEAR(y[j], 0.0, 1e-9) << "y" << j;
}

namespace {

// Current I injected into terminal a and taken out of terminal b, shunts of
// R to ground, DC voltage Vdc.  The bridge floats symmetrically: va = -vb = x,
// vc = 0, the poles at +-Vdc/2.  Two devices carry the load current i, less
// or more the shunt current x/R.
constexpr double R = 1000.0, Vdc = 100.0, I = 10.0;

enum class Path {
    diodes_into_dc,    // a -> upper a diode -> DC source -> lower b diode -> b
    switches_from_dc,  // b -> lower b switch -> DC source -> upper a switch -> a
    diodes_reversed,   // b -> upper b diode -> DC source -> lower a diode -> a
    switches_reversed, // a -> lower a switch -> DC source -> upper b switch -> b
};

struct Operating {
    double i, x;
};

// Fixed point of the device drop and the shunt current.
Operating operating_point(Path path)
{
    Operating o{I, 0};
    for (int k = 0; k < 50; ++k) {
        bool diodes = path == Path::diodes_into_dc || path == Path::diodes_reversed;
        o.x = diodes ? Vdc / 2 + drop(o.i) : Vdc / 2 - drop(o.i);
        o.i = diodes ? I - o.x / R : I + o.x / R;
    }
    return o;
}

// The ten outputs for a path.
std::array<double, 10> expected_outputs(Path path)
{
    Operating o = operating_point(path);
    double d = drop(o.i);
    auto blocking = [](double v) { return std::array<double, 3>{v / Roff, -v / Roff, v}; };
    std::array<double, 3> up{}, low{};
    double va = 0, dc = 0;
    switch (path) {
    case Path::diodes_into_dc:
        va = o.x, dc = o.i;
        up = {0, o.i, -d};
        low = blocking(va + Vdc / 2);
        break;
    case Path::switches_from_dc:
        va = o.x, dc = -o.i;
        up = {o.i, 0, d};
        low = blocking(va + Vdc / 2);
        break;
    case Path::diodes_reversed:
        va = -o.x, dc = o.i;
        up = blocking(Vdc / 2 - va);
        low = {0, o.i, -d};
        break;
    case Path::switches_reversed:
        va = -o.x, dc = -o.i;
        up = blocking(Vdc / 2 - va);
        low = {o.i, 0, d};
        break;
    }
    return {up[0], up[1], up[2], low[0], low[1], low[2], dc, va, -va, 0.0};
}

struct BridgeCase {
    const char* name;
    std::array<double, 6> gates;
    double load;  // injected into a and taken out of b
    Path path;
};
void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class InjectionBridgeConduction : public ::testing::TestWithParam<BridgeCase> {};

// Leakage of the blocking devices (about 0.1 mA each) is within the tolerance.
TEST_P(InjectionBridgeConduction, FollowsItsConductionPath)
{
    const BridgeCase& c = GetParam();
    auto r = run_block(bridge, {R}, bridge_inputs(c.gates, {c.load, -c.load, 0}, Vdc), 1e-5, 1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    const auto expected = expected_outputs(c.path);
    for (int j = 0; j < 10; ++j) EXPECT_NEAR(y[j], expected[j], 1e-3) << "y" << j;
}

INSTANTIATE_TEST_SUITE_P(
    InjectionBridge, InjectionBridgeConduction,
    ::testing::Values(BridgeCase{"upper_a_lower_b_charging", {1, 0, 0, 1, 0, 0}, I, Path::diodes_into_dc},
                      BridgeCase{"upper_a_lower_b_delivering", {1, 0, 0, 1, 0, 0}, -I, Path::switches_from_dc},
                      BridgeCase{"lower_a_upper_b_charging", {0, 1, 1, 0, 0, 0}, -I, Path::diodes_reversed},
                      BridgeCase{"lower_a_upper_b_delivering", {0, 1, 1, 0, 0, 0}, I, Path::switches_reversed},
                      BridgeCase{"all_off_into_a", {0, 0, 0, 0, 0, 0}, I, Path::diodes_into_dc},
                      BridgeCase{"all_off_out_of_a", {0, 0, 0, 0, 0, 0}, -I, Path::diodes_reversed},
                      // A gate of exactly 0.5 is off.
                      BridgeCase{"half_gates_into_a", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, I, Path::diodes_into_dc},
                      BridgeCase{"half_gates_out_of_a", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, -I, Path::diodes_reversed}),
    [](const ::testing::TestParamInfo<BridgeCase>& info) { return std::string(info.param.name); });

struct BridgeLengthCase {
    const char* name;
    std::vector<double> parameters;
    int input_width;
    const char* message;
};
void PrintTo(const BridgeLengthCase& c, std::ostream* os) { *os << c.name; }

class InjectionBridgeLengths : public ::testing::TestWithParam<BridgeLengthCase> {};

TEST_P(InjectionBridgeLengths, AreRejectedWithAClearMessage)
{
    const BridgeLengthCase& c = GetParam();
    auto r = run_block(bridge, c.parameters, std::vector<double>(c.input_width, 0.0), 1e-5, 1e-4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    InjectionBridge, InjectionBridgeLengths,
    ::testing::Values(BridgeLengthCase{"empty_parameters", {}, 10,
                                       " s_injection_bridge: the parameter vector needs 1 values, got 0."},
                      BridgeLengthCase{"nine_inputs", {10}, 9,
                                       " s_injection_bridge: the input port needs width 10, got 9."}),
    [](const ::testing::TestParamInfo<BridgeLengthCase>& info) { return std::string(info.param.name); });
