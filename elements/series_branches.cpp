// Series R-C and series R-L branches: one companion conductance for the pair,
// one history slot holding the branch current.  Within a step each branch is
// the resistance R + dt/C or R + L/dt; where that is below the resistance
// floor the branch is the floor's short, its R raised to make up the
// difference, as a resistor below the floor is.  L and C themselves keep the
// values given (no floor), so that C = 0 is open and L = 0 a resistor.
#include "elements/stamp.h"

namespace {

// R, raised where R plus the storage element's companion resistance is below the floor.
double floored_series_resistance(double resistance, double companion_resistance)
{
    if (resistance + companion_resistance < resistance_floor) return resistance_floor - companion_resistance;
    return resistance;
}

}  // namespace

// R in series with C; no first-step rule (starts uncharged).
ElementResult stamp_series_rc(int n1, int n2, double resistance, double capacitance, EngineState& st)
{
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {n1, n2});
        st.history_count += 1;
        st.nnz_estimate += 4;
        return r;
    }
    int k = take_history_slot(st);
    double dt_over_C = 1.0 / (capacitance / current_step);
    double R = floored_series_resistance(resistance, dt_over_C);
    double Geq = 1.0 / (R + dt_over_C);
    double v = branch_voltage(st, n1, n2);
    r.slot[result_slot::voltage] = v;
    double vp = accepted_voltage(st, n1, n2);
    double vc = vp - R * st.step_history[k];
    double Ieq = -Geq * vc;
    double i = Geq * v + Ieq;
    r.slot[result_slot::current] = i;
    st.history[k] = i;
    r.slot[10] = v - R * i;
    stamp_conductance(st, n1, n2, Geq, Ieq);
    r.slot[8] = r.slot[0];
    r.slot[9] = r.slot[1];
    return r;
}

// R in series with L; reports initial_current on the first step.
ElementResult stamp_series_rl(int n1, int n2, double resistance, double inductance, double initial_current,
                              EngineState& st)
{
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {n1, n2});
        st.history_count += 1;
        st.nnz_estimate += 4;
        return r;
    }
    int k = take_history_slot(st);
    double L_over_dt = 1.0 / (current_step / inductance);
    double R = floored_series_resistance(resistance, L_over_dt);
    double Geq = 1.0 / (L_over_dt + R);
    double v = branch_voltage(st, n1, n2);
    r.slot[result_slot::voltage] = v;
    double Ieq = Geq * L_over_dt * st.step_history[k];
    double i = Geq * v + Ieq;
    r.slot[10] = v - R * i;
    r.slot[result_slot::current] = on_first_step() ? initial_current : i;
    st.history[k] = r.slot[result_slot::current];
    stamp_conductance(st, n1, n2, Geq, Ieq);
    r.slot[8] = r.slot[0];
    r.slot[9] = r.slot[1];
    return r;
}
