# The line models (sections, chains, the uncoupled and the modal three-phase
# line), shared by both line blocks and their test variants.
add_library(line_models STATIC ${CMAKE_CURRENT_LIST_DIR}/line_sections.cpp ${CMAKE_CURRENT_LIST_DIR}/modal_line.cpp)
target_link_libraries(line_models PUBLIC circuit_elements)

# The section count decides the element calls: checked at sizing.
add_circuit_block(s_phase_section_line NETLIST phase_section_line_netlist PARAMETERS 7 INPUTS 5
  VALIDATE check_phase_section_line_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_blocks.cpp LIBRARIES line_models)
add_circuit_block(s_modal_section_line NETLIST modal_section_line_netlist PARAMETERS 10 INPUTS 5
  VALIDATE check_modal_section_line_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_blocks.cpp LIBRARIES line_models)
