// Every circuit deliverable against hostile parameter values: NaN in each
// position, a negative value, 0 and +inf where the README's tables and the
// element clamps say what they mean.  A refused value stops the block at
// sizing with a message naming the block, the parameter by its README name and
// position, the value and what it must be; an accepted one runs with finite
// outputs.  Then the exact texts, a retuned value, and the carrier bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// A NaN compares unequal to everything, itself included, so the tests below look for it with
// std::isnan. The infinity can be compared with == and !=, as accepted() does.
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// What a position may be, from the README's words and the element clamps:
//   n  0 or more, finite (series resistances, inductances, capacitances, lengths)
//   o  0 or more, or +inf for an open circuit (a resistance across or in parallel)
//   f  any finite value (initial values, coefficients, ratios that may be 0)
//   u  not read: any number
//   p  above 0, finite
//   j  above 0, +inf included (the inertia: an infinite one holds the speed)
//   z  finite and not 0 (a ratio the model divides by)
//   c  a count, truncated into a range from 1
//   C  a count, truncated into a range from 0
struct Deliverable {
    // Also serves as the suffix of the generated test name, so it must be unique in the table and
    // hold only letters, digits and underscores.
    const char* name;
    // The walk changes one position at a time and leaves the others as they are here, so this
    // vector must still run when a single accepted 0 is put in. In s_cage_induction, for example,
    // p[0] and p[1] may each be 0 but not both, so both start nonzero.
    std::vector<double> parameters;  // a vector that runs
    int input_width;
    // Indexed in parallel with parameters and names; the test asserts that the three lengths agree
    // before it uses them.
    std::string kinds;               // one letter per parameter
    std::vector<std::string> names;  // the README's names, in lower-case words
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// namespace as the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const Deliverable& d, std::ostream* os) { *os << d.name; }

// The order is the order of the parameter vector: entry k is the name expected beside p[k] in a
// refusal. The name lists must be defined above the deliverables table, which copies them during
// initialization; objects of one source file are initialized from top to bottom.
const std::vector<std::string> series_load_names = {"resistance", "inductance", "initial inductor current",
                                                    "resistance across the inductance"};
// The three-phase series loads have no initial current, so the resistance across the inductance is
// p[2] here and p[3] in the list above.
const std::vector<std::string> series_load3_names = {"resistance", "inductance",
                                                     "resistance across the inductance"};
const std::vector<std::string> three_level_names = {"inductance", "capacitance per half",
                                                    "initial voltage per half", "resistance across the link"};
const std::vector<std::string> two_level_names = {"inductance", "capacitance", "initial voltage",
                                                  "resistance across the link"};
const std::vector<std::string> line_source_names = {"section count", "source resistance", "source inductance"};

const Deliverable deliverables[] = {
    // loads
    {"s_vfed_series_load", {10, 0.01, 0, 1e9}, 2, "nnfo", series_load_names},
    {"s_ifed_series_load", {10, 0.01, 0, 1e9}, 2, "nnfo", series_load_names},
    {"s_vfed_series_load3", {10, 0.01, 1e9}, 6, "nno", series_load3_names},
    {"s_ifed_series_load3", {10, 0.01, 1e9}, 6, "nno", series_load3_names},
    {"s_vfed_shunt_load",
     {10, 1e-3, 0, 0.1},
     2,
     "onfn",
     {"resistance", "capacitance", "initial capacitor voltage", "resistance in series with the capacitance"}},
    {"s_ifed_shunt_load", {10, 1e-3, 0}, 2, "onf", {"resistance", "capacitance", "initial capacitor voltage"}},
    {"s_vfed_shunt_load3",
     {10, 1e-3, 0.1},
     6,
     "onn",
     {"resistance", "capacitance", "resistance in series with the capacitance"}},
    {"s_ifed_shunt_load3", {10, 1e-3}, 6, "on", {"resistance", "capacitance"}},
    // converters
    {"s_npc_threephase_bridge", {0.01, 0.01, 100, 1e9}, 16, "nnfo", three_level_names},
    {"s_npc_full_bridge", {0.01, 0.01, 100, 1e9}, 10, "nnfo", three_level_names},
    {"s_ttype_threephase_bridge", {0.01, 0.01, 100, 1e9}, 16, "nnfo", three_level_names},
    {"s_ttype_full_bridge", {0.01, 0.01, 100, 1e9}, 10, "nnfo", three_level_names},
    {"s_grid_tied_bridge", {0.01, 0.01, 100, 1e9}, 10, "nnfo", two_level_names},
    {"s_grid_tied_bridge_alt", {0.01, 0.01, 100, 1e9}, 10, "nnfo", two_level_names},
    {"s_emf_load_bridge",
     {0.01, 0, 0, 0.01, 100, 1e9},
     10,
     "nuunfo",
     {"inductance", "unused value", "unused value", "capacitance", "initial voltage", "resistance across the link"}},
    {"s_h_bridge", {0.01, 0.01, 100, 1e9}, 6, "nnfo", two_level_names},
    {"s_multilevel_station",
     {10e-3, 1e-3, 2.0, 2e-3, 4.0, 2.0, 0.01, 2.0, 0.5, 0.5},
     14,
     "nnnnnfoooo",
     {"arm inductance", "grid inductance", "grid resistance", "leakage inductance", "winding resistance",
      "turns ratio", "star-ground resistance", "pole-pole fault resistance", "pos-ground fault resistance",
      "ground-neg fault resistance"}},
    {"s_npc_leg", {}, 6, "", {}},
    {"s_injection_bridge", {100}, 10, "n", {"shunt resistance"}},
    // machines
    {"s_field_sync_machine",
     {0.5, 0.002, 1.0, 0.003, 0.003, 0.02, 0.03, 2.0, 0.003, 4, 0.01, 0},
     5,
     "nnnnnnnnnpjn",
     {"stator resistance", "stator leakage inductance", "damper resistance", "q damper leakage inductance",
      "d damper leakage inductance", "q magnetizing inductance", "d magnetizing inductance", "field resistance",
      "field leakage inductance", "pole count", "inertia", "friction coefficient"}},
    {"s_magnet_sync_machine",
     {0.5, 0.006, 0.004, 4, 0.01, 0, 0},
     5,
     "nnnpjnf",
     {"stator resistance", "q inductance", "d inductance", "pole count", "inertia", "friction coefficient",
      "initial speed and angle"}},
    {"s_excited_dc_machine",
     {1, 0.005, 100, 1, 1, 1, 0.01, 0.01},
     3,
     "nnnnffjn",
     {"armature resistance", "armature inductance", "field resistance", "field inductance", "initial field current",
      "field-armature inductance", "inertia", "friction coefficient"}},
    {"s_wound_rotor_induction",
     {0.5, 0.002, 0.125, 0.0005, 0.05, 2.0, 4, 0.01, 0},
     7,
     "nnnnnzpjn",
     {"stator resistance", "stator leakage inductance", "rotor resistance", "rotor leakage inductance",
      "magnetizing inductance", "rotor turns ratio", "pole count", "inertia", "friction coefficient"}},
    {"s_cage_induction",
     {0.5, 0.002, 0.5, 0.002, 0.05, 4, 0.01, 0},
     4,
     "nnnnnpjn",
     {"stator resistance", "stator leakage inductance", "rotor resistance", "rotor leakage inductance",
      "magnetizing inductance", "pole count", "inertia", "friction coefficient"}},
    // lines: without series resistance a zero length keeps the inductor's floor
    {"s_phase_section_line",
     {0, 1e-3, 1e-6, 10, 5, 100, 0.1},
     5,
     "nnnncnn",
     joined({"resistance per length", "inductance per length", "capacitance per length", "line length"},
            line_source_names)},
    {"s_modal_section_line",
     {2, 2, 1e-3, 1e-3, 1e-6, 1e-6, 10, 5, 100, 0.1},
     5,
     "nnnnpppcnn",
     joined({"positive-sequence resistance per length", "zero-sequence resistance per length",
             "positive-sequence inductance per length", "zero-sequence inductance per length",
             "positive-sequence capacitance per length", "zero-sequence capacitance per length", "line length"},
            line_source_names)},
    // photovoltaic
    {"s_photovoltaic_array",
     {8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 415.4, 54, 2, 3, 1e-5, 0, 2.5},
     3,
     "ppffpnoccCnfo",
     {"module short-circuit current", "module open-circuit voltage", "short-circuit current temperature coefficient",
      "open-circuit voltage temperature coefficient", "diode ideality factor", "module series resistance",
      "module shunt resistance", "cells per module", "modules per string", "parallel string count",
      "bus capacitance", "initial bus capacitor voltage", "bus resistance"}},
};

// Is value v accepted in a position of this kind?  (NaN never is.)
bool accepted(char kind, double v)
{
    // Valid only for the four values the walk tries. A NaN would pass the 'f', 'u' and 'z' tests,
    // since NaN != infinity is true, so the caller has to rule it out first. Likewise 'f' and 'z'
    // do not look for minus infinity. Examples: -1 is accepted by 'f', 'u' and 'z' and refused by
    // the other kinds, while +inf is accepted by 'o', 'u' and 'j'.
    switch (kind) {
    case 'n': return v >= 0 && v != infinity;
    case 'o': return v >= 0;
    case 'f': return v != infinity;
    case 'u': return true;
    case 'p': return v > 0 && v != infinity;
    case 'j': return v > 0;
    case 'z': return v != 0 && v != infinity;
    case 'C': return v == 0;  // of -1, 0 and +inf only 0 is in its range
    default: return false;    // a count from 1: none of them
    }
}

// Writes a value as the refusal messages do, so that it can be compared with the end of the text:
// -1 gives "-1" and 0 gives "0".
std::string shown(double v)
{
    // NaN is spelled out here because printf may add a sign to it on some platforms, which would
    // break the text comparison.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return "inf";
    // The longest %g result, such as -1.79769e+308, has 13 characters, so the buffer cannot cut it
    // short.
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Changes a copy of the parameters, so the table's base vector is intact for the next trial. The
// position must be a valid index, as operator[] does not check it. The run has the same inputs,
// step and stop time as the base run, so a different outcome comes from the one changed value.
SimulationResult run_with(const Deliverable& d, int position, double value)
{
    std::vector<double> p = d.parameters;
    p[position] = value;
    return run_block(d.name, p, std::vector<double>(d.input_width, 0.5), 1e-5, 3e-5);
}

class HostileValues : public ::testing::TestWithParam<Deliverable> {};

TEST_P(HostileValues, EachPositionRefusesWhatHasNoMeaningAndKeepsTheRest)
{
    const Deliverable& d = GetParam();
    // These checks must come first: the loop indexes kinds and names by parameter position and
    // would read past their ends if a row were too short.
    ASSERT_EQ(d.kinds.size(), d.parameters.size());
    ASSERT_EQ(d.names.size(), d.parameters.size());
    // The unchanged vector has to run before anything else is tried. Otherwise a refusal further
    // down could come from the row itself rather than from the value put in.
    auto base = run_block(d.name, d.parameters, std::vector<double>(d.input_width, 0.5), 1e-5, 3e-5);
    ASSERT_TRUE(base.ok) << base.error;
    for (int k = 0; k < static_cast<int>(d.parameters.size()); ++k) {
        char kind = d.kinds[k];
        for (double v : {not_a_number, -1.0, 0.0, infinity}) {
            // Attaches the block, position and value to failures inside the loop, for example
            // "s_h_bridge p[1] = nan"; the assertions alone would not tell which of the trials
            // failed.
            SCOPED_TRACE(std::string(d.name) + " p[" + std::to_string(k) + "] = " + shown(v));
            auto r = run_with(d, k, v);
            // NaN is tested before accepted() is asked, because it has to be refused in every
            // position, even one the block does not use.
            if (!std::isnan(v) && accepted(kind, v)) {
                // An assertion failure here leaves the whole test, so the remaining positions of
                // this block are then not tried. The EXPECT checks below let the walk go on.
                ASSERT_TRUE(r.ok) << r.error;
                for (const auto& row : r.outputs)
                    for (double y : row) EXPECT_TRUE(std::isfinite(y));
                continue;
            }
            EXPECT_FALSE(r.ok);
            // No output row may exist: the refusal has to come before the first step is recorded,
            // not during the run.
            EXPECT_TRUE(r.outputs.empty());
            // For s_injection_bridge at position 0 this is " s_injection_bridge: the shunt
            // resistance (p[0]) must be ", with the leading space. The rule that follows differs
            // by kind and is not compared here; the exact texts further down cover it for chosen
            // cases.
            std::string head =
                " " + std::string(d.name) + ": the " + d.names[k] + " (p[" + std::to_string(k) + "]) must be ";
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: the result is 0 on a match and npos otherwise.
            EXPECT_EQ(r.error.rfind(head, 0), 0u) << r.error;
            std::string tail = ", got " + shown(v) + ".";
            // The size is compared first because the subtraction is unsigned: with a message
            // shorter than the tail it would wrap to a huge position and compare() would throw.
            EXPECT_TRUE(r.error.size() > tail.size() &&
                        r.error.compare(r.error.size() - tail.size(), tail.size(), tail) == 0)
                << r.error;
        }
    }
}

// Names each instance after its block, so a single one can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(AllCircuitDeliverables, HostileValues, ::testing::ValuesIn(deliverables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostileValues, EveryCircuitDeliverableIsWalked)
{
    // A fixed number makes a row that is dropped by accident fail here; otherwise its tests would
    // just vanish. The rows are 8 loads, 11 converters, 5 machines, 2 lines and 1 photovoltaic
    // array.
    EXPECT_EQ(std::size(deliverables), 27u);
}

// --- exact texts and the values that stay accepted ----------------------------------------

struct ExactCase {
    const char* name;
    std::vector<double> parameters;
    int input_width;
    // Compared whole, including the leading space and the final full stop.
    const char* message;  // null: accepted
};

// The null test is needed because streaming a null char pointer is undefined, and accepted cases
// carry one.
void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name << ": " << (c.message ? c.message : "runs"); }

class ExactText : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactText, RefusesWithTheMessageOrRuns)
{
    const ExactCase& c = GetParam();
    // The inputs are all zero and the run lasts ten steps, so an accepted case must also solve,
    // not just pass the parameter check.
    auto r = run_block(c.name, c.parameters, std::vector<double>(c.input_width, 0.0), 1e-5, 1e-4);
    if (!c.message) {
        EXPECT_TRUE(r.ok) << r.error;
        return;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.message);
}

