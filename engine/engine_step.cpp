// The output step: per-call time bookkeeping and the passes of a major step.
#include <suitesparse/cs.h>

#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "platform/sfunction.h"

const char* const pattern_overflow_message =
    " The circuit writes more matrix positions than its elements declared; nothing can be solved.";
const char* const structure_changed_message =
    " The circuit's structure changed during the run: a parameter that decides the element calls was "
    "changed.";

static double step_inputs[signal_buffer_size];

double engine_convergence_tolerance() { return circuit_block.convergence_tolerance; }

// Runs the step's passes in major time steps; nothing at time 0.
void engine_outputs(NetlistFunction netlist, const double* parameters, double* outputs)
{
    SimStruct* S = current_block;
    auto* st = static_cast<EngineState*>(ssGetUserData(S));
    current_time = ssGetT(S);
    if (current_time == 0.0) return;
    if (!st || !st->system_matrix) return;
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
    if (st->structure_changed) ssSetErrorStatus(S, structure_changed_message);
}

// Every unknown moved by less than tol*|x| + tol (strict; NaN fails).
static bool settled(const EngineState& st, double tol)
{
    int n = st.unknown_count;
    if (n < 1) return false;
    for (int i = 1; i <= n; ++i) {
        double x = st.solution[i];
        if (!(std::fabs(x - st.iteration_start[i]) < tol * std::fabs(x) + tol)) return false;
    }
    return true;
}

// Up to max_step_passes stamping passes and solves, then the step's acceptance.
void engine_step(NetlistFunction netlist, const double* inputs, double* outputs, const double* parameters,
                 EngineState& st, cs* pattern_triplet, cs* factored_values, cs* compressed_matrix,
                 css* symbolic_analysis, csn*& lu_factors)
{
    int n = st.unknown_count;
    double tol = engine_convergence_tolerance();
    st.iteration_count = 0;
    while (st.iteration_count < max_step_passes) {
        reset_pass_cursors(st);
        st.iteration_count += 1;
        std::memset(st.rhs, 0, sizeof(double) * (n + 1));
        for (int k = 0; k < st.pattern_count; ++k)
            st.system_matrix[pattern_triplet->i[k] + 1][pattern_triplet->p[k] + 1] = 0.0;
        std::memcpy(st.iteration_start, st.solution, sizeof(double) * (n + 1));
        netlist(inputs, outputs, parameters);
        if (st.structure_changed) return;
        st.solve_count += 1;
        solve_system(st, pattern_triplet, factored_values, compressed_matrix, symbolic_analysis, lu_factors);
        if (settled(st, tol)) break;
    }
    std::memcpy(st.step_solution, st.solution, sizeof(double) * (n + 1));
    std::memcpy(st.step_history, st.history, sizeof(double) * (st.history_count + 1));
    st.last_time = current_time;
}
