// The modular multilevel converter station against hand calculations: arm
// dynamics on the DC side, DC faults, the thyristor breaker and the
// star-delta transformer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tests/support/test_support.h"

namespace {

const char* const station = "s_multilevel_station";

struct StationParams {
    double arm_inductance = 10e-3;
    double grid_inductance = 1e-3;
    double grid_resistance = 2.0;
    double leakage_inductance = 2e-3;
    double winding_resistance = 4.0;
    double turns_ratio = 2.0;
    double star_ground_resistance = 0.01;
    double pole_fault_resistance = 2.0;
    double positive_ground_fault_resistance = 0.5;
    double negative_ground_fault_resistance = 0.5;

    std::vector<double> vector() const
    {
        return {arm_inductance,         grid_inductance,        grid_resistance,
                leakage_inductance,     winding_resistance,     turns_ratio,
                star_ground_resistance, pole_fault_resistance,  positive_ground_fault_resistance,
                negative_ground_fault_resistance};
    }
};

// Input slots.
constexpr int upper_arm_a = 0, lower_arm_a = 1, upper_arm_b = 2, lower_arm_b = 3, upper_arm_c = 4,
              lower_arm_c = 5;
constexpr int grid_a = 6;
constexpr int dc_load = 9, breaker_gate = 10, pole_fault = 11, positive_ground_fault = 12,
              negative_ground_fault = 13;
constexpr int input_width = 14;

// Output slots.
constexpr int arm_current = 0;        // upper a, lower a, upper b, lower b, upper c, lower c
constexpr int converter_current = 6;  // into terminals a, b, c
constexpr int grid_current = 9;       // phases a, b, c, grid toward breaker
constexpr int terminal_voltage = 12;  // a, b, c
constexpr int dc_voltage = 15;

// Every leg at the given upper and lower arm voltages, everything else 0.
std::vector<double> leg_inputs(double upper_a, double lower_a, double upper_b, double lower_b, double upper_c,
                               double lower_c)
{
    std::vector<double> u(input_width, 0.0);
    u[upper_arm_a] = upper_a;
    u[lower_arm_a] = lower_a;
    u[upper_arm_b] = upper_b;
    u[lower_arm_b] = lower_b;
    u[upper_arm_c] = upper_c;
    u[lower_arm_c] = lower_c;
    return u;
}

std::vector<double> balanced_legs(double leg_voltage)
{
    double half = leg_voltage / 2;
    return leg_inputs(half, half, half, half, half, half);
}

double upper_arm_sum(const std::vector<double>& y) { return y[0] + y[2] + y[4]; }

// A step ends once no unknown moves by more than 1e-3 |x| + 1e-3 in a pass,
// so an output may sit that far from the exact solution.
double settling_band(double x) { return 1e-3 * std::fabs(x) + 1e-3; }

}  // namespace

TEST(MultilevelStation, HasFivePortsAndA54By54System)
{
    auto r = run_block(station, StationParams{}.vector(), balanced_legs(100), 1e-5, 1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.port_widths, (std::vector<int>{6, 3, 3, 3, 1}));
    ASSERT_EQ(r.outputs.front().size(), 16u);
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].block_name, "multilevel_station");
    EXPECT_EQ(stats[0].system_size, 54);
}

TEST(MultilevelStation, EveryOutputIsZeroAtTimeZero)
{
    std::vector<double> u = balanced_legs(100);
    u[dc_load] = 5;
    u[breaker_gate] = 1;
    u[grid_a] = 50;
    auto r = run_block(station, StationParams{}.vector(), u, 1e-5, 1e-5);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.times.front(), 0.0);
    EXPECT_EQ(r.outputs.front(), std::vector<double>(16, 0.0));
}