// Base vector for the modal line cases, each of which changes one position through with(): 1 is
// the zero-sequence resistance, 4 and 5 the capacitances, 6 the line length.
const std::vector<double> modal_line = {2, 2, 1e-3, 1e-3, 1e-6, 1e-6, 10, 5, 100, 0.1};

// Works on its own copy, so modal_line can be reused by every case. k must lie inside the vector.
std::vector<double> with(std::vector<double> p, int k, double v)
{
    p[k] = v;
    return p;
}

std::vector<double> zeroed(std::vector<double> p, std::initializer_list<int> positions)
{
    for (int k : positions) p[k] = 0.0;
    return p;
}

const std::vector<double> field_machine = {0.5, 0.002, 1.0, 0.003, 0.003, 0.02, 0.03, 2.0, 0.003, 4, 0.01, 0};
const std::vector<double> magnet_machine = {0.5, 0.006, 0.004, 4, 0.01, 0, 0};
const std::vector<double> dc_machine = {1, 0.005, 100, 1, 1, 1, 0.01, 0.01};
const std::vector<double> wound_rotor_machine = {0.5, 0.002, 0.125, 0.0005, 0.05, 2.0, 4, 0.01, 0};
const std::vector<double> photovoltaic = {8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 415.4, 54, 2, 3, 1e-5, 0, 2.5};
const std::vector<double> station = {10e-3, 1e-3, 2.0, 2e-3, 4.0, 2.0, 0.01, 2.0, 0.5, 0.5};

