# Test-only deliverables: small circuits of the switching devices, controlled
# sources, transformer and state nodes, chosen by p[0].  The tight one settles
# only when a pass changes nothing, so its outputs are those of the step's
# final solution.  The other parameters are the circuits' element values,
# negative ones included, which the elements' clamps meet.
set(element_fixture_values "")
foreach(k RANGE 1 7)
  list(APPEND element_fixture_values "element value" any_number)
endforeach()
foreach(fixture t_element_fixture t_element_fixture_tight)
  set(tolerance 1e-3)
  if(fixture STREQUAL "t_element_fixture_tight")
    set(tolerance 1e-12)
  endif()
  add_circuit_block(${fixture} TEST NETLIST element_fixture_netlist INPUTS 4 TOLERANCE ${tolerance}
    PARAMETERS "circuit number" count:0:8 ${element_fixture_values}
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/fixture_circuits.cpp")
endforeach()

# The unit tests drive the element models on an EngineState of their own.
set(elements_unit_LIBRARIES circuit_elements circuit_engine)
