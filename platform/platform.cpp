// The platform stand-in: SimStruct operations, mx/mex functions and the
// dispatcher behind every deliverable's mexFunction.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform_host.h"

namespace {

// Both port-count setters share this limit: 10000 ports are accepted, while 10001 makes them
// return 0 and leave the existing port records as they were.
constexpr int max_port_count = 10000;

// Where mexPrintf sends its text; while it is null the text goes to stderr. The sink and its
// context belong to the process, not to one SimStruct, so a change applies to every block.
ConsoleSink console_sink = nullptr;
void* console_context = nullptr;

// The sign is tested first because the cast would turn -1 into a huge unsigned value. Parameter
// and sample-time indices go through the same check.
bool valid_port(int port, std::size_t count) { return port >= 0 && static_cast<std::size_t>(port) < count; }

}  // namespace

// --- dialog parameters -----------------------------------------------------

void ssSetNumSFcnParams(SimStruct* S, int count) { S->declared_param_count = count; }

int ssGetNumSFcnParams(const SimStruct* S) { return S->declared_param_count; }

// Counts the parameters actually present, which can differ from the number the block declared
// through ssSetNumSFcnParams.
int ssGetSFcnParamsCount(const SimStruct* S) { return static_cast<int>(S->params.size()); }

const mxArray* ssGetSFcnParam(const SimStruct* S, int index)
{
    // An index out of range gives null, which the mx query functions below accept, answering null,
    // 0 or false.
    return valid_port(index, S->params.size()) ? S->params[index] : nullptr;
}

// --- error status ------------------------------------------------------------

// Keeps the pointer, as the simulator does: the host reads the text after the
// method has returned, so a block must pass text in static storage.
void ssSetErrorStatus(SimStruct* S, const char* message) { S->error_status = message; }

const char* ssGetErrorStatus(const SimStruct* S) { return S->error_status; }

// --- sizes -------------------------------------------------------------------

void ssSetNumContStates(SimStruct* S, int count) { S->cont_states = count; }
void ssSetNumDiscStates(SimStruct* S, int count) { S->disc_states = count; }
void ssSetNumIWork(SimStruct* S, int count) { S->iwork_count = count; }
void ssSetNumRWork(SimStruct* S, int count) { S->rwork_count = count; }
void ssSetNumModes(SimStruct* S, int count) { S->mode_count = count; }
void ssSetOptions(SimStruct* S, std::uint32_t options) { S->options = options; }

// Must run before ssSetSampleTime and ssSetOffsetTime, which ignore an index beyond the vectors
// sized here. Calling it again resets all periods and offsets to 0.
void ssSetNumSampleTimes(SimStruct* S, int count)
{
    S->sample_time_count = count < 0 ? 0 : count;
    S->sample_times.assign(S->sample_time_count, 0.0);
    S->offset_times.assign(S->sample_time_count, 0.0);
}

void ssSetNumPWork(SimStruct* S, int count)
{
    S->pwork_count = count < 0 ? 0 : count;
    // Every slot starts as null. A repeated call wipes the stored pointers and may move the array,
    // so a pointer from ssGetPWork must be fetched again afterwards.
    S->pwork.assign(S->pwork_count, nullptr);
}

// --- ports -------------------------------------------------------------------

int ssSetNumInputPorts(SimStruct* S, int count)
{
    if (count < 0 || count > max_port_count) return 0;
    // Replaces every record, so widths and feedthrough flags set earlier are lost; a block
    // declares the count first and describes the ports after it.
    S->inputs.assign(count, InputPortRecord{});
    // Tells a block that declared zero ports from one that declared none at all, since the vector
    // is empty in both cases.
    S->input_ports_declared = true;
    return 1;
}

int ssGetNumInputPorts(const SimStruct* S) { return static_cast<int>(S->inputs.size()); }

void ssSetInputPortWidth(SimStruct* S, int port, int width)
{
    if (valid_port(port, S->inputs.size())) S->inputs[port].width = width;
}

int ssGetInputPortWidth(const SimStruct* S, int port)
{
    return valid_port(port, S->inputs.size()) ? S->inputs[port].width : 0;
}

void ssSetInputPortDirectFeedThrough(SimStruct* S, int port, int flag)
{
    if (valid_port(port, S->inputs.size())) S->inputs[port].direct_feedthrough = flag;
}

InputRealPtrsType ssGetInputPortRealSignalPtrs(const SimStruct* S, int port)
{
    if (!valid_port(port, S->inputs.size())) return nullptr;
    // This is the record's own array, not a copy, so it must not be used once ssSetNumInputPorts
    // has replaced the records.
    return S->inputs[port].signal_ptrs.data();
}

