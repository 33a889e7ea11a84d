// The EngineState's arrays, the pass reset and cursors, and the file-static
// values of the deliverable.
#include <cstdlib>
#include <initializer_list>

#include "engine/engine_state.h"

// Holds the values that the solver and the elements share, and gives each netlist pass its numbers
// in order of request. The totals of a counting pass size the zeroed arrays; reset_pass_cursors
// then rewinds the cursors before a stamping pass, the take functions advance them, and
// check_numbers_taken compares where they ended with the totals. An element is known only by its
// place in that order, so the netlist must make the same requests in the same sequence in every
// pass.
SimStruct* current_block = nullptr;
double current_time = 0.0;
double current_step = 0.0;
const char* block_name = "";
int output_port_widths[port_width_list_size];
SwitchParams default_switch_params;

// Sink for memory requests past the declared count (see take_memory).
static double discarded_memory = 0.0;

// Every sizing pass starts its netlist from the same defaults.
void init_engine_defaults()
{
    current_time = 0.0;
    default_switch_params = switch_param_defaults;
}

// rows row pointers, each row cols zeroed ints; null when any allocation fails.
int** alloc_int_table(int rows, int cols)
{
    // At least one element is requested, because calloc may return null for a zero size and that
    // would read as a failed allocation.
    int** table = static_cast<int**>(std::calloc(rows > 0 ? rows : 1, sizeof(int*)));
    if (!table) return nullptr;
    for (int r = 0; r < rows; ++r) {
        table[r] = static_cast<int*>(std::calloc(cols > 0 ? cols : 1, sizeof(int)));
        if (!table[r]) {
            // Row r was not obtained, so exactly the rows 0 to r-1 are released along with the
            // pointer array.
            free_int_table(table, r);
            return nullptr;
        }
    }
    return table;
}

// The same with zeroed doubles.
double** alloc_double_table(int rows, int cols)
{
    double** table = static_cast<double**>(std::calloc(rows > 0 ? rows : 1, sizeof(double*)));
    if (!table) return nullptr;
    for (int r = 0; r < rows; ++r) {
        table[r] = static_cast<double*>(std::calloc(cols > 0 ? cols : 1, sizeof(double)));
        if (!table[r]) {
            free_double_table(table, r);
            return nullptr;
        }
    }
    return table;
}

void free_int_table(int** table, int rows)
{
    if (!table) return;
    for (int r = 0; r < rows; ++r) std::free(table[r]);
    std::free(table);
}

void free_double_table(double** table, int rows)
{
    if (!table) return;
    for (int r = 0; r < rows; ++r) std::free(table[r]);
    std::free(table);
}

template <typename T>
static T* zeroed(int count)
{
    return static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
}

// Creates every array from the counts of the counting pass; on failure the
// arrays already obtained stay in the record for free_state_arrays.
int alloc_state_arrays(EngineState& st)
{
    // Unknowns are numbered from 1, so index 0 is a spare row and column: 3 unknowns give 4 x 4
    // tables used at 1 to 3.
    int n1 = st.unknown_count + 1;
    if (st.memory_count > 0 && !(st.element_memory = zeroed<double>(st.memory_count))) return 0;
    if (st.memory_count > 0 && !(st.memory_start = zeroed<double>(st.memory_count))) return 0;
    if (!(st.system_matrix = alloc_double_table(n1, n1))) return 0;
    if (!(st.rhs = zeroed<double>(n1))) return 0;
    if (!(st.solution = zeroed<double>(n1))) return 0;
    if (!(st.history = zeroed<double>(st.history_count + 1))) return 0;
    if (!(st.step_history = zeroed<double>(st.history_count + 1))) return 0;
    if (!(st.step_solution = zeroed<double>(n1))) return 0;
    if (!(st.iteration_start = zeroed<double>(n1))) return 0;
    if (!(st.switch_state = zeroed<int>(st.device_slot_count + 1))) return 0;
    if (!(st.switch_time = zeroed<double>(st.device_slot_count + 1))) return 0;
    if (!(st.pattern = alloc_int_table(n1, n1))) return 0;
    // Zero is the blocking state, so a device that blocks in its first pass does not count as a
    // switching change.
    if (!(st.conduction_state = zeroed<int>(st.device_slot_count + 1))) return 0;
    if (!(st.device_segments = zeroed<DeviceSegment>(st.device_slot_count + 1))) return 0;
    st.pattern_count = 0;
    return 1;
}

