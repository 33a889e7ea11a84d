add_circuit_block(t_engine_fixture TEST NETLIST engine_fixture_netlist INPUTS 0
  PARAMETERS "circuit number" any_number
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixture_netlists.cpp)
