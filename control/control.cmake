# The control blocks.  The two capacitor-voltage balancers share one source;
# the number of gate signals per submodule sets their output layout.  Their
# ordering of submodules by voltage is a library of its own, which the unit
# tests link too.
add_library(voltage_order STATIC voltage_order.cpp)
target_include_directories(voltage_order PUBLIC "${PROJECT_SOURCE_DIR}")
add_control_block(cell_sort_balance SOURCES capacitor_balancer.cpp)
target_compile_definitions(cell_sort_balance PRIVATE GATES_PER_SUBMODULE=2)
target_link_libraries(cell_sort_balance PRIVATE voltage_order)
add_control_block(cell_sort_balance4 SOURCES capacitor_balancer.cpp)
target_compile_definitions(cell_sort_balance4 PRIVATE GATES_PER_SUBMODULE=4)
target_link_libraries(cell_sort_balance4 PRIVATE voltage_order)
add_control_block(carrier_bank SOURCES carrier_bank.cpp)
