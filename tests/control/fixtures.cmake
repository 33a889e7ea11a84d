# The unit tests call the balancers' ordering of submodules directly.
set(control_unit_LIBRARIES voltage_order)
