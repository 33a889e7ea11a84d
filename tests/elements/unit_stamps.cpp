// Stamped values of the switching devices, controlled sources, transformer and
// state nodes on a bench iterate: thresholds (strict and not), NaN rules,
// clamps, the latch's hold time, ties and the first-step rule.
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "tests/elements/model_bench.h"

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

enum Device { thyristor, diode, igbt };
enum State { blocking, conducting, antiparallel };

struct DeviceCase {
    std::string name;
    Device device;
    double gate;
    double v;  // anode (collector) minus cathode (emitter)
    State expected;
    double on_resistance = 0.001;
};

// Test names instead of bytes in failure reports.
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

ElementResult stamp_device(const DeviceCase& c, EngineState& s)
{
    SwitchParams sp = switch_param_defaults;
    sp.on_resistance = c.on_resistance;
    switch (c.device) {
        case thyristor: return stamp_thyristor(1, 0, c.gate, sp, s);
        case diode: return stamp_diode(1, 0, sp, s);
        default: return stamp_igbt_diode(1, 0, c.gate, sp, s);
    }
}

const DeviceCase device_cases[] = {
    {"thyristor_gate_half_does_not_fire", thyristor, 0.5, 1.1, blocking},
    {"thyristor_gate_above_half_fires", thyristor, 0.5000001, 1.1, conducting},
    {"thyristor_at_forward_voltage_blocks", thyristor, 1.0, 1.0, blocking},
    {"thyristor_reverse_blocks", thyristor, 1.0, -5.0, blocking},
    {"thyristor_nan_gate_is_off", thyristor, not_a_number, 2.0, blocking},
    {"thyristor_nan_voltage_blocks", thyristor, 1.0, not_a_number, blocking},
    {"thyristor_conducts_at_two_volts", thyristor, 1.0, 2.0, conducting},
    {"thyristor_on_resistance_zero_clamped", thyristor, 1.0, 2.0, conducting, 0.0},
    {"diode_at_forward_voltage_blocks", diode, 0.0, 1.0, blocking},
    {"diode_above_forward_voltage_conducts", diode, 0.0, 1.0000001, conducting},
    {"diode_conducts_at_two_volts", diode, 0.0, 2.0, conducting},
    {"diode_reverse_blocks", diode, 0.0, -2.0, blocking},
    {"diode_nan_voltage_blocks", diode, 0.0, not_a_number, blocking},
    {"diode_negative_on_resistance_clamped", diode, 0.0, 2.0, conducting, -3.0},
    {"igbt_gated_at_forward_voltage_conducts", igbt, 1.0, 1.0, conducting},
    {"igbt_gated_below_forward_voltage_blocks", igbt, 1.0, 0.5, blocking},
    {"igbt_gate_half_blocks", igbt, 0.5, 2.0, blocking},
    {"igbt_nan_gate_is_off", igbt, not_a_number, 2.0, blocking},
    {"igbt_ungated_blocks", igbt, 0.0, 2.0, blocking},
    {"igbt_at_minus_forward_voltage_blocks", igbt, 1.0, -1.0, blocking},
    {"igbt_below_minus_forward_voltage_diode", igbt, 1.0, -1.0000001, antiparallel},
    {"igbt_diode_whatever_the_gate", igbt, 0.0, -2.0, antiparallel},
    {"igbt_nan_voltage_blocks", igbt, 1.0, not_a_number, blocking},
    {"igbt_on_resistance_zero_clamped", igbt, 1.0, 2.0, conducting, 0.0},
};

class DeviceCharacteristic : public ::testing::TestWithParam<DeviceCase> {};

}  // namespace

