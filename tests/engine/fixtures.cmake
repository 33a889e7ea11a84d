add_circuit_block(t_engine_fixture TEST NETLIST engine_fixture_netlist PARAMETERS 1 INPUTS 0
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixture_netlists.cpp)
