// Thyristor, diode and IGBT with antiparallel diode: piecewise-linear devices
// that decide conduction from the present iterate in every pass and stamp the
// conductance and companion current of that state.  The thyristor keeps its
// latch and last conducting time in its device slot; every device remembers
// there the state of its last pass, for the one-way rule of late passes.
#include "elements/stamp.h"

namespace {

constexpr double on_resistance_floor = 1e-6;
constexpr double gate_threshold = 0.5;

// Slope resistance when conducting; 0 or less is taken as the floor.
double clamped_on_resistance(const SwitchParams& p)
{
    double Ron = p.on_resistance;
    if (Ron <= 0) Ron = on_resistance_floor;
    return Ron;
}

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

// The state a device takes in this pass: the one its voltage and gate ask
// for, except that late in a step it may only keep its last pass's state or
// block.  Remembered for the next pass.
int settle_state(EngineState& st, int slot, int wanted)
{
    if (st.iteration_count >= one_way_switching_pass && wanted != st.conduction_state[slot]) wanted = blocking;
    if (wanted != st.conduction_state[slot]) st.switching_changed = 1;
    st.conduction_state[slot] = wanted;
    return wanted;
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
    bool fires = v > Vf && (gate > gate_threshold || st.switch_state[k] > 0);
    if (settle_state(st, k, fires ? conducting : blocking) == conducting) {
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
    if (settle_state(st, k, v > Vf ? conducting : blocking) == conducting) {
        g = 1.0 / Ron;
        Ieq = conducting_offset(Vf, Ron, Roff);
        r.slot[result_slot::current] = v / Ron + Ieq;
    } else {
        g = 1.0 / Roff;
        Ieq = 0.0;
        r.slot[result_slot::current] = v / Roff;
    }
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
    int wanted = gate > gate_threshold && v >= Vf ? conducting : v < -Vf ? diode_conducting : blocking;
    int state = settle_state(st, k, wanted);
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
