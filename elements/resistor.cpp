// Resistor: a conductance 1/R between its terminals.
#include "elements/stamp.h"

// Counts 4 positions; stamps g = 1/R (R below the floor taken as the floor).
ElementResult stamp_resistor(int n1, int n2, double resistance, EngineState& st)
{
    ElementResult r = zero_result();
    double R = floored_resistance(resistance);
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {n1, n2});
        st.nnz_estimate += 4;
        return r;
    }
    double g = 1.0 / R;
    stamp_conductance(st, n1, n2, g, 0.0);
    double v = branch_voltage(st, n1, n2);
    r.slot[result_slot::voltage] = v;
    r.slot[result_slot::current] = v * g;
    return r;
}
