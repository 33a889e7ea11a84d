# The modular multilevel converter station and the two small bridges fed by a
# DC voltage input.  A fault resistance is a switch's closed resistance across
# the poles or from a pole to ground: +inf leaves that fault open; so does a
# star-ground resistance of +inf leave the transformer's star ungrounded.  A
# turns ratio of 0 shorts the delta windings.  Any resistance below the
# resistor's floor, 0 included, is the floor's short.
add_circuit_block(s_multilevel_station NETLIST modular_multilevel_station_netlist INPUTS 14
  PARAMETERS
    "arm inductance" zero_or_more
    "grid inductance" zero_or_more
    "grid resistance" resistance
    "leakage inductance" zero_or_more
    "winding resistance" resistance
    "turns ratio" finite
    "star-ground resistance" resistance_or_open
    "pole-pole fault resistance" resistance_or_open
    "pos-ground fault resistance" resistance_or_open
    "ground-neg fault resistance" resistance_or_open
  SOURCES multilevel_station.cpp)
# Reads no parameter: any vector, even an empty one.
add_circuit_block(s_npc_leg NETLIST npc_leg_netlist INPUTS 6
  SOURCES npc_leg.cpp)
# The shunts are the floating bridge's only paths to ground, so each must exist.
add_circuit_block(s_injection_bridge NETLIST two_level_injection_bridge_netlist INPUTS 10
  PARAMETERS "shunt resistance" resistance
  SOURCES injection_bridge.cpp)
