# The photovoltaic array models, shared by the deliverable and its test variants.
add_library(photovoltaic_models STATIC "${CMAKE_CURRENT_LIST_DIR}/photovoltaic_models.cpp")
target_link_libraries(photovoltaic_models PUBLIC circuit_elements)

# The counts decide the element calls (the cell product must stay an int,
# each string adds a node to the dense system) and the diode exponent divides
# by the ideality factor.  The module's shunt and the bus resistor lie in
# parallel: +inf leaves them open.  The diode's saturation current comes from
# the open-circuit condition, Isc / (exp(Voc / (cells n Vt)) - 1): without a
# positive Isc and Voc it is 0, negative or infinite, and the exponent must
# neither overflow (no diode) nor round to 0 (a short).  The test variants
# take the same table.
set_property(GLOBAL PROPERTY photovoltaic_array_parameters
  "module short-circuit current" above_zero
  "module open-circuit voltage" above_zero
  "short-circuit current temperature coefficient" finite
  "open-circuit voltage temperature coefficient" finite
  "diode ideality factor" above_zero
  "module series resistance" resistance
  "module shunt resistance" resistance_or_open
  "cells per module" count:1:10000
  "modules per string" count:1:10000
  "parallel string count" count:0:1000
  "bus capacitance" zero_or_more
  "initial bus capacitor voltage" finite
  "bus resistance" resistance_or_open)
set_property(GLOBAL PROPERTY photovoltaic_array_joint_checks diode_saturation:0:1:4:7)
get_property(photovoltaic_array_parameters GLOBAL PROPERTY photovoltaic_array_parameters)
get_property(photovoltaic_array_joint_checks GLOBAL PROPERTY photovoltaic_array_joint_checks)

# The diode chain's Newton passes settle to the tighter tolerance.
add_circuit_block(s_photovoltaic_array NETLIST photovoltaic_array_netlist INPUTS 3 TOLERANCE 1e-4
  PARAMETERS ${photovoltaic_array_parameters} JOINT ${photovoltaic_array_joint_checks}
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/photovoltaic_array.cpp" LIBRARIES photovoltaic_models)
