// Ideal transformer: v(s1) - v(s2) = ratio*(v(p1) - v(p2)) on one branch
// unknown, the secondary current, which the primary carries scaled by ratio, so
// the element takes no power.  Ties of 1e-8 S join p1 to s2 and p2 to s1.
#include "elements/stamp.h"

namespace {
constexpr double tie_conductance = 1e-8;
}  // namespace

//            p1       p2       s1       s2        k
//   p1  [  +1e-8                      -1e-8    -ratio ]
//   p2  [           +1e-8    -1e-8             +ratio ]
//   s1  [           -1e-8    +1e-8               +1   ]
//   s2  [  -1e-8                      +1e-8      -1   ]
//   k   [ -ratio   +ratio     +1       -1             ]
ElementResult stamp_ideal_transformer(int p1, int p2, int s1, int s2, double ratio, EngineState& st)
{
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {p1, p2, s1, s2});
        st.branch_count += 1;
        st.nnz_estimate += 12;
        return r;
    }
    int k = take_branch(st);
    const int terminals[4] = {p1, p2, s1, s2};
    const double coefficients[4] = {-ratio, ratio, 1.0, -1.0};
    for (int i = 0; i < 4; ++i) {
        if (terminals[i] <= 0) continue;
        matrix_add(st, terminals[i], terminals[i], tie_conductance);
        stamp_branch(st, k, terminals[i], coefficients[i]);
    }
    if (p2 > 0 && s1 > 0) {
        matrix_add(st, p2, s1, -tie_conductance);
        matrix_add(st, s1, p2, -tie_conductance);
    }
    if (p1 > 0 && s2 > 0) {
        matrix_add(st, p1, s2, -tie_conductance);
        matrix_add(st, s2, p1, -tie_conductance);
    }
    double ik = node_value(st, k);
    r.slot[result_slot::port2_current] = ik;
    r.slot[result_slot::port1_voltage] = branch_voltage(st, p1, p2);
    r.slot[result_slot::port1_current] = -(ik * ratio);
    r.slot[result_slot::port2_voltage] = r.slot[result_slot::port1_voltage] * ratio;
    return r;
}

ElementResult add_ideal_transformer(int p1, int p2, int s1, int s2, double ratio)
{
    return stamp_ideal_transformer(p1, p2, s1, s2, ratio, running_engine_state());
}
