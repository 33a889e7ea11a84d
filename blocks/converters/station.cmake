# The modular multilevel converter station and the two small bridges fed by a
# DC voltage input.
add_circuit_block(s_multilevel_station NETLIST modular_multilevel_station_netlist PARAMETERS 10 INPUTS 14
  SOURCES multilevel_station.cpp)
add_circuit_block(s_npc_leg NETLIST npc_leg_netlist PARAMETERS 0 INPUTS 6
  SOURCES npc_leg.cpp)
add_circuit_block(s_injection_bridge NETLIST two_level_injection_bridge_netlist PARAMETERS 1 INPUTS 10
  SOURCES injection_bridge.cpp)
