// The host's side of the platform stand-in: the SimStruct's layout, the
// method flags of a mexFunction call and the console sink.  Blocks never see
// this header; they reach the SimStruct only through sfunction.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sfunction.h"

// What a block declared for one port, and the buffers the host wires to it.
struct InputPortRecord {
    int width = 0;
    int direct_feedthrough = 0;
    std::vector<const double*> signal_ptrs;  // one pointer per element
};

struct OutputPortRecord {
    int width = 0;
    std::vector<double> signal;
};

struct SimStruct {
    std::string loaded_name;  // file name of the plug-in, without its suffix

    int declared_param_count = 0;  // ssSetNumSFcnParams
    std::vector<const mxArray*> params;
    // What ssSetErrorStatus was handed: the simulator keeps the pointer and
    // reads the text after the method returns, so the text must outlive it.
    const char* error_status = nullptr;
    std::string platform_message;  // the platform's own formatted message, which error_status may point at

    int cont_states = 0, disc_states = 0, sample_time_count = 0;
    int iwork_count = 0, rwork_count = 0, pwork_count = 0, mode_count = 0;
    std::uint32_t options = 0;

    bool input_ports_declared = false, output_ports_declared = false;
    std::vector<InputPortRecord> inputs;
    std::vector<OutputPortRecord> outputs;

    std::vector<double> sample_times, offset_times;
    bool model_reference_default_inheritance = false;

    void* user_data = nullptr;
    std::vector<void*> pwork;

    double time = 0.0;
    double start_time = 0.0;  // the simulation's start time
    bool major_time_step = true;
    bool variable_step_solver = false;

    const SFunctionMethods* methods = nullptr;  // the block's table, known after its first call
};

// The methods a host asks a deliverable to run, in the second argument of
// mexFunction.  The first argument carries the SimStruct, the optional third
// the port and width of the two width-setting methods.
enum class MethodFlag : int {
    initialize_sizes = 0,
    check_parameters = 1,
    set_input_port_width = 2,
    set_output_port_width = 3,
    initialize_sample_times = 4,
    start = 5,
    outputs = 6,
    terminate = 7,
    // Not an S-function method: the dispatcher only learns the block's method
    // table and checks its S-function name, so a host can tell a plug-in of
    // this platform before it runs anything.
    identify = 8,
};

// A real (or, for tests, complex or non-numeric) matrix of doubles.
struct mxArray {
    std::size_t rows = 0, cols = 0;
    bool complex = false;
    bool numeric = true;
    std::vector<double> real;
    SimStruct* block = nullptr;  // set only on the argument that carries the SimStruct
};

typedef void (*MexFunction)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Calls a deliverable's mexFunction for one method.  Returns false when the
// deliverable did not recognise the call (the error status then says why).
// One call at a time, as the simulator makes them.
PLATFORM_API bool platform_call(MexFunction entry, SimStruct* S, MethodFlag flag, int port, int width);

// Where mexPrintf text goes; by default to stderr.  A null sink restores it.
typedef void (*ConsoleSink)(const char* text, void* context);
PLATFORM_API void platform_set_console(ConsoleSink sink, void* context);
