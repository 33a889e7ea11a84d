// Induction machines in a stationary two-axis frame (beta mirrored: (vc - vb)
// over sqrt(3)).  Each axis is the T equivalent circuit: stator resistance and
// leakage, magnetizing inductance, referred rotor leakage and resistance, and
// the rotor speed voltage from the currents of the present iterate.  The
// machines keep no memory: their state is the inductor histories and the
// speed (and angle) state nodes.
#include <cmath>
#include <initializer_list>

#include "blocks/machines/machine_parts.h"
#include "blocks/machines/machines.h"
#include "engine/engine_state.h"

namespace {

constexpr int ground = 0;
constexpr double tie_resistance = 1e6;

namespace wound_slot {
constexpr int stator_a = 8, rotor_a = 11, torque = 14, speed = 15;
}
namespace cage_slot {
constexpr int phase_a = 8, torque = 11, speed = 12;
}

}  // namespace

ElementResult stamp_wound_rotor_induction_machine(int a1, int b1, int c1, int a2, int b2, int c2,
                                                  double stator_resistance, double stator_leakage_inductance,
                                                  double rotor_resistance, double rotor_leakage_inductance,
                                                  double magnetizing_inductance, double rotor_turns_ratio,
                                                  double pole_count, double load_torque, double inertia,
                                                  double friction_coefficient, double initial_state, EngineState& st)
{
    using result_slot::current;
    ElementResult r = zero_result();
    double Rs = stator_resistance, Lls = stator_leakage_inductance, Lm = magnetizing_inductance;
    double f = rotor_turns_ratio, P = pole_count;
    // N0/N5 stator alpha/beta source, N1/N6 behind Rs, N2/N7 magnetizing,
    // N3/N8 behind the rotor leakage, N4/N9 behind the speed voltage, N10/N11
    // rotor voltage in the stator frame, N12-N14 stator phases, N15-N17 rotor
    // phases, N18/N19 their stars, N20/N21 rotor frame over f, N22/N23 rotor
    // terminal alpha/beta, N24 the terminals' common node.
    int n[25];
    take_machine_nodes(n, 25, st);

    // Rotor leakage and resistance referred to the stator; the terminal
    // branches keep the rotor-side Rr.
    double Llr_ref = (rotor_leakage_inductance * f) * f;
    double Rr_ref = (rotor_resistance * f) * f;
    double inv_sqrt3 = 1.0 / std::sqrt(3.0);

    for (int terminal : {a1, b1, c1, a2, b2, c2}) stamp_resistor(terminal, n[24], tie_resistance, st);
    stamp_resistor(n[18], ground, tie_resistance, st);
    stamp_resistor(n[19], ground, tie_resistance, st);

    stamp_clarke_alpha(a2, b2, c2, n[22], st);
    stamp_clarke_beta(b2, c2, n[23], inv_sqrt3, st);

    stamp_clarke_alpha(a1, b1, c1, n[0], st);
    double i_s_alpha = stamp_resistor(n[0], n[1], Rs, st).slot[current];
    stamp_inductor(n[1], n[2], Lls, 0.0, st);
    stamp_inductor(n[2], ground, Lm, 0.0, st);
    stamp_inductor(n[2], n[3], Llr_ref, 0.0, st);
    double i_r_alpha = stamp_resistor(n[4], n[10], Rr_ref, st).slot[current];

    stamp_clarke_beta(b1, c1, n[5], inv_sqrt3, st);
    double i_s_beta = stamp_resistor(n[5], n[6], Rs, st).slot[current];
    stamp_inductor(n[6], n[7], Lls, 0.0, st);
    stamp_inductor(n[7], ground, Lm, 0.0, st);
    stamp_inductor(n[7], n[8], Llr_ref, 0.0, st);
    double i_r_beta = stamp_resistor(n[9], n[11], Rr_ref, st).slot[current];

    double Ls = Lls + Lm;
    double psi_s_alpha = Ls * i_s_alpha - Lm * i_r_alpha;
    double psi_s_beta = Ls * i_s_beta - Lm * i_r_beta;
    double torque = induction_torque(P, psi_s_alpha, psi_s_beta, i_s_alpha, i_s_beta);

    double speed = stamp_speed_node(torque, load_torque, inertia, friction_coefficient, initial_state, st);
    double angle = integrator_node(speed, initial_state, st);
    double electrical_angle = angle * (P * 0.5);
    double sn = std::sin(electrical_angle);
    double cs = std::cos(electrical_angle);

    // Rotor terminal voltages into the stator frame, referred by f.
    stamp_vcvs2(n[22], ground, n[23], ground, n[10], ground, cs * f, sn * f, st);
    stamp_vcvs2(n[22], ground, n[23], ground, n[11], ground, -(sn * f), cs * f, st);

    stamp_rotor_speed_voltages(n[3], n[4], n[8], n[9], speed, P, Lm, Llr_ref + Lm, i_s_alpha, i_s_beta, i_r_alpha,
                               i_r_beta, st);

    const int stator_terminals[3] = {a1, b1, c1};
    stamp_clarke_inverse(n[1], n[6], &n[12], n[18], st);
    for (int k = 0; k < 3; ++k)
        r.slot[wound_slot::stator_a + k] = stamp_resistor(stator_terminals[k], n[12 + k], Rs, st).slot[current];

    // Rotor currents back into the rotor frame, on the rotor side.
    stamp_vcvs2(n[4], ground, n[9], ground, n[20], ground, cs / f, -(sn / f), st);
    stamp_vcvs2(n[4], ground, n[9], ground, n[21], ground, sn / f, cs / f, st);
    const int rotor_terminals[3] = {a2, b2, c2};
    stamp_clarke_inverse(n[20], n[21], &n[15], n[19], st);
    for (int k = 0; k < 3; ++k)
        r.slot[wound_slot::rotor_a + k] =
            stamp_resistor(rotor_terminals[k], n[15 + k], rotor_resistance, st).slot[current];

    r.slot[wound_slot::torque] = torque;
    r.slot[wound_slot::speed] = speed;
    return r;
}

