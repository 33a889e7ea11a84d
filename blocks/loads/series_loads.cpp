// Series loads: an EMF source, a resistor and an inductor with a resistor
// across it, in series, fed by a voltage or by a current.  SeriesLoadParams:
// p[0] load_resistance, p[1] load_inductance, p[2] initial_inductor_current,
// p[3] inductor_parallel_resistance.  Outputs: iL, vL, vR.
#include "blocks/netlist.h"

// Nodes: 2 feed, 3 EMF end, 1 inner node.
void voltage_fed_series_load_netlist(const double* u, double* y, const double* p)
{
    block_name = "vfed_series_load";
    put_current_voltage(add_inductor(1, 0, p[1], p[2]), y, 0, 1);
    y[2] = add_resistor(3, 1, p[0]).slot[result_slot::voltage];
    add_resistor(1, 0, p[3]);
    add_voltage_source(2, 0, u[0]);
    add_voltage_source(2, 3, u[1]);
}

void current_fed_series_load_netlist(const double* u, double* y, const double* p)
{
    block_name = "ifed_series_load";
    add_current_source(0, 2, u[0]);
    put_current_voltage(add_inductor(1, 0, p[1], p[2]), y, 0, 1);
    y[2] = add_resistor(3, 1, p[0]).slot[result_slot::voltage];
    add_resistor(1, 0, p[3]);
    add_voltage_source(2, 3, u[1]);
}
