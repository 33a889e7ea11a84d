# The photovoltaic array with the engine's usual tolerance, to set the
# block's tighter one against it.
add_circuit_block(t_photovoltaic_array_loose TEST NETLIST photovoltaic_array_netlist PARAMETERS 13 INPUTS 3
  TOLERANCE 1e-3 VALIDATE check_photovoltaic_array_parameters
  SOURCES ${PROJECT_SOURCE_DIR}/blocks/photovoltaic/photovoltaic_array.cpp LIBRARIES photovoltaic_models)