// Releases every array the record holds; each pointer is cleared.
void free_state_arrays(EngineState& st)
{
    // The row count must equal the one used for allocation, so unknown_count may not change while
    // the tables exist.
    int n1 = st.unknown_count + 1;
    if (st.memory_count > 0) std::free(st.element_memory);
    st.element_memory = nullptr;
    std::free(st.memory_start);
    st.memory_start = nullptr;
    free_double_table(st.system_matrix, n1);
    st.system_matrix = nullptr;
    free_int_table(st.pattern, n1);
    st.pattern = nullptr;
    for (double** a : {&st.rhs, &st.solution, &st.history, &st.step_history, &st.step_solution,
                       &st.iteration_start, &st.switch_time}) {
        std::free(*a);
        *a = nullptr;
    }
    std::free(st.switch_state);
    st.switch_state = nullptr;
    std::free(st.conduction_state);
    st.conduction_state = nullptr;
    std::free(st.device_segments);
    st.device_segments = nullptr;
}

void reset_pass_cursors(EngineState& st)
{
    // Unknowns run nodes first, then internal nodes, then branches. With max_node 5, 2 internal
    // nodes and 1 branch, internal nodes take 6 and 7, the branch takes 8, and unknown_count is 8.
    st.next_internal_node = st.max_node + 1;
    st.next_branch = st.max_node + st.internal_node_count + 1;
    st.next_device_slot = 1;
    st.next_history = 1;
    st.next_memory = 0;
    st.pass_mode = stamping_pass;
}

void check_numbers_taken(EngineState& st)
{
    // After a complete pass each cursor stands one past its last number, or at the count for the
    // zero-based memory cursor. This catches a pass that took too few; the take functions flag one
    // that asks for too many.
    if (st.next_internal_node != st.max_node + st.internal_node_count + 1 || st.next_branch != st.unknown_count + 1 ||
        st.next_history != st.history_count + 1 || st.next_device_slot != st.device_slot_count + 1 ||
        st.next_memory != st.memory_count)
        st.structure_changed = 1;
}

// The first reason given stands.
void stop_run(EngineState& st, const char* message)
{
    if (!st.stop_message) st.stop_message = message;
}

// Hands out the cursor's value while it stays within limit, else 0.
static int take(EngineState& st, int& cursor, int limit)
{
    // The cursor stays put on refusal. The 0 returned still indexes the spare first element of the
    // history and device arrays, so the element's writes stay in bounds until the flag is
    // examined.
    if (cursor > limit) {
        st.structure_changed = 1;
        return 0;
    }
    return cursor++;
}

int take_internal_node(EngineState& st)
{
    return take(st, st.next_internal_node, st.max_node + st.internal_node_count);
}

int take_branch(EngineState& st) { return take(st, st.next_branch, st.unknown_count); }

int take_history_slot(EngineState& st) { return take(st, st.next_history, st.history_count); }

int take_device_slot(EngineState& st) { return take(st, st.next_device_slot, st.device_slot_count); }

double* take_memory(EngineState& st)
{
    // While counting, every request shares the first cell, so values kept there do not survive the
    // next element's write; only the number of requests matters.
    if (st.pass_mode == counting_pass) {
        st.memory_count += 1;
        return &st.element_memory[0];
    }
    if (st.next_memory >= st.memory_count) {
        st.structure_changed = 1;
        return &discarded_memory;
    }
    return &st.element_memory[st.next_memory++];
}
