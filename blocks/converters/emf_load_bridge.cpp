// Three-phase two-level bridge feeding a star load of one EMF and one
// inductor per phase (star point at ground); its phase currents count out
// of the converter.
//
// TwoLevelLoadBridgeParams: p[0] ac_inductance, p[1] and p[2] not read,
// p[3] dc_capacitance, p[4] dc_initial_voltage, p[5] dc_resistance.
// Inputs: u[0]-u[5] gates, upper and lower switch of phases a, b, c;
// u[6]-u[8] EMFs a, b, c; u[9] DC load current.
// Outputs, ports 3, 3, 3, 1, 1: phase a upper and lower switch triples;
// phase currents a, b, c out of the converter; DC-link voltage; line
// voltage a-b.
#include "blocks/converters/dc_link_converter.h"

namespace {

constexpr ConverterOutputGroups outputs = {3, 1, 1};

// Nodes: 2 DC+, 1 DC-; AC terminals a, b, c 5, 3, 4.
constexpr Terminals switches[] = {{2, 5}, {5, 1}, {2, 3}, {3, 1}, {2, 4}, {4, 1}};
constexpr int ac_terminals[3] = {5, 3, 4};

}  // namespace

void two_level_load_bridge_netlist(const double* u, double* y, const double* p)
{
    block_name = "emf_load_bridge";
    const DcLinkConverterParams params = read_converter_params(p, two_level_load_bridge_layout);
    y[dc_voltage_output(outputs, 0)] =
        add_capacitor(2, 1, params.dc_capacitance, params.dc_initial_voltage).slot[result_slot::voltage];
    add_resistor(2, 1, params.dc_resistance);
    add_current_source(2, 1, u[9]);
    add_bridge_switches(switches, u, y);
    y[ac_voltage_output(outputs, 0)] = probe_voltage(5, 3).slot[result_slot::voltage];
    add_emf_star_load(ac_terminals, u + 6, params.ac_inductance, PhaseCurrentSense::out_of_converter, outputs, y);
    write_converter_port_widths(outputs);
}
