// Small circuits that exercise the engine through a real deliverable.  p[0]
// selects the circuit; the others read further parameters and inputs as noted.
#include <cmath>
#include <limits>

#include <iterator>

#include "blocks/netlist.h"
#include "engine/engine.h"

namespace {

// Outputs copied from an input, a NaN, and a slot rewritten with the output fill.
void sentinel_rule(const double* u, double* y, const double*)
{
    y[0] = u[0];
    y[1] = std::numeric_limits<double>::quiet_NaN();
    y[2] = 0.991117;
}

// Slots 1 to 3 untouched in the counting pass, 0 and 4 written.
void gap_in_outputs(const double*, double* y, const double*)
{
    y[0] = 0.0;
    y[4] = 0.0;
}

// Thirteen outputs y[j] = j in ports of widths 3, 3, 3, 1, 3.
void thirteen_outputs(const double*, double* y, const double*)
{
    for (int j = 0; j < 13; ++j) y[j] = j;
    set_port_widths({3, 3, 3, 1, 3});
}

// Three outputs in one port.
void one_wide_port(const double*, double* y, const double*)
{
    for (int j = 0; j < 3; ++j) y[j] = 10 + j;
    set_port_widths({-1});
}

// A voltage source, an R-L-C chain through two internal nodes, an ammeter and
// a load: V(1,0) L(1,t0) R(t0,t1) C(t1,0) A(t1,2) R2(2,0).  p[1] V, p[2] L,
// p[3] R, p[4] C, p[5] R2.  Reports the numbers the elements were given.
void numbered_chain(const double*, double* y, const double* p)
{
    static int t[2];
    const EngineState& st = running_engine_state();
    add_voltage_source(1, 0, p[1]);
    alloc_internal_nodes(t, 2);
    y[4] = add_inductor(1, t[0], p[2], 0.0).slot[result_slot::current];
    add_resistor(t[0], t[1], p[3]);
    y[5] = add_capacitor(t[1], 0, p[4], 0.0).slot[result_slot::voltage];
    y[6] = add_ammeter(t[1], 2).slot[result_slot::current];
    add_resistor(2, 0, p[5]);
    y[0] = t[0];
    y[1] = t[1];
    y[2] = st.pass_mode == stamping_pass ? st.next_branch : 0;
    y[3] = st.pattern_count;
    y[7] = st.nnz_estimate;
}

// A current source from ground into node 1 carrying u[0], on a resistor p[1].
void driven_resistor(const double* u, double* y, const double* p)
{
    y[0] = add_current_source(0, 1, u[0]).slot[result_slot::current];
    y[1] = add_resistor(1, 0, p[1]).slot[result_slot::voltage];
}

// Two nodes joined by a resistor, fed by a current, with no path to ground:
// the system is singular.
void floating_pair(const double* u, double* y, const double*)
{
    add_current_source(0, 1, u[0]);
    y[0] = add_resistor(1, 2, 1.0).slot[result_slot::voltage];
    y[1] = probe_node_voltage(1).slot[result_slot::voltage];
}

// A resistor that declares far fewer matrix entries than it writes.
void under_declared(const double*, double* y, const double*)
{
    EngineState& st = running_engine_state();
    add_current_source(0, 1, 1.0);
    y[0] = add_resistor(1, 2, 1.0).slot[result_slot::voltage];
    add_resistor(2, 0, 1.0);
    if (st.pass_mode == counting_pass) st.nnz_estimate = 1;
}

// p[1] inductors in parallel on a voltage source: the count of element calls
// follows a parameter.
void parameter_sized(const double* u, double* y, const double* p)
{
    add_voltage_source(1, 0, u[0]);
    double total = 0;
    for (int k = 0; k < static_cast<int>(p[1]); ++k) total += add_inductor(1, 0, 1.0, 0.0).slot[result_slot::current];
    y[0] = total;
}

// The resistor divider V(1,0) R(1,2) R(2,0) with V from u[0].
void divider(const double* u, double* y, const double* p)
{
    add_voltage_source(1, 0, u[0]);
    add_resistor(1, 2, p[1]);
    y[0] = add_resistor(2, 0, p[2]).slot[result_slot::voltage];
}

// A current that flips with every pass into a resistor: no step ever settles.
void never_settles(const double*, double* y, const double*)
{
    const EngineState& st = running_engine_state();
    add_current_source(0, 1, st.iteration_count % 2);
    y[0] = add_resistor(1, 0, 1.0).slot[result_slot::voltage];
}

// No unknowns; y[0] = u[0] and y[1] = u[0] * p[1], which overflows for a
// large enough product although input and parameter are finite.
void scaled_input(const double* u, double* y, const double* p)
{
    y[0] = u[0];
    y[1] = u[0] * p[1];
}

const NetlistFunction circuits[] = {sentinel_rule,   gap_in_outputs, thirteen_outputs, one_wide_port,
                                    numbered_chain,  driven_resistor, floating_pair,   under_declared,
                                    parameter_sized, divider,         never_settles,   scaled_input};

}  // namespace

void engine_fixture_netlist(const double* u, double* y, const double* p)
{
    block_name = "engine_fixture";
    int which = static_cast<int>(p[0]);
    if (which >= 0 && which < static_cast<int>(std::size(circuits))) circuits[which](u, y, p);
}
