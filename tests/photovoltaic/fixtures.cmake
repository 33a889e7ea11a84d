# The photovoltaic array with the engine's usual tolerance, to set the
# block's tighter one against it.
get_property(photovoltaic_array_parameters GLOBAL PROPERTY photovoltaic_array_parameters)
get_property(photovoltaic_array_joint_checks GLOBAL PROPERTY photovoltaic_array_joint_checks)
add_circuit_block(t_photovoltaic_array_loose TEST NETLIST photovoltaic_array_netlist INPUTS 3 TOLERANCE 1e-3
  PARAMETERS ${photovoltaic_array_parameters} JOINT ${photovoltaic_array_joint_checks}
  SOURCES "${PROJECT_SOURCE_DIR}/blocks/photovoltaic/photovoltaic_array.cpp" LIBRARIES photovoltaic_models)

# The unit tests drive the array models on an EngineState of their own.
set(photovoltaic_unit_LIBRARIES photovoltaic_models circuit_engine)
