// What each value of a circuit block's parameter vector may be, and the one
// checker that holds a vector against a block's table of rules.  The table is
// declared with the block (add_circuit_block ... PARAMETERS name rule ...);
// the shell runs the checker at sizing and again in every output call, since
// the parameter data may be retuned during the run.
#pragma once

#include <cmath>

// The rule of one parameter.  Every rule refuses NaN.
enum class ValueRule : unsigned char {
    any_number,            // a position the block does not read
    finite,                // initial values, ratios, coefficients
    zero_or_more,          // inductances, capacitances, lengths, resistances per length: 0 is the element's floor
    zero_or_more_or_open,  // a resistance across or in parallel: +inf is an open circuit
    resistance,            // zero_or_more: a resistance the element inverts, below its floor a short
    resistance_or_open,    // resistance, or +inf for an open circuit
    above_zero,            // finite and positive (pole count, ideality factor, a capacitance that must exist)
    above_zero_or_infinite,  // positive, +inf included (an infinite inertia holds the speed)
    non_zero,              // finite and not 0 (a ratio the model divides by)
    count,                 // finite and truncating toward zero into [low, high]
};

struct ParameterRule {
    const char* name;  // the README's name in lower-case words, e.g. "inductance"
    ValueRule rule;
    int low, high;  // the range of a count
};

// Rules over several parameters of one block.
enum class JointRule : unsigned char {
    // first and second not both 0: a series R-L branch without floor (the
    // pair form of not_all_zero, checked and worded by the same code).
    not_both_zero,
    // The given indices (two to four; -1 marks an unused one) not all 0: a
    // winding or a loop of windings with neither resistance nor inductance
    // across ideal sources.
    not_all_zero,
    // A line chain's series R-L branch: where the resistance per length
    // (first) is not 0, the resistance and inductance per length (second) of
    // one section, length (third) / section count (fourth), must not both
    // come to 0.
    section_branch,
    // The single-diode cell's saturation current at the reference conditions,
    // short-circuit current (first) / (exp(open-circuit voltage (second) /
    // cells (fourth) / (ideality factor (third) x photovoltaic_thermal_voltage))
    // - 1), must be finite and above 0: otherwise the diode has no law (0 or
    // a negative voltage), vanishes (the exponential overflows) or is a short
    // (it rounds to 1).
    diode_saturation,
};

struct JointCheck {
    JointRule rule;
    int first, second, third, fourth;  // parameter indices; -1 where the rule takes fewer
};

// The thermal voltage of one photovoltaic cell (V), fixed at every cell
// temperature; the array's diode model and its saturation-current rule share it.
constexpr double photovoltaic_thermal_voltage = 0.0257;

// A block's whole table: one rule per parameter position, then joint checks.
struct ParameterTable {
    const ParameterRule* rules;
    int rule_count;
    const JointCheck* joint_checks;
    int joint_check_count;
};

// True when the values keep every rule of the table; otherwise writes the
// refusal, " BLOCK: the NAME (p[k]) must be WHAT, got VALUE.", into message.
bool parameters_keep_rules(const ParameterTable& table, const double* values, const char* deliverable,
                           char* message, int message_size);

// True when a count parameter is finite and truncates into [low, high].
inline bool count_in_range(double value, int low, int high)
{
    if (!std::isfinite(value)) return false;
    double whole = std::trunc(value);
    return whole >= low && whole <= high;
}
