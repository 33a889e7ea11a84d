// Capacitor: backward-Euler companion C/dt with a source from its accepted voltage.
#include "elements/stamp.h"

// Counts 4 positions; stamps (C/dt, -C/dt * vprev).  Its memory is step_solution.
ElementResult stamp_capacitor(int n1, int n2, double capacitance, double initial_voltage, EngineState& st)
{
    ElementResult r = zero_result();
    double C = capacitance;
    if (C < capacitance_floor) C = capacitance_floor;
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {n1, n2});
        st.nnz_estimate += 4;
        return r;
    }
    double g = C / current_step;
    r.slot[result_slot::voltage] = branch_voltage(st, n1, n2);
    double vprev = accepted_voltage(st, n1, n2);
    bool first_step = on_first_step();
    if (first_step) {
        vprev = initial_voltage;
        r.slot[result_slot::voltage] = initial_voltage;
    }
    double Ieq = -g * vprev;
    // On its first step the capacitor reports no current, exactly: g*v0 - g*v0
    // would be inf - inf once C/dt overflows (a large C in the marking pass).
    r.slot[result_slot::current] = first_step ? 0.0 : g * r.slot[result_slot::voltage] + Ieq;
    stamp_conductance(st, n1, n2, g, Ieq);
    return r;
}
