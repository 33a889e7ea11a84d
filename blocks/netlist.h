// What every block netlist uses: the element API, the file statics it writes
// (block_name, output_port_widths) and two small helpers.
#pragma once

#include <cmath>
#include <initializer_list>

#include "elements/elements.h"
#include "engine/engine_state.h"
#include "engine/parameter_rules.h"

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

// A switching device's triple: switch current, diode current, collector-emitter
// voltage (slots 2, 3, 5 of an IGBT result) into y[first], y[first + 1], y[first + 2].
inline void put_switch_triple(const ElementResult& r, double* y, int first)
{
    y[first] = r.slot[result_slot::port1_current];
    y[first + 1] = r.slot[result_slot::port2_current];
    y[first + 2] = r.slot[result_slot::port1_voltage];
}

// A count parameter (sections, strings, cells) truncated toward zero; 0 when
// it has no int (NaN, infinite, beyond the int range, as a parameter retuned
// during the run could be).
inline int truncated_count(double value)
{
    if (!(std::fabs(value) < 2147483647.0)) return 0;
    return static_cast<int>(value);
}
