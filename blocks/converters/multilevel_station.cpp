// Modular multilevel converter station: six averaged arms (an arm voltage
// source and an arm inductor each) between the DC poles, three DC fault
// switches, a star-delta transformer of three single-phase ideal
// transformers, an AC breaker of anti-parallel thyristors and the grid.
//
// ModularMultilevelStationParams: p[0] arm_inductance, p[1] grid_inductance,
// p[2] grid_resistance, p[3] leakage_inductance, p[4] winding_resistance,
// p[5] turns_ratio (delta over star), p[6] star_ground_resistance,
// p[7] pole_fault_resistance, p[8] positive_ground_fault_resistance,
// p[9] negative_ground_fault_resistance.
//
// Inputs: u[0]-u[5] arm voltages (upper a, lower a, upper b, lower b,
// upper c, lower c), u[6]-u[8] grid voltages a, b, c, u[9] DC load current,
// u[10] breaker gate, u[11]-u[13] fault commands (pole to pole, positive pole
// to ground, ground to negative pole).
//
// Outputs, ports 6, 3, 3, 3, 1: arm currents, converter AC currents, grid
// currents, converter terminal voltages, DC voltage.
#include "blocks/netlist.h"

namespace {

// Fixed nodes.
constexpr int positive_pole = 10;
constexpr int negative_pole = 11;
constexpr int terminal_a = 2, terminal_b = 4, terminal_c = 6;
constexpr int upper_inner_a = 1, upper_inner_b = 9, upper_inner_c = 8;
constexpr int lower_inner_a = 3, lower_inner_b = 5, lower_inner_c = 7;

// Internal nodes, refilled by every pass before any element reads them.
// g0-g2 grid source nodes a, b, c; g3-g5 grid inductor/resistor junctions;
// g6 star point; g7-g9 breaker, transformer side; g10-g12 breaker, grid side.
int grid_node_table[13];
// t0-t2 delta corners (t0 feeds terminal a, t2 terminal b, t1 terminal c);
// t3, t5, t7 delta winding terminals a, b, c; t4, t6, t8 delta inductor/
// resistor junctions; t9, t11, t13 star inductor/resistor junctions;
// t10, t12, t14 star winding terminals.
int transformer_node_table[15];

}  // namespace

