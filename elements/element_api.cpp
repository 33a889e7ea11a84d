// The netlist-facing layer of the linear elements, the probes and internal
// nodes: each call finds the running block's EngineState and calls one model.
#include "elements/stamp.h"
#include "platform/sfunction.h"

EngineState& running_engine_state() { return *static_cast<EngineState*>(ssGetUserData(current_block)); }

ElementResult add_resistor(int n1, int n2, double resistance)
{
    return stamp_resistor(n1, n2, resistance, running_engine_state());
}

ElementResult add_inductor(int n1, int n2, double inductance, double initial_current)
{
    return stamp_inductor(n1, n2, inductance, initial_current, running_engine_state());
}

ElementResult add_capacitor(int n1, int n2, double capacitance, double initial_voltage)
{
    return stamp_capacitor(n1, n2, capacitance, initial_voltage, running_engine_state());
}

ElementResult add_voltage_source(int n_plus, int n_minus, double voltage)
{
    return stamp_voltage_source(n_plus, n_minus, voltage, running_engine_state());
}

ElementResult add_current_source(int n_from, int n_to, double current)
{
    return stamp_current_source(n_from, n_to, current, running_engine_state());
}

ElementResult add_ammeter(int n_from, int n_to) { return stamp_ammeter(n_from, n_to, running_engine_state()); }

// Probes stamp nothing and count nothing, not even max_node.
ElementResult probe_node_voltage(int node)
{
    const EngineState& st = running_engine_state();
    ElementResult r = zero_result();
    if (st.pass_mode == stamping_pass) r.slot[result_slot::voltage] = node_value(st, node);
    return r;
}

ElementResult probe_voltage(int n1, int n2)
{
    const EngineState& st = running_engine_state();
    ElementResult r = zero_result();
    if (st.pass_mode == stamping_pass) r.slot[result_slot::voltage] = branch_voltage(st, n1, n2);
    return r;
}

// Counting pass: declares count internal nodes and zeroes the table.
// Stamping pass: fills the table with the next count internal node numbers.
void alloc_internal_nodes(int* table, int count)
{
    EngineState& st = running_engine_state();
    if (st.pass_mode == counting_pass) {
        st.internal_node_count += count;
        for (int i = 0; i < count; ++i) table[i] = 0;
        return;
    }
    for (int i = 0; i < count; ++i) table[i] = take_internal_node(st);
}