TEST(MultilevelStation, LegsOfDifferentVoltageDriveARampingCirculatingCurrent)
{
    // Legs a, b, c at 120, 100, 110 V with no DC load: the pole voltage is the
    // leg mean, 110 V, so leg c carries nothing and the difference of the leg
    // a and b currents rises at (120 - 100) / (2 L_arm) = 1000 A/s, each leg
    // at 500 A/s in opposite directions.
    const double L = 10e-3, h = 1e-5, stop = 10e-3;
    StationParams params;
    params.arm_inductance = L;
    auto r = run_block(station, params.vector(), leg_inputs(60, 60, 50, 50, 55, 55), h, stop);
    ASSERT_TRUE(r.ok) << r.error;
    const double slope = 20.0 / (2 * L);
    const auto& late = r.outputs.back();
    const auto& early = r.outputs[r.outputs.size() / 2];
    double elapsed = r.times.back() - r.times[r.outputs.size() / 2];
    EXPECT_NEAR((late[0] - late[2]) - (early[0] - early[2]), slope * elapsed, 1e-3 * slope * elapsed);
    EXPECT_NEAR(late[0] - early[0], slope / 2 * elapsed, 1e-3 * slope * elapsed);
    for (size_t k = 1; k < r.outputs.size(); ++k) {
        const auto& y = r.outputs[k];
        double t = r.times[k];
        // Within one step's increment (the first step holds the initial 0 A).
        EXPECT_NEAR(y[0], slope / 2 * t, slope / 2 * h + 1e-3) << "t=" << t;
        EXPECT_NEAR(y[2], -slope / 2 * t, slope / 2 * h + 1e-3) << "t=" << t;
        EXPECT_NEAR(y[4], 0.0, 1e-3) << "t=" << t;
        // No AC current: each upper arm carries what its lower arm carries.
        EXPECT_NEAR(y[0], y[1], 1e-3);
        EXPECT_NEAR(y[2], y[3], 1e-3);
        // Once the arms supply the off-state leakage of the fault switches.
        if (k > 2) {
            EXPECT_NEAR(y[dc_voltage], 110.0, settling_band(110.0)) << "t=" << t;
        }
    }
}

TEST(MultilevelStation, DcLoadCurrentIsSharedEquallyByTheSixArms)
{
    // 30 A drawn from the poles by three equal legs of 100 V: 10 A in every
    // arm, no AC current, the full leg voltage between the poles.
    std::vector<double> u = balanced_legs(100);
    u[dc_load] = 30;
    auto r = run_block(station, StationParams{}.vector(), u, 1e-5, 5e-3);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    for (int arm = 0; arm < 6; ++arm) EXPECT_NEAR(y[arm_current + arm], 10.0, 1e-3) << "arm " << arm;
    for (int phase = 0; phase < 3; ++phase) EXPECT_NEAR(y[converter_current + phase], 0.0, 1e-3);
    EXPECT_NEAR(y[dc_voltage], 100.0, 1e-3);
}

TEST(MultilevelStation, PoleToPoleFaultCurrentRisesWithTheArmTimeConstant)
{
    // Three legs of V = 100 V in parallel, each 2 L_arm, into the fault
    // resistance R: i_fault = V/R (1 - exp(-t/tau)), tau = 2 L_arm / (3 R),
    // and the pole voltage is R i_fault.  The first step holds the arms at
    // 0 A, so the rise starts one step late.
    const double L = 10e-3, R = 2.0, V = 100.0, h = 1e-5;
    const double tau = 2 * L / (3 * R);
    StationParams params;
    params.arm_inductance = L;
    params.pole_fault_resistance = R;
    std::vector<double> u = balanced_legs(V);
    u[pole_fault] = 1.0;
    auto r = run_block(station, params.vector(), u, h, 5 * tau);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t k = 1; k < r.outputs.size(); ++k) {
        const auto& y = r.outputs[k];
        double expected = V / R * (1 - std::exp(-(r.times[k] - h) / tau));
        EXPECT_NEAR(upper_arm_sum(y), expected, 1e-3 * V / R) << "t=" << r.times[k];
        EXPECT_NEAR(y[1] + y[3] + y[5], expected, 1e-3 * V / R) << "t=" << r.times[k];
        EXPECT_NEAR(y[0], y[2], 1e-6);
        if (k > 1) {
            EXPECT_NEAR(y[dc_voltage], R * upper_arm_sum(y), settling_band(V) + R * settling_band(V / R))
                << "t=" << r.times[k];
        }
    }
}

