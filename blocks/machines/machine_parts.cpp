// Shared pieces of the machine models.
#include "blocks/machines/machine_parts.h"

#include <cmath>

#include "engine/engine_state.h"

// Builds machine models out of sources and state nodes stamped into the shared engine state. A
// synchronous model takes its nodes, then the rotor frame, whose gains feed both the forward axis
// sources and the inverse phase sources. The torque from the axis currents drives the speed node,
// and the caller stores that speed in the frame's memory for the next pass. Induction models use
// the fixed-angle transforms instead.
void take_machine_nodes(int* nodes, int count, EngineState& st)
{
    // Callers pass the array on in this pass too, so it must not stay uninitialized.
    if (st.pass_mode == counting_pass) {
        st.internal_node_count += count;
        for (int i = 0; i < count; ++i) nodes[i] = 0;
        return;
    }
    for (int i = 0; i < count; ++i) nodes[i] = take_internal_node(st);
}

// dw/dt = a*w + b*c with a = -D/J, b = 1, c = (Te - Tm)/J.
double stamp_speed_node(double torque, double load_torque, double inertia, double friction_coefficient,
                        double initial_state, EngineState& st)
{
    // Inertia must be nonzero. With J = 2, D = 0.5, torque 10 and load 4, a = -0.25 and c = 3, so
    // the speed settles at 12.
    return first_order_node(-(friction_coefficient / inertia), 1.0, (torque - load_torque) / inertia,
                            initial_state, st);
}

ParkGains park_gains(double electrical_angle)
{
    double cs = std::cos(electrical_angle);
    double sn = std::sin(electrical_angle);
    double r3 = std::sqrt(3.0);
    ParkGains g;
    // At angle 0, phases 1, -0.5, -0.5 give q = 1.5/3 + 1.5/3 = 1 and d = 0.
    g.q[0] = cs / 3.0;
    g.q[1] = cs / (-3.0);
    g.q[2] = -(sn / r3);
    g.d[0] = sn / 3.0;
    g.d[1] = sn / (-3.0);
    g.d[2] = cs / r3;
    // Each row is the cosine and sine of the angle, shifted by 0, -120 and +120 degrees for a, b
    // and c.
    g.phase[0][0] = cs;
    g.phase[0][1] = sn;
    g.phase[1][0] = (r3 * sn - cs) * 0.5;
    g.phase[1][1] = (-sn - cs * r3) * 0.5;
    g.phase[2][0] = (-cs - r3 * sn) * 0.5;
    g.phase[2][1] = (cs * r3 - sn) * 0.5;
    return g;
}

// Built from line-to-line voltages only, so a common terminal voltage drops out.
void stamp_park_axis(int a, int b, int c, int axis_node, const double* gains, EngineState& st)
{
    stamp_vcvs3(a, b, c, a, c, b, axis_node, 0, gains[0], gains[1], gains[2], st);
}

// Speed memory first, then the angle node, in every pass.
RotorFrame take_rotor_frame(double pole_count, double initial_state, EngineState& st)
{
    RotorFrame frame;
    frame.speed_memory = take_memory(st);
    // Copied because the caller overwrites the slot before it stamps the speed voltages.
    frame.previous_speed = *frame.speed_memory;
    double angle = integrator_node(frame.previous_speed, initial_state, st);
    frame.gains = park_gains(angle * pole_count * 0.5);
    return frame;
}

// The rows sum to zero column by column, so the star settles at the terminals' mean.
void stamp_park_inverse(int q_node, int d_node, const int* phase_nodes, int star, const ParkGains& gains,
                        EngineState& st)
{
    for (int k = 0; k < 3; ++k)
        stamp_vcvs2(q_node, 0, d_node, 0, phase_nodes[k], star, gains.phase[k][0], gains.phase[k][1], st);
}

void stamp_clarke_alpha(int a, int b, int c, int out, EngineState& st)
{
    stamp_vcvs2(a, b, c, a, out, 0, 1.0 / 3.0, -1.0 / 3.0, st);
}

void stamp_clarke_beta(int b, int c, int out, double inv_sqrt3, EngineState& st)
{
    stamp_vcvs1(c, b, out, 0, inv_sqrt3, st);
}

//   a = alpha;  b = -alpha/2 - (sqrt3/2) beta;  c = -alpha/2 + (sqrt3/2) beta
void stamp_clarke_inverse(int alpha, int beta, const int* phase_nodes, int star, EngineState& st)
{
    stamp_vcvs1(alpha, 0, phase_nodes[0], star, 1.0, st);
    stamp_vcvs2(alpha, 0, beta, 0, phase_nodes[1], star, -0.5, std::sqrt(3.0) * (-0.5), st);
    stamp_vcvs2(alpha, 0, beta, 0, phase_nodes[2], star, -0.5, std::sqrt(3.0) * 0.5, st);
}

void stamp_rotor_speed_voltages(int alpha_plus, int alpha_minus, int beta_plus, int beta_minus, double speed,
                                double pole_count, double magnetizing_inductance, double rotor_inductance,
                                double i_s_alpha, double i_s_beta, double i_r_alpha, double i_r_beta,
                                EngineState& st)
{
    double Lm = magnetizing_inductance;
    double Lr = rotor_inductance;
    // Speed 100 with 4 poles gives 200 electrical rad/s; a bracket of 0.06 then gives 12 V.
    stamp_voltage_source(alpha_plus, alpha_minus, ((speed * pole_count) * 0.5) * (Lm * i_s_beta - Lr * i_r_beta),
                         st);
    stamp_voltage_source(beta_plus, beta_minus, (Lm * i_s_alpha - Lr * i_r_alpha) * ((speed * pole_count) * (-0.5)),
                         st);
}
