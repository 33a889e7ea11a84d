// Switching devices through the host: conduction characteristics and
// thresholds on a source, the snubber, the thyristor's latch across passes and
// steps, a diode bridge and an IGBT half bridge settling within each step to
// the currents a hand calculation gives.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/elements/fixture_client.h"

namespace {

enum Device { thyristor = 0, diode, igbt, gated_switch };

struct SourceCase {
    std::string name;
    Device device;
    double v, gate;
    double on_resistance, hold_time;
    int has_snubber;
    double device_current;  // slot 0
    double total_current = 0;  // node 1 to ground through the device, when not slot 0
    double switch_current = 0, diode_current = 0;  // IGBT slots 2, 3
};

// Test names instead of bytes in failure reports.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// Vf 1, Roff 1e6 throughout; on-state current (v - 1)/Ron + 1e-6.  The gated
// switch's source also feeds the 1e-8 S tie of its controlled part.
const SourceCase source_cases[] = {
    {"thyristor_gated_conducts", thyristor, 2.0, 1.0, 0.001, 0.0, 0, 1000.000001},
    {"thyristor_gate_half_blocks", thyristor, 1.1, 0.5, 0.001, 0.0, 0, 1.1e-6},
    {"thyristor_gate_just_above_half_fires", thyristor, 1.1, 0.5000001, 0.001, 0.0, 0, 100.000001},
    {"thyristor_ungated_blocks", thyristor, 5.0, 0.0, 0.001, 0.0, 0, 5e-6},
    {"thyristor_reverse_blocks", thyristor, -5.0, 1.0, 0.001, 0.0, 0, -5e-6},
    {"diode_forward_conducts", diode, 2.0, 0.0, 0.001, 0.0, 0, 1000.000001},
    {"diode_on_resistance_clamped", diode, 1.5, 0.0, 0.0, 0.0, 0, 0.5e6 + 1e-6},
    {"diode_reverse_blocks", diode, -2.0, 0.0, 0.001, 0.0, 0, -2e-6},
    {"igbt_gated_conducts", igbt, 2.0, 1.0, 0.001, 0.0, 0, 1000.000001, 0, 1000.000001, 0.0},
    {"igbt_gated_below_forward_voltage_leaks", igbt, 0.5, 1.0, 0.001, 0.0, 0, 0.5e-6, 0, 0.5e-6, -0.5e-6},
    {"igbt_reverse_diode_conducts", igbt, -2.0, 0.0, 0.001, 0.0, 0, 0.0, -1000.000001, 0.0, 1000.000001},
    {"igbt_ignores_the_snubber_flag", igbt, 0.5, 0.0, 0.001, 0.0, 1, 0.5e-6, 0, 0.5e-6, -0.5e-6},
    {"gated_switch_closed_by_a_small_gate", gated_switch, 2.0, 1e-9, 0.01, 0.0, 0, 200.0, 200.0 + 2e-8},
    {"gated_switch_open_at_gate_zero", gated_switch, 2.0, 0.0, 0.01, 0.0, 0, 2e-6, 2e-6 + 2e-8},
    {"gated_switch_on_resistance_zero", gated_switch, 2.0, 1.0, 0.0, 0.0, 0, 2e6, 2e6 + 2e-8},
};

class DeviceOnSource : public ::testing::TestWithParam<SourceCase> {};

}  // namespace

// The device across a source for two steps: its slots and the current the source delivers.
TEST_P(DeviceOnSource, CarriesTheCurrentOfItsCharacteristic)
{
    const SourceCase& c = GetParam();
    SimulationResult r = run_fixture(element_fixture, device_on_source,
                                     {static_cast<double>(c.device), 1.0, c.on_resistance, 1e6, c.hold_time,
                                      static_cast<double>(c.has_snubber)},
                                     InputSchedule::constant({c.v, c.gate, 0, 0}), 1e-6, 2e-6);
    ASSERT_EQ(r.outputs.size(), 3u);
    const std::vector<double>& y = r.outputs.back();
    double tol = 1e-9 * std::fabs(c.device_current) + 1e-15;
    EXPECT_NEAR(y[0], c.device_current, tol);
    EXPECT_NEAR(y[1], c.v, 1e-12);
    double source_current = -(c.total_current != 0 ? c.total_current : c.device_current);
    EXPECT_NEAR(y[5], source_current, 1e-9 * std::fabs(source_current) + 1e-15);
    if (c.device == igbt) {
        EXPECT_NEAR(y[2], c.switch_current, tol);
        EXPECT_NEAR(y[3], c.diode_current, tol);
        EXPECT_NEAR(y[4], c.v, 1e-12);
    } else {
        for (int j : {2, 3, 4}) EXPECT_EQ(y[j], 0.0) << "slot not written by this device";
    }
    EXPECT_LT(y[6], max_step_passes);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceOnSource, ::testing::ValuesIn(source_cases),
                         [](const auto& info) { return info.param.name; });

