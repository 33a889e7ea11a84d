# The photovoltaic array models, shared by the deliverable and its test variants.
add_library(photovoltaic_models STATIC ${CMAKE_CURRENT_LIST_DIR}/photovoltaic_models.cpp)
target_link_libraries(photovoltaic_models PUBLIC circuit_elements)

# The counts decide the element calls (the cell product must stay an int,
# each string adds a node to the dense system) and the diode exponent divides
# by the ideality factor.  The module's shunt and the bus resistor lie in
# parallel: +inf leaves them open.  The test variants take the same table.
set_property(GLOBAL PROPERTY photovoltaic_array_parameters
  "module short-circuit current" finite
  "module open-circuit voltage" finite
  "short-circuit current temperature coefficient" finite
  "open-circuit voltage temperature coefficient" finite
  "diode ideality factor" above_zero
  "module series resistance" zero_or_more
  "module shunt resistance" zero_or_more_or_open
  "cells per module" count:1:10000
  "modules per string" count:1:10000
  "parallel string count" count:0:1000
  "bus capacitance" zero_or_more
  "initial bus capacitor voltage" finite
  "bus resistance" zero_or_more_or_open)
get_property(photovoltaic_array_parameters GLOBAL PROPERTY photovoltaic_array_parameters)

# The diode chain's Newton passes settle to the tighter tolerance.
add_circuit_block(s_photovoltaic_array NETLIST photovoltaic_array_netlist INPUTS 3 TOLERANCE 1e-4
  PARAMETERS ${photovoltaic_array_parameters}
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photovoltaic_array.cpp LIBRARIES photovoltaic_models)
