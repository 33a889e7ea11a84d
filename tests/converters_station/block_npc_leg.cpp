// The three-level NPC leg: its conduction paths for every gate pattern and
// load current sign against hand calculations with the devices' piecewise-
// linear characteristic; and under light-load PWM with dead time, every
// reported switch and the clamp diode on the line of their characteristic.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "tests/support/device_law.h"
#include "tests/support/test_support.h"

namespace {

const char* const leg = "s_npc_leg";

// Device defaults: a conducting switch or diode drops Vf + Ron (i - Vf/Roff).
constexpr double Vf = 1.0, Ron = 0.001, Roff = 1e6;
double drop(double i) { return Vf + Ron * (i - Vf / Roff); }

// Output slots.
constexpr int terminal_voltage = 0, load_current = 1, s1 = 2, s2 = 5, clamp_current = 8, clamp_voltage = 9,
              positive_rail = 10, negative_rail = 11;

std::vector<double> leg_inputs(std::array<double, 4> gates, double dc_voltage, double load)
{
    return {gates[0], gates[1], gates[2], gates[3], dc_voltage, load};
}

}  // namespace

TEST(NpcLeg, HasSixPortsAndAnElevenByElevenSystem)
{
    auto r = run_block(leg, {}, leg_inputs({0, 0, 0, 0}, 24, 0), 1e-5, 1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.port_widths, (std::vector<int>{1, 1, 3, 3, 2, 2}));
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].block_name, "npc_leg");
    EXPECT_EQ(stats[0].system_size, 11);
}

TEST(NpcLeg, IgnoresItsParameterVector)
{
    const auto u = leg_inputs({1, 1, 0, 0}, 200, 7);
    auto none = run_block(leg, {}, u, 1e-5, 2e-4);
    auto some = run_block(leg, {-3, 1e9, 0, 42}, u, 1e-5, 2e-4);
    ASSERT_TRUE(none.ok) << none.error;
    ASSERT_TRUE(some.ok) << some.error;
    EXPECT_EQ(none.outputs, some.outputs);
}

TEST(NpcLeg, TimeZeroReportsOnlyTheLoadCurrent)
{
    // The start-up pass runs with every input at 1.0 on an all-zero solution.
    auto r = run_block(leg, {}, leg_inputs({1, 0, 1, 0}, 50, -4), 1e-5, 1e-5);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<double> expected(12, 0.0);
    expected[load_current] = 1.0;
    EXPECT_EQ(r.outputs.front(), expected);
    EXPECT_EQ(r.outputs.back()[load_current], -4.0);
}

TEST(NpcLeg, BlockedLegDividesTheDcVoltageThroughTheOffResistances)
{
    // 12 V on each rail; node 6 sees 1 MOhm to the rail, 1 MOhm (clamp diode)
    // to the midpoint and 100 kOhm (S2) to the AC terminal, which symmetry
    // holds at 0 V: v6 = 12 (1e-6) / (1e-6 + 1e-6 + 1e-5) = 1 V.
    auto r = run_block(leg, {}, leg_inputs({0, 0, 0, 0}, 24, 0), 1e-5, 1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    EXPECT_NEAR(y[terminal_voltage], 0.0, 1e-9);
    EXPECT_NEAR(y[s1 + 2], 11.0, 1e-9);
    EXPECT_NEAR(y[s2 + 2], 1.0, 1e-9);
    EXPECT_NEAR(y[clamp_voltage], -1.0, 1e-9);
    EXPECT_NEAR(y[s1], 11.0 / Roff, 1e-12);
    EXPECT_NEAR(y[s1 + 1], -11.0 / Roff, 1e-12);
    EXPECT_NEAR(y[s2], 1.0 / 1e5, 1e-12);
    EXPECT_NEAR(y[clamp_current], -1.0 / Roff, 1e-12);
    EXPECT_NEAR(y[positive_rail], 11.0 / Roff, 1e-12);
    EXPECT_NEAR(y[negative_rail], 11.0 / Roff, 1e-12);
}

TEST(NpcLeg, LoadCurrentOutputRepeatsTheInputWhateverTheSwitches)
{
    InputSchedule s;
    const std::array<std::array<double, 4>, 4> patterns = {{{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}}};
    for (int k = 0; k < 8; ++k) {
        s.times.push_back(k * 1e-4);
        s.rows.push_back(leg_inputs(patterns[k % 4], 200, k % 2 ? 3.5 : -2.25));
    }
    SimulationOptions options;
    options.step = 1e-5;
    options.stop = 8e-4;
    auto r = run_block(leg, {}, s, options);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t k = 1; k < r.outputs.size(); ++k)
        EXPECT_EQ(r.outputs[k][load_current], s.at(r.times[k])[5]) << "t=" << r.times[k];
}

