# The machine models, shared by the five machine deliverables.
add_library(machine_models STATIC
  "${CMAKE_CURRENT_LIST_DIR}/machine_parts.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/synchronous_machines.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/dc_machine.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/induction_machines.cpp")
target_link_libraries(machine_models PUBLIC circuit_elements)

# The models divide by the inertia (an infinite one holds the speed) and scale
# angle and torque by the pole count; resistances, inductances and the
# friction coefficient have no meaning below 0, and a resistance below the
# resistor's floor is the floor's short.  A winding with neither resistance
# nor inductance across an ideal source is a short.
set(machine_mechanics
  "pole count" above_zero
  "inertia" above_zero_or_infinite
  "friction coefficient" zero_or_more)
set(machine_stator
  "stator resistance" resistance
  "stator leakage inductance" zero_or_more)
set(induction_rotor
  "rotor resistance" resistance
  "rotor leakage inductance" zero_or_more
  "magnetizing inductance" zero_or_more)

add_circuit_block(s_field_sync_machine NETLIST wound_field_sync_machine_netlist INPUTS 5
  PARAMETERS
    ${machine_stator}
    "damper resistance" resistance
    "q damper leakage inductance" zero_or_more
    "d damper leakage inductance" zero_or_more
    "q magnetizing inductance" zero_or_more
    "d magnetizing inductance" zero_or_more
    "field resistance" resistance
    "field leakage inductance" zero_or_more
    ${machine_mechanics}
  # Behind its resistance and leakage each stator axis meets its magnetizing
  # inductance and its damper, the d axis also the field winding fed from an
  # ideal source: two of these without impedance short an ideal source.
  JOINT
    not_all_zero:0:1:5 not_all_zero:0:1:2:3
    not_all_zero:0:1:6 not_all_zero:0:1:2:4 not_all_zero:0:1:7:8
    not_all_zero:7:8:6 not_all_zero:7:8:2:4
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/synchronous_netlists.cpp" LIBRARIES machine_models)
add_circuit_block(s_magnet_sync_machine NETLIST magnet_sync_machine_netlist INPUTS 5
  PARAMETERS
    "stator resistance" resistance
    "q inductance" zero_or_more
    "d inductance" zero_or_more
    ${machine_mechanics}
    "initial speed and angle" finite
  # Each axis is its resistance and inductance alone.
  JOINT not_both_zero:0:1 not_both_zero:0:2
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/synchronous_netlists.cpp" LIBRARIES machine_models)
# Laf couples field and armature; its sign only reverses the torque.
add_circuit_block(s_excited_dc_machine NETLIST separately_excited_dc_netlist INPUTS 3
  PARAMETERS
    "armature resistance" resistance
    "armature inductance" zero_or_more
    "field resistance" resistance
    "field inductance" zero_or_more
    "initial field current" finite
    "field-armature inductance" finite
    "inertia" above_zero_or_infinite
    "friction coefficient" zero_or_more
  # The armature and the field winding each hang on an ideal source.
  JOINT not_both_zero:0:1 not_both_zero:2:3
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/dc_machine_netlist.cpp" LIBRARIES machine_models)
# The rotor transform divides by the turns ratio; a negative one reverses the
# rotor phase sequence.  Stator and rotor are both fed from ideal sources and
# meet at the magnetizing inductance: two of the three without impedance short
# a source.
add_circuit_block(s_wound_rotor_induction NETLIST wound_rotor_induction_netlist INPUTS 7
  PARAMETERS ${machine_stator} ${induction_rotor} "rotor turns ratio" non_zero ${machine_mechanics}
  JOINT not_all_zero:0:1:4 not_all_zero:2:3:4 not_all_zero:0:1:2:3
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/induction_netlists.cpp" LIBRARIES machine_models)
# The cage's series R-L branches have no inductance floor.
add_circuit_block(s_cage_induction NETLIST cage_induction_netlist INPUTS 4
  PARAMETERS ${machine_stator} ${induction_rotor} ${machine_mechanics}
  JOINT not_both_zero:0:1 not_both_zero:2:3
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/induction_netlists.cpp" LIBRARIES machine_models)