// A message built at run time, kept for the whole test program.
const char* kept(std::string message)
{
    static std::deque<std::string> messages;
    return messages.emplace_back(std::move(message)).c_str();
}

const std::string saturation = " s_photovoltaic_array: the diode's saturation current Isc / (exp(Voc / (cells n "
                               "0.0257 V)) - 1) must be finite and above 0, got ";

// One position can be refused with different words: a negative inductance must be "0 or more", an
// infinite one "a finite number". Some cases test rules that involve several values, such as the
// two stator values of s_cage_induction, where either may be 0 alone. The section count of 202
// lies just past its upper limit of 201.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ExactText,
    ::testing::Values(
        ExactCase{"s_vfed_series_load", {10, -0.01, 0, 1e9}, 2,
                  " s_vfed_series_load: the inductance (p[1]) must be 0 or more, got -0.01."},
        ExactCase{"s_vfed_series_load", {-10, 0.01, 0, 1e9}, 2,
                  " s_vfed_series_load: the resistance (p[0]) must be 0 or more, got -10."},
        ExactCase{"s_vfed_series_load", {10, infinity, 0, 1e9}, 2,
                  " s_vfed_series_load: the inductance (p[1]) must be a finite number, got inf."},
        ExactCase{"s_vfed_series_load", {10, 0.01, 0, -1e9}, 2,
                  " s_vfed_series_load: the resistance across the inductance (p[3]) must be 0 or more, or +inf for "
                  "an open circuit, got -1e+09."},
        ExactCase{"s_excited_dc_machine", {1, 0.005, 100, 1, 1, 1, -0.01, 0.01}, 3,
                  " s_excited_dc_machine: the inertia (p[6]) must be above 0, got -0.01."},
        ExactCase{"s_wound_rotor_induction", {0.5, 0.002, 0.125, 0.0005, 0.05, 0, 4, 0.01, 0}, 7,
                  " s_wound_rotor_induction: the rotor turns ratio (p[5]) must be a finite number other than 0, "
                  "got 0."},
        ExactCase{"s_cage_induction", {0, 0, 0.5, 0.002, 0.05, 4, 0.01, 0}, 4,
                  " s_cage_induction: the stator resistance (p[0]) and the stator leakage inductance (p[1]) must "
                  "not both be 0."},
        ExactCase{"s_emf_load_bridge", {0.01, not_a_number, 0, 0.01, 100, 1e9}, 10,
                  " s_emf_load_bridge: the unused value (p[1]) must be a number, got nan."},
        ExactCase{"s_phase_section_line", {2, 1e-3, 1e-6, 10, 202, 100, 0.1}, 5,
                  " s_phase_section_line: the section count (p[4]) must be from 1 to 201 (truncated toward zero), "
                  "got 202."},
        ExactCase{"s_phase_section_line", {2, 1e-3, 1e-6, 0, 5, 100, 0.1}, 5,
                  " s_phase_section_line: a section's series resistance and inductance must not both be 0, got the "
                  "resistance per length (p[0]) 2 and the inductance per length (p[1]) 0.001 over the line length "
                  "(p[3]) 0."},
        // Without shunt capacitance per section the modal line's passes diverge.
        ExactCase{"s_modal_section_line", with(modal_line, 4, 0), 5,
                  " s_modal_section_line: the positive-sequence capacitance per length (p[4]) must be above 0, got "
                  "0."},
        ExactCase{"s_modal_section_line", with(modal_line, 5, -1e-9), 5,
                  " s_modal_section_line: the zero-sequence capacitance per length (p[5]) must be above 0, got "
                  "-1e-09."},
        ExactCase{"s_modal_section_line", with(modal_line, 6, 0), 5,
                  " s_modal_section_line: the line length (p[6]) must be above 0, got 0."},
        ExactCase{"s_photovoltaic_array", {8.21, 32.9, 0.0032, -0.123, 0, 0.221, 415.4, 54, 2, 3, 1e-5, 0, 2.5}, 3,
                  " s_photovoltaic_array: the diode ideality factor (p[4]) must be above 0, got 0."}));

