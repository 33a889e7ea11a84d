// Thyristor, diode and IGBT with antiparallel diode: piecewise-linear devices
// that decide conduction from the present iterate in every pass and stamp the
// conductance and companion current of that state.  The thyristor keeps its
// latch and last conducting time in its device slot; every device remembers
// there the state of its last pass and the segment of its characteristic it
// stamped, for the engine's segment walk.
#include <cmath>
#include <limits>

#include "elements/stamp.h"

namespace {

constexpr double gate_threshold = 0.5;

// Slope resistance when conducting; below the floor it is the floor.
double clamped_on_resistance(const SwitchParams& p) { return floored_resistance(p.on_resistance); }

// Counting pass of a device with one device slot and 4 positions.
void count_device(EngineState& st, int n1, int n2)
{
    count_terminals(st, {n1, n2});
    st.device_slot_count += 1;
    st.nnz_estimate += 4;
}

// Conduction states a device remembers from pass to pass.
constexpr int blocking = 0;
constexpr int conducting = 1;          // the device itself (thyristor, diode, IGBT switch)
constexpr int diode_conducting = 2;    // the IGBT's antiparallel diode

constexpr double no_bound = std::numeric_limits<double>::infinity();

// The state a device takes in this pass: the one its law gives at the
// iterate's voltage, or, while the segment walk carries the states, the one
// the walk left it on, if its gate and latch still allow that state.
// Remembered for the next pass.
int take_state(EngineState& st, int slot, int lawful, bool carried_allowed)
{
    int state = st.segments_carried && carried_allowed ? st.conduction_state[slot] : lawful;
    if (state != st.conduction_state[slot]) st.switching_changed = 1;
    st.conduction_state[slot] = state;
    return state;
}

// Only the segment walk of late passes reads the segments the devices stamp.
bool walk_reads_segments(const EngineState& st) { return st.iteration_count >= segment_walk_pass; }

// Records the segment the device stamps, for the segment walk.  Every
// device here steps between its on and off lines at each bound.
void record_segment(EngineState& st, int slot, int n_plus, int n_minus, DeviceSegment segment, double Ron,
                    double Roff)
{
    segment.node_plus = n_plus;
    segment.node_minus = n_minus;
    segment.conductance_change = std::fabs(1.0 / Ron - 1.0 / Roff);
    st.device_segments[slot] = segment;
}

// Segments of a device that conducts forward above Vf (thyristor, diode):
// blocking up to Vf, conducting from Vf on.  One that cannot conduct (a
// thyristor neither gated nor latched) blocks at every voltage.
void record_forward_segment(EngineState& st, int slot, int anode, int cathode, int state, double Vf, bool can_conduct,
                            double Ron, double Roff)
{
    if (state == conducting)
        record_segment(st, slot, anode, cathode, {0, 0, Vf, no_bound, blocking, conducting, 0}, Ron, Roff);
    else
        record_segment(st, slot, anode, cathode,
                       {0, 0, -no_bound, can_conduct ? Vf : no_bound, blocking, conducting, 0}, Ron, Roff);
}

// Segments of the IGBT with its antiparallel diode: the diode below -Vf,
// blocking from -Vf to Vf (to every voltage above -Vf when not gated), the
// switch from Vf on.
void record_igbt_segment(EngineState& st, int slot, int collector, int emitter, int state, double Vf, bool gated,
                         double Ron, double Roff)
{
    DeviceSegment s{0, 0, -Vf, gated ? Vf : no_bound, diode_conducting, conducting, 0};
    if (state == diode_conducting) s = {0, 0, -no_bound, -Vf, diode_conducting, blocking, 0};
    if (state == conducting) s = {0, 0, Vf, no_bound, blocking, conducting, 0};
    record_segment(st, slot, collector, emitter, s, Ron, Roff);
}

// Companion current of the conducting line i = (v - Vf)/Ron + Vf/Roff.
double conducting_offset(double Vf, double Ron, double Roff) { return Vf / Roff - Vf / Ron; }

// The snubber (series R-C across the device) exists only when has_snubber is exactly 1;
// its history slot is taken before the device slot.
void add_snubber(int anode, int cathode, const SwitchParams& p, EngineState& st)
{
    if (p.has_snubber == 1) stamp_series_rc(anode, cathode, p.snubber_resistance, p.snubber_capacitance, st);
}

}  // namespace

