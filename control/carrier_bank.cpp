// Phase-shifted triangular carriers for the pulse-width modulation of a
// multilevel converter's submodules.  Carrier i is a triangle in [-1, 1] of
// period T that leads carrier 0 by i·T/N; every value comes afresh from the
// simulation time, so the block keeps no state.
//
// Dialog parameter: p[0] carrier_count N (the output width is N truncated),
// p[1] carrier_period T.  No input.  Output (N): the carriers.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "platform/sfunction.h"

#define MDL_CHECK_PARAMETERS

namespace {

const char* const deliverable_name = SFUNCTION_TEXT(S_FUNCTION_NAME);
const char* const not_real_message = " Parameters must be real vector.";
// The formatted error status: the simulator reads it after the method has
// returned, so it cannot live on the method's stack.
char message[200];

// Carrier count and period.
constexpr int parameters_read = 2;
constexpr int max_carrier_count = 10000;
constexpr double max_carrier_period = DBL_MAX / 4.0;

// Both values are read in every output call; a shorter vector, also one
// tuned during the run, would be read past its end.
bool parameters_long_enough(SimStruct* S)
{
    const mxArray* p = ssGetSFcnParam(S, 0);
    auto given = static_cast<long long>(mxGetNumberOfElements(p));
    if (given >= parameters_read && mxGetPr(p)) return true;
    std::snprintf(message, sizeof message, " %s: the parameter vector needs %d values, got %lld.", deliverable_name,
                  parameters_read, given);
    ssSetErrorStatus(S, message);
    return false;
}

// The truncated count is the port width, bounded by the widest port a circuit
// block takes (10000) rather than by memory.  The period divides every
// carrier, and four times it must stay finite for the triangle to.
bool carrier_parameters_usable(SimStruct* S, double carrier_count, double carrier_period)
{
    bool count_fits = carrier_count >= 0.0 && carrier_count <= max_carrier_count;
    if (count_fits && carrier_period > 0.0 && carrier_period <= max_carrier_period) return true;
    if (!count_fits)
        std::snprintf(message, sizeof message, " %s: the carrier count must be a finite number from 0 to %d, got %g.",
                      deliverable_name, max_carrier_count, carrier_count);
    else
        std::snprintf(message, sizeof message, " %s: the carrier period must be above 0 and at most %g, got %g.",
                      deliverable_name, max_carrier_period, carrier_period);
    ssSetErrorStatus(S, message);
    return false;
}

// One carrier at x = t + i·T/N: rising from 0 to 1 over the first quarter
// period, falling to -1 at three quarters, rising back towards 0.  Each
// segment owns its end point.
double triangle_carrier_value(double x, double period, double quarter, double three_quarters)
{
    double d = std::fmod(x, period);
    if (d < 0.0) d += period;  // before time 0 the remainder takes the sign of x
    double rising = d <= quarter ? 1.0 : 0.0;
    double falling = (quarter < d && d <= three_quarters) ? 1.0 : 0.0;
    double closing = (three_quarters < d && d <= period) ? 1.0 : 0.0;
    return (1.0 - ((d - quarter) * 4.0) / period) * falling + ((rising * d) * 4.0) / period +
           (((d - three_quarters) * 4.0) / period - 1.0) * closing;
}

}  // namespace

static void mdlCheckParameters(SimStruct* S)
{
    const mxArray* p = ssGetSFcnParam(S, 0);
    if (mxIsComplex(p) || !mxIsNumeric(p)) ssSetErrorStatus(S, not_real_message);
}

static void mdlInitializeSizes(SimStruct* S)
{
    ssSetNumSFcnParams(S, 1);
    if (ssGetSFcnParamsCount(S) != 1) return;  // the host reports the count mismatch
    // The data is read right here, so it must be real before it is read.
    mdlCheckParameters(S);
    if (ssGetErrorStatus(S)) return;
    if (!parameters_long_enough(S)) return;
    if (!ssSetNumInputPorts(S, 0)) return;
    const double* p = mxGetPr(ssGetSFcnParam(S, 0));
    double carrier_count = p[0];
    if (!carrier_parameters_usable(S, carrier_count, p[1])) return;
    if (!ssSetNumOutputPorts(S, 1)) return;
    ssSetOutputPortWidth(S, 0, static_cast<int>(carrier_count));
    ssSetNumSampleTimes(S, 1);
    ssSetOptions(S, 2);
}

static void mdlInitializeSampleTimes(SimStruct* S)
{
    ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
    ssSetOffsetTime(S, 0, 0.0);
    ssSetModelReferenceSampleTimeDefaultInheritance(S);
}

static void mdlOutputs(SimStruct* S, int)
{
    if (!parameters_long_enough(S)) return;
    const double* p = mxGetPr(ssGetSFcnParam(S, 0));
    double carrier_count = p[0];
    double period = p[1];
    if (!carrier_parameters_usable(S, carrier_count, period)) return;  // either may have been retuned
    double t = ssGetT(S);
    double* y = ssGetOutputPortRealSignal(S, 0);
    int width = ssGetOutputPortWidth(S, 0);

    // The phase step divides by the untruncated count.
    double step = period / carrier_count;
    double quarter = period * 0.25;
    double three_quarters = (period * 3.0) * 0.25;
    for (int i = 0; i < width; ++i)
        y[i] = triangle_carrier_value(static_cast<double>(i) * step + t, period, quarter, three_quarters);
}

static void mdlTerminate(SimStruct*) {}

#include "platform/sfunction_glue.h"
