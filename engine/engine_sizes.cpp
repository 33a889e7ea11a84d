// The sizing pass: a fresh EngineState and one counting pass of the netlist.
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "platform/sfunction.h"

const char* const memory_failure_message = " ......MEMORY ALLOCATION FAILURE .....\n";
const char* const fixed_step_message = " ......PLEASE USE THE FIXED STEP SOLVER .....\n";

// Counting-pass buffers; file-static as they are far too large for the stack.
static double counting_inputs[signal_buffer_size];
static double counting_outputs[signal_buffer_size];

// Runs the counting pass and derives unknowns, outputs and the width list.
void engine_sizes(NetlistFunction netlist, const double* parameters, SizingResult& result, int* width_list)
{
    // A record left by an earlier sizing of this block is replaced; it never
    // reached the start-up, so it owns no arrays.
    std::free(ssGetUserData(current_block));
    ssSetUserData(current_block, nullptr);
    auto* st = static_cast<EngineState*>(std::calloc(1, sizeof(EngineState)));
    if (!st) {
        ssSetErrorStatus(current_block, memory_failure_message);
        return;
    }
    ssSetUserData(current_block, st);
    current_time = 0.0;
    for (int i = 0; i < signal_buffer_size; ++i) {
        counting_outputs[i] = output_sentinel;
        counting_inputs[i] = input_sentinel;
    }
    std::memset(output_port_widths, 0, sizeof output_port_widths);
    init_engine_defaults();

    st->time_step = 1e-10;
    st->last_time = 0.0;
    st->next_internal_node = 1;
    st->next_history = 1;
    st->element_memory = static_cast<double*>(std::calloc(counting_memory_size, sizeof(double)));
    if (!st->element_memory) {
        ssSetErrorStatus(current_block, memory_failure_message);
        return;
    }
    st->pass_mode = counting_pass;
    netlist(counting_inputs, counting_outputs, parameters);

    st->unknown_count = st->max_node + st->internal_node_count + st->branch_count;
    std::free(st->element_memory);
    st->element_memory = nullptr;

    // One more than the highest slot the netlist wrote (a NaN counts as written).
    st->output_count = 0;
    for (int i = signal_buffer_size - 1; i >= 0; --i) {
        if (!(counting_outputs[i] == output_sentinel)) {
            st->output_count = i + 1;
            break;
        }
    }
    result = {0, st->output_count, 0};
    for (int i = 0; i < port_width_list_size; ++i) {
        width_list[i] = output_port_widths[i];
        if (output_port_widths[i] == 0) break;
    }
}