namespace {

struct ConductionCase {
    const char* name;
    std::array<double, 4> gates;
    double load;  // drawn out of the AC terminal
    // Expected outputs from the hand calculation, all 12 slots.
    std::array<double, 12> (*expected)();
};
void PrintTo(const ConductionCase& c, std::ostream* os) { *os << c.name; }

// E = 100 V per half, 10 A load; Vs is the drop of a device carrying it.
constexpr double E = 100.0, I = 10.0;
double Vs() { return drop(I); }

// S1 and S2 switches feed the load from the positive rail.
std::array<double, 12> positive_source()
{
    return {E - 2 * Vs(), I, I, 0, Vs(), I, 0, Vs(), 0, -(E - Vs()), I, 0};
}
// The load pushes current back through the S2 and S1 diodes.
std::array<double, 12> positive_sink()
{
    return {E + 2 * Vs(), -I, 0, I, -Vs(), 0, I, -Vs(), 0, -(E + Vs()), -I, 0};
}
// Midpoint -> upper clamp diode -> S2 -> terminal.
std::array<double, 12> zero_source()
{
    return {-2 * Vs(), I, 0, 0, E + Vs(), I, 0, Vs(), I, Vs(), 0, 0};
}
// Terminal -> S3 -> lower clamp diode -> midpoint; S2, gated, holds node 6
// one forward voltage above the terminal on its leakage current.
std::array<double, 12> zero_sink()
{
    double v6 = 2 * Vs() + Vf;
    return {2 * Vs(), -I, 0, 0, E - v6, 0, 0, Vf, 0, -v6, 0, 0};
}
// Negative rail -> S4 and S3 diodes -> terminal; the upper clamp diode holds
// node 6 one forward voltage below the midpoint on the leakage of S2 and S1.
std::array<double, 12> negative_source()
{
    double v_ac = -E - 2 * Vs(), v6 = -Vf;
    double s2_v = v6 - v_ac;
    return {v_ac, I, 0, 0, E - v6, s2_v / 1e5, -s2_v / 1e5, s2_v, 0, Vf, 0, -I};
}
// S3 and S4 switches return the load current into the negative rail.
std::array<double, 12> negative_sink()
{
    double v_ac = -E + 2 * Vs(), v6 = -Vf;
    double s2_v = v6 - v_ac;
    return {v_ac, -I, 0, 0, E - v6, s2_v / 1e5, -s2_v / 1e5, s2_v, 0, Vf, 0, I};
}

}  // namespace

class NpcLegConduction : public ::testing::TestWithParam<ConductionCase> {};