struct FaultCommandCase {
    const char* name;
    double command;
    bool closed;
};
void PrintTo(const FaultCommandCase& c, std::ostream* os) { *os << c.name; }

class StationFaultCommand : public ::testing::TestWithParam<FaultCommandCase> {};

// A fault switch closes only for a command strictly above 0.
TEST_P(StationFaultCommand, ClosesThePoleToPoleFaultOnlyAboveZero)
{
    const FaultCommandCase& c = GetParam();
    std::vector<double> u = balanced_legs(100);
    u[pole_fault] = c.command;
    auto r = run_block(station, StationParams{}.vector(), u, 1e-4, 0.05);
    ASSERT_TRUE(r.ok) << r.error;
    // Steady state: the arms carry the fault current V/R = 50 A, or nothing.
    EXPECT_NEAR(upper_arm_sum(r.outputs.back()), c.closed ? 50.0 : 0.0, 1e-3);
    EXPECT_NEAR(r.outputs.back()[dc_voltage], 100.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    MultilevelStation, StationFaultCommand,
    ::testing::Values(FaultCommandCase{"zero", 0.0, false},
                      FaultCommandCase{"negative", -1.0, false},
                      FaultCommandCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), false},
                      FaultCommandCase{"tiny", 1e-300, true}, FaultCommandCase{"one", 1.0, true}),
    [](const ::testing::TestParamInfo<FaultCommandCase>& info) { return std::string(info.param.name); });

struct GroundFaultCase {
    const char* name;
    int command;
    double terminals[3];  // after the fault: the faulted pole sits at ground
};
void PrintTo(const GroundFaultCase& c, std::ostream* os) { *os << c.name; }

class StationGroundFault : public ::testing::TestWithParam<GroundFaultCase> {};

