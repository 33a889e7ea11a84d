// Three-phase series loads.  SeriesLoadThreePhaseParams: p[0] load_resistance,
// p[1] load_inductance, p[2] inductor_parallel_resistance; inductors start at
// 0 A.  Outputs: iL a,b,c, vL a,b,c, vR a,b,c in three ports of width 3.
#include "blocks/netlist.h"

// Feed nodes 1, 2, 8; EMF ends 4, 3, 9; inner nodes 5, 6, 10; star point 7
// (not grounded).
void voltage_fed_series_load_three_phase_netlist(const double* u, double* y, const double* p)
{
    block_name = "vfed_series_load3";
    add_voltage_source(1, 4, u[3]);
    add_voltage_source(2, 3, u[4]);
    add_voltage_source(8, 9, u[5]);
    y[6] = add_resistor(4, 5, p[0]).slot[result_slot::voltage];
    y[7] = add_resistor(3, 6, p[0]).slot[result_slot::voltage];
    y[8] = add_resistor(9, 10, p[0]).slot[result_slot::voltage];
    add_resistor(5, 7, p[2]);
    add_resistor(6, 7, p[2]);
    add_resistor(10, 7, p[2]);
    put_current_voltage(add_inductor(5, 7, p[1], 0.0), y, 0, 3);
    put_current_voltage(add_inductor(6, 7, p[1], 0.0), y, 1, 4);
    put_current_voltage(add_inductor(10, 7, p[1], 0.0), y, 2, 5);
    add_voltage_source(1, 0, u[0]);
    add_voltage_source(2, 0, u[1]);
    add_voltage_source(8, 0, u[2]);
    set_port_widths({3, 3, 3});
}

// Feed nodes 1, 2, 7; EMF ends 4, 3, 8; inner nodes 5, 6, 9; every phase
// returns to ground.
void current_fed_series_load_three_phase_netlist(const double* u, double* y, const double* p)
{
    block_name = "ifed_series_load3";
    add_voltage_source(1, 4, u[3]);
    add_voltage_source(2, 3, u[4]);
    add_voltage_source(7, 8, u[5]);
    add_current_source(0, 1, u[0]);
    add_current_source(0, 2, u[1]);
    add_current_source(0, 7, u[2]);
    y[6] = add_resistor(4, 5, p[0]).slot[result_slot::voltage];
    y[7] = add_resistor(3, 6, p[0]).slot[result_slot::voltage];
    y[8] = add_resistor(8, 9, p[0]).slot[result_slot::voltage];
    add_resistor(5, 0, p[2]);
    add_resistor(6, 0, p[2]);
    add_resistor(9, 0, p[2]);
    put_current_voltage(add_inductor(5, 0, p[1], 0.0), y, 0, 3);
    put_current_voltage(add_inductor(6, 0, p[1], 0.0), y, 1, 4);
    put_current_voltage(add_inductor(9, 0, p[1], 0.0), y, 2, 5);
    set_port_widths({3, 3, 3});
}
