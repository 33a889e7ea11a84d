// The photovoltaic array: identical strings in parallel, each string a chain
// of modules of series cells in the single-diode model (photocurrent, diode
// chain, shunt and series resistance).  The diode chain is stamped as its
// Newton companion at the present iterate, its cell voltage limited between
// passes as circuit simulators limit junction voltages, so the passes of a
// step are the Newton iterations of the diode equation.
#pragma once

#include "elements/elements.h"
#include "engine/parameter_rules.h"

struct EngineState;

// Thermal voltage of one cell; fixed, it does not follow the cell temperature.
constexpr double thermal_voltage = photovoltaic_thermal_voltage;
constexpr double reference_temperature = 298.15;  // K
constexpr double reference_irradiance = 1000.0;   // W/m2
// Between the array node and the array's positive terminal; its current is the array current.
constexpr double array_sensing_resistance = 1e-6;

// Netlist-facing: the whole array between p and m.  Slots 0 and 8: the array
// current, from the array node into p; slots 1 and 9: the array node's
// voltage against m.
ElementResult add_photovoltaic_array(int p, int m, double module_short_circuit_current,
                                     double module_open_circuit_voltage, double irradiance,
                                     double current_temperature_coefficient, double voltage_temperature_coefficient,
                                     double diode_ideality_factor, double cell_temperature,
                                     double module_series_resistance, double module_shunt_resistance,
                                     int cells_per_module, int modules_per_string, int parallel_strings);

ElementResult stamp_photovoltaic_array(int p, int m, double module_short_circuit_current,
                                       double module_open_circuit_voltage, double irradiance,
                                       double current_temperature_coefficient,
                                       double voltage_temperature_coefficient, double diode_ideality_factor,
                                       double cell_temperature, double module_series_resistance,
                                       double module_shunt_resistance, int cells_per_module,
                                       int modules_per_string, int parallel_strings, EngineState& state);

// One string between p and m on its own internal node.
ElementResult stamp_photovoltaic_string(int p, int m, double module_short_circuit_current,
                                        double module_open_circuit_voltage, double irradiance,
                                        double current_temperature_coefficient,
                                        double voltage_temperature_coefficient, double diode_ideality_factor,
                                        double cell_temperature, double module_series_resistance,
                                        double module_shunt_resistance, int cells_per_module,
                                        int modules_per_string, EngineState& state);

// The diode chain of one string (cells_per_module x modules_per_string cells)
// from anode to cathode.  Slots 0 and 8: chain current; slots 1 and 9: cell
// voltage; both where the chain was linearised in the pass.
ElementResult stamp_diode_string(int anode, int cathode, double short_circuit_current,
                                 double cell_open_circuit_voltage, double diode_ideality_factor,
                                 int cells_per_module, int modules_per_string, EngineState& state);
