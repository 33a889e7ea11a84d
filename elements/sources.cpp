// Independent sources and the ammeter.
#include "elements/stamp.h"

// Voltage source: branch unknown k, row k states v(n_plus) - v(n_minus) = voltage.
//          n+   n-   k  | rhs
//   n+  [            +1 ]
//   n-  [            -1 ]
//   k   [  +1   -1      ] | +voltage
ElementResult stamp_voltage_source(int n_plus, int n_minus, double voltage, EngineState& st)
{
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {n_plus, n_minus});
        st.branch_count += 1;
        st.nnz_estimate += 4;
        return r;
    }
    int k = take_branch(st);
    rhs_add(st, k, voltage);
    stamp_branch(st, k, n_plus, 1.0);
    stamp_branch(st, k, n_minus, -1.0);
    r.slot[result_slot::current] = node_value(st, k);
    r.slot[result_slot::voltage] = branch_voltage(st, n_plus, n_minus);
    r.slot[8] = r.slot[0];
    r.slot[9] = r.slot[1];
    return r;
}

// Current source: draws current out of n_from and delivers it into n_to; no matrix entry.
ElementResult stamp_current_source(int n_from, int n_to, double current, EngineState& st)
{
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {n_from, n_to});
        return r;
    }
    rhs_add(st, n_from, -current);
    rhs_add(st, n_to, current);
    r.slot[result_slot::current] = current;
    r.slot[result_slot::voltage] = branch_voltage(st, n_from, n_to);
    r.slot[8] = r.slot[0];
    r.slot[9] = r.slot[1];
    return r;
}

// Ammeter: a zero-volt source whose branch unknown is the measured current.
ElementResult stamp_ammeter(int n_from, int n_to, EngineState& st)
{
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {n_from, n_to});
        st.branch_count += 1;
        st.nnz_estimate += 4;
        return r;
    }
    int k = take_branch(st);
    stamp_branch(st, k, n_from, 1.0);
    stamp_branch(st, k, n_to, -1.0);
    r.slot[result_slot::current] = node_value(st, k);
    r.slot[result_slot::voltage] = 0.0;
    return r;
}
