// The induction machines on a balanced supply against the per-phase
// equivalent circuit: stator Rs + j we Lls, magnetizing j we Lm, rotor
// Rr/s + j we Llr; the air-gap torque 3/2 (P/2) |Ir|^2 (Rr/s) / we with peak
// phasors.  Backward Euler biases a steady state at the supply frequency by
// a term of first order in the step, so the runs compare at two steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "tests/machines/machine_runs.h"

namespace {

using Complex = std::complex<double>;

// A 4-pole machine on 100 V peak at 20 Hz; rotor data referred to the stator.
struct Machine {
    double Rs = 0.3, Lls = 0.002, Rr = 0.5, Llr = 0.002, Lm = 0.04, P = 4, J = 0.05, D = 0.002;
    double V = 100.0, we = 2 * std::numbers::pi * 20.0;
    double synchronous_speed() const { return 2 * we / P; }
};

struct CircuitPoint {
    double torque;
    double stator_current;  // peak
    double rotor_current;   // peak, referred
};

CircuitPoint equivalent_circuit(const Machine& m, double slip)
{
    const Complex j(0, 1);
    Complex Zs = m.Rs + j * m.we * m.Lls;
    Complex Zm = j * m.we * m.Lm;
    Complex Zr = m.Rr / slip + j * m.we * m.Llr;
    Complex Is = m.V / (Zs + Zm * Zr / (Zm + Zr));
    Complex Ir = Is * Zm / (Zm + Zr);
    double torque = 1.5 * (m.P / 2) * std::norm(Ir) * (m.Rr / slip) / m.we;
    return {torque, std::abs(Is), std::abs(Ir)};
}

// The slip on the stable side of the torque curve where Te = Tm + D w.
double steady_slip(const Machine& m, double load_torque)
{
    auto excess = [&](double s) {
        return equivalent_circuit(m, s).torque - load_torque - m.D * m.synchronous_speed() * (1 - s);
    };
    double peak = 1e-6;
    for (double s = 1e-6; s < 1; s += 1e-4)
        if (equivalent_circuit(m, s).torque > equivalent_circuit(m, peak).torque) peak = s;
    double lo = 1e-9, hi = peak;
    for (int i = 0; i < 200; ++i) {
        double mid = 0.5 * (lo + hi);
        (excess(mid) < 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

std::vector<double> cage_parameters(const Machine& m)
{
    return {m.Rs, m.Lls, m.Rr, m.Llr, m.Lm, m.P, m.J, m.D};
}

// The same machine with its rotor data on the rotor side of turns ratio f.
std::vector<double> wound_parameters(const Machine& m, double f)
{
    return {m.Rs, m.Lls, m.Rr / (f * f), m.Llr / (f * f), m.Lm, f, m.P, m.J, m.D};
}

SimulationResult run_cage(const Machine& m, double load_torque, double step, double stop)
{
    return drive_block(
        "s_cage_induction", cage_parameters(m),
        [&](double t) {
            auto v = balanced_phases(m.V, m.we, t);
            v.push_back(load_torque);
            return v;
        },
        step, stop);
}

SimulationResult run_wound(const Machine& m, double f, double load_torque, double step, double stop)
{
    return drive_block(
        "s_wound_rotor_induction", wound_parameters(m, f),
        [&](double t) {
            auto v = balanced_phases(m.V, m.we, t);
            v.insert(v.end(), {0.0, 0.0, 0.0, load_torque});  // rotor shorted
            return v;
        },
        step, stop);
}

// Mean peak amplitude of the balanced set in slots first..first+2 from time from on.
double mean_amplitude_after(const SimulationResult& r, int first, double from)
{
    double sum = 0;
    int count = 0;
    for (size_t k = 0; k < r.times.size(); ++k) {
        if (r.times[k] < from - 1e-12) continue;
        const auto& y = r.outputs[k];
        sum += balanced_amplitude(y[first], y[first + 1], y[first + 2]);
        ++count;
    }
    return count ? sum / count : NAN;
}

// Mean angular velocity (rad/s) of the space vector ia + a ib + a^2 ic of
// slots first..first+2 from time from on; positive for the sequence a, b, c.
double vector_rotation_rate(const SimulationResult& r, int first, double from)
{
    double turned = 0, previous = NAN, start = NAN, end = NAN;
    for (size_t k = 0; k < r.times.size(); ++k) {
        if (r.times[k] < from - 1e-12) continue;
        const auto& y = r.outputs[k];
        double angle = std::atan2(std::sqrt(3.0) / 2 * (y[first + 1] - y[first + 2]),
                                  y[first] - (y[first + 1] + y[first + 2]) / 2);
        if (std::isnan(start)) {
            start = r.times[k];
        } else {
            turned += std::remainder(angle - previous, 2 * std::numbers::pi);
        }
        previous = angle;
        end = r.times[k];
    }
    return turned / (end - start);
}

// The bias of a first-order method halves with the step; the extrapolation
// 2 x(h/2) - x(h) removes it.
void expect_first_order_bias(double at_h, double at_half_h, double exact, double extrapolated_tolerance)
{
    double ratio = (at_half_h - exact) / (at_h - exact);
    EXPECT_GT(ratio, 0.25) << at_h << " then " << at_half_h << " against " << exact;
    EXPECT_LT(ratio, 0.75) << at_h << " then " << at_half_h << " against " << exact;
    EXPECT_NEAR(2 * at_half_h - at_h, exact, extrapolated_tolerance * std::fabs(exact));
}

constexpr double coarse_step = 1e-4, fine_step = 5e-5;
constexpr double run_time = 1.5;
constexpr double settled_from = 1.1;

}  // namespace

TEST(CageInduction, RunsUpToSynchronousSpeedAtNoLoad)
{
    // No load, no friction: the rotor settles at 2 we / P without torque and
    // draws the magnetizing current V / |Zs + Zm|.  Near synchronism the
    // torque-speed swing is lightly damped, hence the longer run.
    Machine m;
    m.D = 0.0;
    const double ws = m.synchronous_speed();
    const double magnetizing = m.V / std::abs(Complex(m.Rs, m.we * (m.Lls + m.Lm)));
    double currents[2];
    const double steps[2] = {coarse_step, fine_step};
    for (int i = 0; i < 2; ++i) {
        const double h = steps[i];
        SCOPED_TRACE(testing::Message() << "h=" << h);
        auto r = run_cage(m, 0.0, h, 2.0);
        ASSERT_TRUE(r.ok) << r.error;
        // The first output step holds the series R-L currents at 0.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.outputs[1][k], 0.0);
        // Accelerating forwards: positive torque on the way up.
        double torque_impulse = 0;
        for (size_t k = 0; k < r.times.size(); ++k)
            if (r.outputs[k][4] < 0.9 * ws) torque_impulse += r.outputs[k][3] * h;
        EXPECT_GT(torque_impulse, 0.0);
        EXPECT_NEAR(mean_after(r, 4, 1.6), ws, 2e-3 * ws);
        EXPECT_NEAR(mean_after(r, 3, 1.6), 0.0, 0.02);
        currents[i] = mean_amplitude_after(r, 0, 1.6);
        EXPECT_NEAR(currents[i], magnetizing, 0.08 * magnetizing);
    }
    expect_first_order_bias(currents[0], currents[1], magnetizing, 0.015);
}

TEST(CageInduction, SettlesAtTheSlipOfItsEquivalentCircuitUnderLoad)
{
    Machine m;
    const double ws = m.synchronous_speed(), load = 20.0;
    const double slip = steady_slip(m, load);
    ASSERT_GT(slip, 0.01);
    double slips[2];
    const double steps[2] = {coarse_step, fine_step};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "h=" << steps[i]);
        auto r = run_cage(m, load, steps[i], run_time);
        ASSERT_TRUE(r.ok) << r.error;
        double speed = mean_after(r, 4, settled_from);
        slips[i] = 1 - speed / ws;
        // Te = Tm + D w at any steady state, whatever the step.
        EXPECT_NEAR(mean_after(r, 3, settled_from), load + m.D * speed, 0.01 * load);
        // First-order bias: within a tenth of the slip at these steps.
        EXPECT_NEAR(slips[i], slip, 0.1 * slip);
    }
    expect_first_order_bias(slips[0], slips[1], slip, 0.01);
}

TEST(WoundRotorInduction, WithItsRotorShortedMatchesTheCageMachineOfTheSameReferredData)
{
    Machine m;
    const double load = 20.0, f = 2.0;
    const double ws = m.synchronous_speed();
    auto cage = run_cage(m, load, coarse_step, run_time);
    ASSERT_TRUE(cage.ok) << cage.error;
    SimulationResult wound[2] = {run_wound(m, f, load, coarse_step, run_time),
                                 run_wound(m, f, load, fine_step, run_time)};
    ASSERT_TRUE(wound[0].ok) << wound[0].error;
    ASSERT_TRUE(wound[1].ok) << wound[1].error;
    ASSERT_EQ(wound[0].port_widths, (std::vector<int>{3, 3, 1, 1}));

    // The same trajectory as the cage machine at the same step.
    ASSERT_EQ(cage.outputs.size(), wound[0].outputs.size());
    double worst_speed = 0, worst_torque = 0, worst_current = 0;
    for (size_t k = 2; k < cage.outputs.size(); ++k) {
        const auto& yc = cage.outputs[k];
        const auto& yw = wound[0].outputs[k];
        worst_speed = std::max(worst_speed, std::fabs(yc[4] - yw[7]));
        worst_torque = std::max(worst_torque, std::fabs(yc[3] - yw[6]));
        for (int j = 0; j < 3; ++j) worst_current = std::max(worst_current, std::fabs(yc[j] - yw[j]));
    }
    EXPECT_LT(worst_speed, 2e-3 * ws);
    EXPECT_LT(worst_torque, 0.02 * load);
    EXPECT_LT(worst_current, 0.5);

    // At the steady state: the slip, the stator current and the rotor-side
    // rotor current (f times the referred one) of the equivalent circuit.
    double slips[2], stator[2], rotor[2];
    for (int i = 0; i < 2; ++i) {
        slips[i] = 1 - mean_after(wound[i], 7, settled_from) / ws;
        stator[i] = mean_amplitude_after(wound[i], 0, settled_from);
        rotor[i] = mean_amplitude_after(wound[i], 3, settled_from);
    }
    const double slip = steady_slip(m, load);
    CircuitPoint point = equivalent_circuit(m, slip);
    expect_first_order_bias(slips[0], slips[1], slip, 0.01);
    expect_first_order_bias(stator[0], stator[1], point.stator_current, 0.015);
    expect_first_order_bias(rotor[0], rotor[1], f * point.rotor_current, 0.015);
    // The rotor currents run at slip frequency in the rotor's own frame.
    EXPECT_NEAR(vector_rotation_rate(wound[1], 3, settled_from), slips[1] * m.we, 0.02 * slips[1] * m.we);
    EXPECT_NEAR(vector_rotation_rate(wound[1], 0, settled_from), m.we, 1e-3 * m.we);
}

TEST(WoundRotorInduction, FedThroughItsRotorAtSlipFrequencyItLocksToTheDifferenceSpeed)
{
    // Rotor voltages of 2 Hz (sequence a, b, c) against a 20 Hz stator: a
    // steady state needs the rotor field to turn with the stator field, so the
    // rotor settles exactly at (we - wr) 2 / P, whatever the load it carries.
    Machine m;
    const double f = 2.0, load = 10.0, wr = 2 * std::numbers::pi * 2.0, h = 2e-4;
    auto r = drive_block(
        "s_wound_rotor_induction", wound_parameters(m, f),
        [&](double t) {
            auto v = balanced_phases(m.V, m.we, t);
            auto rotor = balanced_phases(5.0, wr, t);
            v.insert(v.end(), rotor.begin(), rotor.end());
            v.push_back(load);
            return v;
        },
        h, 3.0);
    ASSERT_TRUE(r.ok) << r.error;
    const double locked = (m.we - wr) * 2 / m.P;
    EXPECT_NEAR(mean_after(r, 7, 2.5), locked, 1e-3 * locked);
    EXPECT_NEAR(mean_after(r, 6, 2.5), load + m.D * locked, 0.02 * load);
    EXPECT_NEAR(vector_rotation_rate(r, 3, 2.5), wr, 0.01 * wr);
}

TEST(WoundRotorInduction, ZeroSequenceDrivesOnlyTheTieCurrents)
{
    // The same voltage on every stator terminal: alpha = beta = 0, so no torque,
    // and currents of the size of the 1 MOhm ties only (1e-6 A per volt).
    auto r = run_block("s_wound_rotor_induction", {0.5, 0.002, 0.125, 0.0005, 0.05, 2.0, 4, 0.01, 0},
                       {100, 100, 100, 0, 0, 0, 0}, 1e-4, 0.05);
    ASSERT_TRUE(r.ok) << r.error;
    for (const auto& y : r.outputs) {
        for (int k = 0; k < 6; ++k) EXPECT_LT(std::fabs(y[k]), 1.5e-6 * 100) << "current " << k;
        EXPECT_NEAR(y[6], 0.0, 1e-9);
        EXPECT_NEAR(y[7], 0.0, 1e-9);
    }
}
