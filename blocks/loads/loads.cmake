add_circuit_block(s_vfed_series_load NETLIST voltage_fed_series_load_netlist PARAMETERS 4 INPUTS 2
  SOURCES series_loads.cpp)
add_circuit_block(s_ifed_series_load NETLIST current_fed_series_load_netlist PARAMETERS 4 INPUTS 2
  SOURCES series_loads.cpp)
add_circuit_block(s_vfed_series_load3 NETLIST voltage_fed_series_load_three_phase_netlist PARAMETERS 3 INPUTS 6
  SOURCES series_loads3.cpp)
add_circuit_block(s_ifed_series_load3 NETLIST current_fed_series_load_three_phase_netlist PARAMETERS 3 INPUTS 6
  SOURCES series_loads3.cpp)
add_circuit_block(s_vfed_shunt_load NETLIST voltage_fed_shunt_load_netlist PARAMETERS 4 INPUTS 2
  SOURCES shunt_loads.cpp)
add_circuit_block(s_ifed_shunt_load NETLIST current_fed_shunt_load_netlist PARAMETERS 3 INPUTS 2
  SOURCES shunt_loads.cpp)
add_circuit_block(s_vfed_shunt_load3 NETLIST voltage_fed_shunt_load_three_phase_netlist PARAMETERS 3 INPUTS 6
  SOURCES shunt_loads3.cpp)
add_circuit_block(s_ifed_shunt_load3 NETLIST current_fed_shunt_load_three_phase_netlist PARAMETERS 2 INPUTS 6
  SOURCES shunt_loads3.cpp)
