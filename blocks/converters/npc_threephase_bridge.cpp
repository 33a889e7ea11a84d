// Three-phase three-level neutral-point-clamped bridge on a split DC link,
// each phase feeding a star load of one EMF and one inductor.
//
// DcLinkConverterParams: p[0] ac_inductance, p[1] dc_capacitance (each half),
// p[2] dc_initial_voltage (each half), p[3] dc_resistance (whole link).
// Inputs: u[0]-u[11] gates, phases a, b, c, switches 1-4 from DC+ to DC-;
// u[12]-u[14] EMFs a, b, c; u[15] DC load current.
// Outputs, ports 3, 3, 3, 2, 1: phase a switch 1 and switch 2 triples; phase
// currents a, b, c into the converter; upper and lower capacitor voltages;
// line voltage a-b.
#include "blocks/converters/dc_link_converter.h"

namespace {

constexpr ConverterOutputGroups outputs = {3, 2, 1};

// Nodes: 1 DC+, 2 midpoint, 3 DC-; per phase the junction of switches 1-2,
// the AC terminal and the junction of switches 3-4: a 4, 5, 6; b 7, 8, 9;
// c 10, 11, 12.
constexpr Terminals switches[] = {{1, 4}, {4, 5}, {5, 6},   {6, 3},   {1, 7},   {7, 8},
                                  {8, 9}, {9, 3}, {1, 10}, {10, 11}, {11, 12}, {12, 3}};
// Per phase: midpoint to upper junction, lower junction to midpoint.
constexpr Terminals clamp_diodes[] = {{2, 4}, {6, 2}, {2, 7}, {9, 2}, {2, 10}, {12, 2}};
constexpr int ac_terminals[3] = {5, 8, 11};

}  // namespace

void npc_three_phase_bridge_netlist(const double* u, double* y, const double* p)
{
    block_name = "npc_threephase_bridge";
    const DcLinkConverterParams params = read_converter_params(p, dc_link_converter_layout);
    add_split_dc_capacitors(1, 2, 3, params, outputs, y);
    add_clamp_diodes(clamp_diodes);
    add_resistor(1, 3, params.dc_resistance);
    add_current_source(1, 3, u[15]);
    add_bridge_switches(switches, u, y);
    y[ac_voltage_output(outputs, 0)] = probe_voltage(5, 8).slot[result_slot::voltage];
    add_emf_star_load(ac_terminals, u + 12, params.ac_inductance, PhaseCurrentSense::into_converter, outputs, y);
    write_converter_port_widths(outputs);
}