// The single-diode model needs a positive short-circuit current and
// open-circuit voltage, and a saturation current I0 = Isc / (exp(Voc / (cells
// n Vt)) - 1) that is a positive number: 0 when the exponential overflows (no
// diode: only the shunt would set the string's voltage), inf when it rounds
// to 1 (a short across every cell).
INSTANTIATE_TEST_SUITE_P(
    DiodeWithoutALaw, ExactText,
    ::testing::Values(
        ExactCase{"s_photovoltaic_array", with(photovoltaic, 1, 0), 3,
                  " s_photovoltaic_array: the module open-circuit voltage (p[1]) must be above 0, got 0."},
        ExactCase{"s_photovoltaic_array", with(photovoltaic, 1, -32.9), 3,
                  " s_photovoltaic_array: the module open-circuit voltage (p[1]) must be above 0, got -32.9."},
        ExactCase{"s_photovoltaic_array", with(photovoltaic, 0, 0), 3,
                  " s_photovoltaic_array: the module short-circuit current (p[0]) must be above 0, got 0."},
        ExactCase{"s_photovoltaic_array", with(photovoltaic, 0, -8.21), 3,
                  " s_photovoltaic_array: the module short-circuit current (p[0]) must be above 0, got -8.21."},
        ExactCase{"s_photovoltaic_array", with(photovoltaic, 4, 0.001), 3,
                  kept(saturation + "0 from Isc = 8.21 (p[0]), Voc = 32.9 (p[1]), n = 0.001 (p[4]) and cells = 54 "
                                    "(p[7]).")},
        ExactCase{"s_photovoltaic_array", with(photovoltaic, 4, 1e20), 3,
                  kept(saturation + "inf from Isc = 8.21 (p[0]), Voc = 32.9 (p[1]), n = 1e+20 (p[4]) and cells = 54 "
                                    "(p[7]).")},
        ExactCase{"s_photovoltaic_array", with(with(photovoltaic, 1, 1000), 7, 1.9), 3,
                  kept(saturation + "0 from Isc = 8.21 (p[0]), Voc = 1000 (p[1]), n = 1.3 (p[4]) and cells = 1 "
                                    "(p[7]).")}));

