// Ascending order of an arm's submodules by capacitor voltage, from which the
// capacitor-voltage balancers insert the highest or the lowest voltages.
#pragma once

#include <cstdint>

// Sorts the n voltages of sorted ascending in place and sets voltage_order[k]
// to the submodule whose voltage stands at position k.  Equal voltages stand
// in ascending submodule index (so a balancer taking the lowest voltages
// inserts the lowest index of equal ones first, one taking the highest the
// highest index); a NaN voltage compares with nothing, so it stands above
// every number, NaNs among themselves in ascending index too.  Does nothing
// when n is 0 or less.
void sort_with_source_index(double* sorted, int n, std::int32_t* voltage_order);
