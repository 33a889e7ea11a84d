// The S-function methods every circuit block shares.  Compiled once per
// deliverable with S_FUNCTION_NAME set to the deliverable's name; the block's
// netlist and lengths come from its circuit_block record.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "platform/sfunction.h"

#define MDL_CHECK_PARAMETERS
#define MDL_SET_INPUT_PORT_WIDTH
#define MDL_SET_OUTPUT_PORT_WIDTH
#define MDL_START

namespace {

const char* const deliverable_name = SFUNCTION_TEXT(S_FUNCTION_NAME);
const char* const not_real_message = " Parameters must be real vector.";
const char* const param_count_message = " Parameters vector is empty.";

// The simulator keeps the pointer it is given as error status, so formatted
// messages live here rather than on a method's stack.
char error_message[300];

// Output slots of the running call; the ports take them in width-list order.
double output_slots[signal_buffer_size];
double start_inputs[signal_buffer_size];

const double* parameter_data(SimStruct* S) { return mxGetPr(ssGetSFcnParam(S, 0)); }

// A shorter parameter vector would be read past its end.
bool parameters_long_enough(SimStruct* S)
{
    auto given = static_cast<long long>(mxGetNumberOfElements(ssGetSFcnParam(S, 0)));
    if (given >= circuit_block.parameters.rule_count) return true;
    std::snprintf(error_message, sizeof error_message, " %s: the parameter vector needs %d values, got %lld.",
                  deliverable_name, circuit_block.parameters.rule_count, given);
    ssSetErrorStatus(S, error_message);
    return false;
}

// The vector must be long enough and every value it holds must keep its
// rule; checked at sizing and in every output call, because the data may
// have been retuned since (a dozen comparisons against a sparse solve).
bool parameters_usable(SimStruct* S)
{
    if (!parameters_long_enough(S)) return false;
    if (parameters_keep_rules(circuit_block.parameters, parameter_data(S), deliverable_name, error_message,
                              sizeof error_message))
        return true;
    ssSetErrorStatus(S, error_message);
    return false;
}

// The input port must carry what the netlist reads and fit the input buffers.
bool input_width_fits(SimStruct* S)
{
    int width = ssGetInputPortWidth(S, 0);
    if (width < circuit_block.input_width) {
        std::snprintf(error_message, sizeof error_message, " %s: the input port needs width %d, got %d.",
                      deliverable_name, circuit_block.input_width, width);
    } else if (width > signal_buffer_size) {
        std::snprintf(error_message, sizeof error_message,
                      " %s: the input port is %d wide, more than the %d it can take.", deliverable_name, width,
                      signal_buffer_size);
    } else {
        return true;
    }
    ssSetErrorStatus(S, error_message);
    return false;
}

// Copies the ports' values into the slot vector, and back after a call, so
// that a call that runs no pass leaves every port as it was.
void gather_ports(SimStruct* S, int output_count)
{
    int slot = 0;
    for (int port = 0; port < ssGetNumOutputPorts(S) && slot < output_count; ++port) {
        const double* y = ssGetOutputPortRealSignal(S, port);
        for (int j = 0; j < ssGetOutputPortWidth(S, port) && slot < output_count; ++j) output_slots[slot++] = y[j];
    }
}

void scatter_ports(SimStruct* S, int output_count)
{
    int slot = 0;
    for (int port = 0; port < ssGetNumOutputPorts(S) && slot < output_count; ++port) {
        double* y = ssGetOutputPortRealSignal(S, port);
        for (int j = 0; j < ssGetOutputPortWidth(S, port) && slot < output_count; ++j) y[j] = output_slots[slot++];
    }
}

int output_count_of(SimStruct* S)
{
    auto* st = static_cast<EngineState*>(ssGetUserData(S));
    return st ? st->output_count : 0;
}

}  // namespace

static void mdlCheckParameters(SimStruct* S)
{
    const mxArray* p = ssGetSFcnParam(S, 0);
    if (mxIsComplex(p) || !mxIsNumeric(p)) ssSetErrorStatus(S, not_real_message);
}

static void mdlInitializeSizes(SimStruct* S)
{
    current_block = S;
    ssSetNumSFcnParams(S, 1);
    if (ssGetSFcnParamsCount(S) != 1) {
        ssSetErrorStatus(S, param_count_message);
        return;
    }
    mdlCheckParameters(S);
    if (ssGetErrorStatus(S)) return;
    if (!parameters_usable(S)) return;

    SizingResult sizes{};
    int width_list[port_width_list_size] = {};
    engine_sizes(circuit_block.netlist, parameter_data(S), sizes, width_list);
    if (ssGetErrorStatus(S)) return;

    ssSetNumContStates(S, sizes.continuous_state_count);
    ssSetNumDiscStates(S, 1);
    if (!ssSetNumInputPorts(S, 1)) return;
    ssSetInputPortWidth(S, 0, DYNAMICALLY_SIZED);
    ssSetInputPortDirectFeedThrough(S, 0, 1);
    if (width_list[0] == 0) {
        if (!ssSetNumOutputPorts(S, sizes.output_count)) return;
        for (int i = 0; i < sizes.output_count; ++i) ssSetOutputPortWidth(S, i, 1);
    } else if (width_list[0] == -1) {
        if (!ssSetNumOutputPorts(S, 1)) return;
        ssSetOutputPortWidth(S, 0, sizes.output_count);
    } else {
        int ports = 0;
        while (ports < port_width_list_size && width_list[ports] != 0) ++ports;
        if (!ssSetNumOutputPorts(S, ports)) return;
        for (int i = 0; i < ports; ++i) ssSetOutputPortWidth(S, i, width_list[i]);
    }
    ssSetNumSampleTimes(S, 1);
    ssSetNumIWork(S, 0);
    ssSetNumRWork(S, 0);
    ssSetNumPWork(S, pwork_slot_count);
    ssSetOptions(S, 2);
    ssSetNumModes(S, sizes.mode_count);
}

static void mdlSetInputPortWidth(SimStruct* S, int port, int width) { ssSetInputPortWidth(S, port, width); }

static void mdlSetOutputPortWidth(SimStruct* S, int port, int width) { ssSetOutputPortWidth(S, port, width); }

static void mdlInitializeSampleTimes(SimStruct* S)
{
    ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
    ssSetOffsetTime(S, 0, 0.0);
}

static void mdlStart(SimStruct* S)
{
    current_block = S;
    if (!input_width_fits(S)) return;
    int width = ssGetInputPortWidth(S, 0);
    for (int i = 0; i < signal_buffer_size; ++i) start_inputs[i] = i < width ? 1.0 : 0.0;
    int outputs = output_count_of(S);
    gather_ports(S, outputs);
    engine_start(circuit_block.netlist, start_inputs, output_slots, parameter_data(S));
    scatter_ports(S, outputs);
}

static void mdlOutputs(SimStruct* S, int)
{
    current_block = S;
    if (!parameters_usable(S)) return;
    int outputs = output_count_of(S);
    gather_ports(S, outputs);
    engine_outputs(circuit_block.netlist, parameter_data(S), output_slots);
    scatter_ports(S, outputs);
}

static void mdlTerminate(SimStruct* S)
{
    current_block = S;
    engine_terminate();
}

#include "platform/sfunction_glue.h"
