# The DC-link converter family: two- and three-level bridges between a DC
# link and an AC side.  What the members share is one static library.
add_library(dc_link_converter STATIC dc_link_converter.cpp)
target_link_libraries(dc_link_converter PUBLIC circuit_elements)

# The link's resistor lies across its capacitors, so +inf leaves it open.
set(dc_link_values
  "capacitance" zero_or_more
  "initial voltage" finite
  "resistance across the link" zero_or_more_or_open)
set(three_level_parameters
  "inductance" zero_or_more
  "capacitance per half" zero_or_more
  "initial voltage per half" finite
  "resistance across the link" zero_or_more_or_open)

add_circuit_block(s_npc_threephase_bridge NETLIST npc_three_phase_bridge_netlist INPUTS 16
  PARAMETERS ${three_level_parameters}
  SOURCES npc_threephase_bridge.cpp LIBRARIES dc_link_converter)
add_circuit_block(s_npc_full_bridge NETLIST npc_full_bridge_netlist INPUTS 10
  PARAMETERS ${three_level_parameters}
  SOURCES npc_full_bridge.cpp LIBRARIES dc_link_converter)
add_circuit_block(s_ttype_threephase_bridge NETLIST t_type_three_phase_bridge_netlist INPUTS 16
  PARAMETERS ${three_level_parameters}
  SOURCES ttype_threephase_bridge.cpp LIBRARIES dc_link_converter)
add_circuit_block(s_ttype_full_bridge NETLIST t_type_full_bridge_netlist INPUTS 10
  PARAMETERS ${three_level_parameters}
  SOURCES ttype_full_bridge.cpp LIBRARIES dc_link_converter)
# One netlist, two block names.
add_circuit_block(s_grid_tied_bridge NETLIST two_level_grid_bridge_netlist INPUTS 10
  PARAMETERS "inductance" zero_or_more ${dc_link_values}
  SOURCES grid_tied_bridge.cpp LIBRARIES dc_link_converter DEFINES GRID_BRIDGE_NAME=grid_tied_bridge)
add_circuit_block(s_grid_tied_bridge_alt NETLIST two_level_grid_bridge_netlist INPUTS 10
  PARAMETERS "inductance" zero_or_more ${dc_link_values}
  SOURCES grid_tied_bridge.cpp LIBRARIES dc_link_converter DEFINES GRID_BRIDGE_NAME=grid_tied_bridge_alt)
# p[1] and p[2] are not read: any number will do.
add_circuit_block(s_emf_load_bridge NETLIST two_level_load_bridge_netlist INPUTS 10
  PARAMETERS "inductance" zero_or_more "unused value" any_number "unused value" any_number ${dc_link_values}
  SOURCES emf_load_bridge.cpp LIBRARIES dc_link_converter)
add_circuit_block(s_h_bridge NETLIST two_level_full_bridge_netlist INPUTS 6
  PARAMETERS "inductance" zero_or_more ${dc_link_values}
  SOURCES h_bridge.cpp LIBRARIES dc_link_converter)
