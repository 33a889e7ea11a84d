// What the machine models share: runs of internal nodes, the speed equation,
// the rotor-frame (Park) transforms of the synchronous machines, the
// stationary two-axis (Clarke) transforms of the induction machines.
#pragma once

#include "elements/elements.h"

struct EngineState;

// count internal nodes in one run: declared (all 0) while counting, taken
// from the internal-node cursor while stamping.
void take_machine_nodes(int* nodes, int count, EngineState& st);

// inertia * dw/dt = torque - load_torque - friction_coefficient * w on a
// first-order state node; returns w of the present iterate.
double stamp_speed_node(double torque, double load_torque, double inertia, double friction_coefficient,
                        double initial_state, EngineState& st);

// --- synchronous machines: q axis on the cosine, field or magnet on d ---------

struct ParkGains {
    // Forward gains on the line-to-line pairs (a, b), (c, a), (c, b).
    double q[3];
    double d[3];
    // Inverse: gains on the q and d voltages for phases a, b, c.
    double phase[3][2];
};

ParkGains park_gains(double electrical_angle);

// The rotor frame of a pass: the speed kept by the last pass (the one-pass
// lag), the rotor angle integrated from it, and the Park gains at that angle.
struct RotorFrame {
    double* speed_memory;
    double previous_speed;
    ParkGains gains;
};

// Takes the speed's memory slot, then the angle's state node.
RotorFrame take_rotor_frame(double pole_count, double initial_state, EngineState& st);

// The axis voltage from the line-to-line voltages, onto axis_node against ground.
void stamp_park_axis(int a, int b, int c, int axis_node, const double* gains, EngineState& st);

// Phase nodes driven against the star from the q and d voltages behind the
// stator resistance.
void stamp_park_inverse(int q_node, int d_node, const int* phase_nodes, int star, const ParkGains& gains,
                        EngineState& st);

// 3/2 * pole pairs * (psi_d iq - psi_q id).
inline double sync_torque(double pole_count, double psi_d, double iq, double id, double psi_q)
{
    return 0.75 * pole_count * (psi_d * iq - id * psi_q);
}

// --- induction machines: alpha on phase a, beta mirrored to (vc - vb)/sqrt(3) ---

// alpha = (va - vb)/3 - (vc - va)/3 onto out against ground.
void stamp_clarke_alpha(int a, int b, int c, int out, EngineState& st);
// beta = (vc - vb) * inv_sqrt3 onto out against ground.
void stamp_clarke_beta(int b, int c, int out, double inv_sqrt3, EngineState& st);
// Phase nodes a, b, c driven against the star from the alpha and beta nodes.
void stamp_clarke_inverse(int alpha, int beta, const int* phase_nodes, int star, EngineState& st);

// Torque on the mirrored beta axis from the stator fluxes and currents.
inline double induction_torque(double pole_count, double psi_alpha, double psi_beta, double i_alpha,
                               double i_beta)
{
    return (psi_beta * i_alpha - psi_alpha * i_beta) * ((pole_count * 3.0) * 0.25);
}

// The rotor speed voltages w_e psi_r_beta (alpha loop, alpha_plus to
// alpha_minus) and -w_e psi_r_alpha (beta loop), with referred rotor currents
// counted out of the magnetizing node.
void stamp_rotor_speed_voltages(int alpha_plus, int alpha_minus, int beta_plus, int beta_minus, double speed,
                                double pole_count, double magnetizing_inductance, double rotor_inductance,
                                double i_s_alpha, double i_s_beta, double i_r_alpha, double i_r_beta,
                                EngineState& st);