// A pole-to-ground fault has no return path: it moves every converter
// potential so that the faulted pole is at ground, and no current flows.
TEST_P(StationGroundFault, ShiftsTheTerminalVoltagesWithoutCurrent)
{
    const GroundFaultCase& c = GetParam();
    const double h = 1e-5, fault_time = 1e-3;
    // Legs of 100 V each, split 60/40, 50/50 and 45/55.
    std::vector<double> healthy = leg_inputs(60, 40, 50, 50, 45, 55);
    std::vector<double> faulted = healthy;
    faulted[c.command] = 1.0;
    InputSchedule schedule{{0.0, fault_time}, {healthy, faulted}};
    SimulationOptions options;
    options.step = h;
    options.stop = 3e-3;
    auto r = run_block(station, StationParams{}.vector(), schedule, options);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t k = 1; k < r.outputs.size(); ++k) {
        const auto& y = r.outputs[k];
        for (int j = 0; j < 12; ++j) EXPECT_NEAR(y[j], 0.0, 1e-3) << "y" << j << " t=" << r.times[k];
        // The first step's arms do not yet supply the off-state leakage.
        if (k > 2) {
            EXPECT_NEAR(y[dc_voltage], 100.0, settling_band(100.0)) << "t=" << r.times[k];
        }
    }
    const auto& before = r.outputs[static_cast<size_t>(fault_time / h) - 1];
    const auto& after = r.outputs.back();
    for (int phase = 0; phase < 3; ++phase) {
        EXPECT_NEAR(after[terminal_voltage + phase], c.terminals[phase], settling_band(c.terminals[phase]))
            << "phase " << phase;
        EXPECT_GT(std::fabs(after[terminal_voltage + phase] - before[terminal_voltage + phase]), 40.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MultilevelStation, StationGroundFault,
    ::testing::Values(GroundFaultCase{"positive_pole", positive_ground_fault, {-60, -50, -45}},
                      GroundFaultCase{"negative_pole", negative_ground_fault, {40, 50, 55}}),
    [](const ::testing::TestParamInfo<GroundFaultCase>& info) { return std::string(info.param.name); });

TEST(MultilevelStation, BothGroundFaultsShortThePolesThroughGround)
{
    // Positive pole -> R+ -> ground -> R- -> negative pole: in steady state
    // the legs hold 100 V across R+ + R- = 4 Ohm, 25 A, and ground divides
    // the poles as 25 V / -75 V; the balanced legs put the terminals 50 V
    // below the positive pole.
    StationParams params;
    params.positive_ground_fault_resistance = 1.0;
    params.negative_ground_fault_resistance = 3.0;
    std::vector<double> u = balanced_legs(100);
    u[positive_ground_fault] = 1;
    u[negative_ground_fault] = 1;
    auto r = run_block(station, params.vector(), u, 1e-4, 0.05);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    EXPECT_NEAR(upper_arm_sum(y), 25.0, settling_band(25.0));
    EXPECT_NEAR(y[1] + y[3] + y[5], 25.0, settling_band(25.0));
    EXPECT_NEAR(y[dc_voltage], 100.0, settling_band(100.0));
    for (int phase = 0; phase < 3; ++phase)
        EXPECT_NEAR(y[terminal_voltage + phase], -25.0, settling_band(25.0)) << "phase " << phase;
}

namespace {

// DC through one grid phase with the converter terminals shorted by the arms
// (all arm voltages 0, arm inductors carry DC freely) and the star point
// nearly grounded.  Per phase: E = (Rg + Ron + Rw/2 + 1.5 Rw/n^2 + Rstar) i
// + Vf (1 - Ron/Roff), the delta resistance referred through the ratio n.
struct DcPhaseCircuit {
    StationParams params;
    double E = 100.0;

    double current() const
    {
        const double Vf = 1.0, Ron = 0.001, Roff = 1e6;
        const StationParams& q = params;
        double resistance = q.grid_resistance + Ron + q.winding_resistance * 0.5 +
                            q.winding_resistance * 1.5 / (q.turns_ratio * q.turns_ratio) +
                            q.star_ground_resistance;
        return (E - Vf + Vf * Ron / Roff) / resistance;
    }

    SimulationResult run(int phase, double gate) const
    {
        std::vector<double> u(input_width, 0.0);
        u[grid_a + phase] = E;
        u[breaker_gate] = gate;
        return run_block(station, params.vector(), u, 1e-5, 0.01);
    }
};

}  // namespace

struct PhaseRelationCase {
    const char* name;
    int grid_phase;
    int receiving_terminal;  // the delta winding drives its current into this terminal
    int returning_terminal;  // and takes it back from this one
};
void PrintTo(const PhaseRelationCase& c, std::ostream* os) { *os << c.name; }

class StationTransformerPhase : public ::testing::TestWithParam<PhaseRelationCase> {};

// The delta winding of grid phase b lies between terminals a and b, that of
// phase a between c and a, that of phase c between b and c.
TEST_P(StationTransformerPhase, EachGridPhaseFeedsItsOwnPairOfTerminals)
{
    const PhaseRelationCase& c = GetParam();
    DcPhaseCircuit circuit;
    auto r = circuit.run(c.grid_phase, 1.0);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    const double i = circuit.current(), n = circuit.params.turns_ratio;
    for (int phase = 0; phase < 3; ++phase) {
        EXPECT_NEAR(y[grid_current + phase], phase == c.grid_phase ? i : 0.0, 1e-3 * i) << "grid " << phase;
        double expected = phase == c.receiving_terminal ? i / n : phase == c.returning_terminal ? -i / n : 0.0;
        EXPECT_NEAR(y[converter_current + phase], expected, 1e-3 * i) << "terminal " << phase;
    }
    // The delta winding's current returns through the arms of its two terminals.
    const int upper_receiving = 2 * c.receiving_terminal;
    EXPECT_NEAR(y[upper_receiving] - y[upper_receiving + 1], i / n, 1e-3 * i);
}

INSTANTIATE_TEST_SUITE_P(MultilevelStation, StationTransformerPhase,
                         ::testing::Values(PhaseRelationCase{"phase_a", 0, 2, 0},
                                           PhaseRelationCase{"phase_b", 1, 0, 1},
                                           PhaseRelationCase{"phase_c", 2, 1, 2}),
                         [](const ::testing::TestParamInfo<PhaseRelationCase>& info) {
                             return std::string(info.param.name);
                         });

struct BreakerGateCase {
    const char* name;
    double gate;
    bool conducts;
};
void PrintTo(const BreakerGateCase& c, std::ostream* os) { *os << c.name; }

class StationBreakerGate : public ::testing::TestWithParam<BreakerGateCase> {};

// The breaker's thyristors need a gate strictly above 0.5.
TEST_P(StationBreakerGate, ConductsOnlyAboveHalf)
{
    const BreakerGateCase& c = GetParam();
    DcPhaseCircuit circuit;
    auto r = circuit.run(1, c.gate);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    // Blocking, the pair leaks 100 V / (1e6 || 1e6).
    EXPECT_NEAR(y[grid_current + 1], c.conducts ? circuit.current() : 0.0, c.conducts ? 1e-3 * circuit.current() : 5e-4);
}

INSTANTIATE_TEST_SUITE_P(MultilevelStation, StationBreakerGate,
                         ::testing::Values(BreakerGateCase{"zero", 0.0, false}, BreakerGateCase{"half", 0.5, false},
                                           BreakerGateCase{"just_above_half", 0.5000001, true},
                                           BreakerGateCase{"one", 1.0, true}),
                         [](const ::testing::TestParamInfo<BreakerGateCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// A balanced 50 Hz grid of 10 kV peak per phase, breaker gated until
// open_time, all arm voltages 0: the converter terminals are shorted through
// the arms (a star of L_arm/2 per terminal, since the upper and lower arms are
// in parallel and the poles sit at its neutral).
struct ShortCircuit {
    StationParams params;
    double f = 50, V = 10000, h = 2e-5, stop = 0.12;
    double open_time = 1.0;

    double w() const { return 2 * std::numbers::pi * f; }

    // Per-phase impedance seen from the grid: grid R-L, the conducting
    // thyristor's slope resistance, the star half of the transformer and the
    // delta half referred through n^2, with the arm star reflected into the
    // delta as 3 (j w L_arm / 2) per winding.
    double impedance_re() const
    {
        const StationParams& q = params;
        double n2 = q.turns_ratio * q.turns_ratio;
        return q.grid_resistance + 0.001 + q.winding_resistance * 0.5 + q.winding_resistance * 1.5 / n2;
    }
    double impedance_im() const
    {
        const StationParams& q = params;
        double n2 = q.turns_ratio * q.turns_ratio;
        return w() * (q.grid_inductance + q.leakage_inductance * 0.5 +
                      (q.leakage_inductance * 1.5 + 1.5 * q.arm_inductance) / n2);
    }
    double amplitude() const { return V / std::hypot(impedance_re(), impedance_im()); }
    double lag() const { return std::atan2(impedance_im(), impedance_re()); }

    SimulationResult run() const
    {
        const int steps = static_cast<int>(std::lround(stop / h));
        InputSchedule s = sampled_inputs(
            [&](double t) {
                std::vector<double> u(input_width, 0.0);
                for (int phase = 0; phase < 3; ++phase)
                    u[grid_a + phase] = V * std::sin(w() * t - 2 * std::numbers::pi / 3 * phase);
                u[breaker_gate] = t < open_time ? 1.0 : 0.0;
                return u;
            },
            h, steps * h);
        SimulationOptions options;
        options.step = h;
        options.stop = steps * h;
        return run_block(station, params.vector(), s, options);
    }
};

ShortCircuit short_circuit_case()
{
    ShortCircuit c;
    c.params.arm_inductance = 5e-3;
    c.params.grid_inductance = 10e-3;
    c.params.grid_resistance = 2.0;
    c.params.leakage_inductance = 20e-3;
    c.params.winding_resistance = 4.0;
    c.params.turns_ratio = 2.0;
    c.params.star_ground_resistance = 1.0;
    return c;
}

}  // namespace

TEST(MultilevelStation, ThreePhaseShortCircuitCurrentMatchesTheImpedance)
{
    ShortCircuit c = short_circuit_case();
    auto r = c.run();
    ASSERT_TRUE(r.ok) << r.error;
    const double I = c.amplitude(), phi = c.lag(), n = c.params.turns_ratio;
    const size_t last_cycle = r.outputs.size() - static_cast<size_t>(1 / c.f / c.h);
    double worst = 0;
    for (size_t k = last_cycle; k < r.outputs.size(); ++k) {
        const auto& y = r.outputs[k];
        double t = r.times[k];
        for (int phase = 0; phase < 3; ++phase) {
            double expected = I * std::sin(c.w() * t - phi - 2 * std::numbers::pi / 3 * phase);
            worst = std::max(worst, std::fabs(y[grid_current + phase] - expected));
        }
    }
    EXPECT_LT(worst, 0.02 * I);
    // Every step: the converter currents are the differences of the grid
    // currents of the two windings meeting at each corner, over n; each
    // terminal's current is its upper arm's minus its lower arm's.
    for (size_t k = 2; k < r.outputs.size(); ++k) {
        const auto& y = r.outputs[k];
        const double* ig = &y[grid_current];
        EXPECT_NEAR(y[converter_current + 0], (ig[1] - ig[0]) / n, 1e-3 * I);
        EXPECT_NEAR(y[converter_current + 1], (ig[2] - ig[1]) / n, 1e-3 * I);
        EXPECT_NEAR(y[converter_current + 2], (ig[0] - ig[2]) / n, 1e-3 * I);
        for (int phase = 0; phase < 3; ++phase)
            EXPECT_NEAR(y[converter_current + phase], y[2 * phase] - y[2 * phase + 1], 1e-3 * I);
    }
}

TEST(MultilevelStation, BreakerOpensAtTheCurrentZerosAfterItsGateIsRemoved)
{
    ShortCircuit c = short_circuit_case();
    c.open_time = 0.1;
    c.stop = 0.14;
    auto r = c.run();
    ASSERT_TRUE(r.ok) << r.error;
    const double I = c.amplitude();
    auto at = [&](double t) { return r.outputs[static_cast<size_t>(std::lround(t / c.h))]; };
    auto largest = [](const std::vector<double>& y) {
        return std::max({std::fabs(y[grid_current]), std::fabs(y[grid_current + 1]), std::fabs(y[grid_current + 2])});
    };
    // The thyristors carry on until their currents pass through zero ...
    EXPECT_GT(largest(at(c.open_time + 0.5e-3)), 0.5 * I);
    // ... and a cycle later every phase is blocked.
    for (double t = c.open_time + 1 / c.f; t < c.stop; t += 1e-3) EXPECT_LT(largest(at(t)), 0.05) << "t=" << t;
}

struct LengthCase {
    const char* name;
    std::vector<double> parameters;
    int input_width;
    const char* message;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class StationLengths : public ::testing::TestWithParam<LengthCase> {};

// Too short a parameter vector or too narrow an input port stops the run
// before anything is read past its end.
TEST_P(StationLengths, AreRejectedWithAClearMessage)
{
    const LengthCase& c = GetParam();
    auto r = run_block(station, c.parameters, std::vector<double>(c.input_width, 0.0), 1e-5, 1e-4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    MultilevelStation, StationLengths,
    ::testing::Values(LengthCase{"nine_parameters", std::vector<double>(9, 1.0), 14,
                                 " s_multilevel_station: the parameter vector needs 10 values, got 9."},
                      LengthCase{"thirteen_inputs", std::vector<double>(10, 1.0), 13,
                                 " s_multilevel_station: the input port needs width 14, got 13."}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });
