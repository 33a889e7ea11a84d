// Three-phase two-level bridge tied to three grid voltage sources (star
// point at ground) through series inductors.  Built under two deliverable
// names; GRID_BRIDGE_NAME is the block name each one prints.
//
// DcLinkConverterParams: p[0] ac_inductance, p[1] dc_capacitance, p[2]
// dc_initial_voltage, p[3] dc_resistance.
// Inputs: u[0]-u[5] gates, upper and lower switch of phases a, b, c;
// u[6]-u[8] grid voltages a, b, c to ground; u[9] DC load current.
// Outputs, ports 3, 3, 3, 1, 3: phase a upper and lower switch triples;
// phase currents a, b, c into the converter; DC-link voltage; AC terminal
// voltages a, b, c to ground.
#include "blocks/converters/dc_link_converter.h"
#include "platform/sfunction.h"

#ifndef GRID_BRIDGE_NAME
#error "GRID_BRIDGE_NAME must name the block"
#endif

namespace {

constexpr ConverterOutputGroups outputs = {3, 1, 3};

// Nodes: 2 DC+, 1 DC-; AC terminals a, b, c 5, 3, 4; grid nodes 6, 7, 8.
constexpr Terminals switches[] = {{2, 5}, {5, 1}, {2, 3}, {3, 1}, {2, 4}, {4, 1}};

}  // namespace

void two_level_grid_bridge_netlist(const double* u, double* y, const double* p)
{
    block_name = SFUNCTION_TEXT(GRID_BRIDGE_NAME);
    const DcLinkConverterParams params = read_converter_params(p, dc_link_converter_layout);
    y[dc_voltage_output(outputs, 0)] =
        add_capacitor(2, 1, params.dc_capacitance, params.dc_initial_voltage).slot[result_slot::voltage];
    y[phase_current_output(outputs, 0)] = add_inductor(6, 5, params.ac_inductance, 0.0).slot[result_slot::current];
    y[phase_current_output(outputs, 1)] = add_inductor(7, 3, params.ac_inductance, 0.0).slot[result_slot::current];
    y[phase_current_output(outputs, 2)] = add_inductor(8, 4, params.ac_inductance, 0.0).slot[result_slot::current];
    add_resistor(2, 1, params.dc_resistance);
    add_voltage_source(6, 0, u[6]);
    add_voltage_source(7, 0, u[7]);
    add_voltage_source(8, 0, u[8]);
    add_current_source(2, 1, u[9]);
    add_bridge_switches(switches, u, y);
    // Probed c, b, a; reported a, b, c.
    y[ac_voltage_output(outputs, 2)] = probe_node_voltage(4).slot[result_slot::voltage];
    y[ac_voltage_output(outputs, 1)] = probe_node_voltage(3).slot[result_slot::voltage];
    y[ac_voltage_output(outputs, 0)] = probe_node_voltage(5).slot[result_slot::voltage];
    write_converter_port_widths(outputs);
}
