// Voltage-controlled sources: the current source and the voltage sources with
// one, two and three control pairs.  Each ties its control side to its output
// side (1e-8 S, or 1e6 Ohm for the multi-pair sources) so that a machine's
// coupling network never floats.
#include "elements/stamp.h"

namespace {

constexpr double tie_conductance = 1e-8;
constexpr double tie_resistance = 1e6;

// One control pair of a multi-pair source: gain on row k against the pair.
void stamp_control_pair(EngineState& st, int k, int c_plus, int c_minus, double gain)
{
    if (c_plus > 0) matrix_add(st, k, c_plus, -gain);
    if (c_minus > 0) matrix_add(st, k, c_minus, gain);
}

// Counting pass of a multi-pair source after its tie resistor.
void count_multi_pair(EngineState& st, std::initializer_list<int> nodes, int declared)
{
    count_terminals(st, nodes);
    st.device_slot_count += 1;
    st.branch_count += 1;
    st.nnz_estimate += declared;
}

// Output branch of a multi-pair source: row k states v(o_plus) - v(o_minus) = ...
void stamp_output_branch(EngineState& st, int k, int o_plus, int o_minus)
{
    stamp_branch(st, k, o_plus, 1.0);
    stamp_branch(st, k, o_minus, -1.0);
}

// Results shared by the multi-pair sources.
void multi_pair_results(ElementResult& r, const EngineState& st, int k, double vout)
{
    double ik = node_value(st, k);
    r.slot[result_slot::current] = ik;
    r.slot[result_slot::voltage] = vout;
    r.slot[result_slot::port1_current] = 0.0;
    r.slot[result_slot::port2_current] = ik;
    r.slot[result_slot::port2_voltage] = vout;
}

}  // namespace

// Current gain*vc from o_plus to o_minus, plus the tie c_minus to o_plus:
//            c+      c-            o+
//   c-  [          +1e-8          -1e-8 ]
//   o+  [ +gain    -gain-1e-8     +1e-8 ]
//   o-  [ -gain    +gain                ]
ElementResult stamp_vccs(int c_plus, int c_minus, int o_plus, int o_minus, double gain, EngineState& st)
{
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {c_plus, c_minus, o_plus, o_minus});
        st.nnz_estimate += 4;
        return r;
    }
    if (c_minus > 0) matrix_add(st, c_minus, c_minus, tie_conductance);
    if (o_plus > 0) {
        matrix_add(st, o_plus, o_plus, tie_conductance);
        if (c_plus > 0) matrix_add(st, o_plus, c_plus, gain);
    }
    if (o_minus > 0 && c_minus > 0) matrix_add(st, o_minus, c_minus, gain);
    if (o_plus > 0 && c_minus > 0) {
        matrix_add(st, o_plus, c_minus, -tie_conductance);
        matrix_add(st, c_minus, o_plus, -tie_conductance);
        matrix_add(st, o_plus, c_minus, -gain);
    }
    if (o_minus > 0 && c_plus > 0) matrix_add(st, o_minus, c_plus, -gain);
    double vc = branch_voltage(st, c_plus, c_minus);
    double vo = branch_voltage(st, o_plus, o_minus);
    r.slot[result_slot::current] = gain * vc;
    r.slot[result_slot::voltage] = vo;
    r.slot[result_slot::port1_current] = 0.0;
    r.slot[result_slot::port2_current] = r.slot[result_slot::current];
    r.slot[result_slot::port1_voltage] = vc;
    r.slot[result_slot::port2_voltage] = vo;
    return r;
}