// The stamp (g on the diagonal, -Ieq on the right-hand side) and the reported
// currents of each state, with Vf 1, Roff 1e6 and the case's Ron.
TEST_P(DeviceCharacteristic, StampsAndReportsItsState)
{
    const DeviceCase& c = GetParam();
    const double Vf = 1.0, Roff = 1e6;
    const double Ron = c.on_resistance > 0 ? c.on_resistance : 1e-6;
    Circuit call = [&c](EngineState& s) { return stamp_device(c, s); };
    Bench b;
    b.count(call);
    b.x(1) = c.v;
    current_time = 1e-3;
    current_step = 1e-4;
    ElementResult r = b.stamp(call);

    double g, Ieq, current;
    switch (c.expected) {
        case conducting:
            g = 1 / Ron;
            Ieq = Vf / Roff - Vf / Ron;
            current = (c.v - Vf) / Ron + Vf / Roff;
            break;
        case antiparallel:
            g = 1 / Ron;
            Ieq = -(Vf / Roff - Vf / Ron);
            current = (c.v + Vf) / Ron - Vf / Roff;  // collector to emitter, negative
            break;
        default:
            g = 1 / Roff;
            Ieq = 0.0;
            current = c.v / Roff;
            break;
    }
    EXPECT_DOUBLE_EQ(b.G(1, 1), g);
    EXPECT_DOUBLE_EQ(b.st.rhs[1] + 0.0, -Ieq);
    if (std::isnan(c.v)) {
        EXPECT_TRUE(std::isnan(r.slot[result_slot::voltage]));
        EXPECT_TRUE(std::isnan(r.slot[result_slot::current]));
        return;
    }
    EXPECT_EQ(r.slot[result_slot::voltage], c.v);
    // The IGBT's slot 0 is its switch path, which carries nothing while the diode conducts.
    double slot0 = c.device == igbt && c.expected == antiparallel ? 0.0 : current;
    EXPECT_NEAR(r.slot[result_slot::current], slot0, 1e-12 * (1 + std::fabs(current)));
    if (c.device == igbt) {
        double switch_current = c.expected == antiparallel ? 0.0 : current;
        double diode_current = c.expected == antiparallel ? -current
                               : c.expected == conducting ? 0.0
                                                          : -current;
        EXPECT_NEAR(r.slot[result_slot::port1_current], switch_current, 1e-12 * (1 + std::fabs(current)));
        EXPECT_NEAR(r.slot[result_slot::port2_current], diode_current, 1e-12 * (1 + std::fabs(current)));
        EXPECT_EQ(r.slot[result_slot::port1_voltage], c.v);
        EXPECT_EQ(r.slot[result_slot::current], r.slot[result_slot::port1_current]);
    } else {
        for (int s : {2, 3, 5, 6}) EXPECT_EQ(r.slot[s], 0.0) << "slot " << s;
    }
    if (c.device == thyristor) {
        EXPECT_EQ(b.st.switch_state[1], c.expected == conducting ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceCharacteristic, ::testing::ValuesIn(device_cases),
                         [](const auto& info) { return info.param.name; });

// With the defaults a conducting device stamps 1000 S and Ieq = 1e-6 - 1000,
// and at v = 2 reports 1000.000001 A.
TEST(DeviceDefaults, ConductingStampAndCurrentAtTwoVolts)
{
    for (int device = thyristor; device <= igbt; ++device) {
        DeviceCase c{"", static_cast<Device>(device), 1.0, 2.0, conducting};
        Circuit call = [&c](EngineState& s) { return stamp_device(c, s); };
        Bench b;
        b.count(call);
        b.x(1) = 2.0;
        ElementResult r = b.stamp(call);
        EXPECT_NEAR(b.G(1, 1), 1000.0, 1e-9) << device;
        EXPECT_NEAR(b.st.rhs[1], -(1e-6 - 1000.0), 1e-9) << device;
        EXPECT_NEAR(r.slot[result_slot::current], 1000.000001, 1e-9) << device;
    }
}

// A latch held by the hold time: released only by a blocking pass strictly
// more than hold_time after the last conducting pass.
TEST(ThyristorLatch, HoldTimeComparisonIsStrict)
{
    SwitchParams sp = switch_param_defaults;
    sp.hold_time = 0.5;
    double gate = 1.0;
    Circuit call = [&sp, &gate](EngineState& s) { return stamp_thyristor(1, 2, gate, sp, s); };
    Bench b;
    b.count(call);
    current_time = 1.0;
    current_step = 0.25;
    b.x(1) = 2.0;
    b.stamp(call);
    EXPECT_EQ(b.st.switch_state[1], 1);
    EXPECT_EQ(b.st.switch_time[1], 1.0);

    gate = 0.0;
    b.x(1) = -2.0;
    current_time = 1.5;
    b.stamp(call);
    EXPECT_EQ(b.st.switch_state[1], 1) << "exactly hold_time later it stays latched";
    EXPECT_EQ(b.st.switch_time[1], 1.0) << "blocking passes leave the time stamp";

    b.x(1) = 2.0;
    b.stamp(call);
    EXPECT_EQ(b.st.switch_state[1], 1) << "latched: conducts without the gate";
    EXPECT_EQ(b.st.switch_time[1], 1.5);

    b.x(1) = 0.0;
    current_time = 2.0000001;
    b.stamp(call);
    EXPECT_EQ(b.st.switch_state[1], 0);
    b.x(1) = 2.0;
    ElementResult r = b.stamp(call);
    EXPECT_EQ(b.st.switch_state[1], 0) << "released: needs the gate again";
    EXPECT_DOUBLE_EQ(r.slot[result_slot::current], 2.0 / 1e6);
}

// The snubber sits on the device's four positions; slot 0 leaves its current out,
// and its history slot comes before the history slots of later elements.
TEST(Snubber, SharesThePositionsAndStaysOutOfTheDeviceCurrent)
{
    SwitchParams sp = switch_param_defaults;
    sp.has_snubber = 1;
    Circuit call = [&sp](EngineState& s) {
        ElementResult r = add_thyristor(1, 2, 0.0, sp);
        stamp_inductor(2, 0, 1e-3, 7.0, s);
        return r;
    };
    Bench b;
    b.count(call);
    EXPECT_EQ(b.st.history_count, 2);
    current_time = 1e-4;
    current_step = 1e-4;  // first step: the inductor stores its initial current
    b.x(1) = 0.5;
    ElementResult r = b.stamp(call);
    const double snubber_g = 1.0 / (10.0 + 1.0 / (1e-7 / 1e-4));
    EXPECT_DOUBLE_EQ(b.G(1, 1), 1.0 / 1e6 + snubber_g);
    EXPECT_DOUBLE_EQ(b.G(1, 2), -(1.0 / 1e6 + snubber_g));
    EXPECT_DOUBLE_EQ(r.slot[result_slot::current], 0.5 / 1e6);
    EXPECT_DOUBLE_EQ(b.st.history[1], snubber_g * 0.5);
    EXPECT_EQ(b.st.history[2], 7.0);
}

// The gate selects the resistance (closed while gate > 0); the matrix sees
// 1/R + 1e-8 S on the resistor's positions and slot 0 reports v/R.
TEST(GatedSwitch, GateSelectsTheResistance)
{
    struct Case {
        double gate, on_resistance, off_resistance, conductance;
    };
    const Case cases[] = {
        {0.0, 0.01, 1e4, 1e-4},   {1e-9, 0.01, 1e4, 100.0},    {not_a_number, 0.01, 1e4, 1e-4},
        {-1.0, 0.01, 1e4, 1e-4},  {1.0, 0.0, 1e4, 1e6},        {0.0, 0.01, -2.0, 1e6},
    };
    for (const Case& c : cases) {
        SwitchParams sp = switch_param_defaults;
        sp.on_resistance = c.on_resistance;
        sp.off_resistance = c.off_resistance;
        Circuit call = [&](EngineState&) { return add_gated_switch(1, 2, c.gate, sp); };
        Bench b;
        b.count(call);
        b.x(1) = 0.75;
        b.x(2) = 0.5;
        ElementResult r = b.stamp(call);
        double expected = c.conductance + 1e-8;
        double tol = 1e-12 * expected + 1e-15;
        EXPECT_NEAR(b.G(1, 1), expected, tol) << c.gate;
        EXPECT_NEAR(b.G(2, 2), expected, tol) << c.gate;
        EXPECT_NEAR(b.G(1, 2), -expected, tol) << c.gate;
        EXPECT_NEAR(b.G(2, 1), -expected, tol) << c.gate;
        EXPECT_NEAR(r.slot[result_slot::current], 0.25 * c.conductance, tol) << c.gate;
        EXPECT_EQ(r.slot[result_slot::voltage], 0.25);
        EXPECT_EQ(r.slot[8], r.slot[result_slot::current]);
        EXPECT_EQ(r.slot[9], r.slot[result_slot::voltage]);
        EXPECT_EQ(b.st.rhs[1], 0.0);
    }
}

// A current source controlled by its own pair is a conductance g + 1e-8.
TEST(Vccs, OnItsOwnPairActsAsAConductance)
{
    Circuit call = [](EngineState& s) { return stamp_vccs(1, 2, 1, 2, 0.375, s); };
    Bench b;
    b.count(call);
    b.stamp(call);
    EXPECT_DOUBLE_EQ(b.G(1, 1), 0.375 + 1e-8);
    EXPECT_DOUBLE_EQ(b.G(2, 2), 0.375 + 1e-8);
    EXPECT_DOUBLE_EQ(b.G(1, 2), -(0.375 + 1e-8));
    EXPECT_DOUBLE_EQ(b.G(2, 1), -(0.375 + 1e-8));
}

// Gain 0 still writes all seven positions; slot 0 is 0.
TEST(Vccs, ZeroGainWritesEveryPosition)
{
    Circuit call = [](EngineState& s) { return stamp_vccs(1, 2, 3, 4, 0.0, s); };
    Bench b;
    b.count(call);
    for (int i = 1; i <= 4; ++i) b.x(i) = i;
    ElementResult r = b.stamp(call);
    std::set<Position> expected = {{2, 2}, {3, 3}, {3, 1}, {4, 2}, {3, 2}, {2, 3}, {4, 1}};
    EXPECT_EQ(b.positions(), expected);
    EXPECT_EQ(r.slot[result_slot::current], 0.0);
    EXPECT_EQ(r.slot[result_slot::voltage], -1.0);
    EXPECT_EQ(r.slot[result_slot::port1_voltage], -1.0);
}

// With c_minus at ground the tie runs from o_plus to ground: a lone diagonal 1e-8.
TEST(ControlledSources, TieToGroundWhenControlMinusIsGround)
{
    Circuit vccs = [](EngineState& s) { return stamp_vccs(1, 0, 2, 3, 0.5, s); };
    Bench a;
    a.count(vccs);
    a.stamp(vccs);
    std::set<Position> vccs_positions = {{2, 2}, {2, 1}, {3, 1}};
    EXPECT_EQ(a.positions(), vccs_positions);
    EXPECT_DOUBLE_EQ(a.G(2, 2), 1e-8);
    EXPECT_DOUBLE_EQ(a.G(2, 1), 0.5);
    EXPECT_DOUBLE_EQ(a.G(3, 1), -0.5);

    Circuit vcvs = [](EngineState& s) { return stamp_vcvs1(1, 0, 2, 3, 0.5, s); };
    Bench b;
    b.count(vcvs);
    b.stamp(vcvs);
    const int k = 4;
    std::set<Position> vcvs_positions = {{2, 2}, {k, 2}, {2, k}, {k, 3}, {3, k}, {k, 1}};
    EXPECT_EQ(b.positions(), vcvs_positions);
    EXPECT_DOUBLE_EQ(b.G(2, 2), 1e-8);
    EXPECT_EQ(b.G(k, 1), -0.5);
    EXPECT_EQ(b.G(k, 2), 1.0);
    EXPECT_EQ(b.G(k, 3), -1.0);
}

// A two-pair source whose second control minus is ground gets its 1e6 Ohm tie
// from o_plus to ground and no 1e-8 S entry.
TEST(ControlledSources, TwoPairTieResistorToGround)
{
    Circuit call = [](EngineState& s) { return stamp_vcvs2(1, 2, 3, 0, 4, 5, 2.0, 3.0, s); };
    Bench b;
    b.count(call);
    EXPECT_EQ(b.st.device_slot_count, 1);
    for (int i = 1; i <= 5; ++i) b.x(i) = 0.5 * i;
    b.x(6) = -0.125;
    ElementResult r = b.stamp(call);
    const int k = 6;
    EXPECT_DOUBLE_EQ(b.G(4, 4), 1e-6);
    EXPECT_EQ(b.G(5, 5), 0.0);
    EXPECT_EQ(b.G(k, 1), -2.0);
    EXPECT_EQ(b.G(k, 2), 2.0);
    EXPECT_EQ(b.G(k, 3), -3.0);
    EXPECT_EQ(b.G(k, 4), 1.0);
    EXPECT_EQ(b.G(k, 5), -1.0);
    // vc1 = 0.5 - 1.0, vc2 = 1.5 - 0: vout = -1 + 4.5
    EXPECT_DOUBLE_EQ(r.slot[8], -0.5);
    EXPECT_DOUBLE_EQ(r.slot[9], 1.5);
    EXPECT_DOUBLE_EQ(r.slot[10], 3.5);
    EXPECT_DOUBLE_EQ(r.slot[result_slot::voltage], 3.5);
    EXPECT_DOUBLE_EQ(r.slot[result_slot::port2_voltage], 3.5);
    EXPECT_EQ(r.slot[result_slot::current], -0.125);
    EXPECT_EQ(r.slot[result_slot::port2_current], -0.125);
    EXPECT_EQ(r.slot[11], -0.125);
    EXPECT_EQ(r.slot[result_slot::port1_voltage], 0.0) << "not written";
}

// Ratio 2 with p2 = s2 = 0: row k holds -2 at p1 and +1 at s1; the ports' ratios.
TEST(IdealTransformer, GroundedWindingsRatioTwo)
{
    Circuit call = [](EngineState& s) { return stamp_ideal_transformer(1, 0, 2, 0, 2.0, s); };
    Bench b;
    b.count(call);
    const int k = 3;
    b.x(1) = 1.25;
    b.x(2) = 2.5;
    b.x(k) = -0.75;
    ElementResult r = b.stamp(call);
    EXPECT_EQ(b.G(k, 1), -2.0);
    EXPECT_EQ(b.G(1, k), -2.0);
    EXPECT_EQ(b.G(k, 2), 1.0);
    EXPECT_EQ(b.G(2, k), 1.0);
    EXPECT_EQ(b.G(k, k), 0.0);
    EXPECT_DOUBLE_EQ(b.G(1, 1), 1e-8);
    EXPECT_DOUBLE_EQ(b.G(2, 2), 1e-8);
    EXPECT_EQ(b.G(1, 2), 0.0);
    EXPECT_EQ(b.st.rhs[k], 0.0);
    EXPECT_EQ(r.slot[result_slot::port1_voltage], 1.25);
    EXPECT_EQ(r.slot[result_slot::port2_voltage], 2.5);
    EXPECT_EQ(r.slot[result_slot::port2_current], -0.75);
    EXPECT_EQ(r.slot[result_slot::port1_current], 1.5);
    EXPECT_EQ(r.slot[result_slot::current], 0.0);
    EXPECT_EQ(r.slot[result_slot::voltage], 0.0);
}

// The state nodes: their unit capacitor on the first step and the node row.
TEST(StateNodes, MarkingPassAndNodeRow)
{
    Circuit integ = [](EngineState& s) { return ElementResult{{integrator_node(3.0, 0.5, s)}}; };
    Bench a;
    EXPECT_EQ(a.count(integ).slot[0], 0.0);
    EXPECT_EQ(a.st.max_node, 0);
    ElementResult r = a.stamp(integ);
    EXPECT_EQ(r.slot[0], 0.5) << "initial value on the first step";
    EXPECT_DOUBLE_EQ(a.G(1, 1), 1e10);
    EXPECT_DOUBLE_EQ(a.st.rhs[1], 3.0 + 0.5 * 1e10);

    Circuit first = [](EngineState& s) { return ElementResult{{first_order_node(-2.0, 4.0, 0.25, 0.5, s)}}; };
    Bench b;
    b.count(first);
    EXPECT_EQ(b.st.max_node, 0);
    current_time = 0.5;
    current_step = 0.25;
    b.st.step_solution[1] = 0.75;
    b.x(1) = 0.875;
    r = b.stamp(first);
    EXPECT_EQ(r.slot[0], 0.875) << "the present iterate after the first step";
    EXPECT_DOUBLE_EQ(b.G(1, 1), 4.0 + 2.0);
    EXPECT_DOUBLE_EQ(b.st.rhs[1], 4.0 * 0.25 + 4.0 * 0.75);
}
