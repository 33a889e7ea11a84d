// Shunt loads: a resistor and a capacitor to ground (behind a series
// resistor when voltage-fed) and a current sink.  ShuntLoadParams: p[0]
// load_resistance, p[1] load_capacitance, p[2] initial_capacitor_voltage,
// p[3] capacitor_series_resistance (voltage-fed only).
#include "blocks/netlist.h"

// Node 1 feed, node 2 capacitor node.  Outputs: iC, vC, iR, vRs.
void voltage_fed_shunt_load_netlist(const double* u, double* y, const double* p)
{
    block_name = "vfed_shunt_load";
    put_current_voltage(add_capacitor(2, 0, p[1], p[2]), y, 0, 1);
    y[2] = add_resistor(1, 0, p[0]).slot[result_slot::current];
    y[3] = add_resistor(1, 2, p[3]).slot[result_slot::voltage];
    add_voltage_source(1, 0, u[0]);
    add_current_source(1, 0, u[1]);
    set_port_widths({1, 1, 1, 1});
}

// Node 1.  Outputs: iC, vC, iR.
void current_fed_shunt_load_netlist(const double* u, double* y, const double* p)
{
    block_name = "ifed_shunt_load";
    put_current_voltage(add_capacitor(1, 0, p[1], p[2]), y, 0, 1);
    y[2] = add_resistor(1, 0, p[0]).slot[result_slot::current];
    add_current_source(1, 0, u[1]);  // the sink
    add_current_source(0, 1, u[0]);  // the feed
    set_port_widths({1, 1, 1});
}
