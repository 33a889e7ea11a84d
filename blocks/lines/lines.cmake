# The line models (sections, chains, the uncoupled and the modal three-phase
# line), shared by both line blocks and their test variants.
add_library(line_models STATIC "${CMAKE_CURRENT_LIST_DIR}/line_sections.cpp" "${CMAKE_CURRENT_LIST_DIR}/modal_line.cpp")
target_link_libraries(line_models PUBLIC circuit_elements)

# The section count decides the element calls and must fit a chain's junction
# table (max_section_count in lines.h: 201 sections).  Where a chain has
# series resistance its R-L branches have no inductance floor, so a section's
# resistance and inductance must not both come to 0.
set(line_sections "section count" count:1:201)
set(line_source
  "source resistance" resistance
  "source inductance" zero_or_more)
add_circuit_block(s_phase_section_line NETLIST phase_section_line_netlist INPUTS 5
  PARAMETERS
    "resistance per length" zero_or_more
    "inductance per length" zero_or_more
    "capacitance per length" zero_or_more
    "line length" zero_or_more
    ${line_sections} ${line_source}
  JOINT section_branch:0:1:3:4
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/line_blocks.cpp" LIBRARIES line_models)
# The modal chains join the phases through sources worked out from the last
# pass; without shunt capacitance per section (C′ or the length 0) those
# passes diverge, so both capacitances and the length must be above 0.
add_circuit_block(s_modal_section_line NETLIST modal_section_line_netlist INPUTS 5
  PARAMETERS
    "positive-sequence resistance per length" zero_or_more
    "zero-sequence resistance per length" zero_or_more
    "positive-sequence inductance per length" zero_or_more
    "zero-sequence inductance per length" zero_or_more
    "positive-sequence capacitance per length" above_zero
    "zero-sequence capacitance per length" above_zero
    "line length" above_zero
    ${line_sections} ${line_source}
  JOINT section_branch:1:3:6:7 section_branch:0:2:6:7
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/line_blocks.cpp" LIBRARIES line_models)