int ssSetNumOutputPorts(SimStruct* S, int count)
{
    if (count < 0 || count > max_port_count) return 0;
    S->outputs.assign(count, OutputPortRecord{});
    S->output_ports_declared = true;
    return 1;
}

int ssGetNumOutputPorts(const SimStruct* S) { return static_cast<int>(S->outputs.size()); }

void ssSetOutputPortWidth(SimStruct* S, int port, int width)
{
    if (valid_port(port, S->outputs.size())) S->outputs[port].width = width;
}

int ssGetOutputPortWidth(const SimStruct* S, int port)
{
    return valid_port(port, S->outputs.size()) ? S->outputs[port].width : 0;
}

double* ssGetOutputPortRealSignal(SimStruct* S, int port)
{
    if (!valid_port(port, S->outputs.size())) return nullptr;
    // The block writes its results straight into the record's storage through this pointer.
    return S->outputs[port].signal.data();
}

// --- sample times ------------------------------------------------------------

void ssSetSampleTime(SimStruct* S, int index, double period)
{
    if (valid_port(index, S->sample_times.size())) S->sample_times[index] = period;
}

void ssSetOffsetTime(SimStruct* S, int index, double offset)
{
    if (valid_port(index, S->offset_times.size())) S->offset_times[index] = offset;
}

void ssSetModelReferenceSampleTimeDefaultInheritance(SimStruct* S) { S->model_reference_default_inheritance = true; }

// --- work data ---------------------------------------------------------------

void ssSetUserData(SimStruct* S, void* data) { S->user_data = data; }
void* ssGetUserData(const SimStruct* S) { return S->user_data; }
// The cast is needed because a const SimStruct yields read-only slots, while blocks store their
// pointers through the result.
void** ssGetPWork(const SimStruct* S) { return const_cast<void**>(S->pwork.data()); }

// --- simulation state ----------------------------------------------------------

double ssGetT(const SimStruct* S) { return S->time; }
double ssGetTStart(const SimStruct* S) { return S->start_time; }
int ssIsMajorTimeStep(const SimStruct* S) { return S->major_time_step ? 1 : 0; }
int ssIsVariableStepSolver(const SimStruct* S) { return S->variable_step_solver ? 1 : 0; }

// --- matrix and console functions ----------------------------------------------

double* mxGetPr(const mxArray* array)
{
    // An empty matrix is answered like a missing one, so callers need only one null test before
    // reading elements.
    if (!array || array->real.empty()) return nullptr;
    return const_cast<double*>(array->real.data());
}

std::size_t mxGetM(const mxArray* array) { return array ? array->rows : 0; }
std::size_t mxGetN(const mxArray* array) { return array ? array->cols : 0; }
std::size_t mxGetNumberOfElements(const mxArray* array) { return array ? array->rows * array->cols : 0; }
bool mxIsComplex(const mxArray* array) { return array && array->complex; }
bool mxIsNumeric(const mxArray* array) { return array && array->numeric; }

// Memory from here is released with mxFree; arrays from mxCreateDoubleMatrix_700 come from new and
// must go to mxDestroyArray instead.
void* mxCalloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void mxFree(void* pointer) { std::free(pointer); }

mxArray* mxCreateDoubleMatrix_700(std::size_t rows, std::size_t cols, int complexity)
{
    auto* array = new mxArray;
    array->rows = rows;
    array->cols = cols;
    array->complex = complexity == mxCOMPLEX;
    // Elements start at zero, 6 of them for a 2 by 3 matrix. A complex request only sets the flag
    // above; no imaginary part is allocated here.
    array->real.assign(rows * cols, 0.0);
    return array;
}

void mxDestroyArray(mxArray* array) { delete array; }

// The simulator would unwind to its prompt; here the message reaches the
// console and the caller carries on to its own return.
void mexErrMsgTxt(const char* message) { mexPrintf("%s\n", message ? message : ""); }

