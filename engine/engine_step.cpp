// The output step: per-call time bookkeeping, the passes of a major step and
// the step's acceptance.
#include <suitesparse/cs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "platform/sfunction.h"

const char* const pattern_overflow_message =
    " The circuit writes more matrix positions than its elements declared; nothing can be solved.";
const char* const structure_changed_message =
    " The circuit's structure changed during the run: a parameter that decides the element calls was "
    "changed.";
const char* const singular_matrix_format =
    " At t = %.9g s the circuit's matrix cannot be factored: it is singular (a node without a path to "
    "ground, a loop of voltage sources, or an element value out of range), or memory ran out.";
const char* const not_finite_format =
    " At t = %.9g s the circuit's solution is not finite: an input or a parameter is out of range, or the "
    "step is too large for the circuit.";

static double step_inputs[signal_buffer_size];

// The simulator keeps the pointer it is given as error status, so the
// formatted message lives here.
static char timed_message[400];

double engine_convergence_tolerance() { return circuit_block.convergence_tolerance; }

// When some of the first input_width inputs are not finite, the stop that
// the step's solve gave names them instead of the circuit (at most the
// first four, then an ellipsis).
static void name_non_finite_inputs(const double* inputs, int input_width)
{
    int named[4], count = 0;
    bool more = false;
    for (int i = 0; i < input_width; ++i) {
        if (std::isfinite(inputs[i])) continue;
        if (count < 4)
            named[count++] = i;
        else
            more = true;
    }
    if (count == 0) return;
    int n = std::snprintf(timed_message, sizeof timed_message, " At t = %.9g s the input%s ", ssGetT(current_block),
                          count > 1 ? "s" : "");
    for (int k = 0; k < count && n > 0 && n < static_cast<int>(sizeof timed_message); ++k)
        n += std::snprintf(timed_message + n, sizeof timed_message - n, "%su[%d]", k > 0 ? ", " : "", named[k]);
    if (n > 0 && n < static_cast<int>(sizeof timed_message))
        std::snprintf(timed_message + n, sizeof timed_message - n,
                      "%s %s not finite: the circuit cannot be solved with %s.", more ? ", ..." : "",
                      count > 1 ? "are" : "is", count > 1 ? "them" : "it");
}

void stop_run_at_time(EngineState& st, const char* format)
{
    if (st.stop_message) return;
    std::snprintf(timed_message, sizeof timed_message, format, ssGetT(current_block));
    stop_run(st, timed_message);
}

// Runs the step's passes in major time steps; nothing at the start time.
// Times are measured from the simulation's start: the start time is the
// circuit's time zero and the first step after it the storage elements' first.
void engine_outputs(NetlistFunction netlist, const double* parameters, double* outputs)
{
    SimStruct* S = current_block;
    auto* st = static_cast<EngineState*>(ssGetUserData(S));
    current_time = ssGetT(S) - ssGetTStart(S);
    if (current_time == 0.0) return;
    if (!st || !st->system_matrix) return;
    if (st->stop_message) {
        ssSetErrorStatus(S, st->stop_message);
        return;
    }
    st->time_step = current_time - st->last_time;
    current_step = st->time_step;
    if (st->pattern_overflow) {
        ssSetErrorStatus(S, pattern_overflow_message);
        return;
    }
    if (ssIsVariableStepSolver(S)) {
        ssSetErrorStatus(S, fixed_step_message);
        return;
    }
    int width = ssGetInputPortWidth(S, 0);
    if (width > signal_buffer_size) width = signal_buffer_size;
    InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
    for (int i = 0; i < width; ++i) step_inputs[i] = *u[i];
    if (!ssIsMajorTimeStep(S)) return;
    // A major step at the time of the last accepted one has no length: the
    // storage elements would divide by it.  Solve nothing for it.
    if (st->time_step == 0.0) return;
    void** pwork = ssGetPWork(S);
    auto* lu = static_cast<csn*>(pwork[lu_factors_slot]);
    engine_step(netlist, step_inputs, outputs, parameters, *st, static_cast<cs*>(pwork[pattern_triplet_slot]),
                static_cast<cs*>(pwork[factored_values_slot]), static_cast<cs*>(pwork[compressed_matrix_slot]),
                static_cast<css*>(pwork[symbolic_analysis_slot]), lu);
    pwork[lu_factors_slot] = lu;
    if (st->structure_changed) stop_run(*st, structure_changed_message);
    // A solve that failed on a step fed a value that is not finite names
    // that input rather than the circuit.
    if (st->stop_message == timed_message)
        name_non_finite_inputs(step_inputs, std::min(width, circuit_block.input_width));
    // An accepted step's outputs become its row; one that is not finite from
    // finite inputs (0 times an overflowed conductance) stops the run.
    if (!st->stop_message && st->last_time == current_time) {
        int slot = first_non_finite_output(outputs, st->output_count, step_inputs, width);
        if (slot >= 0) stop_run(*st, non_finite_output_message(ssGetT(S), slot));
    }
    if (st->stop_message) ssSetErrorStatus(S, st->stop_message);
}

