# The machine models, shared by the five machine deliverables.
add_library(machine_models STATIC
  ${CMAKE_CURRENT_LIST_DIR}/machine_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synchronous_machines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dc_machine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/induction_machines.cpp)
target_link_libraries(machine_models PUBLIC circuit_elements)

add_circuit_block(s_field_sync_machine NETLIST wound_field_sync_machine_netlist PARAMETERS 12 INPUTS 5
  VALIDATE check_field_sync_machine_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/synchronous_netlists.cpp LIBRARIES machine_models)
add_circuit_block(s_magnet_sync_machine NETLIST magnet_sync_machine_netlist PARAMETERS 7 INPUTS 5
  VALIDATE check_magnet_sync_machine_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/synchronous_netlists.cpp LIBRARIES machine_models)
add_circuit_block(s_excited_dc_machine NETLIST separately_excited_dc_netlist PARAMETERS 8 INPUTS 3
  VALIDATE check_excited_dc_machine_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dc_machine_netlist.cpp LIBRARIES machine_models)
add_circuit_block(s_wound_rotor_induction NETLIST wound_rotor_induction_netlist PARAMETERS 9 INPUTS 7
  VALIDATE check_wound_rotor_induction_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/induction_netlists.cpp LIBRARIES machine_models)
add_circuit_block(s_cage_induction NETLIST cage_induction_netlist PARAMETERS 8 INPUTS 4
  VALIDATE check_cage_induction_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/induction_netlists.cpp LIBRARIES machine_models)
