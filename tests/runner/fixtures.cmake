# A block that stops its run with an error at a time its parameter names.
add_circuit_block(t_failing_fixture TEST NETLIST failing_fixture_netlist INPUTS 1
  PARAMETERS "stop time" any_number
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/fixture_failing_block.cpp")
