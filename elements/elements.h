// The element library: the result record, the netlist-facing element API
// (add_*, probes, internal nodes) and the element models (stamp_*, state
// nodes) that composite models call with their EngineState.
#pragma once

#include <cstddef>
#include <utility>

#include "elements/switch_params.h"

struct EngineState;

constexpr int element_result_slots = 28;

// The floors the element models put under the values they are given, in
// place of refusing them: a resistance below it (0 and negatives included),
// an inductance of smaller magnitude (keeping its sign), a capacitance below it.
constexpr double resistance_floor = 1e-6;    // Ohm
constexpr double inductance_floor = 1e-9;    // H
constexpr double capacitance_floor = 1e-12;  // F

// A resistance as every model that inverts one takes it: anything below the
// floor is the floor's short, so the clamp is monotone and its conductance never
// exceeds 1e6 S.  A value that is not a number passes unchanged.
inline double floored_resistance(double resistance)
{
    return resistance < resistance_floor ? resistance_floor : resistance;
}

// Every element call returns one of these by value.  Unwritten slots are 0.
struct ElementResult {
    double slot[element_result_slots];
};

// Writes 0 into each slot by a store of its own.
template <std::size_t... slot_index>
inline void clear_result_slots(ElementResult& r, std::index_sequence<slot_index...>)
{
    ((r.slot[slot_index] = 0.0), ...);
}

// The record every element starts from: all slots 0.  Separate stores, which
// the compiler merges into a few vector stores, in place of a value-initialised
// record, which GCC turns into a string-store instruction whose start-up costs
// more than most elements' arithmetic.
inline ElementResult zero_result()
{
    ElementResult r;
    clear_result_slots(r, std::make_index_sequence<element_result_slots>{});
    return r;
}

// Named slots.
namespace result_slot {
constexpr int current = 0;        // first terminal to second (A)
constexpr int voltage = 1;        // first terminal minus second (V)
constexpr int port1_current = 2;  // transformer primary, IGBT switch path
constexpr int port2_current = 3;  // transformer secondary, controlled-source output, antiparallel diode
constexpr int port1_voltage = 5;  // transformer primary, control voltage, collector-emitter
constexpr int port2_voltage = 6;  // transformer secondary, controlled-source output
}  // namespace result_slot

// --- element API: netlists call these ---------------------------------------

ElementResult add_resistor(int n1, int n2, double resistance);
ElementResult add_inductor(int n1, int n2, double inductance, double initial_current);
ElementResult add_capacitor(int n1, int n2, double capacitance, double initial_voltage);
ElementResult add_voltage_source(int n_plus, int n_minus, double voltage);
ElementResult add_current_source(int n_from, int n_to, double current);
ElementResult add_ammeter(int n_from, int n_to);
ElementResult add_thyristor(int anode, int cathode, double gate, SwitchParams params);
ElementResult add_diode(int anode, int cathode, SwitchParams params);
ElementResult add_igbt_diode(int collector, int emitter, double gate, SwitchParams params);
ElementResult add_gated_switch(int n1, int n2, double gate, SwitchParams params);
ElementResult add_ideal_transformer(int p1, int p2, int s1, int s2, double ratio);
ElementResult probe_node_voltage(int node);
ElementResult probe_voltage(int n1, int n2);
void alloc_internal_nodes(int* table, int count);

// The running block's EngineState (the user data of current_block).
EngineState& running_engine_state();

// --- element models ------------------------------------------------------------

ElementResult stamp_resistor(int n1, int n2, double resistance, EngineState& state);
ElementResult stamp_inductor(int n1, int n2, double inductance, double initial_current, EngineState& state);
ElementResult stamp_capacitor(int n1, int n2, double capacitance, double initial_voltage, EngineState& state);
ElementResult stamp_series_rc(int n1, int n2, double resistance, double capacitance, EngineState& state);
ElementResult stamp_series_rl(int n1, int n2, double resistance, double inductance, double initial_current,
                              EngineState& state);
ElementResult stamp_voltage_source(int n_plus, int n_minus, double voltage, EngineState& state);
ElementResult stamp_current_source(int n_from, int n_to, double current, EngineState& state);
ElementResult stamp_ammeter(int n_from, int n_to, EngineState& state);

ElementResult stamp_thyristor(int anode, int cathode, double gate, const SwitchParams& params, EngineState& state);
ElementResult stamp_diode(int anode, int cathode, const SwitchParams& params, EngineState& state);
ElementResult stamp_igbt_diode(int collector, int emitter, double gate, const SwitchParams& params,
                               EngineState& state);
ElementResult stamp_variable_resistor(int n1, int n2, double resistance, EngineState& state);

ElementResult stamp_vccs(int c_plus, int c_minus, int o_plus, int o_minus, double gain, EngineState& state);
ElementResult stamp_vcvs1(int c_plus, int c_minus, int o_plus, int o_minus, double gain, EngineState& state);
ElementResult stamp_vcvs2(int c1_plus, int c1_minus, int c2_plus, int c2_minus, int o_plus, int o_minus,
                          double gain1, double gain2, EngineState& state);
ElementResult stamp_vcvs3(int c1_plus, int c1_minus, int c2_plus, int c2_minus, int c3_plus, int c3_minus,
                          int o_plus, int o_minus, double gain1, double gain2, double gain3, EngineState& state);
ElementResult stamp_ideal_transformer(int p1, int p2, int s1, int s2, double ratio, EngineState& state);
double integrator_node(double input, double initial_value, EngineState& state);
double first_order_node(double a, double b, double c, double initial_value, EngineState& state);
