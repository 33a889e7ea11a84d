// The segment walk of late passes: a step whose switching devices keep
// changing state is walked along the straight line from each pass's start
// iterate to its solve, one device segment at a time.
#include "engine/engine.h"

// Cuts the running pass's solve back to the point where the first switching
// device reaches a bound of the segment it stamped, and moves that device to
// the segment beyond for the next pass; 1 when it cut, 0 when the solve lies
// within every device's segment (the states agree with it).
//
// Each device's characteristic is continuous and monotone, so on the line
// from the start iterate x0 to the solve x1 the circuit's residual shrinks in
// proportion to the way walked, whichever segment it is walked on: the walk
// approaches the consistent solution, and cannot cycle as passes that jump
// straight to each solve can.  Slots of other elements hold a zeroed segment
// (no terminals, nothing to cross).
int walk_to_first_bound(EngineState& st)
{
    const double* x0 = st.iteration_start;
    double* x1 = st.solution;
    double first = 2.0;
    int device = 0, next_state = 0;
    for (int k = 1; k <= st.device_slot_count; ++k) {
        const DeviceSegment& s = st.device_segments[k];
        double v0 = x0[s.node_plus] - x0[s.node_minus];
        double v1 = x1[s.node_plus] - x1[s.node_minus];
        double bound;
        int beyond;
        if (v1 > s.upper) {
            bound = s.upper;
            beyond = s.state_above;
        } else if (v1 < s.lower) {
            bound = s.lower;
            beyond = s.state_below;
        } else {
            continue;  // within the segment, or not a number
        }
        // The start lies within the segment; rounding may put it just past.
        double fraction = (bound - v0) / (v1 - v0);
        if (!(fraction > 0.0)) fraction = 0.0;
        if (fraction < first) {
            first = fraction;
            device = k;
            next_state = beyond;
        }
    }
    if (device == 0) return 0;
    for (int i = 1; i <= st.unknown_count; ++i) x1[i] = x0[i] + first * (x1[i] - x0[i]);
    st.conduction_state[device] = next_state;
    return 1;
}
