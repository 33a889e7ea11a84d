// Capacitor-voltage balancing of one converter arm.  Each call takes one
// insert request per submodule, the submodules' capacitor voltages and the
// arm current; the sum of the requests says how many submodules to insert,
// and sorting the voltages says which: the highest while the arm current
// charges them (positive), the lowest otherwise.  The choice is made again
// only when a request has changed since the last major time step.
//
// Compiled once per deliverable: GATES_PER_SUBMODULE 2 gives the insert gate
// and its complement per submodule, 4 adds a second pair held at (0, 1).
//
// Dialog parameter: p[0] switch_count, twice the number of submodules n.
// Input (2n + 1): n insert requests, n capacitor voltages, the arm current.
// Output (2n or 4n): the gate signals, submodule by submodule.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "control/voltage_order.h"
#include "platform/sfunction.h"

#ifndef GATES_PER_SUBMODULE
#error "define GATES_PER_SUBMODULE (2 or 4)"
#endif
static_assert(GATES_PER_SUBMODULE == 2 || GATES_PER_SUBMODULE == 4, "a submodule has two or four gate signals");

#define MDL_CHECK_PARAMETERS
#define MDL_START

namespace {

constexpr int gates_per_submodule = GATES_PER_SUBMODULE;

const char* const deliverable_name = SFUNCTION_TEXT(S_FUNCTION_NAME);
const char* const param_count_message = " Parameters vector is empty.";
const char* const not_real_message = " Parameters must be real";
const char* const memory_failure_message = " ......MEMORY ALLOCATION FAILURE .....\n";

// The pointer work holds the state and nothing else.
constexpr int inserted_slot = 0;
constexpr int last_requests_slot = 1;
constexpr int balancer_pwork_count = 2;

// The largest switch count whose port widths, 2n + 1 in and 2n or 4n out,
// still fit a 32-bit width.
constexpr double max_switch_count = gates_per_submodule == 2 ? INT_MAX - 1.0 : static_cast<double>(INT_MAX / 2);

// The formatted error status: the simulator reads it after the method has
// returned, so it cannot live on the method's stack.
char message[200];

bool parameter_is_real(const mxArray* p) { return !mxIsComplex(p) && mxIsNumeric(p); }

// The switch count must exist and make port widths that are whole and in range.
bool switch_count_usable(SimStruct* S)
{
    const mxArray* p = ssGetSFcnParam(S, 0);
    if (mxGetNumberOfElements(p) < 1 || !mxGetPr(p)) {
        ssSetErrorStatus(S, param_count_message);
        return false;
    }
    double switch_count = mxGetPr(p)[0];
    if (switch_count >= 0.0 && switch_count <= max_switch_count) return true;
    std::snprintf(message, sizeof message, " %s: the switch count must be a finite number from 0 to %.0f, got %g.",
                  deliverable_name, max_switch_count, switch_count);
    ssSetErrorStatus(S, message);
    return false;
}

// The submodule count the ports were sized from; the state, every loop and
// every write are bounded by it, whatever the parameter holds now.
int submodule_count(SimStruct* S)
{
    int from_inputs = (ssGetInputPortWidth(S, 0) - 1) / 2;
    int from_outputs = ssGetOutputPortWidth(S, 0) / gates_per_submodule;
    int n = from_inputs < from_outputs ? from_inputs : from_outputs;
    return n > 0 ? n : 0;
}

// n zeroed 32-bit integers; at least one, so that a null pointer always means
// the allocation failed.
std::int32_t* zeroed_integers(int n)
{
    return static_cast<std::int32_t*>(std::calloc(n > 0 ? n : 1, sizeof(std::int32_t)));
}

double* zeroed_doubles(int n) { return static_cast<double*>(std::calloc(n > 0 ? n : 1, sizeof(double))); }

// A request truncated toward zero.  A NaN asks for nothing and values beyond
// the 32-bit range saturate, so the conversion never overflows.
std::int32_t truncated_request(double request)
{
    if (std::isnan(request)) return 0;
    if (request >= 2147483647.0) return INT32_MAX;
    if (request <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(request);
}

// Inserts min(m, n) submodules: the highest voltages for a positive arm
// current, the lowest for zero, negative or NaN.
void choose_inserted_submodules(std::int32_t* inserted, double* sorted, std::int32_t* voltage_order, int n,
                                std::int64_t insert_count, double arm_current)
{
    for (int j = 0; j < n; ++j) inserted[j] = 0;
    sort_with_source_index(sorted, n, voltage_order);
    int m = insert_count >= n ? n : (insert_count > 0 ? static_cast<int>(insert_count) : 0);
    for (int k = 0; k < m; ++k) inserted[voltage_order[arm_current > 0.0 ? n - 1 - k : k]] = 1;
}

// Writes the whole port: per submodule the insert gate and its complement,
// and for four gates the second pair (0, 1).
void write_gate_signals(double* y, int width, const std::int32_t* inserted, int n)
{
    int k = 0;
    for (int j = 0; j < n; ++j) {
        y[k++] = inserted[j] ? 1.0 : 0.0;
        y[k++] = inserted[j] ? 0.0 : 1.0;
        if (gates_per_submodule == 4) {
            y[k++] = 0.0;
            y[k++] = 1.0;
        }
    }
    while (k < width) y[k++] = 0.0;  // only an odd or fractional switch count leaves a spare slot
}

}  // namespace

static void mdlCheckParameters(SimStruct* S)
{
    if (!parameter_is_real(ssGetSFcnParam(S, 0))) ssSetErrorStatus(S, not_real_message);
}

static void mdlInitializeSizes(SimStruct* S)
{
    ssSetNumSFcnParams(S, 1);
    if (ssGetSFcnParamsCount(S) != 1) {
        ssSetErrorStatus(S, param_count_message);
        return;
    }
    mdlCheckParameters(S);
    if (ssGetErrorStatus(S)) return;
    if (!switch_count_usable(S)) return;
    double switch_count = mxGetPr(ssGetSFcnParam(S, 0))[0];

    if (!ssSetNumInputPorts(S, 1)) return;
    ssSetInputPortWidth(S, 0, static_cast<int>(switch_count + 1.0));
    ssSetInputPortDirectFeedThrough(S, 0, 1);
    if (!ssSetNumOutputPorts(S, 1)) return;
    ssSetOutputPortWidth(S, 0, static_cast<int>(switch_count * (gates_per_submodule / 2.0)));

    ssSetNumSampleTimes(S, 1);
    ssSetNumPWork(S, balancer_pwork_count);
    ssSetNumIWork(S, 0);
    ssSetNumRWork(S, 0);
    ssSetOptions(S, 2);
}

static void mdlInitializeSampleTimes(SimStruct* S)
{
    ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
    ssSetOffsetTime(S, 0, 0.0);
    ssSetModelReferenceSampleTimeDefaultInheritance(S);
}

static void mdlStart(SimStruct* S)
{
    int n = submodule_count(S);
    void** pwork = ssGetPWork(S);
    if (!pwork) return;
    pwork[inserted_slot] = zeroed_integers(n);
    pwork[last_requests_slot] = zeroed_integers(n);
    if (!pwork[inserted_slot] || !pwork[last_requests_slot]) ssSetErrorStatus(S, memory_failure_message);
}

static void mdlOutputs(SimStruct* S, int)
{
    void** pwork = ssGetPWork(S);
    if (!pwork) return;
    auto* inserted = static_cast<std::int32_t*>(pwork[inserted_slot]);
    auto* last_requests = static_cast<std::int32_t*>(pwork[last_requests_slot]);
    if (!inserted || !last_requests) return;  // the start-up failed and said so
    InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
    double* y = ssGetOutputPortRealSignal(S, 0);
    int n = submodule_count(S);

    std::int32_t* requests = zeroed_integers(n);
    double* sorted = zeroed_doubles(n);
    std::int32_t* voltage_order = zeroed_integers(n);
    if (!requests || !sorted || !voltage_order) {
        ssSetErrorStatus(S, memory_failure_message);
    } else {
        double arm_current = *u[2 * n];
        std::int64_t insert_count = 0;
        for (int i = 0; i < n; ++i) {
            requests[i] = truncated_request(*u[i]);
            sorted[i] = *u[n + i];
            insert_count += requests[i];
        }
        int j = 0;
        while (j < n && requests[j] == last_requests[j]) ++j;
        if (j < n) choose_inserted_submodules(inserted, sorted, voltage_order, n, insert_count, arm_current);
        write_gate_signals(y, ssGetOutputPortWidth(S, 0), inserted, n);
        if (ssIsMajorTimeStep(S))
            for (int i = 0; i < n; ++i) last_requests[i] = requests[i];
    }
    std::free(requests);
    std::free(sorted);
    std::free(voltage_order);
}

static void mdlTerminate(SimStruct* S)
{
    void** pwork = ssGetPWork(S);
    if (!pwork) return;
    std::free(pwork[inserted_slot]);
    std::free(pwork[last_requests_slot]);
    pwork[inserted_slot] = pwork[last_requests_slot] = nullptr;
}

#include "platform/sfunction_glue.h"
