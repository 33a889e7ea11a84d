// The solver's entry points and what a circuit block hands the shell.
#pragma once

#include "engine/engine_state.h"
#include "engine/parameter_rules.h"

struct cs_di_sparse;
struct cs_di_symbolic;
struct cs_di_numeric;

// A block's circuit: the same element calls in the same order in every pass.
typedef void (*NetlistFunction)(const double* inputs, double* outputs, const double* parameters);

struct SizingResult {
    int continuous_state_count;
    int output_count;
    int mode_count;
};

// Fills of the counting pass's buffers; distinct, so an output copied from an
// input still counts as written.
constexpr double input_sentinel = 0.991113;
constexpr double output_sentinel = 0.991117;

constexpr int max_step_passes = 100;
constexpr double default_convergence_tolerance = 1e-3;
constexpr double refactor_threshold = 1e-7;

// Pointer-work slots of the sparse records.
constexpr int pwork_slot_count = 10;
constexpr int pattern_triplet_slot = 1;
constexpr int compressed_matrix_slot = 2;
constexpr int symbolic_analysis_slot = 3;
constexpr int factored_values_slot = 4;
constexpr int lu_factors_slot = 5;

// What a circuit-block deliverable contributes besides the shared shell: its
// netlist, the rules of the parameters it reads by index (one rule per
// parameter: their count is the vector's shortest length), the input width it
// reads by index and its per-step convergence tolerance.
struct CircuitBlock {
    NetlistFunction netlist;
    ParameterTable parameters;
    int input_width;  // inputs the netlist reads by index (at least)
    double convergence_tolerance;
};

// Generated from the block's declaration (add_circuit_block).
extern const CircuitBlock circuit_block;

// Messages.
extern const char* const memory_failure_message;
extern const char* const fixed_step_message;
extern const char* const pattern_overflow_message;
extern const char* const structure_changed_message;
// printf formats of the messages that name the simulation time (one %g).
extern const char* const singular_matrix_format;
extern const char* const not_finite_format;

// stop_run with format filled in with the simulation time.
void stop_run_at_time(EngineState& state, const char* format);

// The first output slot that is not finite while every input sample is
// finite; -1 when there is none (a non-finite input may give such outputs).
int first_non_finite_output(const double* outputs, int output_count, const double* inputs, int input_width);
// The refusal of an output slot that is not finite at the simulation time
// (static storage, outlives the call).
const char* non_finite_output_message(double time, int slot);

// Sizing pass: creates the EngineState, runs the counting pass, derives the
// unknowns, the output count and the width list (up to 100 entries).
void engine_sizes(NetlistFunction netlist, const double* parameters, SizingResult& result,
                  int* width_list);
// Start-up: sparse records, state arrays, marking pass, pattern, ordering.
void engine_start(NetlistFunction netlist, const double* inputs, double* outputs, const double* parameters);
// One output call: the step's passes in major time steps.
void engine_outputs(NetlistFunction netlist, const double* parameters, double* outputs);
void engine_step(NetlistFunction netlist, const double* inputs, double* outputs, const double* parameters,
                 EngineState& state, cs_di_sparse* pattern_triplet, cs_di_sparse* factored_values,
                 cs_di_sparse* compressed_matrix, cs_di_symbolic* symbolic_analysis, cs_di_numeric*& lu_factors);
void solve_system(EngineState& state, cs_di_sparse* pattern_triplet, cs_di_sparse* factored_values,
                  cs_di_sparse* compressed_matrix, cs_di_symbolic* symbolic_analysis, cs_di_numeric*& lu_factors);
int solve_factored(const cs_di_sparse* compressed_matrix, const cs_di_symbolic* symbolic_analysis,
                   const cs_di_numeric* lu_factors, double* solution, const double* rhs);
void collect_pattern(EngineState& state, cs_di_sparse* pattern_triplet);
int compress_pattern(const cs_di_sparse* pattern_triplet, cs_di_sparse* compressed_matrix);
void permute_rhs(const int* pinv, const double* rhs, double* work, int n);
void permute_solution(const int* q, const double* work, double* solution, int n);
// Segment walk of a late pass: cuts the solve back to the first device bound
// on the way from the pass's start iterate; 1 when it cut.
int walk_to_first_bound(EngineState& state);
// Releases the sparse records, prints the statistics, frees the EngineState.
void engine_terminate();

// The convergence tolerance of the deliverable's per-step iteration.
double engine_convergence_tolerance();
// Every unknown of the running pass's solve moved from the pass's start by
// less than tol*|x| + tol (strict; NaN fails): the settle test's rule.
bool unknowns_still(const EngineState& state, double tol);
