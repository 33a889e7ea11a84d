// Small circuits that exercise the switching devices, controlled sources,
// transformer and state nodes through a real deliverable.  p[0] selects the
// circuit; each circuit's comment lists the parameters and inputs it reads.
#include <cmath>
#include <cstdio>

#include "blocks/netlist.h"
#include "engine/engine.h"

namespace {

// Switch record from p[first..first+4]: Vf, Ron, Roff, hold time, has_snubber.
SwitchParams switch_params_from(const double* p, int first)
{
    SwitchParams sp = default_switch_params;
    sp.forward_voltage = p[first];
    sp.on_resistance = p[first + 1];
    sp.off_resistance = p[first + 2];
    sp.hold_time = p[first + 3];
    sp.has_snubber = static_cast<int>(p[first + 4]);
    return sp;
}

// Passes run so far in this step (0 while counting and in the marking pass).
int pass_number()
{
    const EngineState& st = running_engine_state();
    return st.pass_mode == stamping_pass ? st.iteration_count : 0;
}

// One device across a voltage source u[0] between node 1 and ground, gate u[1].
// p[1] device (0 thyristor, 1 diode, 2 IGBT with diode, 3 gated switch),
// p[2..6] switch record.  y: device slots 0, 1, 2, 3, 5, source current, passes.
void device_on_source(const double* u, double* y, const double* p)
{
    ElementResult source = add_voltage_source(1, 0, u[0]);
    SwitchParams sp = switch_params_from(p, 2);
    ElementResult d{};
    switch (static_cast<int>(p[1])) {
        case 0: d = add_thyristor(1, 0, u[1], sp); break;
        case 1: d = add_diode(1, 0, sp); break;
        case 2: d = add_igbt_diode(1, 0, u[1], sp); break;
        default: d = add_gated_switch(1, 0, u[1], sp); break;
    }
    y[0] = d.slot[result_slot::current];
    y[1] = d.slot[result_slot::voltage];
    y[2] = d.slot[result_slot::port1_current];
    y[3] = d.slot[result_slot::port2_current];
    y[4] = d.slot[result_slot::port1_voltage];
    y[5] = source.slot[result_slot::current];
    y[6] = pass_number();
}

constexpr int scripted_passes = 6;

// A thyristor across a source whose voltage is scripted pass by pass: u[1] in
// pass 1, u[2] in pass 2, u[3] from pass 3 on; gate u[0]; p[2..6] switch
// record.  y[0] passes, y[p] the thyristor's slot 0 in pass p (1e300, the
// tests' pass_not_run: not run; a row must stay finite).
void scripted_thyristor(const double* u, double* y, const double* p)
{
    int pass = pass_number();
    double v = pass == 1 ? u[1] : pass == 2 ? u[2] : u[3];
    add_voltage_source(1, 0, v);
    ElementResult t = add_thyristor(1, 0, u[0], switch_params_from(p, 2));
    if (pass <= 1) {
        double fill = pass == 0 ? 0.0 : 1e300;
        for (int j = 1; j <= scripted_passes; ++j) y[j] = fill;
    }
    if (pass >= 1 && pass <= scripted_passes) y[pass] = t.slot[result_slot::current];
    y[0] = pass;
}

// Single-phase diode bridge: source u[0] from node 1 to node 2, diodes 1-3,
// 2-3, 0-1, 0-2, load p[1] from node 3 to ground; p[2..4] Vf, Ron, Roff.
// y: load current, load voltage, source current, passes.
void diode_rectifier(const double* u, double* y, const double* p)
{
    SwitchParams sp = switch_params_from(p, 2);
    sp.hold_time = 0.0;
    sp.has_snubber = 0;
    ElementResult source = add_voltage_source(1, 2, u[0]);
    add_diode(1, 3, sp);
    add_diode(2, 3, sp);
    add_diode(0, 1, sp);
    add_diode(0, 2, sp);
    ElementResult load = add_resistor(3, 0, p[1]);
    y[0] = load.slot[result_slot::current];
    y[1] = load.slot[result_slot::voltage];
    y[2] = source.slot[result_slot::current];
    y[3] = pass_number();
}

// IGBT half bridge on a DC source p[1] (node 1), midpoint node 2, a load
// current u[2] drawn out of the midpoint; gates u[0] upper, u[1] lower;
// p[2..4] Vf, Ron, Roff.  y: v(2), upper slots 2, 3, 5, lower slots 2, 3, 5,
// upper slots 0, 1, passes.
void igbt_half_bridge(const double* u, double* y, const double* p)
{
    SwitchParams sp = switch_params_from(p, 2);
    sp.hold_time = 0.0;
    sp.has_snubber = 0;
    add_voltage_source(1, 0, p[1]);
    ElementResult upper = add_igbt_diode(1, 2, u[0], sp);
    ElementResult lower = add_igbt_diode(2, 0, u[1], sp);
    add_current_source(2, 0, u[2]);
    y[0] = probe_node_voltage(2).slot[result_slot::voltage];
    y[1] = upper.slot[result_slot::port1_current];
    y[2] = upper.slot[result_slot::port2_current];
    y[3] = upper.slot[result_slot::port1_voltage];
    y[4] = lower.slot[result_slot::port1_current];
    y[5] = lower.slot[result_slot::port2_current];
    y[6] = lower.slot[result_slot::port1_voltage];
    y[7] = upper.slot[result_slot::current];
    y[8] = upper.slot[result_slot::voltage];
    y[9] = pass_number();
}

// A controlled source with its output at node 2 on a load p[6] to ground and
// control sources u[0], u[1], u[2] on nodes 1, 3, 4.  p[1] kind (0 current
// source, 1/2/3 voltage source with that many pairs), p[2] 1 when the last
// control terminal sits on the output node, p[3..5] gains.
// y: v(2), slots 0, 1, 2, 3, 5, 6, 8, 9, 10, 11.
void controlled_source(const double* u, double* y, const double* p)
{
    EngineState& st = running_engine_state();
    add_voltage_source(1, 0, u[0]);
    add_voltage_source(3, 0, u[1]);
    add_voltage_source(4, 0, u[2]);
    bool shared = p[2] == 1.0;
    ElementResult r{};
    switch (static_cast<int>(p[1])) {
        case 0: r = shared ? stamp_vccs(1, 2, 2, 0, p[3], st) : stamp_vccs(1, 0, 2, 0, p[3], st); break;
        case 1: r = shared ? stamp_vcvs1(1, 2, 2, 0, p[3], st) : stamp_vcvs1(1, 0, 2, 0, p[3], st); break;
        case 2:
            r = shared ? stamp_vcvs2(1, 0, 3, 2, 2, 0, p[3], p[4], st) : stamp_vcvs2(1, 0, 3, 0, 2, 0, p[3], p[4], st);
            break;
        default:
            r = shared ? stamp_vcvs3(2, 0, 3, 0, 4, 0, 2, 0, p[3], p[4], p[5], st)
                       : stamp_vcvs3(1, 0, 3, 0, 4, 0, 2, 0, p[3], p[4], p[5], st);
            break;
    }
    add_resistor(2, 0, p[6]);
    y[0] = probe_node_voltage(2).slot[result_slot::voltage];
    const int slots[] = {0, 1, 2, 3, 5, 6, 8, 9, 10, 11};
    for (int j = 0; j < 10; ++j) y[1 + j] = r.slot[slots[j]];
}

// Ideal transformer of ratio p[1] with a load p[2] on its secondary.  p[3] 0:
// windings 1-0 and 2-0; 1: floating windings 1-3 and 2-4, node 4 on 1 Ohm to
// ground.  Sources u[0] on node 1 and (floating) u[1] on node 3.
// y: slots 2, 3, 5, 6, v(2), v(4), the two source currents, load current.
void transformer(const double* u, double* y, const double* p)
{
    bool floating = p[3] == 1.0;
    ElementResult v1 = add_voltage_source(1, 0, u[0]);
    ElementResult v3{};
    if (floating) v3 = add_voltage_source(3, 0, u[1]);
    int p2 = floating ? 3 : 0;
    int s2 = floating ? 4 : 0;
    ElementResult t = add_ideal_transformer(1, p2, 2, s2, p[1]);
    ElementResult load = add_resistor(2, s2, p[2]);
    if (floating) add_resistor(4, 0, 1.0);
    y[0] = t.slot[result_slot::port1_current];
    y[1] = t.slot[result_slot::port2_current];
    y[2] = t.slot[result_slot::port1_voltage];
    y[3] = t.slot[result_slot::port2_voltage];
    y[4] = probe_node_voltage(2).slot[result_slot::voltage];
    y[5] = probe_node_voltage(s2).slot[result_slot::voltage];
    y[6] = v1.slot[result_slot::current];
    y[7] = v3.slot[result_slot::current];
    y[8] = load.slot[result_slot::current];
}

// dx/dt = u[0] from x = p[1].  y: the node's value.
void integrator(const double* u, double* y, const double* p)
{
    y[0] = integrator_node(u[0], p[1], running_engine_state());
}

// dx/dt = p[1]*x + p[2]*u[0] from x = p[3].  y: the node's value.
void first_order(const double* u, double* y, const double* p)
{
    y[0] = first_order_node(p[1], p[2], u[0], p[3], running_engine_state());
}

// A diode from node 1 to ground beside a negative conductance -p[1] (a
// controlled source driven by its own voltage), fed by a current u[0] into
// node 1; p[2..4] Vf, Ron, Roff.  With p[1] above 1/Roff the node's current
// falls with v up to Vf and rises beyond it, so no state carries a current
// below Vf*(1/Roff - p[1]).  y: diode slots 0, 1, passes.
void diode_on_negative_conductance(const double* u, double* y, const double* p)
{
    SwitchParams sp = switch_params_from(p, 2);
    sp.hold_time = 0.0;
    sp.has_snubber = 0;
    EngineState& st = running_engine_state();
    add_current_source(0, 1, u[0]);
    stamp_vccs(1, 0, 1, 0, -p[1], st);
    ElementResult d = add_diode(1, 0, sp);
    y[0] = d.slot[result_slot::current];
    y[1] = d.slot[result_slot::voltage];
    y[2] = pass_number();
}

const NetlistFunction circuits[] = {device_on_source, scripted_thyristor, diode_rectifier,
                                    igbt_half_bridge, controlled_source,  transformer,
                                    integrator,       first_order,        diode_on_negative_conductance};
// fixtures.cmake refuses a p[0] that does not truncate into 0 ... 8.
static_assert(sizeof circuits / sizeof circuits[0] == 9);

}  // namespace

void element_fixture_netlist(const double* u, double* y, const double* p)
{
    block_name = "element_fixture";
    circuits[static_cast<int>(p[0])](u, y, p);
}
