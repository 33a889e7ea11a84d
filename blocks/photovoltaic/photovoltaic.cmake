# The photovoltaic array models, shared by the deliverable and its test variants.
add_library(photovoltaic_models STATIC ${CMAKE_CURRENT_LIST_DIR}/photovoltaic_models.cpp)
target_link_libraries(photovoltaic_models PUBLIC circuit_elements)

# The diode chain's Newton passes settle to the tighter tolerance.
add_circuit_block(s_photovoltaic_array NETLIST photovoltaic_array_netlist PARAMETERS 13 INPUTS 3
  TOLERANCE 1e-4 VALIDATE check_photovoltaic_array_parameters
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/photovoltaic_array.cpp LIBRARIES photovoltaic_models)