// A winding with neither resistance nor inductance across an ideal source is
// a short: each magnet machine axis, the DC machine's armature and field, two
// of the wound-rotor machine's stator, rotor and magnetizing inductance, and
// in the field machine any two of the stator, the magnetizing inductance, the
// damper and the field winding that meet on one axis.
INSTANTIATE_TEST_SUITE_P(
    WindingWithoutImpedance, ExactText,
    ::testing::Values(
        ExactCase{"s_magnet_sync_machine", zeroed(magnet_machine, {0, 1}), 5,
                  " s_magnet_sync_machine: the stator resistance (p[0]) and the q inductance (p[1]) must not both "
                  "be 0."},
        ExactCase{"s_magnet_sync_machine", zeroed(magnet_machine, {0, 2}), 5,
                  " s_magnet_sync_machine: the stator resistance (p[0]) and the d inductance (p[2]) must not both "
                  "be 0."},
        ExactCase{"s_excited_dc_machine", zeroed(dc_machine, {0, 1}), 3,
                  " s_excited_dc_machine: the armature resistance (p[0]) and the armature inductance (p[1]) must "
                  "not both be 0."},
        ExactCase{"s_excited_dc_machine", zeroed(dc_machine, {2, 3}), 3,
                  " s_excited_dc_machine: the field resistance (p[2]) and the field inductance (p[3]) must not both "
                  "be 0."},
        ExactCase{"s_wound_rotor_induction", zeroed(wound_rotor_machine, {0, 1, 4}), 7,
                  " s_wound_rotor_induction: the stator resistance (p[0]), the stator leakage inductance (p[1]) "
                  "and the magnetizing inductance (p[4]) must not all be 0."},
        ExactCase{"s_wound_rotor_induction", zeroed(wound_rotor_machine, {2, 3, 4}), 7,
                  " s_wound_rotor_induction: the rotor resistance (p[2]), the rotor leakage inductance (p[3]) and "
                  "the magnetizing inductance (p[4]) must not all be 0."},
        ExactCase{"s_wound_rotor_induction", zeroed(wound_rotor_machine, {0, 1, 2, 3}), 7,
                  " s_wound_rotor_induction: the stator resistance (p[0]), the stator leakage inductance (p[1]), "
                  "the rotor resistance (p[2]) and the rotor leakage inductance (p[3]) must not all be 0."},
        ExactCase{"s_field_sync_machine", zeroed(field_machine, {0, 1, 5}), 5,
                  " s_field_sync_machine: the stator resistance (p[0]), the stator leakage inductance (p[1]) and "
                  "the q magnetizing inductance (p[5]) must not all be 0."}));

