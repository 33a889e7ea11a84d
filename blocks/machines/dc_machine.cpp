// Separately excited DC machine: va = Ra ia + La dia/dt + Laf if w and
// vf = Rf if + Lf dif/dt, with Te = Laf if ia.  The back EMF takes the speed
// of the same evaluation; the machine keeps no element memory.
#include "blocks/machines/machine_parts.h"
#include "blocks/machines/machines.h"
#include "engine/engine_state.h"

namespace {
namespace dc_slot {
constexpr int armature_current = 8, field_current = 9, back_emf = 10, torque = 11, speed = 12;
}
}  // namespace

ElementResult stamp_dc_machine(int armature_plus, int armature_minus, int field_plus, int field_minus,
                               double armature_resistance, double armature_inductance,
                               double initial_armature_current, double field_resistance, double field_inductance,
                               double initial_field_current, double field_armature_inductance, double load_torque,
                               double inertia, double friction_coefficient, double initial_state, EngineState& st)
{
    using result_slot::current;
    ElementResult r = zero_result();
    // M0 between Ra and La, M1 between La and the back EMF, M2 between Rf and Lf.
    int m[3];
    take_machine_nodes(m, 3, st);

    double i_field = stamp_resistor(field_plus, m[2], field_resistance, st).slot[current];
    stamp_inductor(m[2], field_minus, field_inductance, initial_field_current, st);
    double i_armature = stamp_resistor(armature_plus, m[0], armature_resistance, st).slot[current];
    stamp_inductor(m[0], m[1], armature_inductance, initial_armature_current, st);

    double torque = (i_field * field_armature_inductance) * i_armature;
    double speed = stamp_speed_node(torque, load_torque, inertia, friction_coefficient, initial_state, st);
    // The reported EMF is the source's voltage in the present iterate: one pass behind.
    ElementResult emf =
        stamp_voltage_source(m[1], armature_minus, speed * field_armature_inductance * i_field, st);

    r.slot[dc_slot::armature_current] = i_armature;
    r.slot[dc_slot::field_current] = i_field;
    r.slot[dc_slot::back_emf] = emf.slot[result_slot::voltage];
    r.slot[dc_slot::torque] = torque;
    r.slot[dc_slot::speed] = speed;
    return r;
}

ElementResult add_separately_excited_dc_machine(int armature_plus, int armature_minus, int field_plus,
                                                int field_minus, double armature_resistance,
                                                double armature_inductance, double initial_armature_current,
                                                double field_resistance, double field_inductance,
                                                double initial_field_current, double field_armature_inductance,
                                                double load_torque, double inertia, double friction_coefficient,
                                                double initial_state)
{
    return stamp_dc_machine(armature_plus, armature_minus, field_plus, field_minus, armature_resistance,
                            armature_inductance, initial_armature_current, field_resistance, field_inductance,
                            initial_field_current, field_armature_inductance, load_torque, inertia,
                            friction_coefficient, initial_state, running_engine_state());
}
