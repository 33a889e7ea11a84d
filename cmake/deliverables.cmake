# Turns S-function sources into a deliverable: a plug-in named NAME.mexa64
# that exports only mexFunction and takes the platform functions from the
# platform's shared library.

function(_add_deliverable name output_dir)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;DEFINES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_compile_definitions(${name} PRIVATE S_FUNCTION_NAME=${name} ${ARG_DEFINES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} simplatform)
  target_link_options(${name} PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/mexfunction.map")
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".mexa64" LIBRARY_OUTPUT_DIRECTORY ${output_dir})
  set_property(GLOBAL APPEND PROPERTY ALL_DELIVERABLES ${name})
endfunction()

# A circuit block: the shared shell, the block's netlist source(s) and the
# solver.  NETLIST names the block's netlist function; PARAMETERS and INPUTS
# are the lengths it reads by index, which the shell checks before any read.
# VALIDATE names an optional ParameterCheck run at sizing.
#   add_circuit_block(NAME NETLIST fn PARAMETERS n INPUTS n SOURCES src...
#                     [TOLERANCE tol] [VALIDATE fn] [LIBRARIES lib...] [DEFINES def...] [TEST])
function(add_circuit_block name)
  cmake_parse_arguments(ARG "TEST" "NETLIST;PARAMETERS;INPUTS;TOLERANCE;VALIDATE" "SOURCES;LIBRARIES;DEFINES"
                        ${ARGN})
  if(NOT ARG_TOLERANCE)
    set(ARG_TOLERANCE 1e-3)
  endif()
  set(check_declaration "")
  set(check_name "nullptr")
  if(ARG_VALIDATE)
    set(check_declaration "int ${ARG_VALIDATE}(const double* parameters, char* message, int message_size);")
    set(check_name ${ARG_VALIDATE})
  endif()
  set(dir ${PLUGIN_OUTPUT_DIR})
  if(ARG_TEST)
    set(dir ${TEST_PLUGIN_OUTPUT_DIR})
  endif()
  set(record ${CMAKE_CURRENT_BINARY_DIR}/${name}_block.cpp)
  file(CONFIGURE OUTPUT ${record} CONTENT
"// The circuit-block record of ${name} (generated).
#include \"engine/engine.h\"

void ${ARG_NETLIST}(const double* inputs, double* outputs, const double* parameters);
${check_declaration}

extern const CircuitBlock circuit_block = {${ARG_NETLIST}, ${ARG_PARAMETERS}, ${ARG_INPUTS}, ${ARG_TOLERANCE},
                                           ${check_name}};
")
  _add_deliverable(${name} ${dir}
    SOURCES ${PROJECT_SOURCE_DIR}/engine/block_shell.cpp ${record} ${ARG_SOURCES}
    LIBRARIES ${ARG_LIBRARIES} circuit_elements circuit_engine
    DEFINES ${ARG_DEFINES})
endfunction()

# A control block: its own S-function source, no solver.
function(add_control_block name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  _add_deliverable(${name} ${PLUGIN_OUTPUT_DIR} SOURCES ${ARG_SOURCES})
endfunction()
