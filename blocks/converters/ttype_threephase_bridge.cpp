// Three-phase three-level T-type bridge on a split DC link, each phase
// feeding a star load of one EMF and one inductor.  A T-type leg: switch 1
// DC+ to AC terminal, switch 2 joint to AC terminal, switch 3 joint to
// midpoint, switch 4 AC terminal to DC-; switches 2 and 3 form the
// bidirectional midpoint path.
//
// DcLinkConverterParams: p[0] ac_inductance, p[1] dc_capacitance (each half),
// p[2] dc_initial_voltage (each half), p[3] dc_resistance (whole link).
// Inputs: u[0]-u[11] gates, phases a, b, c, switches 1-4; u[12]-u[14] EMFs
// a, b, c; u[15] DC load current.
// Outputs, ports 3, 3, 3, 2, 1: phase a switch 1 and switch 2 triples; phase
// currents a, b, c into the converter; upper and lower capacitor voltages;
// line voltage a-b.
#include "blocks/converters/dc_link_converter.h"

namespace {

constexpr ConverterOutputGroups outputs = {3, 2, 1};

// Nodes: 8 DC+, 4 midpoint, 9 DC-; AC terminals a, b, c 1, 2, 3; joints
// a, b, c 6, 5, 7.
constexpr Terminals switches[] = {{8, 1}, {6, 1}, {6, 4}, {1, 9}, {8, 2}, {5, 2},
                                  {5, 4}, {2, 9}, {8, 3}, {7, 3}, {7, 4}, {3, 9}};
constexpr int ac_terminals[3] = {1, 2, 3};

}  // namespace

void t_type_three_phase_bridge_netlist(const double* u, double* y, const double* p)
{
    block_name = "ttype_threephase_bridge";
    const DcLinkConverterParams params = read_converter_params(p, dc_link_converter_layout);
    add_split_dc_capacitors(8, 4, 9, params, outputs, y);
    add_resistor(8, 9, params.dc_resistance);
    add_current_source(8, 9, u[15]);
    add_bridge_switches(switches, u, y);
    y[ac_voltage_output(outputs, 0)] = probe_voltage(1, 2).slot[result_slot::voltage];
    add_emf_star_load(ac_terminals, u + 12, params.ac_inductance, PhaseCurrentSense::into_converter, outputs, y);
    write_converter_port_widths(outputs);
}
