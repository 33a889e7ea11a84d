// What the five machine blocks share: their sizes and names, their start at
// rest, the lengths they read, the refusal of parameters they divide by, and
// the three-phase machines at standstill on a DC voltage.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/machines/machine_runs.h"

namespace {

// Rs, Ll, Rkd, Llkq, Llkd, Lmq, Lmd, Rf, Llf, P, J, D.
const std::vector<double> field_parameters = {0.5, 0.002, 1.0, 0.003, 0.003, 0.02, 0.03, 2.0, 0.003, 4, 0.01, 0};
// Rs, Lq, Ld, P, J, D, initial state.
const std::vector<double> magnet_parameters = {0.5, 0.006, 0.004, 4, 0.01, 0, 0};
// Ra, La, Rf, Lf, initial if, Laf, J, D.
const std::vector<double> dc_parameters = {1, 0.005, 100, 1, 1, 1, 0.01, 0.01};
// Rs, Lls, Rr, Llr (rotor side), Lm, turns ratio, P, J, D.
const std::vector<double> wound_parameters = {0.5, 0.002, 0.125, 0.0005, 0.05, 2.0, 4, 0.01, 0};
// Rs, Lls, Rr, Llr (referred), Lm, P, J, D.
const std::vector<double> cage_parameters = {0.5, 0.002, 0.5, 0.002, 0.05, 4, 0.01, 0};

struct BlockLayout {
    const char* block;
    const char* name;
    std::vector<double> parameters;
    int input_width;
    int system_size;
    int speed_output;
    std::vector<int> port_widths;
};

const BlockLayout layouts[] = {
    {"s_field_sync_machine", "field_sync_machine", field_parameters, 5, 32, 4, {1, 1, 1, 1, 1}},
    {"s_magnet_sync_machine", "magnet_sync_machine", magnet_parameters, 5, 25, 4, {3, 1, 1}},
    {"s_excited_dc_machine", "excited_dc_machine", dc_parameters, 3, 9, 3, {1, 1, 1, 1}},
    {"s_wound_rotor_induction", "wound_rotor_induction", wound_parameters, 7, 55, 7, {3, 3, 1, 1}},
    {"s_cage_induction", "cage_induction", cage_parameters, 4, 24, 4, {1, 1, 1, 1, 1}},
};

std::vector<double> with(std::vector<double> v, int index, double value)
{
    v[index] = value;
    return v;
}

}  // namespace

TEST(MachineBlocks, SizeTheirSystemsAndPortsAndStartAtRest)
{
    for (const BlockLayout& b : layouts) {
        SCOPED_TRACE(b.block);
        std::vector<double> inputs(b.input_width, 1.0);
        auto r = run_block(b.block, b.parameters, inputs, 1e-4, 3e-4);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.port_widths, b.port_widths);
        auto stats = parse_statistics(r.console);
        ASSERT_EQ(stats.size(), 1u);
        EXPECT_EQ(stats[0].block_name, b.name);
        EXPECT_EQ(stats[0].system_size, b.system_size);
        EXPECT_NE(r.console.find(statistics_text(b.name, b.system_size, stats[0].solver_count,
                                                 stats[0].inversion_count)),
                  std::string::npos);
        // Time zero: the start-up's outputs, no current, no torque, speed 0.
        for (double v : r.outputs[0]) EXPECT_EQ(v, 0.0);
        // The speed holds its initial value through the first step.
        EXPECT_EQ(r.outputs[1][b.speed_output], 0.0);
    }
}

TEST(MachineBlocks, ReadOnlyTheLengthsTheyDeclareAndIgnoreMore)
{
    for (const BlockLayout& b : layouts) {
        SCOPED_TRACE(b.block);
        const int n = static_cast<int>(b.parameters.size());
        std::vector<double> short_parameters(b.parameters.begin(), b.parameters.end() - 1);
        std::vector<double> inputs(b.input_width, 1.0);
        auto r = run_block(b.block, short_parameters, inputs, 1e-4, 2e-4);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("needs " + std::to_string(n) + " values"), std::string::npos) << r.error;

        std::vector<double> narrow(b.input_width - 1, 1.0);
        r = run_block(b.block, b.parameters, narrow, 1e-4, 2e-4);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("needs width " + std::to_string(b.input_width)), std::string::npos) << r.error;

        // Extra parameters and inputs change nothing.
        auto plain = run_block(b.block, b.parameters, inputs, 1e-4, 2e-3);
        std::vector<double> long_parameters = b.parameters;
        long_parameters.push_back(123.0);
        std::vector<double> wide = inputs;
        wide.push_back(-55.0);
        auto extended = run_block(b.block, long_parameters, wide, 1e-4, 2e-3);
        ASSERT_TRUE(plain.ok && extended.ok);
        EXPECT_EQ(plain.outputs, extended.outputs);
    }
}

