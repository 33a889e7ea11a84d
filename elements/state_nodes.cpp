// State nodes: an internal node with a unit capacitor to ground whose voltage
// integrates a scalar equation inside the circuit (machine speed and angle).
// The capacitor's backward-Euler companion carries the value from step to step.
#include "elements/stamp.h"

namespace {

constexpr double state_capacitance = 1.0;

// The node's number: 0 while counting, the next internal node while stamping.
int take_state_node(EngineState& st)
{
    if (st.pass_mode == counting_pass) {
        st.internal_node_count += 1;
        return 0;
    }
    return take_internal_node(st);
}

}  // namespace

// dx/dt = input: the node row reads (x - xp)/dt = input.
double integrator_node(double input, double initial_value, EngineState& st)
{
    int n = take_state_node(st);
    if (st.pass_mode == stamping_pass && n > 0) rhs_add(st, n, input);
    ElementResult cap = stamp_capacitor(n, 0, state_capacitance, initial_value, st);
    return cap.slot[result_slot::voltage];
}

// dx/dt = a*x + b*c, a*x taken at the new value: (x - xp)/dt - a*x = b*c.
//          n
//   n  [ 1/dt - a ] | xp/dt + b*c
double first_order_node(double a, double b, double c, double initial_value, EngineState& st)
{
    int n = take_state_node(st);
    if (st.pass_mode == stamping_pass && n > 0) rhs_add(st, n, b * c);
    ElementResult cap = stamp_capacitor(n, 0, state_capacitance, initial_value, st);
    if (st.pass_mode == counting_pass) {
        st.nnz_estimate += 4;
    } else if (n > 0) {
        matrix_add(st, n, n, -a);
    }
    return cap.slot[result_slot::voltage];
}