ElementResult stamp_cage_induction_machine(int a, int b, int c, double stator_resistance,
                                           double stator_leakage_inductance, double rotor_resistance,
                                           double rotor_leakage_inductance, double magnetizing_inductance,
                                           double pole_count, double load_torque, double inertia,
                                           double friction_coefficient, double initial_state, EngineState& st)
{
    using result_slot::current;
    ElementResult r = zero_result();
    double Rs = stator_resistance, Lls = stator_leakage_inductance;
    double Rr = rotor_resistance, Llr = rotor_leakage_inductance, Lm = magnetizing_inductance;
    // N0/N3 alpha/beta source, N1/N4 magnetizing, N2/N5 rotor before the speed
    // voltage, N6-N8 phases, N9 their star.
    int n[10];
    take_machine_nodes(n, 10, st);

    stamp_clarke_alpha(a, b, c, n[0], st);
    double i_s_alpha = stamp_series_rl(n[0], n[1], Rs, Lls, 0.0, st).slot[current];
    stamp_inductor(n[1], ground, Lm, 0.0, st);
    double i_r_alpha = stamp_series_rl(n[1], n[2], Rr, Llr, 0.0, st).slot[current];

    stamp_clarke_beta(b, c, n[3], 1.0 / std::sqrt(3.0), st);
    double i_s_beta = stamp_series_rl(n[3], n[4], Rs, Lls, 0.0, st).slot[current];
    stamp_inductor(n[4], ground, Lm, 0.0, st);
    double i_r_beta = stamp_series_rl(n[4], n[5], Rr, Llr, 0.0, st).slot[current];

    double psi_s_alpha = (Lls + Lm) * i_s_alpha - Lm * i_r_alpha;
    double psi_s_beta = (Lls + Lm) * i_s_beta - Lm * i_r_beta;
    double torque = induction_torque(pole_count, psi_s_alpha, psi_s_beta, i_s_alpha, i_s_beta);

    double speed = stamp_speed_node(torque, load_torque, inertia, friction_coefficient, initial_state, st);

    // The speed voltages close the rotor loops to ground: a shorted rotor.
    stamp_rotor_speed_voltages(n[2], ground, n[5], ground, speed, pole_count, Lm, Llr + Lm, i_s_alpha, i_s_beta,
                               i_r_alpha, i_r_beta, st);

    // The inverse starts at the magnetizing node, so each terminal branch
    // repeats both Rs and Lls.
    const int terminals[3] = {a, b, c};
    stamp_clarke_inverse(n[1], n[4], &n[6], n[9], st);
    for (int k = 0; k < 3; ++k)
        r.slot[cage_slot::phase_a + k] = stamp_series_rl(terminals[k], n[6 + k], Rs, Lls, 0.0, st).slot[8];

    r.slot[cage_slot::torque] = torque;
    r.slot[cage_slot::speed] = speed;
    return r;
}

ElementResult add_wound_rotor_induction_machine(int a1, int b1, int c1, int a2, int b2, int c2,
                                                double stator_resistance, double stator_leakage_inductance,
                                                double rotor_resistance, double rotor_leakage_inductance,
                                                double magnetizing_inductance, double rotor_turns_ratio,
                                                double pole_count, double load_torque, double inertia,
                                                double friction_coefficient, double initial_state)
{
    return stamp_wound_rotor_induction_machine(a1, b1, c1, a2, b2, c2, stator_resistance, stator_leakage_inductance,
                                               rotor_resistance, rotor_leakage_inductance, magnetizing_inductance,
                                               rotor_turns_ratio, pole_count, load_torque, inertia,
                                               friction_coefficient, initial_state, running_engine_state());
}

ElementResult add_cage_induction_machine(int a, int b, int c, double stator_resistance,
                                         double stator_leakage_inductance, double rotor_resistance,
                                         double rotor_leakage_inductance, double magnetizing_inductance,
                                         double pole_count, double load_torque, double inertia,
                                         double friction_coefficient, double initial_state)
{
    return stamp_cage_induction_machine(a, b, c, stator_resistance, stator_leakage_inductance, rotor_resistance,
                                        rotor_leakage_inductance, magnetizing_inductance, pole_count, load_torque,
                                        inertia, friction_coefficient, initial_state, running_engine_state());
}
