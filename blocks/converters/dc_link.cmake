# The DC-link converter family: two- and three-level bridges between a DC
# link and an AC side.  What the members share is one static library.
add_library(dc_link_converter STATIC dc_link_converter.cpp)
target_link_libraries(dc_link_converter PUBLIC circuit_elements)

add_circuit_block(s_npc_threephase_bridge NETLIST npc_three_phase_bridge_netlist PARAMETERS 4 INPUTS 16
  SOURCES npc_threephase_bridge.cpp LIBRARIES dc_link_converter)
add_circuit_block(s_npc_full_bridge NETLIST npc_full_bridge_netlist PARAMETERS 4 INPUTS 10
  SOURCES npc_full_bridge.cpp LIBRARIES dc_link_converter)
add_circuit_block(s_ttype_threephase_bridge NETLIST t_type_three_phase_bridge_netlist PARAMETERS 4 INPUTS 16
  SOURCES ttype_threephase_bridge.cpp LIBRARIES dc_link_converter)
add_circuit_block(s_ttype_full_bridge NETLIST t_type_full_bridge_netlist PARAMETERS 4 INPUTS 10
  SOURCES ttype_full_bridge.cpp LIBRARIES dc_link_converter)
# One netlist, two block names.
add_circuit_block(s_grid_tied_bridge NETLIST two_level_grid_bridge_netlist PARAMETERS 4 INPUTS 10
  SOURCES grid_tied_bridge.cpp LIBRARIES dc_link_converter DEFINES GRID_BRIDGE_NAME=grid_tied_bridge)
add_circuit_block(s_grid_tied_bridge_alt NETLIST two_level_grid_bridge_netlist PARAMETERS 4 INPUTS 10
  SOURCES grid_tied_bridge.cpp LIBRARIES dc_link_converter DEFINES GRID_BRIDGE_NAME=grid_tied_bridge_alt)
add_circuit_block(s_emf_load_bridge NETLIST two_level_load_bridge_netlist PARAMETERS 6 INPUTS 10
  SOURCES emf_load_bridge.cpp LIBRARIES dc_link_converter)
add_circuit_block(s_h_bridge NETLIST two_level_full_bridge_netlist PARAMETERS 4 INPUTS 6
  SOURCES h_bridge.cpp LIBRARIES dc_link_converter)