// x moved from before by less than tol*|x| + tol (strict; NaN fails).
static bool still(double x, double before, double tol)
{
    return std::fabs(x - before) < tol * std::fabs(x) + tol;
}

bool unknowns_still(const EngineState& st, double tol)
{
    for (int i = 1; i <= st.unknown_count; ++i)
        if (!still(st.solution[i], st.iteration_start[i], tol)) return false;
    return true;
}

// Every unknown moved by less than tol*|x| + tol, and so did every value of
// element memory since the pass began.  A composite element stamps in one
// pass the memory the pass before wrote from its own starting iterate, so
// an iterate that stands still says nothing about what the elements couple
// through memory: only once that is still too does the accepted step's
// solution carry its own couplings (a machine's speed voltage its speed, a
// modal line's terminals the transform of its chains' ends).
static bool settled(const EngineState& st, double tol)
{
    if (st.unknown_count < 1 || !unknowns_still(st, tol)) return false;
    for (int k = 0; k < st.memory_count; ++k)
        if (!still(st.element_memory[k], st.memory_start[k], tol)) return false;
    return true;
}

// Every unknown is a finite number.
static bool solution_finite(const EngineState& st)
{
    for (int i = 1; i <= st.unknown_count; ++i)
        if (!std::isfinite(st.solution[i])) return false;
    return true;
}

// Up to max_step_passes stamping passes and solves, then the step's
// acceptance.  The convergence test starts with the second pass, so the
// outputs a step leaves (written from the iterate its last pass started from)
// always come from an iterate of that same step; and a pass in which a
// switching device changed its state does not settle the step, so the
// accepted solution is one its devices agree with.  From segment_walk_pass on,
// a solve that takes a device off the segment it stamped is cut back to that
// device's threshold and the next pass keeps the walked states; only a pass
// whose devices decided their states by their own laws settles the step, and
// only one in which element memory stood still.  A step whose solution is not
// finite is refused and stops the run.
void engine_step(NetlistFunction netlist, const double* inputs, double* outputs, const double* parameters,
                 EngineState& st, cs* pattern_triplet, cs* factored_values, cs* compressed_matrix,
                 css* symbolic_analysis, csn*& lu_factors)
{
    int n = st.unknown_count;
    double tol = engine_convergence_tolerance();
    bool step_settled = false;
    bool walked = false;
    st.iteration_count = 0;
    while (st.iteration_count < max_step_passes) {
        reset_pass_cursors(st);
        st.iteration_count += 1;
        std::memset(st.rhs, 0, sizeof(double) * (n + 1));
        for (int k = 0; k < st.pattern_count; ++k)
            st.system_matrix[pattern_triplet->i[k] + 1][pattern_triplet->p[k] + 1] = 0.0;
        std::memcpy(st.iteration_start, st.solution, sizeof(double) * (n + 1));
        if (st.memory_count > 0)
            std::memcpy(st.memory_start, st.element_memory, sizeof(double) * st.memory_count);
        st.switching_changed = 0;
        st.segments_carried = walked ? 1 : 0;
        netlist(inputs, outputs, parameters);
        check_numbers_taken(st);
        if (st.structure_changed || st.stop_message) break;
        st.solve_count += 1;
        solve_system(st, pattern_triplet, factored_values, compressed_matrix, symbolic_analysis, lu_factors);
        if (st.stop_message) break;
        walked = st.iteration_count >= segment_walk_pass && walk_to_first_bound(st);
        if (!walked && !st.segments_carried && st.iteration_count > 1 && !st.switching_changed && settled(st, tol)) {
            step_settled = true;
            break;
        }
    }
    st.segments_carried = 0;
    if (st.structure_changed || st.stop_message) return;
    if (!solution_finite(st)) {
        stop_run_at_time(st, not_finite_format);
        return;
    }
    // A circuit without unknowns has nothing to settle.
    if (!step_settled && n >= 1) {
        if (st.unsettled_step_count == 0) st.first_unsettled_time = ssGetT(current_block);
        st.unsettled_step_count += 1;
    }
    std::memcpy(st.step_solution, st.solution, sizeof(double) * (n + 1));
    std::memcpy(st.step_history, st.history, sizeof(double) * (st.history_count + 1));
    st.last_time = current_time;
}