// v(o_plus) - v(o_minus) = gain*vc on branch k, plus the tie c_minus to o_plus:
//            c+      c-       o+      o-     k
//   c-  [           +1e-8    -1e-8               ]
//   o+  [           -1e-8    +1e-8           +1  ]
//   o-  [                                    -1  ]
//   k   [ -gain    +gain      +1      -1         ]
// The ±1 are assigned first, so a control terminal on an output terminal adds its gain to them.
ElementResult stamp_vcvs1(int c_plus, int c_minus, int o_plus, int o_minus, double gain, EngineState& st)
{
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {c_plus, c_minus, o_plus, o_minus});
        st.branch_count += 1;
        st.nnz_estimate += 6;
        return r;
    }
    int k = take_branch(st);
    if (o_plus > 0) {
        matrix_add(st, o_plus, o_plus, tie_conductance);
        stamp_branch(st, k, o_plus, 1.0);
    }
    stamp_branch(st, k, o_minus, -1.0);
    if (c_plus > 0) matrix_add(st, k, c_plus, -gain);
    if (c_minus > 0) {
        matrix_add(st, c_minus, c_minus, tie_conductance);
        matrix_add(st, k, c_minus, gain);
        if (o_plus > 0) {
            matrix_add(st, c_minus, o_plus, -tie_conductance);
            matrix_add(st, o_plus, c_minus, -tie_conductance);
        }
    }
    double vc = branch_voltage(st, c_plus, c_minus);
    double ik = node_value(st, k);
    r.slot[result_slot::current] = ik;
    r.slot[result_slot::voltage] = gain * vc;
    r.slot[result_slot::port1_current] = 0.0;
    r.slot[result_slot::port2_current] = ik;
    r.slot[result_slot::port1_voltage] = vc;
    r.slot[result_slot::port2_voltage] = r.slot[result_slot::voltage];
    return r;
}

// v(o_plus) - v(o_minus) = gain1*vc1 + gain2*vc2 on branch k, with a 1e6 Ohm
// tie from c2_minus to o_plus; takes a device slot that holds nothing.
//            c1+     c1-     c2+     c2-     o+   o-   k
//   o+  [                                             +1 ]
//   o-  [                                             -1 ]
//   k   [ -gain1  +gain1  -gain2  +gain2     +1   -1     ]
ElementResult stamp_vcvs2(int c1_plus, int c1_minus, int c2_plus, int c2_minus, int o_plus, int o_minus,
                          double gain1, double gain2, EngineState& st)
{
    stamp_resistor(c2_minus, o_plus, tie_resistance, st);
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_multi_pair(st, {c1_plus, c1_minus, c2_plus, c2_minus, o_plus, o_minus}, 8);
        return r;
    }
    int k = take_branch(st);
    take_device_slot(st);
    stamp_output_branch(st, k, o_plus, o_minus);
    stamp_control_pair(st, k, c1_plus, c1_minus, gain1);
    stamp_control_pair(st, k, c2_plus, c2_minus, gain2);
    double vc1 = branch_voltage(st, c1_plus, c1_minus);
    double vc2 = branch_voltage(st, c2_plus, c2_minus);
    double vout = gain1 * vc1 + gain2 * vc2;
    multi_pair_results(r, st, k, vout);
    r.slot[8] = vc1;
    r.slot[9] = vc2;
    r.slot[10] = vout;
    r.slot[11] = node_value(st, k);
    return r;
}

// The same with three control pairs; the tie runs from c3_minus to o_plus.
ElementResult stamp_vcvs3(int c1_plus, int c1_minus, int c2_plus, int c2_minus, int c3_plus, int c3_minus,
                          int o_plus, int o_minus, double gain1, double gain2, double gain3, EngineState& st)
{
    stamp_resistor(c3_minus, o_plus, tie_resistance, st);
    ElementResult r = zero_result();
    if (st.pass_mode == counting_pass) {
        count_multi_pair(st, {c1_plus, c1_minus, c2_plus, c2_minus, c3_plus, c3_minus, o_plus, o_minus}, 10);
        return r;
    }
    int k = take_branch(st);
    take_device_slot(st);
    stamp_output_branch(st, k, o_plus, o_minus);
    stamp_control_pair(st, k, c1_plus, c1_minus, gain1);
    stamp_control_pair(st, k, c2_plus, c2_minus, gain2);
    stamp_control_pair(st, k, c3_plus, c3_minus, gain3);
    double vc1 = branch_voltage(st, c1_plus, c1_minus);
    double vc2 = branch_voltage(st, c2_plus, c2_minus);
    double vc3 = branch_voltage(st, c3_plus, c3_minus);
    double vout = gain1 * vc1 + gain2 * vc2 + gain3 * vc3;
    multi_pair_results(r, st, k, vout);
    r.slot[8] = vc1;
    r.slot[9] = vc2;
    r.slot[10] = vc3;
    return r;
}
