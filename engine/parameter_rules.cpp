// The one checker of parameter values against a block's table of rules.
#include "engine/parameter_rules.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

// Each value is tested against its own rule first and the joint checks run only once all of those
// have passed, so their arithmetic can rely on values already in range. Tests and wording are kept
// in paired switches over the same enumerators: a new rule needs a case in both, or its refusal
// loses its text. The first broken rule ends the check, and the caller's message buffer is written
// only then.
constexpr double infinite = HUGE_VAL;

// True when the value keeps its rule.  NaN keeps none.
bool keeps_rule(const ParameterRule& r, double v)
{
    switch (r.rule) {
    case ValueRule::any_number: return !std::isnan(v);
    case ValueRule::finite: return std::isfinite(v);
    // Cases that share a label pair accept the same numbers; the distinct names tell how the
    // element uses the value.
    case ValueRule::zero_or_more:
    case ValueRule::resistance: return std::isfinite(v) && v >= 0.0;
    case ValueRule::zero_or_more_or_open:
    // Without the isfinite test +inf passes, while NaN still fails because every ordered
    // comparison with it is false.
    case ValueRule::resistance_or_open: return v >= 0.0;
    case ValueRule::above_zero: return std::isfinite(v) && v > 0.0;
    case ValueRule::above_zero_or_infinite: return v > 0.0;
    case ValueRule::non_zero: return std::isfinite(v) && v != 0.0;
    // Truncation comes before the range test: with a range of 1 to 20, 20.9 counts as 20 and
    // passes, while 0.9 counts as 0 and fails.
    case ValueRule::count: return count_in_range(v, r.low, r.high);
    }
    // Reached only by a rule value outside the enumerators, which is refused.
    return false;
}

// What the value must be, in the words of the refusal; a rule that accepts
// large values but not +inf says "finite" when it is given +inf.
void write_requirement(const ParameterRule& r, double v, char* text, int size)
{
    const char* words = "";
    switch (r.rule) {
    case ValueRule::any_number: words = "a number"; break;
    case ValueRule::finite: words = "a finite number"; break;
    case ValueRule::zero_or_more:
    // Only +inf gets the other wording; -inf and NaN are told "0 or more".
    case ValueRule::resistance: words = v == infinite ? "a finite number" : "0 or more"; break;
    case ValueRule::zero_or_more_or_open:
    case ValueRule::resistance_or_open: words = "0 or more, or +inf for an open circuit"; break;
    case ValueRule::above_zero: words = v == infinite ? "a finite number" : "above 0"; break;
    case ValueRule::above_zero_or_infinite: words = "above 0"; break;
    case ValueRule::non_zero: words = "a finite number other than 0"; break;
    case ValueRule::count:
        std::snprintf(text, size, "from %d to %d (truncated toward zero)", r.low, r.high);
        return;
    }
    std::snprintf(text, size, "%s", words);
}

// The cell's saturation current at the reference conditions, as the diode
// model forms it.
double saturation_current(const JointCheck& c, const double* p)
{
    // The cell count is truncated as the count rule does, and must not truncate to 0. For example,
    // 30.84 V over 60.9 cells is 30.84 / 60 = 0.514 V per cell.
    double cell_voltage = p[c.second] / std::trunc(p[c.fourth]);
    double exponent = cell_voltage / (p[c.third] * photovoltaic_thermal_voltage);
    // Continuing with an ideality factor of 1, the exponent is 0.514 / 0.0257 = 20, so 8 A gives
    // about 1.65e-8 A. An open-circuit voltage of 0 makes the divisor 0, and the result is then
    // not finite.
    return p[c.first] / (std::exp(exponent) - 1.0);
}

// The indices a joint check names, in order.
int indices_of(const JointCheck& c, int* index)
{
    int count = 0;
    // Entries of -1 are dropped and the rest close up, so index needs room for four.
    for (int k : {c.first, c.second, c.third, c.fourth})
        if (k >= 0) index[count++] = k;
    return count;
}

