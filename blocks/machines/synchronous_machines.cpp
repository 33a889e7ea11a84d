// Synchronous machines in the rotor reference frame.  Each axis is a circuit
// fed by its transform of the terminal voltages: vq = Rs iq + we psi_d +
// dpsi_q/dt and vd = Rs id - we psi_q + dpsi_d/dt.  The speed that turns the
// frame and drives the speed voltages is the one the previous evaluation
// obtained (kept in element_memory), so the coupling lags one pass and the
// passes of a step close it.
#include "blocks/machines/machine_parts.h"
#include "blocks/machines/machines.h"
#include "engine/engine_state.h"

namespace {

constexpr int ground = 0;

// Result slots of the wound-field machine.
namespace field_slot {
constexpr int ia = 8, ib = 9, ic = 10, field_current = 11, torque = 12, speed = 13;
}
// Result slots of the magnet machine.
namespace magnet_slot {
constexpr int ia = 8, ib = 9, ic = 10, torque = 11, speed = 12;
}

// Stator terminal branches; their currents are the inverse transform of iq, id.
void stamp_stator_branches(const int* terminals, const int* phase_nodes, double stator_resistance, double* currents,
                           EngineState& st)
{
    for (int k = 0; k < 3; ++k)
        currents[k] = stamp_resistor(terminals[k], phase_nodes[k], stator_resistance, st).slot[result_slot::current];
}

}  // namespace

ElementResult add_wound_field_sync_machine(int a, int b, int c, int field_plus, int field_minus,
                                           double stator_resistance, double stator_leakage_inductance,
                                           double damper_resistance, double q_damper_leakage_inductance,
                                           double d_damper_leakage_inductance, double q_magnetizing_inductance,
                                           double d_magnetizing_inductance, double field_resistance,
                                           double field_leakage_inductance, double pole_count, double load_torque,
                                           double inertia, double friction_coefficient, double initial_state)
{
    using result_slot::current;
    EngineState& st = running_engine_state();
    ElementResult r = zero_result();
    // q: M0 input, M1 behind Rs, M2 behind the speed voltage, M3 magnetizing, M4 damper;
    // d: M5 to M9 alike (the field joins M8); M10-M12 phases; M13 star.
    int m[14];
    take_machine_nodes(m, 14, st);
    const RotorFrame frame = take_rotor_frame(pole_count, initial_state, st);
    double* speed_memory = frame.speed_memory;
    const double previous_speed = frame.previous_speed;
    const ParkGains& g = frame.gains;

    stamp_park_axis(a, b, c, m[0], g.q, st);
    double iq = stamp_resistor(m[0], m[1], stator_resistance, st).slot[current];
    stamp_inductor(m[2], m[3], stator_leakage_inductance, 0.0, st);
    stamp_inductor(m[3], ground, q_magnetizing_inductance, 0.0, st);
    stamp_inductor(m[3], m[4], q_damper_leakage_inductance, 0.0, st);
    double ikq = stamp_resistor(m[4], ground, damper_resistance, st).slot[current];

    stamp_park_axis(a, b, c, m[5], g.d, st);
    double id = stamp_resistor(m[5], m[6], stator_resistance, st).slot[current];
    stamp_inductor(m[7], m[8], stator_leakage_inductance, 0.0, st);
    stamp_inductor(m[8], ground, d_magnetizing_inductance, 0.0, st);
    stamp_inductor(m[8], m[9], d_damper_leakage_inductance, 0.0, st);
    double ikd = stamp_resistor(m[9], ground, damper_resistance, st).slot[current];

    // Field: field+ -> leakage -> d magnetizing node -> ground -> Rf -> field-.
    stamp_resistor(field_minus, ground, field_resistance, st);
    double i_field = stamp_inductor(field_plus, m[8], field_leakage_inductance, 0.0, st).slot[current];

    double Ll = stator_leakage_inductance;
    double Lmq = q_magnetizing_inductance;
    double Lmd = d_magnetizing_inductance;
    double psi_q = (Ll + Lmq) * iq - Lmq * ikq;
    double psi_d = (Ll + Lmd) * id - Lmd * ikd + Lmd * i_field;
    double torque = sync_torque(pole_count, psi_d, iq, id, psi_q);

    double speed = stamp_speed_node(torque, load_torque, inertia, friction_coefficient, initial_state, st);
    *speed_memory = speed;

    stamp_voltage_source(m[1], m[2], psi_d * (previous_speed * pole_count * 0.5), st);
    stamp_voltage_source(m[6], m[7], -(psi_q * (previous_speed * pole_count * 0.5)), st);

    const int terminals[3] = {a, b, c};
    stamp_park_inverse(m[1], m[6], &m[10], m[13], g, st);
    stamp_stator_branches(terminals, &m[10], stator_resistance, &r.slot[field_slot::ia], st);

    r.slot[field_slot::field_current] = i_field;
    r.slot[field_slot::torque] = torque;
    r.slot[field_slot::speed] = *speed_memory;
    return r;
}

ElementResult add_magnet_sync_machine(int a, int b, int c, double stator_resistance, double q_axis_inductance,
                                      double d_axis_inductance, double magnet_flux_linkage, double pole_count,
                                      double load_torque, double inertia, double friction_coefficient,
                                      double initial_state)
{
    using result_slot::current;
    EngineState& st = running_engine_state();
    ElementResult r = zero_result();
    // M0 q input, M1 behind Lq, M2 d input, M3 behind Ld, M4-M6 phases, M7 star,
    // M8 q behind Rs, M9 d behind Rs.
    int m[10];
    take_machine_nodes(m, 10, st);
    const RotorFrame frame = take_rotor_frame(pole_count, initial_state, st);
    double* speed_memory = frame.speed_memory;
    const double previous_speed = frame.previous_speed;
    const ParkGains& g = frame.gains;

    stamp_park_axis(a, b, c, m[0], g.q, st);
    double iq = stamp_resistor(m[0], m[8], stator_resistance, st).slot[current];
    stamp_inductor(m[8], m[1], q_axis_inductance, 0.0, st);
    stamp_park_axis(a, b, c, m[2], g.d, st);
    double id = stamp_resistor(m[2], m[9], stator_resistance, st).slot[current];
    stamp_inductor(m[9], m[3], d_axis_inductance, 0.0, st);

    // The magnet enters psi_d only: no d-axis voltage from its rate of change.
    double psi_q = q_axis_inductance * iq;
    double psi_d = d_axis_inductance * id + magnet_flux_linkage;
    double torque = sync_torque(pole_count, psi_d, iq, id, psi_q);

    double speed = stamp_speed_node(torque, load_torque, inertia, friction_coefficient, initial_state, st);
    *speed_memory = speed;

    stamp_voltage_source(m[1], ground, psi_d * (previous_speed * pole_count * 0.5), st);
    stamp_voltage_source(m[3], ground, -(psi_q * (previous_speed * pole_count * 0.5)), st);

    const int terminals[3] = {a, b, c};
    stamp_park_inverse(m[8], m[9], &m[4], m[7], g, st);
    stamp_stator_branches(terminals, &m[4], stator_resistance, &r.slot[magnet_slot::ia], st);

    r.slot[magnet_slot::torque] = torque;
    r.slot[magnet_slot::speed] = *speed_memory;
    return r;
}
