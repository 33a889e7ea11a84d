// The piecewise-linear law of the switching devices, held against what a
// block reports row by row.  A device's reported voltage (and, for an IGBT,
// the gate of that step) fixes its state: a diode conducts above Vf; an IGBT
// switch conducts when gated and at or above Vf, its antiparallel diode below
// -Vf; otherwise the device blocks.  The state fixes the exact currents; the
// reported currents must be those, and a reported state the voltage
// contradicts (a gated switch blocking at v_ce >= Vf, a blocking diode past
// its threshold, a device conducting short of it) is a violation named with
// its time, its slots and its values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/block_host.h"

// The device values the law needs; the defaults are the blocks' device record.
struct DeviceValues {
    double forward_voltage = 1.0;
    double on_resistance = 0.001;
    double off_resistance = 1e6;
};

// One reported device: an IGBT with its antiparallel diode (switch current
// collector to emitter, diode current emitter to collector, v_ce, and the
// input that gates it) or a diode (current anode to cathode and its voltage).
struct ReportedDevice {
    std::string name;
    bool is_igbt;
    int current_slot;
    int diode_current_slot;  // IGBT only
    int voltage_slot;
    int gate_input;  // IGBT only
    DeviceValues values;
};

// An IGBT whose triple (switch current, diode current, v_ce) starts at first_slot.
inline ReportedDevice reported_igbt(std::string name, int first_slot, int gate_input, DeviceValues values = {})
{
    return {std::move(name), true, first_slot, first_slot + 1, first_slot + 2, gate_input, values};
}

// A diode reported by its current and voltage slots.
inline ReportedDevice reported_diode(std::string name, int current_slot, int voltage_slot, DeviceValues values = {})
{
    return {std::move(name), false, current_slot, -1, voltage_slot, -1, values};
}

// The result of holding a run against the law.
struct DeviceLawCheck {
    int rows = 0;
    int violations = 0;
    // Rows in which a reported device sits at its knee: within half a volt of
    // a threshold it can cross, carrying under 100 mA.
    int rows_at_knee = 0;
    // The worst violation (farthest past the threshold its state denies) and
    // the first few, each on a line of its own.
    double worst_excess = 0;
    std::string worst;
    std::vector<std::string> first;

    std::string summary() const
    {
        std::string s = std::to_string(violations) + " of " + std::to_string(rows) +
                        " rows break a device's law; the worst:\n  " + worst + "\nthe first:\n";
        for (const auto& line : first) s += "  " + line + "\n";
        return s;
    }
};