// Formats into a small buffer first; a longer text gets a string of its own,
// and when that cannot be had the text is cut to the buffer rather than
// letting an allocation failure escape into the block.
int mexPrintf(const char* format, ...)
{
    char small[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A negative length means the formatting failed, so nothing is printed and the caller gets the
    // code.
    if (length < 0) return length;
    std::string text;
    const char* out = small;
    // The length excludes the terminator: 1023 characters still fit in the buffer, 1024 do not.
    if (static_cast<std::size_t>(length) >= sizeof small) {
        try {
            // Room for the terminator, which the second resize drops again. This can throw, so it
            // comes before va_start and no argument list is left open.
            text.resize(length + 1);
            // The first vsnprintf used up the argument list, so it has to be started afresh.
            va_start(args, format);
            std::vsnprintf(text.data(), text.size(), format, args);
            va_end(args);
            text.resize(length);
            out = text.c_str();
        } catch (const std::bad_alloc&) {
            out = small;
        }
    }
    if (console_sink)
        console_sink(out, console_context);
    else
        std::fputs(out, stderr);
    // The full formatted length, even when only the cut text was printed.
    return length;
}

void platform_set_console(ConsoleSink sink, void* context)
{
    // A null sink brings back the stderr output. The context is handed to the sink unchanged, so
    // it must stay usable for as long as the sink is set.
    console_sink = sink;
    console_context = context;
}

// --- the S-function entry -------------------------------------------------------

// Checks the block's S-function name against the file it was loaded from, as
// the simulator does, then runs the method the flag names.
void platform_dispatch(const SFunctionMethods* methods, int, mxArray*[], int nrhs, const mxArray* prhs[])
{
    // Returning here leaves the methods pointer untouched, which is what platform_call bases its
    // result on.
    if (nrhs < 2 || !prhs[0] || !prhs[0]->block || !prhs[1] || prhs[1]->real.empty()) return;
    SimStruct* S = prhs[0]->block;
    // Stored before the name check, so a mismatch still counts as an answered call and shows up in
    // the error status instead.
    S->methods = methods;
    if (S->loaded_name != methods->sfunction_name) {
        // The text is kept in the SimStruct because ssSetErrorStatus stores only the pointer; a
        // temporary string would be gone when the host reads it.
        S->platform_message = " S-function name '" + std::string(methods->sfunction_name) +
                              "' does not match the file name '" + S->loaded_name + "'.";
        ssSetErrorStatus(S, S->platform_message.c_str());
        return;
    }
    int port = 0, width = 0;
    if (nrhs >= 3 && prhs[2] && prhs[2]->real.size() >= 2) {
        port = static_cast<int>(prhs[2]->real[0]);
        width = static_cast<int>(prhs[2]->real[1]);
    }
    // The flag travels as a double in a 1 by 1 matrix and is turned back through int. A value
    // without a case runs nothing.
    switch (static_cast<MethodFlag>(static_cast<int>(prhs[1]->real[0]))) {
    // Called without a null test, like initialize_sample_times, outputs and terminate, so every
    // method table must fill these four; the others are optional.
    case MethodFlag::initialize_sizes: methods->initialize_sizes(S); break;
    case MethodFlag::check_parameters:
        if (methods->check_parameters) methods->check_parameters(S);
        break;
    case MethodFlag::set_input_port_width:
        // A block without its own method takes the proposed width as it is: port 1 with width 3
        // sets the second port's width to 3.
        if (methods->set_input_port_width)
            methods->set_input_port_width(S, port, width);
        else
            ssSetInputPortWidth(S, port, width);
        break;
    case MethodFlag::set_output_port_width:
        if (methods->set_output_port_width)
            methods->set_output_port_width(S, port, width);
        else
            ssSetOutputPortWidth(S, port, width);
        break;
    case MethodFlag::initialize_sample_times: methods->initialize_sample_times(S); break;
    case MethodFlag::start:
        if (methods->start) methods->start(S);
        break;
    case MethodFlag::outputs: methods->outputs(S, 0); break;
    case MethodFlag::terminate: methods->terminate(S); break;
    // Runs no block method; the call has already recorded the method table and checked the name.
    case MethodFlag::identify: break;
    }
}

// The arguments keep their storage from call to call (a host calls one
// method at a time), so that a call allocates nothing once warm.
bool platform_call(MexFunction entry, SimStruct* S, MethodFlag flag, int port, int width)
{
    // Being static, these are shared by all blocks, so a method must not lead to another
    // platform_call before it returns.
    static mxArray block_arg, flag_arg, port_arg;
    block_arg.rows = block_arg.cols = 1;
    block_arg.real.assign(1, 0.0);
    block_arg.block = S;
    flag_arg.rows = flag_arg.cols = 1;
    flag_arg.real.assign(1, static_cast<double>(static_cast<int>(flag)));
    port_arg.rows = 1;
    port_arg.cols = 2;
    // Port and width share one 1 by 2 matrix, which platform_dispatch unpacks in this order.
    port_arg.real.assign({static_cast<double>(port), static_cast<double>(width)});
    const mxArray* prhs[3] = {&block_arg, &flag_arg, &port_arg};
    entry(0, nullptr, 3, prhs);
    // Cleared so that the static argument does not keep pointing at a SimStruct its owner may
    // destroy.
    block_arg.block = nullptr;
    // On a fresh SimStruct, non-null shows that the entry reached platform_dispatch. The pointer
    // is not reset between calls, so later calls on the same one also return true.
    return S->methods != nullptr;
}
