// Single-phase two-level full bridge; leg 2's AC terminal is ground and the
// load (EMF and inductor in series) lies between the two AC terminals.
//
// DcLinkConverterParams: p[0] ac_inductance, p[1] dc_capacitance, p[2]
// dc_initial_voltage, p[3] dc_resistance.
// Inputs: u[0], u[1] leg 1 upper, lower; u[2], u[3] leg 2 upper, lower; u[4]
// load EMF; u[5] DC load current.
// Outputs, ports 3, 3, 1, 1, 1: leg 1 upper and lower switch triples; load
// current into leg 1; DC-link voltage; AC output voltage.
#include "blocks/converters/dc_link_converter.h"

namespace {

constexpr ConverterOutputGroups outputs = {1, 1, 1};

// Nodes: 4 DC+, 3 DC-; 2 leg 1 AC terminal, ground leg 2 AC terminal; 1 the
// junction of load EMF and load inductor.
constexpr Terminals switches[] = {{4, 2}, {2, 3}, {4, 0}, {0, 3}};

}  // namespace

void two_level_full_bridge_netlist(const double* u, double* y, const double* p)
{
    block_name = "h_bridge";
    const DcLinkConverterParams params = read_converter_params(p, dc_link_converter_layout);
    y[dc_voltage_output(outputs, 0)] =
        add_capacitor(4, 3, params.dc_capacitance, params.dc_initial_voltage).slot[result_slot::voltage];
    add_resistor(4, 3, params.dc_resistance);
    add_voltage_source(1, 0, u[4]);
    add_current_source(4, 3, u[5]);
    y[phase_current_output(outputs, 0)] = add_inductor(1, 2, params.ac_inductance, 0.0).slot[result_slot::current];
    add_bridge_switches(switches, u, y);
    y[ac_voltage_output(outputs, 0)] = probe_voltage(2, 0).slot[result_slot::voltage];
    write_converter_port_widths(outputs);
}
