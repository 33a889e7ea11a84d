# The source-fed loads.  A resistance below the resistor's floor, 0 included,
# is the floor (a short), an inductance or capacitance of 0 the element's
# floor; a resistance across the inductance or to ground beside the
# capacitance may be +inf (open).
set(series_load_parameters
  "resistance" resistance
  "inductance" zero_or_more
  "initial inductor current" finite
  "resistance across the inductance" resistance_or_open)
set(series_load3_parameters
  "resistance" resistance
  "inductance" zero_or_more
  "resistance across the inductance" resistance_or_open)
set(shunt_load_resistance_and_capacitance
  "resistance" resistance_or_open
  "capacitance" zero_or_more)
set(capacitor_series_resistance "resistance in series with the capacitance" resistance)

add_circuit_block(s_vfed_series_load NETLIST voltage_fed_series_load_netlist INPUTS 2
  PARAMETERS ${series_load_parameters}
  SOURCES series_loads.cpp)
add_circuit_block(s_ifed_series_load NETLIST current_fed_series_load_netlist INPUTS 2
  PARAMETERS ${series_load_parameters}
  SOURCES series_loads.cpp)
add_circuit_block(s_vfed_series_load3 NETLIST voltage_fed_series_load_three_phase_netlist INPUTS 6
  PARAMETERS ${series_load3_parameters}
  SOURCES series_loads3.cpp)
add_circuit_block(s_ifed_series_load3 NETLIST current_fed_series_load_three_phase_netlist INPUTS 6
  PARAMETERS ${series_load3_parameters}
  SOURCES series_loads3.cpp)
add_circuit_block(s_vfed_shunt_load NETLIST voltage_fed_shunt_load_netlist INPUTS 2
  PARAMETERS ${shunt_load_resistance_and_capacitance} "initial capacitor voltage" finite
             ${capacitor_series_resistance}
  SOURCES shunt_loads.cpp)
add_circuit_block(s_ifed_shunt_load NETLIST current_fed_shunt_load_netlist INPUTS 2
  PARAMETERS ${shunt_load_resistance_and_capacitance} "initial capacitor voltage" finite
  SOURCES shunt_loads.cpp)
add_circuit_block(s_vfed_shunt_load3 NETLIST voltage_fed_shunt_load_three_phase_netlist INPUTS 6
  PARAMETERS ${shunt_load_resistance_and_capacitance} ${capacitor_series_resistance}
  SOURCES shunt_loads3.cpp)
add_circuit_block(s_ifed_shunt_load3 NETLIST current_fed_shunt_load_three_phase_netlist INPUTS 6
  PARAMETERS ${shunt_load_resistance_and_capacitance}
  SOURCES shunt_loads3.cpp)