TEST(MachineBlocks, RefuseAtSizingTheParametersTheyDivideBy)
{
    struct Refusal {
        const char* block;
        std::vector<double> parameters;
        int input_width;
        std::string message;
    };
    const Refusal refusals[] = {
        {"s_excited_dc_machine", with(dc_parameters, 6, 0.0), 3,
         " s_excited_dc_machine: the inertia (p[6]) must be above 0, got 0."},
        // a negative inertia would run the rotor against its torque
        {"s_excited_dc_machine", with(dc_parameters, 6, -0.01), 3,
         " s_excited_dc_machine: the inertia (p[6]) must be above 0, got -0.01."},
        {"s_field_sync_machine", with(field_parameters, 10, 0.0), 5,
         " s_field_sync_machine: the inertia (p[10]) must be above 0, got 0."},
        {"s_field_sync_machine", with(field_parameters, 9, 0.0), 5,
         " s_field_sync_machine: the pole count (p[9]) must be above 0, got 0."},
        {"s_magnet_sync_machine", with(magnet_parameters, 4, NAN), 5,
         " s_magnet_sync_machine: the inertia (p[4]) must be above 0, got nan."},
        {"s_magnet_sync_machine", with(magnet_parameters, 3, -2.0), 5,
         " s_magnet_sync_machine: the pole count (p[3]) must be above 0, got -2."},
        {"s_wound_rotor_induction", with(wound_parameters, 5, 0.0), 7,
         " s_wound_rotor_induction: the rotor turns ratio (p[5]) must be a finite number other than 0, got 0."},
        {"s_wound_rotor_induction", with(wound_parameters, 6, INFINITY), 7,
         " s_wound_rotor_induction: the pole count (p[6]) must be a finite number, got inf."},
        {"s_wound_rotor_induction", with(wound_parameters, 7, 0.0), 7,
         " s_wound_rotor_induction: the inertia (p[7]) must be above 0, got 0."},
        {"s_cage_induction", with(cage_parameters, 6, 0.0), 4,
         " s_cage_induction: the inertia (p[6]) must be above 0, got 0."},
        {"s_cage_induction", with(cage_parameters, 5, 0.0), 4,
         " s_cage_induction: the pole count (p[5]) must be above 0, got 0."},
        {"s_cage_induction", with(with(cage_parameters, 0, 0.0), 1, 0.0), 4,
         " s_cage_induction: the stator resistance (p[0]) and the stator leakage inductance (p[1]) must not "
         "both be 0."},
        {"s_cage_induction", with(with(cage_parameters, 2, 0.0), 3, 0.0), 4,
         " s_cage_induction: the rotor resistance (p[2]) and the rotor leakage inductance (p[3]) must not "
         "both be 0."},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.message);
        auto r = run_block(c.block, c.parameters, std::vector<double>(c.input_width, 1.0), 1e-4, 1e-3);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
        EXPECT_TRUE(r.outputs.empty());
    }
    // Accepted: an infinite inertia holds the speed, a fractional pole count
    // is used unchanged, a negative turns ratio reverses the rotor phase
    // sequence.
    for (const auto& [block, parameters, width] :
         {std::tuple{"s_excited_dc_machine", with(dc_parameters, 6, INFINITY), 3},
          std::tuple{"s_cage_induction", with(cage_parameters, 5, 2.5), 4},
          std::tuple{"s_wound_rotor_induction", with(wound_parameters, 5, -1.5), 7},
          std::tuple{"s_cage_induction", with(cage_parameters, 0, 0.0), 4}}) {
        auto r = run_block(block, parameters, std::vector<double>(width, 1.0), 1e-4, 1e-3);
        EXPECT_TRUE(r.ok) << block << ": " << r.error;
    }
}