// The field machine's other pairs, each refusal naming its parameters in
// table order (the literal text of one such refusal is above).
const std::vector<std::vector<int>> field_machine_shorts = {
    {0, 1, 2, 3},  // stator and q damper
    {0, 1, 6},     // stator and d magnetizing inductance
    {0, 1, 2, 4},  // stator and d damper
    {0, 1, 7, 8},  // stator and field
    {7, 8, 6},     // field and d magnetizing inductance
    {7, 8, 2, 4},  // field and d damper
};

class FieldMachineShort : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(FieldMachineShort, IsRefusedNamingEachParameter)
{
    const std::vector<int>& zeros = GetParam();
    const Deliverable& machine =
        *std::find_if(std::begin(deliverables), std::end(deliverables),
                      [](const Deliverable& d) { return d.name == std::string("s_field_sync_machine"); });
    std::vector<double> p = field_machine;
    std::string message = " s_field_sync_machine:";
    for (size_t k = 0; k < zeros.size(); ++k) {
        p[zeros[k]] = 0.0;
        message += std::string(k == 0 ? "" : k + 1 == zeros.size() ? " and" : ",") + " the " +
                   machine.names[zeros[k]] + " (p[" + std::to_string(zeros[k]) + "])";
    }
    auto r = run_block(machine.name, p, std::vector<double>(5, 0.0), 1e-5, 1e-4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, message + " must not all be 0.");
}

INSTANTIATE_TEST_SUITE_P(WindingWithoutImpedance, FieldMachineShort, ::testing::ValuesIn(field_machine_shorts));

// A positive resistance below the element floor, however small, even one
// whose conductance 1/R would overflow, is the floor's short and runs (the
// rows it gives are those of the floor: block_resistance_floor.cpp).
INSTANTIATE_TEST_SUITE_P(
    ResistanceBelowTheFloor, ExactText,
    ::testing::Values(ExactCase{"s_vfed_series_load", {1e-310, 0.01, 0, 1e9}, 2, nullptr},
                      ExactCase{"s_vfed_shunt_load", {10, 1e-3, 0, 5e-324}, 2, nullptr},
                      ExactCase{"s_multilevel_station", with(station, 4, 1e-309), 14, nullptr},
                      ExactCase{"s_multilevel_station", with(station, 6, 1e-320), 14, nullptr},
                      ExactCase{"s_excited_dc_machine", with(dc_machine, 2, 2e-308), 3, nullptr},
                      ExactCase{"s_phase_section_line", {2, 1e-3, 1e-6, 10, 5, 1e-315, 0.1}, 5, nullptr},
                      ExactCase{"s_photovoltaic_array", with(photovoltaic, 6, 3e-310), 3, nullptr}));

