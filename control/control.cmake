# The control blocks.  The two capacitor-voltage balancers share one source;
# the number of gate signals per submodule sets their output layout.
add_control_block(cell_sort_balance SOURCES capacitor_balancer.cpp)
target_compile_definitions(cell_sort_balance PRIVATE GATES_PER_SUBMODULE=2)
add_control_block(cell_sort_balance4 SOURCES capacitor_balancer.cpp)
target_compile_definitions(cell_sort_balance4 PRIVATE GATES_PER_SUBMODULE=4)
add_control_block(carrier_bank SOURCES carrier_bank.cpp)