TEST(MachineBlocks, ThreePhaseMachinesAtStandstillOnADcVoltageAcrossOnePhase)
{
    // DC on one phase, the others at 0 V, no neutral: the energized phase
    // carries V / (Rs + Rs/2) = 2V/(3Rs), the other two return half of it each.
    // At angle 0 the q axis is phase a: iq = (2va - vb - vc)/(3Rs) and
    // id = (vc - vb)/(sqrt(3) Rs).  Induction machines make no torque on DC;
    // the synchronous ones make 3/2 P/2 ((Ld - Lq) id iq + psi_f iq), with
    // psi_f the field's Lmd If or the magnet's flux; their rotors are held.
    const double V = 10.0, Rs = 0.5, P = 4, J = 1e9;
    const double Lmq = 0.02, Lmd = 0.03, Rf = 2.0, Vf = 4.0;
    const double Lq = 0.006, Ld = 0.004, psi_m = 0.2;
    auto field_torque = [&](double field_voltage) {
        return [=](double iq, double id) {
            return 1.5 * (P / 2) * ((Lmd - Lmq) * id * iq + Lmd * (field_voltage / Rf) * iq);
        };
    };
    auto magnet_torque = [=](double flux) {
        return [=](double iq, double id) { return 1.5 * (P / 2) * ((Ld - Lq) * id * iq + flux * iq); };
    };
    auto no_torque = [](double, double) { return 0.0; };
    struct Standstill {
        const char* block;
        std::vector<double> parameters;
        std::vector<double> other_inputs;  // after the three phase voltages
        int torque_output;
        std::function<double(double, double)> torque;
    };
    const Standstill machines[] = {
        {"s_field_sync_machine", with(field_parameters, 10, J), {0.0, 0.0}, 3, field_torque(0.0)},
        {"s_field_sync_machine", with(field_parameters, 10, J), {Vf, 0.0}, 3, field_torque(Vf)},
        {"s_magnet_sync_machine", with(magnet_parameters, 4, J), {0.0, 0.0}, 3, magnet_torque(0.0)},
        {"s_magnet_sync_machine", with(magnet_parameters, 4, J), {0.0, psi_m}, 3, magnet_torque(psi_m)},
        {"s_cage_induction", cage_parameters, {0.0}, 3, no_torque},
        {"s_wound_rotor_induction", wound_parameters, {0.0, 0.0, 0.0, 0.0}, 6, no_torque},
    };
    for (const Standstill& m : machines) {
        for (int phase = 0; phase < 3; ++phase) {
            SCOPED_TRACE(testing::Message() << m.block << " with " << testing::PrintToString(m.other_inputs)
                                            << ", DC on phase " << phase);
            std::vector<double> inputs = {0.0, 0.0, 0.0};
            inputs[phase] = V;
            inputs.insert(inputs.end(), m.other_inputs.begin(), m.other_inputs.end());
            // The slowest mode, the magnetizing flux through Rs || Rr, takes 0.2 s.
            auto r = run_block(m.block, m.parameters, inputs, 2e-3, 3.0);
            ASSERT_TRUE(r.ok) << r.error;
            const auto& y = r.outputs.back();
            for (int k = 0; k < 3; ++k) {
                double expected = (k == phase ? 2.0 : -1.0) * V / (3 * Rs);
                EXPECT_NEAR(y[k], expected, 1e-4) << "phase " << k;
            }
            double iq = (2 * inputs[0] - inputs[1] - inputs[2]) / (3 * Rs);
            double id = (inputs[2] - inputs[1]) / (std::sqrt(3.0) * Rs);
            double torque = m.torque(iq, id);
            EXPECT_NEAR(y[m.torque_output], torque, 1e-4 * std::fabs(torque) + 1e-6);
            if (m.torque_output == 6) {  // wound rotor: the shorted rotor's currents have died away
                for (int k = 3; k < 6; ++k) EXPECT_NEAR(y[k], 0.0, 1e-4) << "rotor phase " << k - 3;
            }
        }
    }
}
