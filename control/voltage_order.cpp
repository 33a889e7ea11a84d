// Ordering of submodules by capacitor voltage: a stable sort of the
// submodule indices, O(n log n).
#include "control/voltage_order.h"

#include <algorithm>
#include <cmath>

namespace {

// Puts values[k] = values[order[k]] for every k, following each cycle of the
// permutation once; visited entries of order are marked by their complement
// while the cycles are walked and restored afterwards.
void gather_in_order(double* values, int n, std::int32_t* order)
{
    for (int start = 0; start < n; ++start) {
        if (order[start] < 0) continue;
        double first = values[start];
        int at = start;
        while (order[at] != start) {
            int next = order[at];
            values[at] = values[next];
            order[at] = ~next;
            at = next;
        }
        values[at] = first;
        order[at] = ~start;
    }
    for (int k = 0; k < n; ++k) order[k] = ~order[k];
}

}  // namespace

void sort_with_source_index(double* sorted, int n, std::int32_t* voltage_order)
{
    if (n <= 0) return;
    // The NaN voltages go to the top in index order, the numbers below them.
    int numbers = 0;
    for (int k = 0; k < n; ++k) numbers += !std::isnan(sorted[k]);
    int next_number = 0, next_nan = numbers;
    for (int k = 0; k < n; ++k) voltage_order[std::isnan(sorted[k]) ? next_nan++ : next_number++] = k;
    // A stable sort keeps equal voltages in the index order they start in.
    std::stable_sort(voltage_order, voltage_order + numbers,
                     [sorted](std::int32_t i, std::int32_t j) { return sorted[i] < sorted[j]; });
    gather_in_order(sorted, n, voltage_order);
}
