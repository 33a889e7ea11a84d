// Assembly, refactorisation when values moved, and the factored solve.
#include <suitesparse/cs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/engine.h"

// work[pinv[k]] = rhs[k + 1]: the engine's vectors keep ground at index 0.
void permute_rhs(const int* pinv, const double* rhs, double* work, int n)
{
    for (int k = 0; k < n; ++k) work[pinv ? pinv[k] : k] = rhs[k + 1];
}

// solution[q[k] + 1] = work[k].
void permute_solution(const int* q, const double* work, double* solution, int n)
{
    for (int k = 0; k < n; ++k) solution[(q ? q[k] : k) + 1] = work[k];
}

// Gathers the pattern values, refactors when one moved, solves into solution.
void solve_system(EngineState& st, cs* pattern_triplet, cs* factored_values, cs* compressed_matrix,
                  css* symbolic_analysis, csn*& lu_factors)
{
    for (int k = 0; k < st.pattern_count; ++k)
        pattern_triplet->x[k] = st.system_matrix[pattern_triplet->i[k] + 1][pattern_triplet->p[k] + 1];
    if (!compress_pattern(pattern_triplet, compressed_matrix)) {
        stop_run(st, memory_failure_message);
        return;
    }

    bool refactor = st.factor_valid == 0;
    for (int k = 0; !refactor && k < st.pattern_count; ++k)
        refactor = std::fabs(factored_values->x[k] - pattern_triplet->x[k]) > refactor_threshold;
    if (refactor) {
        st.refactor_count += 1;
        st.factor_valid = 1;
        csn* fresh = cs_lu(compressed_matrix, symbolic_analysis, 1.0);
        cs_nfree(lu_factors);
        lu_factors = fresh;
        if (!fresh) {
            // Singular, or no room for the factors: keep none, and stop.
            st.factor_valid = 0;
            stop_run_at_time(st, singular_matrix_format);
            return;
        }
        for (int k = 0; k < st.pattern_count; ++k) factored_values->x[k] = pattern_triplet->x[k];
    }
    if (!solve_factored(compressed_matrix, symbolic_analysis, lu_factors, st.solution, st.rhs))
        stop_run(st, memory_failure_message);
}

// The solve half of an LU solve; 1 when it solved, 0 when something was missing.
int solve_factored(const cs* compressed_matrix, const css* symbolic_analysis, const csn* lu_factors,
                   double* solution, const double* rhs)
{
    int n = static_cast<int>(compressed_matrix->n);
    auto* work = static_cast<double*>(std::malloc(sizeof(double) * std::max(n, 1)));
    if (!work || !symbolic_analysis || !lu_factors) {
        std::free(work);
        return 0;
    }
    permute_rhs(lu_factors->pinv, rhs, work, n);
    cs_lsolve(lu_factors->L, work);
    cs_usolve(lu_factors->U, work);
    permute_solution(symbolic_analysis->q, work, solution, n);
    std::free(work);
    return 1;
}
