// The block-facing interface of our stand-in for the simulator's S-function
// platform: the SimStruct operations and the mx/mex functions a block calls.
// The SimStruct is opaque to blocks; the host sees its layout through
// platform_host.h.  Everything here is implemented in the platform's own
// shared library, which every deliverable links against.
#pragma once

#include <cstddef>
#include <cstdint>

// The platform's functions live in its shared library: exported from it and,
// on Windows, imported by every deliverable through its import library.
#if defined(_WIN32)
#if defined(PLATFORM_BUILDING)
#define PLATFORM_API extern "C" __declspec(dllexport)
#else
#define PLATFORM_API extern "C" __declspec(dllimport)
#endif
#define DELIVERABLE_ENTRY extern "C" __declspec(dllexport)
#else
#define PLATFORM_API extern "C" __attribute__((visibility("default")))
#define DELIVERABLE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

struct SimStruct;
struct mxArray;

typedef const double* const* InputRealPtrsType;

// The text of a macro's value, e.g. SFUNCTION_TEXT(S_FUNCTION_NAME) for the
// deliverable's name.
#define SFUNCTION_TEXT_OF(x) #x
#define SFUNCTION_TEXT(x) SFUNCTION_TEXT_OF(x)

// Port width that the host resolves from the signal it connects.
constexpr int DYNAMICALLY_SIZED = -1;
// Sample times.
constexpr double CONTINUOUS_SAMPLE_TIME = 0.0;
constexpr double INHERITED_SAMPLE_TIME = -1.0;

// --- dialog parameters -----------------------------------------------------
PLATFORM_API void ssSetNumSFcnParams(SimStruct* S, int count);
PLATFORM_API int ssGetNumSFcnParams(const SimStruct* S);
PLATFORM_API int ssGetSFcnParamsCount(const SimStruct* S);
PLATFORM_API const mxArray* ssGetSFcnParam(const SimStruct* S, int index);

// --- error status ------------------------------------------------------------
PLATFORM_API void ssSetErrorStatus(SimStruct* S, const char* message);
PLATFORM_API const char* ssGetErrorStatus(const SimStruct* S);

// --- sizes -------------------------------------------------------------------
PLATFORM_API void ssSetNumContStates(SimStruct* S, int count);
PLATFORM_API void ssSetNumDiscStates(SimStruct* S, int count);
PLATFORM_API void ssSetNumSampleTimes(SimStruct* S, int count);
PLATFORM_API void ssSetNumIWork(SimStruct* S, int count);
PLATFORM_API void ssSetNumRWork(SimStruct* S, int count);
PLATFORM_API void ssSetNumPWork(SimStruct* S, int count);
PLATFORM_API void ssSetNumModes(SimStruct* S, int count);
PLATFORM_API void ssSetOptions(SimStruct* S, std::uint32_t options);

// --- ports (each ssSetNum...Ports returns 1 when accepted, 0 when refused) ---
PLATFORM_API int ssSetNumInputPorts(SimStruct* S, int count);
PLATFORM_API int ssGetNumInputPorts(const SimStruct* S);
PLATFORM_API void ssSetInputPortWidth(SimStruct* S, int port, int width);
PLATFORM_API int ssGetInputPortWidth(const SimStruct* S, int port);
PLATFORM_API void ssSetInputPortDirectFeedThrough(SimStruct* S, int port, int flag);
PLATFORM_API InputRealPtrsType ssGetInputPortRealSignalPtrs(const SimStruct* S, int port);
PLATFORM_API int ssSetNumOutputPorts(SimStruct* S, int count);
PLATFORM_API int ssGetNumOutputPorts(const SimStruct* S);
PLATFORM_API void ssSetOutputPortWidth(SimStruct* S, int port, int width);
PLATFORM_API int ssGetOutputPortWidth(const SimStruct* S, int port);
PLATFORM_API double* ssGetOutputPortRealSignal(SimStruct* S, int port);

// --- sample times ------------------------------------------------------------
PLATFORM_API void ssSetSampleTime(SimStruct* S, int index, double period);
PLATFORM_API void ssSetOffsetTime(SimStruct* S, int index, double offset);
PLATFORM_API void ssSetModelReferenceSampleTimeDefaultInheritance(SimStruct* S);

// --- work data ---------------------------------------------------------------
PLATFORM_API void ssSetUserData(SimStruct* S, void* data);
PLATFORM_API void* ssGetUserData(const SimStruct* S);
PLATFORM_API void** ssGetPWork(const SimStruct* S);

// --- simulation state ----------------------------------------------------------
PLATFORM_API double ssGetT(const SimStruct* S);
// The simulation's start time: the circuit's time zero.
PLATFORM_API double ssGetTStart(const SimStruct* S);
PLATFORM_API int ssIsMajorTimeStep(const SimStruct* S);
PLATFORM_API int ssIsVariableStepSolver(const SimStruct* S);

// --- matrix and console functions ----------------------------------------------
PLATFORM_API double* mxGetPr(const mxArray* array);
PLATFORM_API std::size_t mxGetM(const mxArray* array);
PLATFORM_API std::size_t mxGetN(const mxArray* array);
PLATFORM_API std::size_t mxGetNumberOfElements(const mxArray* array);
PLATFORM_API bool mxIsComplex(const mxArray* array);
PLATFORM_API bool mxIsNumeric(const mxArray* array);
PLATFORM_API void* mxCalloc(std::size_t count, std::size_t size);
PLATFORM_API void mxFree(void* pointer);
PLATFORM_API mxArray* mxCreateDoubleMatrix_700(std::size_t rows, std::size_t cols, int complexity);
PLATFORM_API void mxDestroyArray(mxArray* array);
PLATFORM_API void mexErrMsgTxt(const char* message);
PLATFORM_API int mexPrintf(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

constexpr int mxREAL = 0;
constexpr int mxCOMPLEX = 1;

// --- the S-function entry -------------------------------------------------------
// The method table that the glue (sfunction_glue.h) builds from a block's mdl*
// functions; a missing method is a null pointer.
struct SFunctionMethods {
    const char* sfunction_name;
    void (*initialize_sizes)(SimStruct*);
    void (*check_parameters)(SimStruct*);
    void (*set_input_port_width)(SimStruct*, int port, int width);
    void (*set_output_port_width)(SimStruct*, int port, int width);
    void (*initialize_sample_times)(SimStruct*);
    void (*start)(SimStruct*);
    void (*outputs)(SimStruct*, int tid);
    void (*terminate)(SimStruct*);
};

// Decodes one host call of mexFunction and runs the matching method.
PLATFORM_API void platform_dispatch(const SFunctionMethods* methods, int nlhs, mxArray* plhs[], int nrhs,
                                    const mxArray* prhs[]);
