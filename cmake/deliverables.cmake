# Turns S-function sources into a deliverable: a plug-in named NAME.mexa64
# (Linux) or NAME.mexw64 (64-bit Windows) that exports only mexFunction and
# takes the platform functions from the platform's shared library.
if(WIN32)
  set(DELIVERABLE_SUFFIX ".mexw64")
  # Only what is marked for export (mexFunction) leaves the DLL.
  set(DELIVERABLE_EXPORT_OPTION "-Wl,--exclude-all-symbols")
else()
  set(DELIVERABLE_SUFFIX ".mexa64")
  set(DELIVERABLE_EXPORT_OPTION "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/mexfunction.map")
endif()

function(_add_deliverable name output_dir)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;DEFINES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_compile_definitions(${name} PRIVATE S_FUNCTION_NAME=${name} ${ARG_DEFINES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} simplatform)
  target_link_options(${name} PRIVATE "${DELIVERABLE_EXPORT_OPTION}")
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX "${DELIVERABLE_SUFFIX}" LIBRARY_OUTPUT_DIRECTORY "${output_dir}")
  set_property(GLOBAL APPEND PROPERTY ALL_DELIVERABLES ${name})
endfunction()

# The C++ initialisers of a block's parameter table.  PARAMETERS lists, for
# each parameter in order, its name (the README's, in lower-case words) and its
# rule: any_number, finite, zero_or_more, zero_or_more_or_open, resistance,
# resistance_or_open, above_zero, above_zero_or_infinite, non_zero or
# count:LOW:HIGH (see engine/parameter_rules.h).  JOINT lists checks over
# several parameters by index: not_both_zero:A:B, not_all_zero:A:B[:C[:D]],
# section_branch:R:L:LENGTH:COUNT and diode_saturation:ISC:VOC:N:CELLS.
function(_parameter_table_source parameters joints out_source out_count)
  list(LENGTH parameters length)
  math(EXPR odd "${length} % 2")
  if(odd)
    message(FATAL_ERROR "PARAMETERS takes pairs of a name and a rule, got: ${parameters}")
  endif()
  math(EXPR count "${length} / 2")
  set(rules "")
  set(i 0)
  while(i LESS length)
    list(GET parameters ${i} name)
    math(EXPR i "${i} + 1")
    list(GET parameters ${i} rule)
    math(EXPR i "${i} + 1")
    string(REPLACE ":" ";" rule_parts "${rule}")
    list(GET rule_parts 0 kind)
    set(bounds "0, 0")
    list(LENGTH rule_parts part_count)
    if(part_count EQUAL 3)
      list(GET rule_parts 1 low)
      list(GET rule_parts 2 high)
      set(bounds "${low}, ${high}")
    endif()
    string(APPEND rules "    {\"${name}\", ValueRule::${kind}, ${bounds}},\n")
  endwhile()
  set(checks "")
  foreach(joint ${joints})
    string(REPLACE ":" ";" joint_parts "${joint}")
    list(POP_FRONT joint_parts kind)
    foreach(index ${joint_parts})
      if(NOT index LESS count)
        message(FATAL_ERROR "JOINT ${joint} names a parameter beyond the ${count} listed")
      endif()
    endforeach()
    list(APPEND joint_parts -1 -1)
    list(SUBLIST joint_parts 0 4 joint_parts)
    list(JOIN joint_parts ", " indices)
    string(APPEND checks "    {JointRule::${kind}, ${indices}},\n")
  endforeach()
  list(LENGTH joints joint_count)
  set(source "")
  set(rules_name "nullptr")
  set(checks_name "nullptr")
  if(count GREATER 0)
    string(APPEND source "const ParameterRule parameter_rules[] = {\n${rules}};\n")
    set(rules_name "parameter_rules")
  endif()
  if(joint_count GREATER 0)
    string(APPEND source "const JointCheck joint_checks[] = {\n${checks}};\n")
    set(checks_name "joint_checks")
  endif()
  set(${out_source} "${source}" PARENT_SCOPE)
  set(${out_count} "{${rules_name}, ${count}, ${checks_name}, ${joint_count}}" PARENT_SCOPE)
endfunction()

# A circuit block: the shared shell, the block's netlist source(s) and the
# solver.  NETLIST names the block's netlist function; PARAMETERS is the table
# of the parameters it reads by index (their count is the shortest vector the
# shell accepts) and INPUTS the input width it reads, both checked before any
# read; the shell holds the values to their rules at sizing and in every
# output call.
#   add_circuit_block(NAME NETLIST fn INPUTS n [PARAMETERS name rule...] [JOINT check...]
#                     SOURCES src... [TOLERANCE tol] [LIBRARIES lib...] [DEFINES def...] [TEST])
function(add_circuit_block name)
  cmake_parse_arguments(ARG "TEST" "NETLIST;INPUTS;TOLERANCE" "PARAMETERS;JOINT;SOURCES;LIBRARIES;DEFINES"
                        ${ARGN})
  if(NOT ARG_TOLERANCE)
    set(ARG_TOLERANCE 1e-3)
  endif()
  _parameter_table_source("${ARG_PARAMETERS}" "${ARG_JOINT}" table_source table)
  set(dir "${PLUGIN_OUTPUT_DIR}")
  if(ARG_TEST)
    set(dir "${TEST_PLUGIN_OUTPUT_DIR}")
  endif()
  set(record "${CMAKE_CURRENT_BINARY_DIR}/${name}_block.cpp")
  file(CONFIGURE OUTPUT "${record}" CONTENT
"// The circuit-block record of ${name} (generated).
#include \"engine/engine.h\"

void ${ARG_NETLIST}(const double* inputs, double* outputs, const double* parameters);

namespace {
${table_source}}  // namespace

extern const CircuitBlock circuit_block = {${ARG_NETLIST}, ${table}, ${ARG_INPUTS}, ${ARG_TOLERANCE}};
")
  _add_deliverable(${name} "${dir}"
    SOURCES "${PROJECT_SOURCE_DIR}/engine/block_shell.cpp" "${record}" ${ARG_SOURCES}
    LIBRARIES ${ARG_LIBRARIES} circuit_elements circuit_engine
    DEFINES ${ARG_DEFINES})
endfunction()

# A control block: its own S-function source, no solver.
function(add_control_block name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  _add_deliverable(${name} "${PLUGIN_OUTPUT_DIR}" SOURCES ${ARG_SOURCES})
endfunction()