// What the element clamps and the block descriptions give a meaning stays accepted.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ExactText,
    ::testing::Values(
        ExactCase{"s_vfed_series_load", {0, 0, 0, 1e9}, 2, nullptr},         // the floors: a short, 1e-9 H
        ExactCase{"s_vfed_series_load", {10, 0.01, 0, infinity}, 2, nullptr},  // nothing across L
        ExactCase{"s_phase_section_line", {-0.0, 1e-3, 1e-6, 10, 5, 100, 0.1}, 5, nullptr},  // pure inductors
        ExactCase{"s_phase_section_line", {2, 1e-3, 1e-6, 10, 2.9, 100, 0.1}, 5, nullptr},   // two sections
        ExactCase{"s_modal_section_line", with(modal_line, 1, 0), 5, nullptr},  // a lossless zero chain
        ExactCase{"s_multilevel_station", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 14, nullptr},
        ExactCase{"s_magnet_sync_machine", {0.5, 0.006, 0.004, 2.5, 0.01, 0, 50}, 5, nullptr},  // fractional P
        ExactCase{"s_wound_rotor_induction", {0.5, 0.002, 0.125, 0.0005, 0.05, -1.5, 4, 0.01, 0}, 7, nullptr},
        ExactCase{"s_excited_dc_machine", {1, 0.005, 100, 1, 1, 1, infinity, 0.01}, 3, nullptr},  // speed held
        ExactCase{"s_photovoltaic_array",
                  {8.21, 32.9, 0.0032, -0.123, 1.3, 0, infinity, 54, 2, 0, 0, 0, infinity}, 3, nullptr},
        ExactCase{"s_npc_leg", {not_a_number, -1}, 6, nullptr},  // reads no parameter
        ExactCase{"s_multilevel_station", with(station, 6, infinity), 14, nullptr},  // an ungrounded star
        ExactCase{"s_vfed_series_load", {2.2250738585072014e-308, 0.01, 0, 1e9}, 2, nullptr},  // a short
        ExactCase{"s_field_sync_machine", zeroed(field_machine, {0, 1}), 5, nullptr},  // an ideal stator
        ExactCase{"s_magnet_sync_machine", zeroed(magnet_machine, {1, 2}), 5, nullptr},  // a resistive one
        ExactCase{"s_wound_rotor_induction", zeroed(wound_rotor_machine, {0, 1}), 7, nullptr}));  // ideal stator

// --- retuned values ------------------------------------------------------------------------

TEST(RetunedValue, IsCheckedInTheNextOutputCall)
{
    std::string error;
    auto plugin = Plugin::open(plugin_path("s_vfed_series_load"), error);
    ASSERT_TRUE(plugin) << error;
    std::vector<double> p = {10, 0.01, 0, 1e9};
    BlockInstance block(*plugin, {DialogParameter{p}});
    // The && chain keeps the order and stops at the first failure, so start() is not called on a
    // block that could not be configured. The error text then belongs to the call that failed.
    ASSERT_TRUE(block.configure(2) && block.start()) << block.error();
    const std::vector<double> u = {100, 0};
    // Two good steps come first, which shows that the block was running with valid values and that
    // the later refusal is due to the retuned one.
    ASSERT_TRUE(block.outputs(0.0, true, u) && block.outputs(1e-5, true, u)) << block.error();
    p[1] = -0.01;
    // Changing p alone does not reach the block; the new vector is handed over by this call. The
    // call itself is not expected to report anything, as the refusal shows up in the next
    // outputs() call.
    block.retune_parameter(p);
    EXPECT_FALSE(block.outputs(2e-5, true, u));
    // The text is the same as for the value given at sizing in the exact cases above.
    EXPECT_EQ(block.error(), " s_vfed_series_load: the inductance (p[1]) must be 0 or more, got -0.01.");
    block.terminate();
}

// --- the carrier bank -------------------------------------------------------------------------

const char* const carriers = "carrier_bank";
// Ends just before the value, so each case appends only the number and the full stop. It has to be
// wrapped in std::string first, since two character pointers cannot be added.
const char* const period_rule = " carrier_bank: the carrier period must be above 0 and at most 4.49423e+307, got ";

struct CarrierRefusalCase {
    // The count is a double because it travels in the parameter vector, which also lets a case ask
    // for 2e9 carriers.
    double count, period;
    std::string message;
};

void PrintTo(const CarrierRefusalCase& c, std::ostream* os) { *os << c.message; }

class CarrierRefusal : public ::testing::TestWithParam<CarrierRefusalCase> {};

TEST_P(CarrierRefusal, StopsAtSizing)
{
    const CarrierRefusalCase& c = GetParam();
    // The bank has no inputs, hence the empty list.
    auto r = run_block(carriers, {c.count, c.period}, {}, 0.1, 1.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.message);
    EXPECT_TRUE(r.outputs.empty());
}

