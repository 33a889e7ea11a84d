// Three-phase two-level bridge of six IGBTs with antiparallel diodes across a
// floating DC voltage source; each AC terminal takes an injected current and
// has a shunt resistor to ground.
//
// TwoLevelInjectionBridgeParams: p[0] shunt_resistance.
// Inputs: u[0]-u[5] gates (upper a, lower a, upper b, lower b, upper c,
// lower c), u[6]-u[8] currents injected from ground into terminals a, b, c,
// u[9] DC voltage.
// Outputs, ports 3, 3, 1, 3: upper a switch, diode current and v_ce; the same
// for lower a; DC source branch current; terminal voltages a, b, c.
#include "blocks/netlist.h"

// Nodes: 4 positive pole, 1 negative pole, 5, 2, 3 terminals a, b, c.
void two_level_injection_bridge_netlist(const double* u, double* y, const double* p)
{
    block_name = "injection_bridge";
    add_current_source(0, 5, u[6]);
    add_current_source(0, 2, u[7]);
    add_current_source(0, 3, u[8]);
    add_resistor(5, 0, p[0]);
    add_resistor(2, 0, p[0]);
    add_resistor(3, 0, p[0]);
    ElementResult dc_source = add_voltage_source(4, 1, u[9]);
    ElementResult upper_a = add_igbt_diode(4, 5, u[0], default_switch_params);
    ElementResult lower_a = add_igbt_diode(5, 1, u[1], default_switch_params);
    add_igbt_diode(4, 2, u[2], default_switch_params);
    add_igbt_diode(2, 1, u[3], default_switch_params);
    add_igbt_diode(4, 3, u[4], default_switch_params);
    add_igbt_diode(3, 1, u[5], default_switch_params);
    ElementResult terminal_c = probe_node_voltage(3);
    ElementResult terminal_b = probe_node_voltage(2);
    ElementResult terminal_a = probe_node_voltage(5);

    put_switch_triple(upper_a, y, 0);
    put_switch_triple(lower_a, y, 3);
    y[6] = dc_source.slot[result_slot::current];
    y[7] = terminal_a.slot[result_slot::voltage];
    y[8] = terminal_b.slot[result_slot::voltage];
    y[9] = terminal_c.slot[result_slot::voltage];
    set_port_widths({3, 3, 1, 3});
}
