// Variable resistor and gated switch: a fixed 1 Ohm resistor in parallel with a
// current source controlled by the pair's own voltage, so the resistance can
// change from pass to pass without changing the positions written.
#include "elements/stamp.h"

// The resistor's four positions see 1 + (1/R - 1) + 1e-8 S (the source's tie);
// slot 0 reports v/R without the tie.
ElementResult stamp_variable_resistor(int n1, int n2, double resistance, EngineState& st)
{
    double R = floored_resistance(resistance);
    double gx = 1.0 / R - 1.0;
    ElementResult fixed = stamp_resistor(n1, n2, 1.0, st);
    ElementResult controlled = stamp_vccs(n1, n2, n1, n2, gx, st);
    ElementResult r = zero_result();
    r.slot[result_slot::current] = fixed.slot[result_slot::current] + controlled.slot[result_slot::current];
    r.slot[result_slot::voltage] = fixed.slot[result_slot::voltage];
    r.slot[8] = r.slot[result_slot::current];
    r.slot[9] = r.slot[result_slot::voltage];
    return r;
}

// Closed (on_resistance) while gate > 0, else open (off_resistance).
ElementResult add_gated_switch(int n1, int n2, double gate, SwitchParams params)
{
    double resistance = gate > 0.0 ? params.on_resistance : params.off_resistance;
    return stamp_variable_resistor(n1, n2, resistance, running_engine_state());
}
