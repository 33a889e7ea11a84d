// Termination: the sparse records are released, the statistics printed and
// the EngineState freed.
#include <suitesparse/cs.h>

#include <cstdlib>

#include "engine/engine.h"
#include "platform/sfunction.h"

void engine_terminate()
{
    void** pwork = ssGetPWork(current_block);
    if (pwork) {
        cs_spfree(static_cast<cs*>(pwork[pattern_triplet_slot]));
        cs_spfree(static_cast<cs*>(pwork[compressed_matrix_slot]));
        cs_spfree(static_cast<cs*>(pwork[factored_values_slot]));
        cs_sfree(static_cast<css*>(pwork[symbolic_analysis_slot]));
        cs_nfree(static_cast<csn*>(pwork[lu_factors_slot]));
        for (int slot = pattern_triplet_slot; slot <= lu_factors_slot; ++slot) pwork[slot] = nullptr;
    }
    auto* st = static_cast<EngineState*>(ssGetUserData(current_block));
    if (!st) return;  // the sizing pass never made a record: nothing to report
    mexPrintf("              S-Function NAME          \t\t=   %s\n", block_name);
    mexPrintf("              System Matrix Dimentions \t\t=   %d  *  %d\n", st->unknown_count, st->unknown_count);
    mexPrintf("              SOLVER COUNT\t\t\t\t\t=  %d\n", static_cast<int>(st->solve_count));
    mexPrintf("              MATRIX-INVERSION COUNT   \t\t=  %d\n\n", static_cast<int>(st->refactor_count));
    // Steps accepted unsettled are a warning the user must see.
    if (st->unsettled_step_count > 0)
        mexPrintf("              STEPS ACCEPTED UNSETTLED \t\t=  %d   (the first at t = %.9g s)\n\n",
                  static_cast<int>(st->unsettled_step_count), st->first_unsettled_time);
    free_state_arrays(*st);
    std::free(st);
    ssSetUserData(current_block, nullptr);
}
