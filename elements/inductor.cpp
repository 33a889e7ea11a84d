// Inductor: backward-Euler companion dt/L in parallel with its accepted current.
#include <cmath>

#include "elements/stamp.h"

// Counts one history slot and 4 positions; stamps (dt/L, Ih).
ElementResult stamp_inductor(int n1, int n2, double inductance, double initial_current, EngineState& st)
{
    ElementResult r = zero_result();
    double L = inductance;
    // Keeps the sign and lets zero become +1e-9, so the division below stays finite.
    if (L >= 0 && L < inductance_floor) L = inductance_floor;
    if (L < 0 && L > -inductance_floor) L = -inductance_floor;
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {n1, n2});
        st.history_count += 1;
        st.nnz_estimate += 4;
        return r;
    }
    int k = take_history_slot(st);
    double g = current_step / L;
    double Ih = st.step_history[k];
    double v = branch_voltage(st, n1, n2);
    r.slot[result_slot::voltage] = v;
    // With g = 0.001, v = 10 and Ih = 2, i is 2.01.
    double i = g * v + Ih;
    if (on_first_step()) {
        // The reported current leaves out g * v here, though g is still stamped.
        Ih = initial_current;
        i = initial_current;
    }
    r.slot[result_slot::current] = i;
    // Written to history while Ih is read from step_history, so repeated passes don't accumulate.
    st.history[k] = i;
    stamp_conductance(st, n1, n2, g, Ih);
    return r;
}
