// Single-phase three-level full bridge of two neutral-point-clamped legs on
// a split DC link; leg 2's AC terminal is ground and the load (EMF and
// inductor in series) lies between the two AC terminals.
//
// DcLinkConverterParams: p[0] ac_inductance, p[1] dc_capacitance (each half),
// p[2] dc_initial_voltage (each half), p[3] dc_resistance (whole link).
// Inputs: u[0]-u[3] leg 1 switches 1-4 from DC+ to DC-, u[4]-u[7] leg 2;
// u[8] load EMF; u[9] DC load current.
// Outputs, ports 3, 3, 1, 2, 1: leg 1 switch 1 and switch 2 triples; load
// current into leg 1; upper and lower capacitor voltages; AC output voltage.
#include "blocks/converters/dc_link_converter.h"

namespace {

constexpr ConverterOutputGroups outputs = {1, 2, 1};

// Nodes: 8 DC+, 5 midpoint, 9 DC-; leg 1: 2 junction of switches 1-2, 3 AC
// terminal, 4 junction of switches 3-4; leg 2: 6, ground, 7; 1 the junction
// of load EMF and load inductor.
constexpr Terminals switches[] = {{8, 2}, {2, 3}, {3, 4}, {4, 9}, {8, 6}, {6, 0}, {0, 7}, {7, 9}};
// Per leg: midpoint to upper junction, lower junction to midpoint.
constexpr Terminals clamp_diodes[] = {{5, 2}, {4, 5}, {5, 6}, {7, 5}};

}  // namespace

void npc_full_bridge_netlist(const double* u, double* y, const double* p)
{
    block_name = "npc_full_bridge";
    const DcLinkConverterParams params = read_converter_params(p, dc_link_converter_layout);
    add_split_dc_capacitors(8, 5, 9, params, outputs, y);
    add_clamp_diodes(clamp_diodes);
    add_resistor(8, 9, params.dc_resistance);
    add_voltage_source(1, 0, u[8]);
    add_current_source(8, 9, u[9]);
    y[phase_current_output(outputs, 0)] = add_inductor(1, 3, params.ac_inductance, 0.0).slot[result_slot::current];
    add_bridge_switches(switches, u, y);
    y[ac_voltage_output(outputs, 0)] = probe_voltage(3, 0).slot[result_slot::voltage];
    write_converter_port_widths(outputs);
}