// The station circuit: the same 53 element calls in every pass.
void modular_multilevel_station_netlist(const double* u, double* y, const double* p)
{
    block_name = "multilevel_station";

    SwitchParams pole_fault = default_switch_params;
    pole_fault.on_resistance = p[7];
    SwitchParams positive_ground_fault = default_switch_params;
    positive_ground_fault.on_resistance = p[8];
    SwitchParams negative_ground_fault = default_switch_params;
    negative_ground_fault.on_resistance = p[9];
    const SwitchParams breaker = default_switch_params;

    // DC load and arm inductors.
    ElementResult dc_load = add_current_source(positive_pole, negative_pole, u[9]);
    ElementResult upper_a = add_inductor(terminal_a, upper_inner_a, p[0], 0.0);
    ElementResult lower_a = add_inductor(lower_inner_a, terminal_a, p[0], 0.0);
    ElementResult upper_b = add_inductor(terminal_b, upper_inner_b, p[0], 0.0);
    ElementResult lower_b = add_inductor(lower_inner_b, terminal_b, p[0], 0.0);
    ElementResult upper_c = add_inductor(terminal_c, upper_inner_c, p[0], 0.0);
    ElementResult lower_c = add_inductor(lower_inner_c, terminal_c, p[0], 0.0);

    // DC fault switches.
    add_gated_switch(positive_pole, negative_pole, u[11], pole_fault);
    add_gated_switch(positive_pole, 0, u[12], positive_ground_fault);
    add_gated_switch(0, negative_pole, u[13], negative_ground_fault);

    // Arm sources, each measured from its end nearer the positive pole.
    add_voltage_source(positive_pole, upper_inner_a, u[0]);
    add_voltage_source(positive_pole, upper_inner_b, u[2]);
    add_voltage_source(lower_inner_b, negative_pole, u[3]);
    add_voltage_source(positive_pole, upper_inner_c, u[4]);
    add_voltage_source(lower_inner_c, negative_pole, u[5]);
    ElementResult terminal_a_voltage = probe_node_voltage(terminal_a);
    add_voltage_source(lower_inner_a, negative_pole, u[1]);
    ElementResult terminal_b_voltage = probe_node_voltage(terminal_b);
    ElementResult terminal_c_voltage = probe_node_voltage(terminal_c);

    // Grid behind its series inductor and resistor, the star point's
    // resistor to ground and the breaker.
    alloc_internal_nodes(grid_node_table, 13);
    const int* g = grid_node_table;
    add_inductor(g[0], g[3], p[1], 0.0);
    add_inductor(g[1], g[4], p[1], 0.0);
    add_inductor(g[2], g[5], p[1], 0.0);
    ElementResult grid_a = add_resistor(g[3], g[10], p[2]);
    ElementResult grid_b = add_resistor(g[4], g[11], p[2]);
    ElementResult grid_c = add_resistor(g[5], g[12], p[2]);
    add_resistor(0, g[6], p[6]);
    add_voltage_source(g[0], 0, u[6]);
    add_voltage_source(g[1], 0, u[7]);
    add_voltage_source(g[2], 0, u[8]);
    add_thyristor(g[10], g[7], u[10], breaker);
    add_thyristor(g[7], g[10], u[10], breaker);
    add_thyristor(g[11], g[8], u[10], breaker);
    add_thyristor(g[8], g[11], u[10], breaker);
    add_thyristor(g[12], g[9], u[10], breaker);
    add_thyristor(g[9], g[12], u[10], breaker);

    // Transformer: half the leakage and winding resistance in series with each
    // star winding, three times that share with each delta winding.
    alloc_internal_nodes(transformer_node_table, 15);
    const int* t = transformer_node_table;
    ElementResult converter_a = add_ammeter(t[0], terminal_a);
    ElementResult converter_b = add_ammeter(t[2], terminal_b);
    ElementResult converter_c = add_ammeter(t[1], terminal_c);
    add_inductor(g[8], t[11], p[3] * 0.5, 0.0);
    add_inductor(g[9], t[13], p[3] * 0.5, 0.0);
    add_inductor(t[3], t[4], (p[3] * 3.0) * 0.5, 0.0);
    add_inductor(g[7], t[9], p[3] * 0.5, 0.0);
    add_inductor(t[5], t[6], (p[3] * 3.0) * 0.5, 0.0);
    add_inductor(t[7], t[8], (p[3] * 3.0) * 0.5, 0.0);
    add_resistor(t[11], t[12], p[4] * 0.5);
    add_resistor(t[13], t[14], p[4] * 0.5);
    add_resistor(t[4], t[1], (p[4] * 3.0) * 0.5);
    add_resistor(t[9], t[10], p[4] * 0.5);
    add_resistor(t[6], t[0], (p[4] * 3.0) * 0.5);
    add_resistor(t[8], t[2], (p[4] * 3.0) * 0.5);
    // Delta winding of phase b between terminals a and b, of phase c between
    // c and b, of phase a between a and c.
    add_ideal_transformer(t[12], g[6], t[5], t[2], p[5]);
    add_ideal_transformer(t[14], g[6], t[7], t[1], p[5]);
    add_ideal_transformer(t[10], g[6], t[3], t[0], p[5]);

    const ElementResult* currents[12] = {&upper_a,     &lower_a,     &upper_b,     &lower_b,
                                         &upper_c,     &lower_c,     &converter_a, &converter_b,
                                         &converter_c, &grid_a,      &grid_b,      &grid_c};
    for (int k = 0; k < 12; ++k) y[k] = currents[k]->slot[result_slot::current];
    y[12] = terminal_a_voltage.slot[result_slot::voltage];
    y[13] = terminal_b_voltage.slot[result_slot::voltage];
    y[14] = terminal_c_voltage.slot[result_slot::voltage];
    y[15] = dc_load.slot[result_slot::voltage];
    set_port_widths({6, 3, 3, 3, 1});
}
