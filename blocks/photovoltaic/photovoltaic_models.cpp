// The photovoltaic array, string and diode-chain models.
#include <cmath>

#include "blocks/photovoltaic/photovoltaic.h"
#include "elements/stamp.h"

namespace {

// A node of the model's own: declared while counting (number 0), taken from
// the internal-node cursor while stamping.
int take_model_node(EngineState& st)
{
    if (st.pass_mode == counting_pass) {
        st.internal_node_count += 1;
        return 0;
    }
    return take_internal_node(st);
}

// The cell voltage a chain is linearised at (junction-voltage limiting, as
// circuit simulators do between Newton iterations).  Up to the critical
// voltage the exponential is gentle and the iterate is taken as it is.  An
// iterate more than two n Vt above the higher of the critical voltage and
// the point last linearised at is taken logarithmically from that point: a
// tangent from below overshoots by about the exponential of the gap, which
// the logarithm undoes.  A fall is taken as it is, since the exponential only
// shrinks.  Where the limit does not act the iterate itself is used, so the
// solution the passes settle on is the diode equation's.
double limited_cell_voltage(double iterate, double last, double nvt, double critical)
{
    double base = last > critical ? last : critical;
    if (!(iterate > base + 2.0 * nvt)) return iterate;  // also when a value is not a number
    return base + nvt * std::log(1.0 + (iterate - base) / nvt);
}

}  // namespace

// Companion of N series cells: each cell linearised at its voltage Vc, the
// iterate's as limited above, the chain is g/N in parallel with Ieq (a to c):
//          a      c    | rhs
//   a  [  +g/N   -g/N ] | -Ieq
//   c  [  -g/N   +g/N ] | +Ieq
// The chain keeps the cell voltage it was linearised at in a history slot,
// from pass to pass and into the next step's first pass.  A pass whose
// voltage was limited stamped the chain away from its iterate, so, as a
// switching device's change of state, it does not settle the step.  Slots 0
// and 1 are the cell current and voltage the chain was linearised at.
ElementResult stamp_diode_string(int anode, int cathode, double short_circuit_current,
                                 double cell_open_circuit_voltage, double diode_ideality_factor,
                                 int cells_per_module, int modules_per_string, EngineState& st)
{
    ElementResult r = zero_result();
    int cells_in_series = cells_per_module * modules_per_string;
    double nvt = diode_ideality_factor * thermal_voltage;
    // From the open-circuit condition at reference irradiance; follows the
    // present temperature through Isc and Voc, so it is never kept.
    double saturation_current = short_circuit_current / (std::exp(cell_open_circuit_voltage / nvt) - 1.0);
    if (st.pass_mode == counting_pass) {
        count_terminals(st, {anode, cathode});
        st.history_count += 1;
        st.nnz_estimate += 4;
        return r;
    }
    int k = take_history_slot(st);
    double n = static_cast<double>(cells_in_series);
    double iterate_voltage = branch_voltage(st, anode, cathode) / n;
    // The knee of a cell's curve (its sharpest bend, in volts and amperes),
    // where its conductance reaches 1/sqrt(2) S.
    double critical_voltage = nvt * std::log(nvt / (std::sqrt(2.0) * saturation_current));
    double cell_voltage = limited_cell_voltage(iterate_voltage, st.history[k], nvt, critical_voltage);
    if (cell_voltage < iterate_voltage) st.switching_changed = 1;
    st.history[k] = cell_voltage;
    double e = std::exp(cell_voltage / nvt);
    double g = (e * saturation_current) / nvt;
    double cell_current = (e - 1.0) * saturation_current;
    double ieq = cell_current - g * cell_voltage;
    stamp_conductance(st, anode, cathode, g / n, ieq);
    r.slot[result_slot::current] = r.slot[8] = cell_current;
    r.slot[result_slot::voltage] = r.slot[9] = cell_voltage;
    return r;
}

// One string: photocurrent and diode chain on the string node, the shunt
// resistor across them, the series resistor from the string node to p.
ElementResult stamp_photovoltaic_string(int p, int m, double module_short_circuit_current,
                                        double module_open_circuit_voltage, double irradiance,
                                        double current_temperature_coefficient,
                                        double voltage_temperature_coefficient, double diode_ideality_factor,
                                        double cell_temperature, double module_series_resistance,
                                        double module_shunt_resistance, int cells_per_module,
                                        int modules_per_string, EngineState& st)
{
    ElementResult r = zero_result();
    double dT = (cell_temperature + 273.15) - reference_temperature;
    double isc_t = dT * current_temperature_coefficient + module_short_circuit_current;
    double voc_cell =
        (dT * voltage_temperature_coefficient + module_open_circuit_voltage) / static_cast<double>(cells_per_module);
    double photocurrent = (isc_t * irradiance) / reference_irradiance;
    double modules = static_cast<double>(modules_per_string);

    int node = take_model_node(st);
    ElementResult series = stamp_resistor(node, p, modules * module_series_resistance, st);
    stamp_current_source(m, node, photocurrent, st);
    stamp_diode_string(node, m, isc_t, voc_cell, diode_ideality_factor, cells_per_module, modules_per_string, st);
    stamp_resistor(node, m, modules * module_shunt_resistance, st);

    r.slot[result_slot::current] = r.slot[8] = series.slot[result_slot::current];
    if (st.pass_mode == stamping_pass) r.slot[result_slot::voltage] = r.slot[9] = branch_voltage(st, p, m);
    return r;
}

// The array node behind the sensing resistor, and parallel_strings identical
// strings from it to m (none when the count is 0 or less).
ElementResult stamp_photovoltaic_array(int p, int m, double module_short_circuit_current,
                                       double module_open_circuit_voltage, double irradiance,
                                       double current_temperature_coefficient,
                                       double voltage_temperature_coefficient, double diode_ideality_factor,
                                       double cell_temperature, double module_series_resistance,
                                       double module_shunt_resistance, int cells_per_module,
                                       int modules_per_string, int parallel_strings, EngineState& st)
{
    ElementResult r = zero_result();
    int array_node = take_model_node(st);
    ElementResult sensing = stamp_resistor(array_node, p, array_sensing_resistance, st);
    double array_voltage = sensing.slot[result_slot::voltage];
    for (int s = 0; s < parallel_strings; ++s) {
        ElementResult string = stamp_photovoltaic_string(
            array_node, m, module_short_circuit_current, module_open_circuit_voltage, irradiance,
            current_temperature_coefficient, voltage_temperature_coefficient, diode_ideality_factor,
            cell_temperature, module_series_resistance, module_shunt_resistance, cells_per_module,
            modules_per_string, st);
        array_voltage = string.slot[result_slot::voltage];
    }
    r.slot[result_slot::current] = r.slot[8] = sensing.slot[result_slot::current];
    r.slot[result_slot::voltage] = r.slot[9] = array_voltage;
    return r;
}

ElementResult add_photovoltaic_array(int p, int m, double module_short_circuit_current,
                                     double module_open_circuit_voltage, double irradiance,
                                     double current_temperature_coefficient, double voltage_temperature_coefficient,
                                     double diode_ideality_factor, double cell_temperature,
                                     double module_series_resistance, double module_shunt_resistance,
                                     int cells_per_module, int modules_per_string, int parallel_strings)
{
    return stamp_photovoltaic_array(p, m, module_short_circuit_current, module_open_circuit_voltage, irradiance,
                                    current_temperature_coefficient, voltage_temperature_coefficient,
                                    diode_ideality_factor, cell_temperature, module_series_resistance,
                                    module_shunt_resistance, cells_per_module, modules_per_string,
                                    parallel_strings, running_engine_state());
}