// Steady state of each gate pattern and current sign; leakage through the
// blocking devices (below 2 mA) is within the current tolerance.
TEST_P(NpcLegConduction, FollowsItsConductionPath)
{
    const ConductionCase& c = GetParam();
    auto r = run_block(leg, {}, leg_inputs(c.gates, 2 * E, c.load), 1e-5, 1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    const auto expected = c.expected();
    const std::array<bool, 12> is_voltage = {true, false, false, false, true, false,
                                             false, true, false, true, false, false};
    for (int j = 0; j < 12; ++j) EXPECT_NEAR(y[j], expected[j], is_voltage[j] ? 1e-3 : 2e-3) << "y" << j;
}

INSTANTIATE_TEST_SUITE_P(
    NpcLeg, NpcLegConduction,
    ::testing::Values(ConductionCase{"positive_state_source", {1, 1, 0, 0}, I, positive_source},
                      ConductionCase{"positive_state_sink", {1, 1, 0, 0}, -I, positive_sink},
                      ConductionCase{"zero_state_source", {0, 1, 1, 0}, I, zero_source},
                      ConductionCase{"zero_state_sink", {0, 1, 1, 0}, -I, zero_sink},
                      ConductionCase{"negative_state_source", {0, 0, 1, 1}, I, negative_source},
                      ConductionCase{"negative_state_sink", {0, 0, 1, 1}, -I, negative_sink},
                      ConductionCase{"all_off_source", {0, 0, 0, 0}, I, negative_source},
                      ConductionCase{"all_off_sink", {0, 0, 0, 0}, -I, positive_sink},
                      // A gate of exactly 0.5 is off.
                      ConductionCase{"half_gates_source", {0.5, 0.5, 0.5, 0.5}, I, negative_source},
                      ConductionCase{"half_gates_sink", {0.5, 0.5, 0.5, 0.5}, -I, positive_sink}),
    [](const ::testing::TestParamInfo<ConductionCase>& info) { return std::string(info.param.name); });

TEST(NpcLeg, NarrowInputIsRejected)
{
    auto r = run_block(leg, {}, std::vector<double>(5, 0.0), 1e-5, 1e-4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, " s_npc_leg: the input port needs width 6, got 5.");
}

class NpcLegUnderLightLoadPwm : public ::testing::TestWithParam<PwmVariant> {};

// Phase-disposition PWM (m = 0.8, 50 Hz) on a 200 V link.  The load current
// is the fundamental an EMF at emf_ratio of the leg's 80 V fundamental would
// draw through 5 mH: (1 - ratio) 80 V / (w L), lagging by 90 degrees (leading
// above 1, nothing at 1), so it dies out while the leg switches between a rail
// and the midpoint.
TEST_P(NpcLegUnderLightLoadPwm, ReportedSwitchesAndClampDiodeObeyTheirLaw)
{
    const PwmVariant& c = GetParam();
    constexpr double pi = std::numbers::pi;
    const double h = 1e-5, stop = 0.04, w = 2 * pi * 50, m = 0.8, dc = 200, L = 5e-3;
    const double load_amplitude = (1 - c.emf_ratio) * m * dc / 2 / (w * L);
    InputSchedule s = sampled_inputs(
        [&, dead_time = DeadTime{c.dead_steps, {}}](double t) mutable {
            auto g = apply_dead_time(dead_time,
                                     phase_disposition_gates(m * std::sin(w * t), carrier(t, c.carrier_frequency)));
            return leg_inputs({g[0], g[1], g[2], g[3]}, dc, load_amplitude * std::sin(w * t - pi / 2));
        },
        h, stop);
    SimulationOptions options;
    options.step = h;
    options.stop = stop;
    auto r = run_block(leg, {}, s, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console.find("UNSETTLED"), std::string::npos) << r.console;

    // S2 and S3 block through 100 kOhm, the rest through the default 1 MOhm.
    auto check = check_device_law(r, s, h,
                                  {reported_igbt("S1", s1, 0), reported_igbt("S2", s2, 1, {1.0, 0.001, 1e5}),
                                   reported_diode("upper clamp diode", clamp_current, clamp_voltage)});
    EXPECT_EQ(check.rows, static_cast<int>(r.outputs.size()));
    EXPECT_EQ(check.violations, 0) << check.summary();
    EXPECT_GT(check.rows_at_knee, 0);

    // No path through the leg carries more than the load.
    EXPECT_LE(peak_magnitude(r, {s1, s1 + 1, s2, s2 + 1, clamp_current}),
              1.001 * peak_magnitude(r, {load_current}) + 1e-3);
}

INSTANTIATE_TEST_SUITE_P(NpcLeg, NpcLegUnderLightLoadPwm, ::testing::ValuesIn(light_load_pwm_variants()),
                         [](const ::testing::TestParamInfo<PwmVariant>& info) { return std::string(info.param.name); });
