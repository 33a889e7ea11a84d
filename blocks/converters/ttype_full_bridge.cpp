// Single-phase three-level full bridge of two T-type legs on a split DC
// link; leg 2's AC terminal is ground and the load (EMF and inductor in
// series) lies between the two AC terminals.
//
// DcLinkConverterParams: p[0] ac_inductance, p[1] dc_capacitance (each half),
// p[2] dc_initial_voltage (each half), p[3] dc_resistance (whole link).
// Inputs: u[0]-u[3] leg 1 switches 1-4 (upper, joint to AC terminal, joint
// to midpoint, lower), u[4]-u[7] leg 2; u[8] load EMF; u[9] DC load current.
// Outputs, ports 3, 3, 1, 2, 1: leg 1 switch 1 and switch 2 triples; load
// current into leg 1; upper and lower capacitor voltages; AC output voltage.
#include "blocks/converters/dc_link_converter.h"

namespace {

constexpr ConverterOutputGroups outputs = {1, 2, 1};

// Nodes: 4 DC+, 6 midpoint, 5 DC-; leg 1: 1 AC terminal, 2 joint; leg 2:
// ground, 3 joint; 7 the junction of load EMF and load inductor.
constexpr Terminals switches[] = {{4, 1}, {2, 1}, {2, 6}, {1, 5}, {4, 0}, {3, 0}, {3, 6}, {0, 5}};

}  // namespace

void t_type_full_bridge_netlist(const double* u, double* y, const double* p)
{
    block_name = "ttype_full_bridge";
    const DcLinkConverterParams params = read_converter_params(p, dc_link_converter_layout);
    add_split_dc_capacitors(4, 6, 5, params, outputs, y);
    add_resistor(4, 5, params.dc_resistance);
    add_voltage_source(7, 0, u[8]);
    add_current_source(4, 5, u[9]);
    y[phase_current_output(outputs, 0)] = add_inductor(7, 1, params.ac_inductance, 0.0).slot[result_slot::current];
    add_bridge_switches(switches, u, y);
    y[ac_voltage_output(outputs, 0)] = probe_voltage(1, 0).slot[result_slot::voltage];
    write_converter_port_widths(outputs);
}
