// One leg of a three-level neutral-point-clamped converter on a DC voltage
// split in two equal halves around ground, the DC midpoint.  Reads no
// parameter.
//
// Inputs: u[0]-u[3] gates of S1 (outer upper), S2 (inner upper), S3 (inner
// lower), S4 (outer lower), u[4] total DC voltage, u[5] load current drawn
// out of the AC terminal into the midpoint.
//
// Outputs, ports 1, 1, 3, 3, 2, 2: AC terminal voltage; load current; S1
// switch, diode current and collector-emitter voltage; the same for S2;
// upper clamp diode current and voltage; positive and negative rail currents.
#include "blocks/netlist.h"

namespace {

// The inner switches block at a tenth of the default off resistance.
constexpr double inner_switch_off_resistance = 100000.0;

}  // namespace

// Nodes: 0 midpoint, 2/3 positive source terminal/rail, 4/5 negative
// rail/source terminal, 6 S1-S2 junction, 1 AC terminal, 7 S3-S4 junction.
void npc_leg_netlist(const double* u, double* y, const double*)
{
    block_name = "npc_leg";
    SwitchParams inner_switch = default_switch_params;
    inner_switch.off_resistance = inner_switch_off_resistance;

    ElementResult positive_rail = add_ammeter(2, 3);
    ElementResult negative_rail = add_ammeter(4, 5);
    ElementResult upper_clamp = add_diode(0, 6, default_switch_params);
    add_diode(7, 0, default_switch_params);
    ElementResult load = add_current_source(1, 0, u[5]);
    add_voltage_source(2, 0, u[4] * 0.5);
    add_voltage_source(0, 5, u[4] * 0.5);
    ElementResult s1 = add_igbt_diode(3, 6, u[0], default_switch_params);
    ElementResult s2 = add_igbt_diode(6, 1, u[1], inner_switch);
    add_igbt_diode(1, 7, u[2], inner_switch);
    add_igbt_diode(7, 4, u[3], default_switch_params);
    ElementResult terminal = probe_node_voltage(1);

    y[0] = terminal.slot[result_slot::voltage];
    y[1] = load.slot[result_slot::current];
    put_switch_triple(s1, y, 2);
    put_switch_triple(s2, y, 5);
    put_current_voltage(upper_clamp, y, 8, 9);
    y[10] = positive_rail.slot[result_slot::current];
    y[11] = negative_rail.slot[result_slot::current];
    set_port_widths({1, 1, 3, 3, 2, 2});
}