// True when the joint check holds; the per-value rules have held already.
bool keeps_joint_check(const JointCheck& c, const double* p)
{
    switch (c.rule) {
    case JointRule::not_both_zero:
    case JointRule::not_all_zero: {
        int index[4];
        int count = indices_of(c, index);
        for (int k = 0; k < count; ++k)
            if (p[index[k]] != 0.0) return true;
        return false;
    }
    case JointRule::section_branch: {
        if (p[c.first] == 0.0) return true;  // no series resistance: the inductor's floor holds
        double section = p[c.third] / std::trunc(p[c.fourth]);
        // The products are tested, not the factors: a length of 0, or a product that underflows,
        // leaves a section with no impedance even when the values per length are not 0.
        return p[c.first] * section != 0.0 || p[c.second] * section != 0.0;
    }
    case JointRule::diode_saturation: {
        double current = saturation_current(c, p);
        return std::isfinite(current) && current > 0.0;
    }
    }
    return false;
}

void write_joint_refusal(const ParameterTable& t, const JointCheck& c, const double* p, const char* deliverable,
                         char* message, int size)
{
    // Both names are looked up before the rule is known, so every joint check needs valid first
    // and second indices; only third and fourth may be -1.
    const char* first = t.rules[c.first].name;
    const char* second = t.rules[c.second].name;
    switch (c.rule) {
    case JointRule::not_both_zero:
    case JointRule::not_all_zero: {
        int index[4];
        int count = indices_of(c, index);
        int used = std::snprintf(message, size, " %s:", deliverable);
        // snprintf returns the length it wanted, so used can pass size once the text is cut; the
        // test stops the loop before size - used goes negative.
        for (int k = 0; k < count && used >= 0 && used < size; ++k) {
            // Three indices read "the A (p[0]), the B (p[1]) and the C (p[2])".
            const char* joint = k == 0 ? "" : k + 1 == count ? " and" : ",";
            used += std::snprintf(message + used, size - used, "%s the %s (p[%d])", joint, t.rules[index[k]].name,
                                  index[k]);
        }
        if (used >= 0 && used < size)
            std::snprintf(message + used, size - used, " must not %s be 0.", count == 2 ? "both" : "all");
        return;
    }
    case JointRule::section_branch:
        std::snprintf(message, size,
                      " %s: a section's series resistance and inductance must not both be 0, got the %s (p[%d]) %g "
                      "and the %s (p[%d]) %g over the %s (p[%d]) %g.",
                      deliverable, first, c.first, p[c.first], second, c.second, p[c.second],
                      t.rules[c.third].name, c.third, p[c.third]);
        return;
    case JointRule::diode_saturation:
        // The cell count is shown truncated, as the calculation used it, so the printed numbers
        // reproduce the printed current.
        std::snprintf(message, size,
                      " %s: the diode's saturation current Isc / (exp(Voc / (cells n %g V)) - 1) must be finite and "
                      "above 0, got %g from Isc = %g (p[%d]), Voc = %g (p[%d]), n = %g (p[%d]) and cells = %g "
                      "(p[%d]).",
                      deliverable, photovoltaic_thermal_voltage, saturation_current(c, p), p[c.first], c.first,
                      p[c.second], c.second, p[c.third], c.third, std::trunc(p[c.fourth]), c.fourth);
        return;
    }
}

}  // namespace

bool parameters_keep_rules(const ParameterTable& table, const double* values, const char* deliverable,
                           char* message, int message_size)
{
    // Rules are matched to values by position, so values must hold at least rule_count entries.
    for (int k = 0; k < table.rule_count; ++k) {
        const ParameterRule& r = table.rules[k];
        double v = values[k];
        if (keeps_rule(r, v)) continue;
        char requirement[200];
        write_requirement(r, v, requirement, sizeof requirement);
        // The value is printed as given, before any truncation, so a refused count of 0.9 reads
        // "got 0.9".
        std::snprintf(message, message_size, " %s: the %s (p[%d]) must be %s, got %g.", deliverable, r.name, k,
                      requirement, v);
        return false;
    }
    for (int k = 0; k < table.joint_check_count; ++k) {
        const JointCheck& c = table.joint_checks[k];
        if (keeps_joint_check(c, values)) continue;
        write_joint_refusal(table, c, values, deliverable, message, message_size);
        return false;
    }
    return true;
}
