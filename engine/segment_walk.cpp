// The segment walk of late passes: a step whose switching devices keep
// changing state is walked along the straight line from each pass's start
// iterate to its solve, one device segment at a time.
#include <cmath>
#include <limits>

#include "engine/engine.h"

namespace {

// The voltage of a device at the fraction f of the way from x0 to x1,
// computed as the cut computes the unknowns.
double voltage_on_the_way(const double* x0, const double* x1, double f, const DeviceSegment& s)
{
    double plus = x0[s.node_plus] + f * (x1[s.node_plus] - x0[s.node_plus]);
    double minus = x0[s.node_minus] + f * (x1[s.node_minus] - x0[s.node_minus]);
    return plus - minus;
}

bool past_bound(double v, double bound, bool rising) { return rising ? v > bound : v < bound; }

// The fraction, at or after f, at which the device's voltage as the cut
// computes it lies past its bound, so that its own law picks the segment it
// is moved to there; 1 (the whole solve) when rounding leaves no such point
// short of it.
double fraction_past_bound(const double* x0, const double* x1, double f, const DeviceSegment& s, double bound,
                           bool rising)
{
    double v0 = x0[s.node_plus] - x0[s.node_minus];
    double v1 = x1[s.node_plus] - x1[s.node_minus];
    double nudge = 4 * std::numeric_limits<double>::epsilon() * (std::fabs(bound) + std::fabs(v0) + std::fabs(v1)) /
                   std::fabs(v1 - v0);
    if (!(nudge > 0.0) || !std::isfinite(nudge)) return 1.0;
    for (int tries = 0; tries < 64 && f < 1.0; ++tries) {
        if (past_bound(voltage_on_the_way(x0, x1, f, s), bound, rising)) return f;
        f += nudge;
        nudge *= 2;
    }
    return 1.0;
}

// How finely the pass's solve resolves the currents into its nodes: the
// rounding of a factored solve, n units in the last place of the largest
// source of the right-hand side (a large capacitor's companion current).
double resolution_of_currents(const EngineState& st)
{
    double largest = 0.0;
    for (int i = 1; i <= st.unknown_count; ++i)
        if (std::fabs(st.rhs[i]) > largest) largest = std::fabs(st.rhs[i]);
    return st.unknown_count * std::numeric_limits<double>::epsilon() * largest;
}

}  // namespace

// Cuts the running pass's solve back to the point where the first switching
// device passes a bound of the segment it stamped, and moves that device to
// the segment beyond for the next pass; 1 when it cut.  0 when no device
// leaves its segment by more than the solve resolves; a solve that leaves
// one only by that much and lies within the settle tolerance of the pass's
// start is replaced by the start.
//
// Each device's characteristic is continuous and monotone, so in exact
// arithmetic the circuit's residual shrinks along the line from the start
// iterate to the solve in proportion to the way walked, whichever segment it
// is walked on, and a device moved at a bound goes on into its new segment
// in the next solve: the walk cannot cycle.  Under rounding it can, where a
// device's solution sits on its bound: the solves on both sides of it turn
// back across it by a rounding error (a large link capacitor's companion
// current rounds to more than the knee's current), and cuts at fraction 0
// would flip the device between its two segments for every pass left.  Three
// rules let such a walk end.  A device past its bound by so little that its
// two lines there differ by less than the settle tolerance or the solve's
// rounding has not left its segment.  A solve that leaves segments only so
// and lies within the settle tolerance of its start is replaced by the
// start, which keeps the device on the bound where its two lines meet.  A
// cut lands just past the bound, where the device's own law picks the
// segment the walk moved it to, so that the next pass deciding the states by
// the laws keeps it there and can settle the step.  Even so the walk
// promises no end: a step still unsettled after the last pass is counted.
// Slots of other elements hold a zeroed segment (no terminals, nothing to
// cross).
int walk_to_first_bound(EngineState& st)
{
    const double* x0 = st.iteration_start;
    double* x1 = st.solution;
    // A current the settle test would not tell from 0, or below the rounding.
    double unresolved = engine_convergence_tolerance() + resolution_of_currents(st);
    double first = 2.0, first_bound = 0.0;
    bool first_rising = false, any_past = false;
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
        any_past = true;
        // So little past its bound that the lines on either side carry
        // currents there that differ by less than the solve resolves: not a
        // way off the segment.
        if (std::fabs(v1 - bound) * s.conductance_change < unresolved) continue;
        // The start lies within the segment; rounding may put it just past.
        double fraction = (bound - v0) / (v1 - v0);
        if (!(fraction > 0.0)) fraction = 0.0;
        if (fraction < first) {
            first = fraction;
            first_bound = bound;
            first_rising = v1 > s.upper;
            device = k;
            next_state = beyond;
        }
    }
    if (device == 0) {
        if (any_past && unknowns_still(st, engine_convergence_tolerance()))
            for (int i = 1; i <= st.unknown_count; ++i) x1[i] = x0[i];
        return 0;
    }
    first = fraction_past_bound(x0, x1, first, st.device_segments[device], first_bound, first_rising);
    if (first < 1.0)
        for (int i = 1; i <= st.unknown_count; ++i) x1[i] = x0[i] + first * (x1[i] - x0[i]);
    st.conduction_state[device] = next_state;
    return 1;
}