namespace device_law {

enum State { blocking, conducting, antiparallel_conducting, on_no_line };

// A state in the words of the violation lines.
inline const char* state_words(State s, bool is_igbt)
{
    switch (s) {
    case blocking: return "blocking";
    case conducting: return is_igbt ? "switch conducting" : "conducting";
    case antiparallel_conducting: return "antiparallel diode conducting";
    default: return "on no line of its characteristic";
    }
}

// The state the law gives at voltage v and the gate (NaN: off; a NaN voltage blocks).
inline State lawful_state(const ReportedDevice& d, double v, double gate)
{
    const double Vf = d.values.forward_voltage;
    if (!d.is_igbt) return v > Vf ? conducting : blocking;
    if (gate > 0.5 && v >= Vf) return conducting;
    if (v < -Vf) return antiparallel_conducting;
    return blocking;
}

// The two currents of a state at v: the main current (switch or diode) and,
// for an IGBT, the antiparallel diode's.  A blocking IGBT reports its leakage
// in both slots, each in its own direction.
struct Currents {
    double main, diode;
};
inline Currents state_currents(const ReportedDevice& d, State s, double v)
{
    const double Vf = d.values.forward_voltage, Roff = d.values.off_resistance;
    const double Ron = d.values.on_resistance > 0 ? d.values.on_resistance : 1e-6;
    switch (s) {
    case conducting: return {(v - Vf) / Ron + Vf / Roff, 0.0};
    case antiparallel_conducting: return {0.0, (-v - Vf) / Ron + Vf / Roff};
    default: return {v / Roff, -v / Roff};
    }
}

// The device evaluates the same line from the same double in another order of
// operations, so a lawful current agrees to a few units in the last place of
// the line's largest term, (|v| + Vf)/Ron; 1e-9 relative (1e-12 of that term
// at least) leaves a wide margin, while a wrong state is off by the distance
// between the two lines, (|v| - Vf)/Ron, or by the leakage Vf/Roff in the
// diode slot at the threshold itself.
inline bool same_current(const ReportedDevice& d, double reported, double lawful, double v)
{
    const double Ron = d.values.on_resistance > 0 ? d.values.on_resistance : 1e-6;
    const double scale = (std::fabs(v) + d.values.forward_voltage) / Ron;
    return std::fabs(reported - lawful) <= 1e-9 * std::max(std::fabs(reported), std::fabs(lawful)) + 1e-12 * scale;
}

// The reported currents lie on the line of state s at v.
inline bool reports_state(const ReportedDevice& d, State s, double v, double main, double diode)
{
    Currents c = state_currents(d, s, v);
    return same_current(d, main, c.main, v) && (!d.is_igbt || same_current(d, diode, c.diode, v));
}

// The state the reported currents lie on, the lawful one first (where two
// lines meet at a threshold both fit).
inline State reported_state(const ReportedDevice& d, State lawful, double v, double main, double diode)
{
    if (reports_state(d, lawful, v, main, diode)) return lawful;
    for (State s : {blocking, conducting, antiparallel_conducting})
        if (d.is_igbt || s != antiparallel_conducting)
            if (reports_state(d, s, v, main, diode)) return s;
    return on_no_line;
}

// How far past the threshold that denies the reported state the voltage lies
// (infinite for currents on no line).
inline double excess(const ReportedDevice& d, State reported, State lawful, double v, double gate)
{
    const double Vf = d.values.forward_voltage;
    if (reported == on_no_line) return std::numeric_limits<double>::infinity();
    if (reported == blocking) return lawful == conducting ? v - Vf : -Vf - v;
    if (reported == conducting) return d.is_igbt && !(gate > 0.5) ? std::fabs(v) : Vf - v;
    return v + Vf;
}

// A device within half a volt of a threshold it can cross (the forward one of
// an IGBT only while gated) and carrying under 100 mA: blocking just short of
// conduction, or conducting barely past it.
inline bool at_knee(const ReportedDevice& d, State lawful, double v, double gate)
{
    const double Vf = d.values.forward_voltage;
    Currents c = state_currents(d, lawful, v);
    if (!(std::max(std::fabs(c.main), std::fabs(c.diode)) < 0.1)) return false;
    bool near_forward = std::fabs(v - Vf) < 0.5 && (!d.is_igbt || gate > 0.5);
    bool near_reverse = d.is_igbt && std::fabs(v + Vf) < 0.5;
    return near_forward || near_reverse;
}

// The output slots of a device, as "y3, y4, y5".
inline std::string slot_names(const ReportedDevice& d)
{
    std::string s = "y" + std::to_string(d.current_slot);
    if (d.is_igbt) s += ", y" + std::to_string(d.diode_current_slot);
    return s + ", y" + std::to_string(d.voltage_slot);
}

// One violation's line: time, device, slots, gate, state, voltage and currents.
inline std::string describe(const ReportedDevice& d, double t, double gate, double v, double main, double diode,
                            State reported, State lawful, double past)
{
    char text[600];
    const char* gate_words = !d.is_igbt ? "" : gate > 0.5 ? "gated on and " : "gated off and ";
    std::string currents;
    Currents c = state_currents(d, lawful, v);
    if (d.is_igbt)
        std::snprintf(text, sizeof text,
                      "switch current %.9g A and diode current %.9g A reported, %.9g A and %.9g A by the law", main,
                      diode, c.main, c.diode);
    else
        std::snprintf(text, sizeof text, "current %.9g A reported, %.9g A by the law", main, c.main);
    currents = text;
    char past_words[60] = "";
    if (std::isfinite(past)) std::snprintf(past_words, sizeof past_words, ", %.6g V past its threshold", past);
    std::snprintf(text, sizeof text, "t = %.9g s: %s (%s) %s%s at %s = %.9g V%s; its law has it %s there: %s", t,
                  d.name.c_str(), slot_names(d).c_str(), gate_words, state_words(reported, d.is_igbt),
                  d.is_igbt ? "v_ce" : "v", v, past_words, state_words(lawful, d.is_igbt), currents.c_str());
    return text;
}

// Output slot k of a row; a slot the row lacks reads as not a number.
inline double slot_value(const std::vector<double>& row, int k)
{
    return k >= 0 && k < static_cast<int>(row.size()) ? row[k] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace device_law

// Holds every row of a run against the law of every reported device; the gate
// of a row is the input in force at its step, found as the host finds it.
inline DeviceLawCheck check_device_law(const SimulationResult& run, const InputSchedule& inputs, double step,
                                       const std::vector<ReportedDevice>& devices)
{
    using namespace device_law;
    DeviceLawCheck check;
    const double tolerance = input_time_tolerance * step;
    for (size_t k = 0; k < run.outputs.size() && k < run.times.size(); ++k) {
        const std::vector<double>& y = run.outputs[k];
        const std::vector<double>& u = inputs.at(run.times[k], tolerance);
        bool row_breaks = false, row_at_knee = false;
        for (const ReportedDevice& d : devices) {
            double gate = d.is_igbt ? slot_value(u, d.gate_input) : 0.0;
            double v = slot_value(y, d.voltage_slot), main = slot_value(y, d.current_slot);
            double diode = d.is_igbt ? slot_value(y, d.diode_current_slot) : 0.0;
            State lawful = lawful_state(d, v, gate);
            row_at_knee = row_at_knee || at_knee(d, lawful, v, gate);
            State reported = reported_state(d, lawful, v, main, diode);
            if (reported == lawful) continue;
            row_breaks = true;
            double past = excess(d, reported, lawful, v, gate);
            std::string line = describe(d, run.times[k], gate, v, main, diode, reported, lawful, past);
            if (check.first.size() < 5) check.first.push_back(line);
            if (check.worst.empty() || past > check.worst_excess) {
                check.worst_excess = past;
                check.worst = line;
            }
        }
        check.rows += 1;
        check.violations += row_breaks ? 1 : 0;
        check.rows_at_knee += row_at_knee ? 1 : 0;
    }
    return check;
}
