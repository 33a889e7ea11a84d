// A very large link capacitor under light-load PWM with a one-step dead time:
// its companion current is so large that its rounding exceeds the current of
// a device on its knee, so the solves on either side of that device's bound
// both turn back across it.  Every step still settles, in states its
// devices' laws agree with.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "tests/converters_dclink/converter_family.h"
#include "tests/support/device_law.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double h = 1e-5, stop = 0.02;
constexpr double f = 50, carrier_frequency = 5e3, depth = 0.8;

// The reported case: the T-type full bridge's gates, EMF and DC current.
InputSchedule reported_ttype_case(const ConverterBlock&) { return reported_case_inputs("ttype_full_bridge_large_link_capacitor_pwm.csv"); }

// The same modulation on another bridge: sine-triangle PWM at depth 0.8
// (phase disposition on three-level legs, the upper switch above the carrier
// on two-level ones), gates that turn on a step late, and an EMF equal to the
// converter's fundamental from a 200 V link, no DC load current.
InputSchedule same_pwm(const ConverterBlock& b)
{
    const bool three_phase = b.source_count == 3;
    const int legs = three_phase ? 3 : 2, gates_per_leg = b.gate_count / legs;
    const double w = 2 * pi * f, fundamental = three_phase ? depth * 200 / 2 : depth * 200;
    auto reference = [=](double t, int leg) {
        return three_phase ? depth * std::sin(w * t - 2 * pi * leg / 3) : (leg == 0 ? 1 : -1) * depth * std::sin(w * t);
    };
    DeadTime dead_time{1, {}};
    return sampled_inputs(
        [&](double t) {
            std::vector<double> gates;
            for (int leg = 0; leg < legs; ++leg) {
                double r = reference(t, leg), c = carrier(t, carrier_frequency);
                double up = r > c ? 1.0 : 0.0;
                std::vector<double> one =
                    gates_per_leg == 4 ? phase_disposition_gates(r, c) : std::vector<double>{up, 1 - up};
                gates.insert(gates.end(), one.begin(), one.end());
            }
            std::vector<double> emf;
            for (int phase = 0; phase < b.source_count; ++phase)
                emf.push_back(fundamental * reference(t, phase) / depth);
            return b.inputs(apply_dead_time(dead_time, gates), emf, 0.0);
        },
        h, stop);
}

struct LargeCapacitorCase {
    const char* name;
    const char* deliverable;
    double capacitance, initial_voltage;
    InputSchedule (*inputs)(const ConverterBlock&);
};

void PrintTo(const LargeCapacitorCase& c, std::ostream* os) { *os << c.name; }

class LargeLinkCapacitor : public ::testing::TestWithParam<LargeCapacitorCase> {};

TEST_P(LargeLinkCapacitor, EveryStepSettlesInStatesItsDevicesAgreeWith)
{
    const LargeCapacitorCase& c = GetParam();
    const ConverterBlock& b = converter_block(c.deliverable);
    InputSchedule s = c.inputs(b);
    ASSERT_GT(s.rows.size(), 1000u);
    SimulationOptions options;
    options.step = h;
    options.stop = stop;
    auto r = run_block(b.deliverable, b.parameters(5e-3, c.capacitance, c.initial_voltage, 100), s, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console.find("UNSETTLED"), std::string::npos) << r.console;

    const std::string leg = b.source_count == 3 ? "phase a " : "leg 1 ";
    const bool two_level = b.gate_count / (b.source_count == 3 ? 3 : 2) == 2;
    auto check = check_device_law(r, s, h,
                                  {reported_igbt(leg + (two_level ? "upper switch" : "S1"), 0, 0),
                                   reported_igbt(leg + (two_level ? "lower switch" : "S2"), 3, 1)});
    EXPECT_EQ(check.rows, static_cast<int>(r.outputs.size()));
    EXPECT_EQ(check.violations, 0) << check.summary();
    EXPECT_GT(check.rows_at_knee, 0) << "the case reaches devices at their knee";
    // A link this large holds its voltage: it moves by microvolts a step.
    for (size_t k = 1; k < r.outputs.size(); ++k)
        for (int slot : b.dc_voltages)
            EXPECT_LT(std::fabs(r.outputs[k][slot] - r.outputs[k - 1][slot]), 1e-3) << "t=" << r.times[k];
}

INSTANTIATE_TEST_SUITE_P(
    DcLink, LargeLinkCapacitor,
    ::testing::Values(LargeCapacitorCase{"ttype_full_bridge_reported", "s_ttype_full_bridge", 1000, 100,
                                         reported_ttype_case},
                      LargeCapacitorCase{"ttype_full_bridge_1e6", "s_ttype_full_bridge", 1e6, 100, reported_ttype_case},
                      LargeCapacitorCase{"h_bridge_1e6", "s_h_bridge", 1e6, 200, same_pwm},
                      LargeCapacitorCase{"npc_three_phase_1e6", "s_npc_threephase_bridge", 1e6, 100, same_pwm}),
    [](const ::testing::TestParamInfo<LargeCapacitorCase>& info) { return std::string(info.param.name); });

}  // namespace
