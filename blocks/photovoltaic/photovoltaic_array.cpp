// The photovoltaic array on a DC bus: the array between the bus (node 1) and
// ground, with the bus capacitor, a resistor and a load-current sink.
// Inputs: u[0] irradiance (W/m2), u[1] cell temperature (degC), u[2] load
// current drawn out of the bus (A).  Outputs: y[0] array current into the
// bus, y[1] array voltage, y[2] bus capacitor current to ground.
#include <cmath>

#include "blocks/netlist.h"
#include "blocks/photovoltaic/photovoltaic.h"
#include "platform/sfunction.h"

// PhotovoltaicArrayParams: indices of the dialog parameter vector.
namespace pv_param {
constexpr int module_short_circuit_current = 0;     // A, at 25 degC and 1000 W/m2
constexpr int module_open_circuit_voltage = 1;      // V, at 25 degC
constexpr int current_temperature_coefficient = 2;  // A/K
constexpr int voltage_temperature_coefficient = 3;  // V/K
constexpr int diode_ideality_factor = 4;
constexpr int module_series_resistance = 5;  // Ohm
constexpr int module_shunt_resistance = 6;   // Ohm
constexpr int cells_per_module = 7;
constexpr int modules_per_string = 8;
constexpr int parallel_strings = 9;
constexpr int dc_capacitance = 10;       // F
constexpr int dc_initial_voltage = 11;   // V
constexpr int dc_resistance = 12;        // Ohm
}  // namespace pv_param

void photovoltaic_array_netlist(const double* u, double* y, const double* p)
{
    using namespace pv_param;
    block_name = "photovoltaic_array";
    add_current_source(1, 0, u[2]);
    add_resistor(1, 0, p[dc_resistance]);
    ElementResult capacitor = add_capacitor(1, 0, p[dc_capacitance], p[dc_initial_voltage]);
    ElementResult array = add_photovoltaic_array(
        1, 0, p[module_short_circuit_current], p[module_open_circuit_voltage], u[0],
        p[current_temperature_coefficient], p[voltage_temperature_coefficient], p[diode_ideality_factor], u[1],
        p[module_series_resistance], p[module_shunt_resistance], truncated_count(p[cells_per_module]),
        truncated_count(p[modules_per_string]), truncated_count(p[parallel_strings]));
    y[0] = array.slot[8];
    y[1] = array.slot[9];
    y[2] = capacitor.slot[result_slot::current];
    set_port_widths({1, 1, 1});
}