// The period cases cover both ends of the range and the two special values. 1e308 is a finite
// double and is still refused, while the run with 4e307 further down is accepted. For the count,
// 10001 is the first whole number past the limit, and the limit itself runs below.
INSTANTIATE_TEST_SUITE_P(
    Carriers, CarrierRefusal,
    ::testing::Values(CarrierRefusalCase{4, 0.0, std::string(period_rule) + "0."},
                      CarrierRefusalCase{4, -1.0, std::string(period_rule) + "-1."},
                      CarrierRefusalCase{4, 1e308, std::string(period_rule) + "1e+308."},
                      CarrierRefusalCase{4, infinity, std::string(period_rule) + "inf."},
                      CarrierRefusalCase{4, not_a_number, std::string(period_rule) + "nan."},
                      // the width the port would take: refused before any memory is asked for
                      CarrierRefusalCase{2e9, 1.0,
                                         " carrier_bank: the carrier count must be a finite number from 0 to 10000, "
                                         "got 2e+09."},
                      CarrierRefusalCase{10001, 1.0,
                                         " carrier_bank: the carrier count must be a finite number from 0 to 10000, "
                                         "got 10001."}));

// The triangle of unit amplitude and period T, 0 at t = 0 and rising, for any t.
double triangle(double t, double period)
{
    // The arcsine folds the sine's phase back into -pi/2 to pi/2, which turns the wave into
    // straight ramps. At t = T/4 the sine is 1, its arcsine pi/2 and the result 1; at T/2 it is 0
    // and at 3T/4 it is -1. Negative times need no special case, as the sine is periodic there
    // too: -T/4 gives -1.
    return 2.0 / std::numbers::pi * std::asin(std::sin(2.0 * std::numbers::pi * t / period));
}

TEST(Carriers, StayPeriodicInsideTheBoundsBeforeTimeZero)
{
    const double count = 4, period = 1.0;
    // The last argument is the start time, so the run goes from -2.5 to 0. The step of 0.03 does
    // not divide the period, so the samples fall at different phases in each of the periods
    // covered.
    auto r = run_block(carriers, {count, period}, {}, 0.03, 0.0, -2.5);
    ASSERT_TRUE(r.ok) << r.error;
    // Guards the loop below, which would pass without checking anything if no rows were recorded.
    ASSERT_GT(r.times.size(), 50u);
    for (std::size_t k = 0; k < r.times.size(); ++k) {
        for (int i = 0; i < 4; ++i) {
            // at() throws if a row has fewer than four values, where operator[] would read past
            // its end.
            double y = r.outputs[k].at(i);
            // The bounds have no tolerance: not even a rounding error may carry a carrier past 1
            // or -1. Only the comparison with the ideal triangle allows 1e-9.
            EXPECT_GE(y, -1.0);
            EXPECT_LE(y, 1.0);
            // Carrier i runs ahead of carrier 0 by i/count of a period. With four carriers and
            // period 1 the values at t = 0 are 0, 1, 0 and -1.
            EXPECT_NEAR(y, triangle(r.times[k] + i * period / count, period), 1e-9) << "t = " << r.times[k];
        }
    }
}

TEST(Carriers, WidestCountAndLongestPeriodRun)
{
    auto wide = run_block(carriers, {10000, 1.0}, {}, 0.1, 0.2);
    ASSERT_TRUE(wide.ok) << wide.error;
    // The braces make a vector with one element, 10000, meaning a single port of that width;
    // parentheses would make 10000 zeros.
    EXPECT_EQ(wide.port_widths, std::vector<int>{10000});
    // The step and stop time are scaled up with the period, so the run takes only a few steps and
    // still moves through part of the ramp.
    auto slow = run_block(carriers, {4, 4e307}, {}, 1e306, 3e306);
    ASSERT_TRUE(slow.ok) << slow.error;
    for (const auto& row : slow.outputs)
        for (double y : row) {
            // A NaN fails both comparisons, so an overflow in the phase arithmetic would be caught
            // here as well.
            EXPECT_GE(y, -1.0);
            EXPECT_LE(y, 1.0);
        }
}

TEST(Carriers, RetunedPeriodIsCheckedInTheNextOutputCall)
{
    std::string error;
    auto plugin = Plugin::open(plugin_path(carriers), error);
    ASSERT_TRUE(plugin) << error;
    BlockInstance block(*plugin, {DialogParameter{{4, 1.0}}});
    ASSERT_TRUE(block.configure(0) && block.start()) << block.error();
    // The first output call has to succeed with period 1, so that the failure below can only come
    // from the retuned period.
    ASSERT_TRUE(block.outputs(0.0, true, {})) << block.error();
    // Retuning replaces the whole vector, so the unchanged count has to be passed again with the
    // new period.
    block.retune_parameter({4, 0.0});
    EXPECT_FALSE(block.outputs(0.1, true, {}));
    EXPECT_EQ(block.error(), std::string(period_rule) + "0.");
}

}  // namespace
