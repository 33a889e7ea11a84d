// What the DC-link converter blocks share: the parameter records, the five
// output groups, the bridge switches with the first leg's switch triples,
// the clamp diodes, the split DC link and the three-phase EMF star load.
//
// Inputs of every member: the gates, one per IGBT in the order the netlist
// adds them; then one AC-side source value per phase; then the DC load
// current, drawn out of DC+ and returned into DC-.
#pragma once

#include <span>

#include "blocks/netlist.h"

// The four values every member reads from its parameter vector.
struct DcLinkConverterParams {
    double ac_inductance;       // H: every AC-side inductor
    double dc_capacitance;      // F: the DC capacitor, or each of the two of a split link
    double dc_initial_voltage;  // V: its initial voltage, or that of each of the two
    double dc_resistance;       // Ohm: across the whole link, DC+ to DC-
};

// Where a block type keeps those four values in its parameter vector.
struct DcLinkParamLayout {
    int ac_inductance;
    int dc_capacitance;
    int dc_initial_voltage;
    int dc_resistance;
};

constexpr DcLinkParamLayout dc_link_converter_layout = {0, 1, 2, 3};
// TwoLevelLoadBridgeParams: p[1] and p[2] are not read.
constexpr DcLinkParamLayout two_level_load_bridge_layout = {0, 3, 4, 5};

DcLinkConverterParams read_converter_params(const double* p, const DcLinkParamLayout& layout);

// Output groups, one port each: the switch triples of the first leg's first
// and second switch (3 and 3), the phase currents, the DC capacitor voltages
// (upper then lower, or the one), the AC voltages.
struct ConverterOutputGroups {
    int phase_currents;
    int dc_voltages;
    int ac_voltages;
};

constexpr int switch_triple_width = 3;

inline int phase_current_output(const ConverterOutputGroups&, int phase) { return 2 * switch_triple_width + phase; }

inline int dc_voltage_output(const ConverterOutputGroups& groups, int capacitor)
{
    return 2 * switch_triple_width + groups.phase_currents + capacitor;
}

inline int ac_voltage_output(const ConverterOutputGroups& groups, int k)
{
    return 2 * switch_triple_width + groups.phase_currents + groups.dc_voltages + k;
}

// The width list, the last act of every pass.
void write_converter_port_widths(const ConverterOutputGroups& groups);

// First and second terminal of a device: collector and emitter, or anode and cathode.
struct Terminals {
    int first;
    int second;
};

// One IGBT with antiparallel diode per entry, entry k gated by gates[k], each
// with its own unchanged copy of the default device record; the first two
// entries are the first leg's first two switches, whose triples (switch
// current, diode current, collector-emitter voltage) go to y[0..5].
void add_bridge_switches(std::span<const Terminals> switches, const double* gates, double* y);

// One clamp diode per entry, default device record.
void add_clamp_diodes(std::span<const Terminals> diodes);

// Two equal capacitors in series, DC+ to midpoint to DC-, each starting at
// dc_initial_voltage; their voltages (DC+ side minus DC- side) in group 4.
void add_split_dc_capacitors(int plus, int midpoint, int minus, const DcLinkConverterParams& params,
                             const ConverterOutputGroups& groups, double* y);

// Which way a star load's phase currents count.
enum class PhaseCurrentSense {
    into_converter,    // inductors from ground to the junction
    out_of_converter,  // inductors from the junction to ground
};

// A star of one inductor and one EMF per phase, star point at ground: the
// three EMF junctions are taken from emf_node_table just before the three
// inductors, then each EMF runs from its AC terminal (+) to its junction (-).
// The inductor currents are the phase currents of group 3.
void add_emf_star_load(const int (&ac_terminals)[3], const double* emfs, double inductance,
                       PhaseCurrentSense sense, const ConverterOutputGroups& groups, double* y);
