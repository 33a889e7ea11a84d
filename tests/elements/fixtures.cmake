# Test-only deliverables: small circuits of the switching devices, controlled
# sources, transformer and state nodes, chosen by p[0].  The tight one settles
# only when a pass changes nothing, so its outputs are those of the step's
# final solution.
foreach(fixture t_element_fixture t_element_fixture_tight)
  set(tolerance 1e-3)
  if(fixture STREQUAL "t_element_fixture_tight")
    set(tolerance 1e-12)
  endif()
  add_circuit_block(${fixture} TEST NETLIST element_fixture_netlist PARAMETERS 8 INPUTS 4
    TOLERANCE ${tolerance} VALIDATE element_fixture_check
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixture_circuits.cpp)
endforeach()

# The unit tests drive the element models on an EngineState of their own.
set(elements_unit_LIBRARIES circuit_elements circuit_engine)