// The snubber (10 Ohm, 0.1 uF) exists only for has_snubber 1 and stays out of
// the device's slot 0.  At h = 1 us its companion is 1/(10 + 10) S and its
// capacitor charges halfway per step: 0.05*V, then 0.025*V, then 0.0125*V.
TEST(Snubber, OnlyFlagOneAddsTheSeriesRc)
{
    const double v = 0.5, leak = v / 1e6;
    for (Device device : {thyristor, diode}) {
        for (int flag : {0, 1, 2}) {
            SimulationResult r = run_fixture(element_fixture, device_on_source,
                                             {static_cast<double>(device), 1.0, 0.001, 1e6, 0.0,
                                              static_cast<double>(flag)},
                                             InputSchedule::constant({v, 0.0, 0, 0}), 1e-6, 3e-6);
            ASSERT_EQ(r.outputs.size(), 4u);
            double share = flag == 1 ? 0.05 : 0.0;
            for (int step = 1; step <= 3; ++step) {
                const std::vector<double>& y = r.outputs[step];
                EXPECT_NEAR(y[0], leak, 1e-18) << "device " << device << " flag " << flag;
                EXPECT_NEAR(y[5], -(leak + share * v), 1e-12) << "device " << device << " flag " << flag;
                share /= 2;
            }
        }
    }
}

namespace {

// One step of the scripted thyristor: the gate, the source voltage of pass 1,
// pass 2 and later passes, and the state each pass must decide.
struct ScriptedStep {
    double gate;
    double v[3];
    std::vector<int> conducting;  // one entry per pass the step runs
};

struct LatchCase {
    std::string name;
    double hold_time;  // in steps
    std::vector<ScriptedStep> steps;
};

// Test names instead of bytes in failure reports.
void PrintTo(const LatchCase& c, std::ostream* os) { *os << c.name; }

// hold_time 0 keeps the latch through the blocking passes of the step in which
// it last conducted and releases it in the first blocking pass of a later step;
// a longer hold keeps it longer; a negative one releases it at once.
const LatchCase latch_cases[] = {
    {"hold_zero",
     0.0,
     {{1.0, {2, 2, 2}, {0, 1, 1}},
      {0.0, {-2, 2, 2}, {1, 0, 1, 1}},
      {0.0, {-2, -2, -2}, {1, 0, 0}},
      {0.0, {2, 2, 2}, {0, 0}},
      {1.0, {2, 2, 2}, {1, 1}}}},
    {"hold_one_and_a_half_steps",
     1.5,
     {{1.0, {2, 2, 2}, {0, 1, 1}},
      {0.0, {-2, 2, 2}, {1, 0, 1, 1}},
      {0.0, {-2, -2, -2}, {1, 0, 0}},
      {0.0, {2, 2, 2}, {0, 1, 1}},
      {0.0, {-2, -2, -2}, {1, 0, 0}},
      {0.0, {-2, -2, -2}, {0, 0}},
      {0.0, {2, 2, 2}, {0, 0}}}},
    {"hold_negative",
     -1e-9,
     {{1.0, {2, 2, 2}, {0, 1, 1}}, {0.0, {-2, 2, 2}, {1, 0, 0}}, {0.0, {-2, -2, -2}, {0, 0}}}},
};

class ThyristorLatch : public ::testing::TestWithParam<LatchCase> {};

}  // namespace

