// Start-up: sparse records, state arrays, the marking pass, the sparsity
// pattern, its AMD ordering and the LU factor storage.
#include <suitesparse/cs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "platform/sfunction.h"

const char* const non_finite_output_format =
    " At t = %.9g s the output y[%d] is not finite: an input or a parameter is out of range, or the step is "
    "too large for the circuit.";

// The simulator keeps the pointer it is given as error status.
static char non_finite_output_text[300];

int first_non_finite_output(const double* outputs, int output_count, const double* inputs, int input_width)
{
    int slot = -1;
    for (int k = 0; k < output_count && slot < 0; ++k)
        if (!std::isfinite(outputs[k])) slot = k;
    if (slot < 0) return -1;
    // Only then the inputs: a step fed a value that is not finite reports it.
    for (int i = 0; i < input_width; ++i)
        if (!std::isfinite(inputs[i])) return -1;
    return slot;
}

const char* non_finite_output_message(double time, int slot)
{
    std::snprintf(non_finite_output_text, sizeof non_finite_output_text, non_finite_output_format, time, slot);
    return non_finite_output_text;
}

// One entry per marked position, row-major; stops at the triplet's capacity.
void collect_pattern(EngineState& st, cs* pattern_triplet)
{
    // Unknowns are numbered from 1, so row and column 0 of the table are skipped; the triplet
    // counts from 0, and position (3, 1) is stored as (2, 0).
    int n = st.unknown_count;
    pattern_triplet->nz = 0;
    for (int r = 1; r <= n; ++r) {
        for (int c = 1; c <= n; ++c) {
            if (st.pattern[r][c] == 0) continue;
            // Tested before the write, so a pattern of exactly 2 * nnz_estimate entries still
            // fits. One more sets pattern_overflow; start-up goes on with the shortened pattern,
            // and engine_outputs then refuses to step.
            if (pattern_triplet->nz == 2 * st.nnz_estimate) {
                st.pattern_overflow = 1;
                st.pattern_count = pattern_triplet->nz;
                return;
            }
            int k = pattern_triplet->nz++;
            pattern_triplet->i[k] = r - 1;
            pattern_triplet->p[k] = c - 1;
            pattern_triplet->x[k] = static_cast<double>(st.pattern[r][c]);
        }
    }
    st.pattern_count = pattern_triplet->nz;
}

// Triplet to compressed-column form, written into the existing matrix.
// Returns 0 when its column-count work array cannot be had.
int compress_pattern(const cs* pattern_triplet, cs* compressed_matrix)
{
    int n = static_cast<int>(compressed_matrix->n);
    int* w = static_cast<int*>(std::calloc(std::max(n, 1), sizeof(int)));
    if (!w) return 0;
    int nz = static_cast<int>(pattern_triplet->nz);
    // A counting sort by column. For columns 0, 2, 0 the counts are 2, 0, 1; cs_cumsum makes the
    // column pointers 0, 2, 2, 3 and leaves each column's start in w, so the entries land at 0, 2
    // and 1. Entries keep their triplet order within a column, so rows ascend.
    for (int k = 0; k < nz; ++k) w[pattern_triplet->p[k]]++;
    cs_cumsum(compressed_matrix->p, w, n);
    for (int k = 0; k < nz; ++k) {
        int dest = w[pattern_triplet->p[k]]++;
        compressed_matrix->i[dest] = pattern_triplet->i[k];
        compressed_matrix->x[dest] = pattern_triplet->x[k];
    }
    std::free(w);
    return 1;
}

// Empty n x n triplet or compressed matrix with room for capacity entries.
static cs* new_matrix(int n, int capacity, bool triplet)
{
    return cs_spalloc(n, n, capacity, 1, triplet ? 1 : 0);
}

void engine_start(NetlistFunction netlist, const double* inputs, double* outputs, const double* parameters)
{
    EngineState* st = static_cast<EngineState*>(ssGetUserData(current_block));
    void** pwork = ssGetPWork(current_block);
    if (!st || !pwork) {
        ssSetErrorStatus(current_block, memory_failure_message);
        return;
    }
    int n = st->unknown_count;
    int capacity = std::max(2 * st->nnz_estimate, 1);

    auto* symbolic = static_cast<css*>(cs_calloc(1, sizeof(css)));
    cs* pattern_triplet = new_matrix(n, capacity, true);
    cs* factored_values = new_matrix(n, capacity, true);
    cs* compressed = new_matrix(n, capacity, false);
    pwork[pattern_triplet_slot] = pattern_triplet;
    pwork[compressed_matrix_slot] = compressed;
    pwork[symbolic_analysis_slot] = symbolic;
    pwork[factored_values_slot] = factored_values;
    if (!symbolic || !pattern_triplet || !factored_values || !compressed || !alloc_state_arrays(*st)) {
        ssSetErrorStatus(current_block, memory_failure_message);
        return;
    }

    reset_pass_cursors(*st);
    // The marking pass runs at time 0 even when another instance of this
    // deliverable has already stepped.
    current_time = 0.0;
    current_step = st->time_step;
    st->pattern_count = 0;
    st->record_pattern = 1;
    netlist(inputs, outputs, parameters);
    st->record_pattern = 0;
    check_numbers_taken(*st);
    if (st->structure_changed) {
        ssSetErrorStatus(current_block, structure_changed_message);
        return;
    }
    // The marking pass's outputs are the row of the start time: a slot that is
    // not finite there would be written as a true value, so the run stops.
    int input_width = std::clamp(ssGetInputPortWidth(current_block, 0), 0, signal_buffer_size);
    int slot = first_non_finite_output(outputs, st->output_count, inputs, input_width);
    if (slot >= 0) {
        ssSetErrorStatus(current_block, non_finite_output_message(ssGetTStart(current_block), slot));
        return;
    }

    collect_pattern(*st, pattern_triplet);
    if (!compress_pattern(pattern_triplet, compressed)) {
        ssSetErrorStatus(current_block, memory_failure_message);
        return;
    }
    if (n > 0) {
        symbolic->q = cs_amd(2, compressed);
        if (!symbolic->q) {
            ssSetErrorStatus(current_block, memory_failure_message);
            return;
        }
    }
    int nnz = compressed->p[n];
    symbolic->lnz = symbolic->unz = static_cast<double>(n) + 4.0 * nnz;

    auto* factors = static_cast<csn*>(cs_calloc(1, sizeof(csn)));
    pwork[lu_factors_slot] = factors;
    if (!factors) {
        ssSetErrorStatus(current_block, memory_failure_message);
        return;
    }
    factors->L = cs_spalloc(n, n, std::max(static_cast<int>(symbolic->lnz), 1), 1, 0);
    factors->U = cs_spalloc(n, n, std::max(static_cast<int>(symbolic->unz), 1), 1, 0);
    factors->pinv = static_cast<int*>(cs_malloc(std::max(n, 1), sizeof(int)));
    if (!factors->L || !factors->U || !factors->pinv) ssSetErrorStatus(current_block, memory_failure_message);
}
