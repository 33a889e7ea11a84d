// What every block netlist uses: the element API, the file statics it writes
// (block_name, output_port_widths) and two small helpers.
#pragma once

#include <initializer_list>

#include "elements/elements.h"
#include "engine/engine_state.h"

// Writes the width list: the port widths in order (or the single -1).
inline void set_port_widths(std::initializer_list<int> widths)
{
    int i = 0;
    for (int w : widths) output_port_widths[i++] = w;
}

// y[current_output] = slot 0 and y[voltage_output] = slot 1 of an element's result.
inline void put_current_voltage(const ElementResult& r, double* y, int current_output, int voltage_output)
{
    y[current_output] = r.slot[result_slot::current];
    y[voltage_output] = r.slot[result_slot::voltage];
}
