// Pi sections, section chains and the three-phase line of uncoupled phases,
// built from the linear elements.  They keep no state: the series elements'
// history slots carry the line currents from step to step.
#include "blocks/lines/lines.h"

#include "elements/stamp.h"

namespace {

// Port currents and voltages of a section from its series branch and its
// two end capacitors:
//   port1_current = i(n1 cap) + i(series)    port1_voltage = v(n1) - v(ref)
//   port2_current = i(n2 cap) - i(series)    port2_voltage = v(n2) - v(ref)
ElementResult section_result(const ElementResult& series, const ElementResult& end1, const ElementResult& end2)
{
    using namespace result_slot;
    ElementResult r = zero_result();
    r.slot[port1_current] = end1.slot[current] + series.slot[current];
    r.slot[port2_current] = end2.slot[current] - series.slot[current];
    r.slot[port1_voltage] = end1.slot[voltage];
    r.slot[port2_voltage] = end2.slot[voltage];
    return r;
}

// The two end capacitors of a section, each half of its shunt capacitance.
ElementResult stamp_section_ends(const ElementResult& series, int n1, int ref, int n2, double capacitance_per_length,
                                 double length, EngineState& st)
{
    ElementResult end1 = stamp_capacitor(n1, ref, (capacitance_per_length * length) * 0.5, 0.0, st);
    ElementResult end2 = stamp_capacitor(n2, ref, (capacitance_per_length * length) * 0.5, 0.0, st);
    return section_result(series, end1, end2);
}

}  // namespace

// Series inductor (floored as every inductor), then the end capacitors.
ElementResult stamp_pi_section(int n1, int ref, int n2, double inductance_per_length, double capacitance_per_length,
                               double length, EngineState& st)
{
    ElementResult series = stamp_inductor(n1, n2, inductance_per_length * length, 0.0, st);
    return stamp_section_ends(series, n1, ref, n2, capacitance_per_length, length, st);
}

// R' is tested before it meets a length, so a whole chain either has series
// resistance or has none; the R-L branch has no inductance floor.
ElementResult stamp_rl_pi_section(int n1, int ref, int n2, double inductance_per_length,
                                  double capacitance_per_length, double resistance_per_length, double length,
                                  EngineState& st)
{
    if (resistance_per_length == 0.0)
        return stamp_pi_section(n1, ref, n2, inductance_per_length, capacitance_per_length, length, st);
    ElementResult series =
        stamp_series_rl(n1, n2, resistance_per_length * length, inductance_per_length * length, 0.0, st);
    return stamp_section_ends(series, n1, ref, n2, capacitance_per_length, length, st);
}

// N sections of len/N: n1 - t[0] - ... - t[N-2] - n2.  Ends 1 of the result
// come from the first section, ends 2 from the last.  A count the junction
// table cannot hold stamps nothing: counting, it declares nothing; stamping
// (a count changed during the run), it stops the run as a structure change.
ElementResult stamp_section_chain(int n1, int ref, int n2, double inductance_per_length,
                                  double capacitance_per_length, double resistance_per_length, double length,
                                  int section_count, EngineState& st)
{
    const int N = section_count;
    if (N < 1 || N > max_section_count) {
        if (st.pass_mode == stamping_pass) st.structure_changed = 1;
        return zero_result();
    }
    if (N == 1)
        return stamp_rl_pi_section(n1, ref, n2, inductance_per_length, capacitance_per_length,
                                   resistance_per_length, length, st);

    int junction[junction_table_size];
    if (st.pass_mode == counting_pass) {
        st.internal_node_count += N - 1;
        for (int k = 0; k < N - 1; ++k) junction[k] = 0;
    } else {
        for (int k = 0; k < N - 1; ++k) junction[k] = take_internal_node(st);
    }
    const double section_length = length / static_cast<double>(N);
    ElementResult first = zero_result(), last = zero_result();
    for (int k = 0; k < N; ++k) {
        int from = k == 0 ? n1 : junction[k - 1];
        int to = k == N - 1 ? n2 : junction[k];
        ElementResult r = stamp_rl_pi_section(from, ref, to, inductance_per_length, capacitance_per_length,
                                              resistance_per_length, section_length, st);
        if (k == 0) first = r;
        if (k == N - 1) last = r;
    }
    ElementResult r = zero_result();
    r.slot[result_slot::port1_current] = first.slot[result_slot::port1_current];
    r.slot[result_slot::port1_voltage] = first.slot[result_slot::port1_voltage];
    r.slot[result_slot::port2_current] = last.slot[result_slot::port2_current];
    r.slot[result_slot::port2_voltage] = last.slot[result_slot::port2_voltage];
    return r;
}

// Phases a, b, c in that order, each a chain with the same values.
ElementResult stamp_phase_line(int a1, int b1, int c1, int a2, int b2, int c2, int ref,
                               double resistance_per_length, double inductance_per_length,
                               double capacitance_per_length, double length, int section_count, EngineState& st)
{
    const int ends[3][2] = {{a1, a2}, {b1, b2}, {c1, c2}};
    ElementResult r = zero_result();
    for (int phase = 0; phase < 3; ++phase) {
        ElementResult chain = stamp_section_chain(ends[phase][0], ref, ends[phase][1], inductance_per_length,
                                                  capacitance_per_length, resistance_per_length, length,
                                                  section_count, st);
        r.slot[line_slot::sending_current + phase] = chain.slot[result_slot::port1_current];
        r.slot[line_slot::receiving_current + phase] = chain.slot[result_slot::port2_current];
        r.slot[line_slot::sending_voltage + phase] = chain.slot[result_slot::port1_voltage];
        r.slot[line_slot::receiving_voltage + phase] = chain.slot[result_slot::port2_voltage];
    }
    return r;
}

ElementResult add_phase_section_line(int a1, int b1, int c1, int a2, int b2, int c2, int ref,
                                     double resistance_per_length, double inductance_per_length,
                                     double capacitance_per_length, double length, int section_count)
{
    return stamp_phase_line(a1, b1, c1, a2, b2, c2, ref, resistance_per_length, inductance_per_length,
                            capacitance_per_length, length, section_count, running_engine_state());
}