// Each pass decides from the voltage the previous pass solved; y[p] is the
// current the thyristor reports in pass p: 1000.000001 A at 2 V conducting,
// v/Roff blocking.
TEST_P(ThyristorLatch, LatchesAcrossPassesAndSteps)
{
    const LatchCase& c = GetParam();
    const double h = 1e-3;
    std::vector<std::vector<double>> rows;
    for (const ScriptedStep& s : c.steps) rows.push_back({s.gate, s.v[0], s.v[1], s.v[2]});
    SimulationResult r = run_fixture(element_fixture, scripted_thyristor,
                                     {0.0, 1.0, 0.001, 1e6, c.hold_time * h, 0.0}, per_step(h, rows),
                                     h, h * c.steps.size());
    ASSERT_EQ(r.outputs.size(), c.steps.size() + 1);
    double solved = 0.0;  // the source voltage of the last solve
    for (size_t k = 0; k < c.steps.size(); ++k) {
        const ScriptedStep& s = c.steps[k];
        const std::vector<double>& y = r.outputs[k + 1];
        int passes = static_cast<int>(s.conducting.size());
        ASSERT_EQ(y[0], passes) << "step " << k + 1;
        for (int p = 1; p <= passes; ++p) {
            double seen = p == 1 ? solved : s.v[std::min(p - 1, 3) - 1];
            double expected = s.conducting[p - 1] ? (seen - 1.0) / 0.001 + 1e-6 : seen / 1e6;
            EXPECT_NEAR(y[p], expected, 1e-9 * std::fabs(expected) + 1e-15) << "step " << k + 1 << " pass " << p;
        }
        for (int p = passes + 1; p <= 6; ++p) EXPECT_EQ(y[p], pass_not_run) << "step " << k + 1 << " pass " << p;
        solved = s.v[std::min(passes, 3) - 1];
    }
}

INSTANTIATE_TEST_SUITE_P(Thyristor, ThyristorLatch, ::testing::ValuesIn(latch_cases),
                         [](const auto& info) { return info.param.name; });

// A single-phase diode bridge on a 10 Ohm load: with two diodes conducting the
// loop reads |V| = 2*(Vf + Ron*(i - Vf/Roff)) + R*i, so
// i = (|V| - 2 Vf + 2 Ron Vf/Roff)/(R + 2 Ron); below 2 Vf every diode blocks.
// The blocking pair leaks at most 2|V|/Roff.
TEST(DiodeBridge, SettlesEachStepToTheHandCurrent)
{
    const double R = 10.0, Vf = 1.0, Ron = 0.01, Roff = 1e6, h = 1e-4;
    const std::vector<double> levels = {20.0, -20.0, 5.0, -7.5, 1.5, -1.0, 30.0, 0.0, -12.0, 12.0, 2.5};
    std::vector<std::vector<double>> rows;
    for (double v : levels) rows.push_back({v});
    SimulationResult r =
        run_fixture(element_fixture, diode_rectifier, {R, Vf, Ron, Roff}, per_step(h, rows), h, h * levels.size());
    ASSERT_EQ(r.outputs.size(), levels.size() + 1);
    for (size_t k = 0; k < levels.size(); ++k) {
        const std::vector<double>& y = r.outputs[k + 1];
        double v = levels[k];
        double i = std::fabs(v) > 2 * Vf ? (std::fabs(v) - 2 * Vf + 2 * Ron * Vf / Roff) / (R + 2 * Ron) : 0.0;
        double leak = 2 * std::fabs(v) / Roff + 1e-12;
        EXPECT_NEAR(y[0], i, leak) << "V = " << v;
        EXPECT_NEAR(y[1], R * i, R * leak) << "V = " << v;
        EXPECT_NEAR(y[2], v >= 0 ? -i : i, leak) << "V = " << v << ": the source delivers the load current";
        EXPECT_GT(y[0], -1e-12) << "the bridge never reverses the load";
        EXPECT_LT(y[3], max_step_passes) << "V = " << v;
    }
}

namespace {

enum Path { upper_switch, upper_diode, lower_switch, lower_diode };

struct BridgeStep {
    double gate_upper, gate_lower, load;  // load: current drawn out of the midpoint
    Path conducting;
};

}  // namespace