// Thyristor: conducts while v > Vf and it is gated or latched.  The latch is
// set by every conducting pass and released by a blocking pass more than
// hold_time after the last conducting one.
//   conducting: g = 1/Ron, Ieq = Vf/Roff - Vf/Ron;  blocking: g = 1/Roff, Ieq = 0
ElementResult stamp_thyristor(int anode, int cathode, double gate, const SwitchParams& params, EngineState& st)
{
    ElementResult r = zero_result();
    double Ron = clamped_on_resistance(params);
    if (st.pass_mode == counting_pass) {
        count_device(st, anode, cathode);
        return r;
    }
    int k = take_device_slot(st);
    double Vf = params.forward_voltage;
    double Roff = params.off_resistance;
    double t = current_time;
    double v = branch_voltage(st, anode, cathode);
    r.slot[result_slot::voltage] = v;
    double g, Ieq;
    bool gated = gate > gate_threshold;
    bool can_conduct = gated || st.switch_state[k] > 0;
    int state = take_state(st, k, v > Vf && can_conduct ? conducting : blocking, can_conduct);
    if (state == conducting) {
        st.switch_time[k] = t;
        st.switch_state[k] = 1;
        g = 1.0 / Ron;
        Ieq = conducting_offset(Vf, Ron, Roff);
        r.slot[result_slot::current] = (v - Vf) / Ron + Vf / Roff;
    } else {
        g = 1.0 / Roff;
        Ieq = 0.0;
        r.slot[result_slot::current] = v / Roff;
        if (t > st.switch_time[k] + params.hold_time) st.switch_state[k] = 0;
    }
    // The latch as this pass leaves it decides whether the next may conduct.
    if (walk_reads_segments(st))
        record_forward_segment(st, k, anode, cathode, state, Vf, gated || st.switch_state[k] > 0, Ron, Roff);
    stamp_conductance(st, anode, cathode, g, Ieq);
    return r;
}

// Diode: conducts while v > Vf; its device slot holds nothing.
ElementResult stamp_diode(int anode, int cathode, const SwitchParams& params, EngineState& st)
{
    ElementResult r = zero_result();
    double Ron = clamped_on_resistance(params);
    if (st.pass_mode == counting_pass) {
        count_device(st, anode, cathode);
        return r;
    }
    int k = take_device_slot(st);
    double Vf = params.forward_voltage;
    double Roff = params.off_resistance;
    double v = branch_voltage(st, anode, cathode);
    r.slot[result_slot::voltage] = v;
    double g, Ieq;
    int state = take_state(st, k, v > Vf ? conducting : blocking, true);
    if (state == conducting) {
        g = 1.0 / Ron;
        Ieq = conducting_offset(Vf, Ron, Roff);
        r.slot[result_slot::current] = v / Ron + Ieq;
    } else {
        g = 1.0 / Roff;
        Ieq = 0.0;
        r.slot[result_slot::current] = v / Roff;
    }
    if (walk_reads_segments(st)) record_forward_segment(st, k, anode, cathode, state, Vf, true, Ron, Roff);
    stamp_conductance(st, anode, cathode, g, Ieq);
    return r;
}

// IGBT with antiparallel diode on one conductance between collector and
// emitter: the switch conducts when gated and v >= Vf, the diode when v < -Vf
// (the mirror image of the switch's line), otherwise both block.
// Slot 2 is the switch current collector to emitter, slot 3 the diode current
// emitter to collector.
ElementResult stamp_igbt_diode(int collector, int emitter, double gate, const SwitchParams& params,
                               EngineState& st)
{
    ElementResult r = zero_result();
    double Ron = clamped_on_resistance(params);
    if (st.pass_mode == counting_pass) {
        count_device(st, collector, emitter);
        return r;
    }
    int k = take_device_slot(st);
    double Vf = params.forward_voltage;
    double Roff = params.off_resistance;
    double v = branch_voltage(st, collector, emitter);
    r.slot[result_slot::voltage] = v;
    bool gated = gate > gate_threshold;
    int lawful = gated && v >= Vf ? conducting : v < -Vf ? diode_conducting : blocking;
    int state = take_state(st, k, lawful, gated || st.conduction_state[k] != conducting);
    double g, Ieq;
    if (state == conducting) {
        g = 1.0 / Ron;
        Ieq = conducting_offset(Vf, Ron, Roff);
        r.slot[result_slot::port1_current] = (v - Vf) / Ron + Vf / Roff;
        r.slot[result_slot::port2_current] = 0.0;
    } else if (state == diode_conducting) {
        g = 1.0 / Ron;
        Ieq = -conducting_offset(Vf, Ron, Roff);
        r.slot[result_slot::port1_current] = 0.0;
        r.slot[result_slot::port2_current] = -(v / Ron + Ieq);
    } else {
        g = 1.0 / Roff;
        Ieq = 0.0;
        r.slot[result_slot::port1_current] = v / Roff;
        r.slot[result_slot::port2_current] = -v / Roff;
    }
    if (walk_reads_segments(st)) record_igbt_segment(st, k, collector, emitter, state, Vf, gated, Ron, Roff);
    stamp_conductance(st, collector, emitter, g, Ieq);
    r.slot[result_slot::port1_voltage] = r.slot[result_slot::voltage];
    r.slot[result_slot::current] = r.slot[result_slot::port1_current];
    return r;
}

ElementResult add_thyristor(int anode, int cathode, double gate, SwitchParams params)
{
    EngineState& st = running_engine_state();
    add_snubber(anode, cathode, params, st);
    return stamp_thyristor(anode, cathode, gate, params, st);
}

ElementResult add_diode(int anode, int cathode, SwitchParams params)
{
    EngineState& st = running_engine_state();
    add_snubber(anode, cathode, params, st);
    return stamp_diode(anode, cathode, params, st);
}

ElementResult add_igbt_diode(int collector, int emitter, double gate, SwitchParams params)
{
    return stamp_igbt_diode(collector, emitter, gate, params, running_engine_state());
}
