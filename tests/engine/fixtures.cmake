add_circuit_block(t_engine_fixture TEST NETLIST engine_fixture_netlist INPUTS 0
  PARAMETERS "circuit number" any_number
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/fixture_netlists.cpp")

# Fails one chosen allocation of a plug-in in a run-block process (preloaded;
# not with the sanitizers, whose runtime must come first).
if(NOT SANITIZE)
  add_library(fail_allocation SHARED "${CMAKE_CURRENT_LIST_DIR}/fail_allocation.cpp")
  target_link_libraries(fail_allocation PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(fail_allocation PROPERTIES CXX_VISIBILITY_PRESET default)
  add_library(fail_allocation_path INTERFACE)
  add_dependencies(fail_allocation_path fail_allocation)
  target_compile_definitions(fail_allocation_path INTERFACE FAIL_ALLOCATION_LIBRARY="$<TARGET_FILE:fail_allocation>")
  set(engine_block_LIBRARIES fail_allocation_path)
endif()
