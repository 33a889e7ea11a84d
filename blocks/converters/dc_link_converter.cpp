// The parts of a DC-link converter netlist that every member shares.
#include "blocks/converters/dc_link_converter.h"

namespace {

// EMF junctions of phases a, b, c: zeros in the counting pass, internal
// nodes in every stamping pass.
int emf_node_table[3];

}  // namespace

// The four values from their places in the parameter vector.
DcLinkConverterParams read_converter_params(const double* p, const DcLinkParamLayout& layout)
{
    return {p[layout.ac_inductance], p[layout.dc_capacitance], p[layout.dc_initial_voltage],
            p[layout.dc_resistance]};
}

// Two switch triples, then the three groups that differ between members.
void write_converter_port_widths(const ConverterOutputGroups& groups)
{
    set_port_widths({switch_triple_width, switch_triple_width, groups.phase_currents, groups.dc_voltages,
                     groups.ac_voltages});
}

// The bridge's IGBTs in gate order; the first leg's first two report.
void add_bridge_switches(std::span<const Terminals> switches, const double* gates, double* y)
{
    for (std::size_t k = 0; k < switches.size(); ++k) {
        ElementResult r = add_igbt_diode(switches[k].first, switches[k].second, gates[k], default_switch_params);
        if (k < 2) put_switch_triple(r, y, static_cast<int>(k) * switch_triple_width);
    }
}

// The clamp diodes of the neutral-point-clamped legs, in table order.
void add_clamp_diodes(std::span<const Terminals> diodes)
{
    for (const Terminals& d : diodes) add_diode(d.first, d.second, default_switch_params);
}

// Upper and lower capacitor of a three-level link.
void add_split_dc_capacitors(int plus, int midpoint, int minus, const DcLinkConverterParams& params,
                             const ConverterOutputGroups& groups, double* y)
{
    ElementResult upper = add_capacitor(plus, midpoint, params.dc_capacitance, params.dc_initial_voltage);
    ElementResult lower = add_capacitor(midpoint, minus, params.dc_capacitance, params.dc_initial_voltage);
    y[dc_voltage_output(groups, 0)] = upper.slot[result_slot::voltage];
    y[dc_voltage_output(groups, 1)] = lower.slot[result_slot::voltage];
}

// Junctions, the three inductors, then the three EMFs.
void add_emf_star_load(const int (&ac_terminals)[3], const double* emfs, double inductance,
                       PhaseCurrentSense sense, const ConverterOutputGroups& groups, double* y)
{
    alloc_internal_nodes(emf_node_table, 3);
    for (int phase = 0; phase < 3; ++phase) {
        const int junction = emf_node_table[phase];
        ElementResult inductor = sense == PhaseCurrentSense::into_converter
                                     ? add_inductor(0, junction, inductance, 0.0)
                                     : add_inductor(junction, 0, inductance, 0.0);
        y[phase_current_output(groups, phase)] = inductor.slot[result_slot::current];
    }
    for (int phase = 0; phase < 3; ++phase) add_voltage_source(ac_terminals[phase], emf_node_table[phase], emfs[phase]);
}
