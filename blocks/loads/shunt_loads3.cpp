// Three-phase shunt loads.  ShuntLoadThreePhaseParams: p[0] load_resistance,
// p[1] load_capacitance, p[2] capacitor_series_resistance (voltage-fed only);
// capacitors start at 0 V.
#include "blocks/netlist.h"

// Feed nodes 1, 3, 5; capacitor nodes 2, 4, 6.  Outputs: iC, vC, iR, vRs (a,b,c each).
void voltage_fed_shunt_load_three_phase_netlist(const double* u, double* y, const double* p)
{
    block_name = "vfed_shunt_load3";
    put_current_voltage(add_capacitor(2, 0, p[1], 0.0), y, 0, 3);
    put_current_voltage(add_capacitor(4, 0, p[1], 0.0), y, 1, 4);
    put_current_voltage(add_capacitor(6, 0, p[1], 0.0), y, 2, 5);
    y[6] = add_resistor(1, 0, p[0]).slot[result_slot::current];
    y[7] = add_resistor(3, 0, p[0]).slot[result_slot::current];
    y[8] = add_resistor(5, 0, p[0]).slot[result_slot::current];
    add_voltage_source(1, 0, u[0]);
    add_voltage_source(3, 0, u[1]);
    add_voltage_source(5, 0, u[2]);
    add_current_source(1, 0, u[3]);
    add_current_source(3, 0, u[4]);
    add_current_source(5, 0, u[5]);
    y[9] = add_resistor(1, 2, p[2]).slot[result_slot::voltage];
    y[10] = add_resistor(3, 4, p[2]).slot[result_slot::voltage];
    y[11] = add_resistor(5, 6, p[2]).slot[result_slot::voltage];
    set_port_widths({3, 3, 3, 3});
}

// Nodes 1, 2, 3.  Outputs: iC, vC, iR (a,b,c each).
void current_fed_shunt_load_three_phase_netlist(const double* u, double* y, const double* p)
{
    block_name = "ifed_shunt_load3";
    put_current_voltage(add_capacitor(1, 0, p[1], 0.0), y, 0, 3);
    put_current_voltage(add_capacitor(2, 0, p[1], 0.0), y, 1, 4);
    put_current_voltage(add_capacitor(3, 0, p[1], 0.0), y, 2, 5);
    y[6] = add_resistor(1, 0, p[0]).slot[result_slot::current];
    y[7] = add_resistor(2, 0, p[0]).slot[result_slot::current];
    y[8] = add_resistor(3, 0, p[0]).slot[result_slot::current];
    add_current_source(1, 0, u[3]);  // the sinks
    add_current_source(2, 0, u[4]);
    add_current_source(3, 0, u[5]);
    add_current_source(0, 1, u[0]);  // the feeds
    add_current_source(0, 2, u[1]);
    add_current_source(0, 3, u[2]);
    set_port_widths({3, 3, 3});
}
