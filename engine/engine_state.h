// The per-block solver record, the pass protocol and the values that the
// engine and the element models share while a block's methods run.
#pragma once

#include <cstdint>

#include "elements/switch_params.h"

struct SimStruct;

enum PassMode : int {
    counting_pass = 0,
    stamping_pass = 1,
};

// Slots of the counting pass's buffers and of the input buffers: a block's
// input port is at most this wide and a netlist writes at most this many outputs.
constexpr int signal_buffer_size = 10000;
// Doubles of zeroed scratch that composite elements may use while counting.
constexpr int counting_memory_size = 10000;
// Entries of output_port_widths.
constexpr int port_width_list_size = 100;

// The piece of a switching device's characteristic it stamped in a pass: the
// voltage from node_plus to node_minus keeps the device on it while within
// [lower, upper] (an infinite bound: no end), and beyond a bound the device
// continues on the state given for that side, whose line's slope differs from
// this one's by conductance_change (S).
struct DeviceSegment {
    int node_plus;
    int node_minus;
    double lower;
    double upper;
    int state_below;
    int state_above;
    double conductance_change;
};

struct EngineState {
    int unknown_count;
    int max_node;
    int branch_count;
    int internal_node_count;
    int device_slot_count;
    int output_count;
    PassMode pass_mode;
    int history_count;
    std::uint32_t solve_count;
    std::uint32_t refactor_count;
    int factor_valid;
    int memory_count;
    int next_internal_node;
    int next_device_slot;
    int next_branch;
    int next_memory;
    int next_history;
    int iteration_count;
    int pattern_overflow;
    int pattern_count;
    int nnz_estimate;
    int record_pattern;
    int** pattern;
    int* switch_state;
    double time_step;
    double last_time;
    // Persistent doubles of composite elements.  Every value is a coupling:
    // what one pass writes there (from the iterate it started from) is what
    // the next pass stamps, so a step settles only once they are still.
    double* element_memory;
    double** system_matrix;
    double* rhs;
    double* solution;
    double* step_solution;
    double* iteration_start;
    double* history;
    double* step_history;
    double* switch_time;
    // Set when a cursor was asked for more numbers than the counting pass
    // declared: the circuit's structure changed during the run.
    int structure_changed;
    // Per device slot: the conduction state each switching device took in its
    // last pass (0 blocking; 1 conducting forward; 2 its antiparallel diode).
    int* conduction_state;
    // Set by a switching device whose state in the running pass differs from
    // its last pass's: the pass's solution may then not agree with its states.
    int switching_changed;
    // Per device slot: the segment of its characteristic each switching
    // device stamped in the running pass.
    DeviceSegment* device_segments;
    // Set when the running pass's devices keep the states in conduction_state
    // (chosen by the segment walk) instead of deciding them from the iterate.
    int segments_carried;
    // Why the run must stop (a failed solve, a circuit the block refuses);
    // null while it may go on.  The text outlives the call that sets it.
    const char* stop_message;
    // Steps accepted after max_step_passes without settling, and the
    // simulation time of the first of them.
    std::uint32_t unsettled_step_count;
    double first_unsettled_time;
    // element_memory as it stood when the running pass began (memory_count
    // doubles), for the settle test.
    double* memory_start;
};

// From this pass of a step on, a solve that leaves a switching device's
// segment is cut back to where the first device reaches its threshold, and
// that device moves to the neighbouring segment (a segment walk): devices on
// their knee then do not jump between states to the pass limit as plain
// passes can, and the step ends in states its devices' laws agree with.
// Ordinary steps settle well before it.
constexpr int segment_walk_pass = 21;

// File-static values of one deliverable, shared by all its instances.
extern SimStruct* current_block;
extern double current_time;
extern double current_step;
extern const char* block_name;
extern int output_port_widths[port_width_list_size];
extern SwitchParams default_switch_params;

// Sets current_time to 0 and default_switch_params to the device defaults.
void init_engine_defaults();

// rows x cols zeroed tables, row by row; null when any allocation fails.
int** alloc_int_table(int rows, int cols);
double** alloc_double_table(int rows, int cols);
void free_int_table(int** table, int rows);
void free_double_table(double** table, int rows);

// Creates every array of the record from the counts; 1 when all were obtained.
int alloc_state_arrays(EngineState& state);
// Releases every array of the record (safe on a partly allocated record).
void free_state_arrays(EngineState& state);

// Resets the per-pass cursors and sets the stamping pass.
void reset_pass_cursors(EngineState& state);

// After a stamping pass: a pass that took fewer numbers than the counting
// pass declared made other element calls, so the structure changed.
void check_numbers_taken(EngineState& state);

// Stops the run after the running pass: the step is not accepted and the
// block reports message (which must outlive the call) as its error.
void stop_run(EngineState& state, const char* message);

// Cursors: each hands out the next number and advances.  A cursor asked past
// what the counting pass declared hands out 0 (a harmless row or slot) and
// marks the structure as changed, which stops the run after the pass.
int take_internal_node(EngineState& state);
int take_branch(EngineState& state);
int take_history_slot(EngineState& state);
int take_device_slot(EngineState& state);
// element_memory: the counting pass reads and writes its scratch at index 0.
double* take_memory(EngineState& state);
