// The S-function glue: included once, at the end of an S-function's source,
// after S_FUNCTION_NAME and the block's mdl* methods.  It provides the one
// exported symbol of a deliverable, mexFunction, which hands every host call
// to the platform's dispatcher with this block's method table.
//
// A block announces its optional methods the way the simulator's blocks do:
// MDL_CHECK_PARAMETERS, MDL_SET_INPUT_PORT_WIDTH, MDL_SET_OUTPUT_PORT_WIDTH and
// MDL_START; mdlInitializeSizes, mdlInitializeSampleTimes, mdlOutputs and
// mdlTerminate are always present.
#pragma once

#include "platform/sfunction.h"

#ifndef S_FUNCTION_NAME
#error "define S_FUNCTION_NAME before including the S-function glue"
#endif

namespace {
const SFunctionMethods sfunction_method_table = {
    SFUNCTION_TEXT(S_FUNCTION_NAME),
    mdlInitializeSizes,
#ifdef MDL_CHECK_PARAMETERS
    mdlCheckParameters,
#else
    nullptr,
#endif
#ifdef MDL_SET_INPUT_PORT_WIDTH
    mdlSetInputPortWidth,
#else
    nullptr,
#endif
#ifdef MDL_SET_OUTPUT_PORT_WIDTH
    mdlSetOutputPortWidth,
#else
    nullptr,
#endif
    mdlInitializeSampleTimes,
#ifdef MDL_START
    mdlStart,
#else
    nullptr,
#endif
    mdlOutputs,
    mdlTerminate,
};
}  // namespace

DELIVERABLE_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    platform_dispatch(&sfunction_method_table, nlhs, plhs, nrhs, prhs);
}