// An IGBT half bridge on 100 V with a load current in and out of the midpoint:
// each step commutates to another path.  With the conducting device on its
// line and the other blocking (i = v/Roff), node 2's balance gives the
// midpoint voltage by hand; the devices' slots balance the load current.
TEST(IgbtHalfBridge, CommutatesAndSettlesEachStep)
{
    const double Vdc = 100.0, Vf = 1.0, Ron = 0.01, Roff = 1e6, h = 1e-5;
    const double G = 1 / Ron + 1 / Roff;
    const std::vector<BridgeStep> steps = {
        {1, 0, 10, upper_switch}, {0, 0, 10, lower_diode},   {0, 1, 10, lower_diode},  {0, 1, -10, lower_switch},
        {0, 0, -10, upper_diode}, {1, 0, -10, upper_diode},  {1, 0, 10, upper_switch}, {0, 1, -25, lower_switch},
    };
    std::vector<std::vector<double>> rows;
    for (const BridgeStep& s : steps) rows.push_back({s.gate_upper, s.gate_lower, s.load});
    SimulationResult r =
        run_fixture(element_fixture, igbt_half_bridge, {Vdc, Vf, Ron, Roff}, per_step(h, rows), h, h * steps.size());
    ASSERT_EQ(r.outputs.size(), steps.size() + 1);
    for (size_t k = 0; k < steps.size(); ++k) {
        const BridgeStep& s = steps[k];
        const std::vector<double>& y = r.outputs[k + 1];
        double I = s.load, mid;
        switch (s.conducting) {
            case upper_switch: mid = ((Vdc - Vf) / Ron + Vf / Roff - I) / G; break;
            case upper_diode: mid = ((Vdc + Vf) / Ron - Vf / Roff - I) / G; break;
            case lower_switch: mid = (Vdc / Roff - I + Vf / Ron - Vf / Roff) / G; break;
            default: mid = (Vdc / Roff + Vf / Roff - I - Vf / Ron) / G; break;
        }
        SCOPED_TRACE("step " + std::to_string(k + 1));
        EXPECT_NEAR(y[0], mid, 1e-9 * std::fabs(mid));
        EXPECT_NEAR(y[3], Vdc - mid, 1e-9 * Vdc) << "upper collector-emitter voltage";
        EXPECT_NEAR(y[6], mid, 1e-9 * std::fabs(mid)) << "lower collector-emitter voltage";
        // What the upper device passes down equals the load plus what the lower
        // passes on.  A blocking device reports its leakage in both slots, each
        // in its own direction.
        bool upper_conducts = s.conducting == upper_switch || s.conducting == upper_diode;
        double upper_net = upper_conducts ? y[1] - y[2] : y[1];
        double lower_net = upper_conducts ? y[4] : y[4] - y[5];
        EXPECT_NEAR(upper_net, I + lower_net, 1e-9);
        double blocking_switch = upper_conducts ? y[4] : y[1], blocking_diode = upper_conducts ? y[5] : y[2];
        double blocking_v = upper_conducts ? mid : Vdc - mid;
        EXPECT_NEAR(blocking_switch, blocking_v / Roff, 1e-12);
        EXPECT_EQ(blocking_diode, -blocking_switch);
        double upper_switch_current = y[1], upper_diode_current = y[2];
        double lower_switch_current = y[4], lower_diode_current = y[5];
        double carried = std::fabs(I);
        switch (s.conducting) {
            case upper_switch:
                EXPECT_NEAR(upper_switch_current, carried, 1e-3);
                EXPECT_EQ(upper_diode_current, 0.0);
                break;
            case upper_diode:
                EXPECT_NEAR(upper_diode_current, carried, 1e-3);
                EXPECT_EQ(upper_switch_current, 0.0);
                break;
            case lower_switch:
                EXPECT_NEAR(lower_switch_current, carried, 1e-3);
                EXPECT_EQ(lower_diode_current, 0.0);
                break;
            default:
                EXPECT_NEAR(lower_diode_current, carried, 1e-3);
                EXPECT_EQ(lower_switch_current, 0.0);
                break;
        }
        EXPECT_EQ(y[7], y[1]) << "slot 0 copies the switch current";
        EXPECT_EQ(y[8], y[3]) << "slot 1 copies the collector-emitter voltage";
        EXPECT_LT(y[9], max_step_passes);
    }
}

// A diode beside a negative conductance, fed a current below the lowest its
// characteristic reaches: no state of the diode agrees with the solution
// (blocking solves put it above Vf, conducting ones below).  Every step then
// runs out of its passes and is reported as unsettled; none passes as settled.
TEST(SegmentWalk, StepsWithoutAConsistentStateAreReportedUnsettled)
{
    const double G = 1e-3, Vf = 1.0, Ron = 1e-3, Roff = 1e6, h = 1e-5;
    ASSERT_LT(-1.0, Vf * (1 / Roff - G));
    SimulationResult r = run_fixture(element_fixture, diode_on_negative_conductance, {G, Vf, Ron, Roff},
                                     InputSchedule::constant({-1.0}), h, 2 * h);
    ASSERT_EQ(r.outputs.size(), 3u);
    for (size_t k = 1; k < r.outputs.size(); ++k) EXPECT_EQ(r.outputs[k][2], max_step_passes);
    EXPECT_NE(r.console.find("              STEPS ACCEPTED UNSETTLED \t\t=  2   (the first at t = 1e-05 s)\n\n"),
              std::string::npos)
        << r.console;
}
