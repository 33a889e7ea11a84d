// Sine-triangle PWM with a one- or two-step dead time at light load: the load
// current dies out inside steps, where every device of its loop sits on its
// knee.  Every step still settles, in states its devices agree with: no switch
// carries more than the load, no DC capacitor jumps, and every reported switch
// and diode is on the line of its characteristic that its voltage and gate
// select.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "tests/converters_dclink/converter_family.h"
#include "tests/support/device_law.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double h = 1e-5;
constexpr double stop = 0.04;
constexpr double f = 50, carrier_frequency = 10e3;

// Gates that turn on wait dead_steps steps; gates that turn off do so at once.
using GatePattern = std::function<std::vector<double>(double t)>;
InputSchedule with_dead_time(const ConverterBlock& b, const GatePattern& gates,
                             const std::function<std::vector<double>(double t)>& sources, int dead_steps = 1)
{
    return sampled_inputs(
        [&, dead_time = DeadTime{dead_steps, {}}](double t) mutable {
            return b.inputs(apply_dead_time(dead_time, gates(t)), sources(t), 0.0);
        },
        h, stop);
}

// Three-phase three-level NPC: level-shifted carriers, S1/S3 and S2/S4
// complementary; the EMF sits at 0.9 of the converter's fundamental.
InputSchedule npc_three_phase_case(const ConverterBlock& b)
{
    const double m = 0.8, w = 2 * pi * f, half_link = 100;
    auto reference = [=](double t, int phase) { return m * std::sin(w * t - 2 * pi * phase / 3); };
    return with_dead_time(
        b,
        [=](double t) {
            std::vector<double> g;
            for (int phase = 0; phase < 3; ++phase) {
                auto leg = phase_disposition_gates(reference(t, phase), carrier(t, carrier_frequency));
                g.insert(g.end(), leg.begin(), leg.end());
            }
            return g;
        },
        [=](double t) {
            std::vector<double> emf;
            for (int phase = 0; phase < 3; ++phase) emf.push_back(0.9 * half_link * reference(t, phase));
            return emf;
        });
}

// Single-phase two-level bridge, bipolar: the legs switch together, and in
// each dead time the load current freewheels through two diodes into the link.
InputSchedule h_bridge_case(const ConverterBlock& b)
{
    const double m = 0.8, w = 2 * pi * f, link = 200;
    return with_dead_time(
        b,
        [=](double t) {
            double up = m * std::sin(w * t) > carrier(t, carrier_frequency) ? 1 : 0;
            return std::vector<double>{up, 1 - up, 1 - up, up};
        },
        [=](double t) { return std::vector<double>{m * link * std::sin(w * t)}; });
}

// The reported case: an NPC full bridge with dead time at light load.
InputSchedule reported_npc_full_bridge_case(const ConverterBlock&) { return reported_case_inputs("npc_full_bridge_light_load_pwm.csv"); }

// One light-load run over the whole schedule.
SimulationResult run_light_load(const ConverterBlock& b, const std::vector<double>& parameters,
                                const InputSchedule& s)
{
    SimulationOptions options;
    options.step = h;
    options.stop = stop;
    return run_block(b.deliverable, parameters, s, options);
}

struct LightLoadCase {
    const char* name;
    const char* deliverable;
    std::vector<double> parameters;
    InputSchedule (*inputs)(const ConverterBlock&);
};

void PrintTo(const LightLoadCase& c, std::ostream* os) { *os << c.name; }

class LightLoadPwm : public ::testing::TestWithParam<LightLoadCase> {};

TEST_P(LightLoadPwm, EveryStepSettlesInStatesItsDevicesAgreeWith)
{
    const LightLoadCase& c = GetParam();
    const ConverterBlock& b = converter_block(c.deliverable);
    InputSchedule s = c.inputs(b);
    ASSERT_GT(s.rows.size(), 1000u);
    auto r = run_light_load(b, c.parameters, s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console.find("UNSETTLED"), std::string::npos) << r.console;

    // The two reported switch triples (slots 0-2 and 3-5) carry at most the
    // load: the phase currents bound every path through the bridge's legs.
    EXPECT_LE(peak_magnitude(r, {0, 1, 3, 4}), 1.001 * peak_magnitude(r, b.phase_currents) + 1e-3);
    // With 2 mF per capacitor and a few amperes, a link voltage moves by
    // millivolts a step; a path across a capacitor would move it by volts.
    for (size_t k = 1; k < r.outputs.size(); ++k)
        for (int slot : b.dc_voltages)
            EXPECT_LT(std::fabs(r.outputs[k][slot] - r.outputs[k - 1][slot]), 0.5)
                << "t=" << r.times[k] << " y" << slot;
}

INSTANTIATE_TEST_SUITE_P(
    DcLink, LightLoadPwm,
    ::testing::Values(LightLoadCase{"npc_full_bridge_reported", "s_npc_full_bridge", {5e-3, 2e-3, 100, 100},
                                    reported_npc_full_bridge_case},
                      LightLoadCase{"npc_three_phase", "s_npc_threephase_bridge", {5e-3, 2e-3, 100, 100},
                                    npc_three_phase_case},
                      LightLoadCase{"h_bridge_bipolar", "s_h_bridge", {5e-3, 2e-3, 200, 100}, h_bridge_case}),
    [](const ::testing::TestParamInfo<LightLoadCase>& info) { return std::string(info.param.name); });

// --- every reported device on its own characteristic ---------------------------

// Gates of one leg for the reference r against the carrier value c in
// [-1, 1]: phase disposition for the three-level legs, and for a two-level
// leg the upper switch above the carrier, the lower its complement.
std::vector<double> leg_gates(int gates_per_leg, double r, double c)
{
    if (gates_per_leg == 4) return phase_disposition_gates(r, c);
    double up = r > c ? 1 : 0;
    return {up, 1 - up};
}

// Modulation depth, and the initial voltage of the link or of each half of a
// split one: every block starts on a 200 V link.
constexpr double depth = 0.8;
double initial_capacitor_voltage(const ConverterBlock& b) { return b.dc_voltages.size() == 2 ? 100 : 200; }

// Light-load PWM of any DC-link bridge: a three-phase bridge modulates its
// phases 120 degrees apart against the star of its loads (fundamental
// m Vdc / 2 per phase); a full bridge its two legs in antiphase (m Vdc across
// the load).  The EMF (or grid voltage) is emf_ratio times that fundamental
// and in phase with it, so the load current stays within a few amperes while
// the balance between converter and EMF shifts as the link, discharged by its
// resistor, falls.
InputSchedule light_load_pwm(const ConverterBlock& b, double carrier_frequency, int dead_steps, double emf_ratio)
{
    const bool three_phase = b.source_count == 3;
    const int legs = three_phase ? 3 : 2, gates_per_leg = b.gate_count / legs;
    const double w = 2 * pi * f, link = initial_capacitor_voltage(b) * static_cast<double>(b.dc_voltages.size());
    const double fundamental = three_phase ? depth * link / 2 : depth * link;
    auto reference = [=](double t, int leg) {
        return three_phase ? depth * std::sin(w * t - 2 * pi * leg / 3) : (leg == 0 ? 1 : -1) * depth * std::sin(w * t);
    };
    return with_dead_time(
        b,
        [=](double t) {
            std::vector<double> g;
            for (int leg = 0; leg < legs; ++leg) {
                auto one = leg_gates(gates_per_leg, reference(t, leg), carrier(t, carrier_frequency));
                g.insert(g.end(), one.begin(), one.end());
            }
            return g;
        },
        [=](double t) {
            std::vector<double> emf;
            for (int phase = 0; phase < b.source_count; ++phase)
                emf.push_back(emf_ratio * fundamental * reference(t, phase) / depth);
            return emf;
        },
        dead_steps);
}

struct DeviceLawCase {
    std::string name;
    const char* deliverable;
    std::function<InputSchedule(const ConverterBlock&)> inputs;
};

void PrintTo(const DeviceLawCase& c, std::ostream* os) { *os << c.name; }

// The reported case, then every DC-link bridge under each light-load PWM.
std::vector<DeviceLawCase> device_law_cases()
{
    std::vector<DeviceLawCase> cases = {
        {"npc_full_bridge_reported", "s_npc_full_bridge", reported_npc_full_bridge_case}};
    for (const ConverterBlock& b : converter_family())
        for (const PwmVariant& p : light_load_pwm_variants())
            cases.push_back({std::string(b.deliverable + 2) + "_" + p.name, b.deliverable,
                             [p](const ConverterBlock& b) {
                                 return light_load_pwm(b, p.carrier_frequency, p.dead_steps, p.emf_ratio);
                             }});
    return cases;
}

class DeviceLawUnderLightLoadPwm : public ::testing::TestWithParam<DeviceLawCase> {};

// Both reported switch triples (the first leg's first two switches, gated by
// u[0] and u[1]) row by row; and the step accepted as settled, with no
// UNSETTLED line.
TEST_P(DeviceLawUnderLightLoadPwm, ReportedSwitchesObeyTheirLaw)
{
    const DeviceLawCase& c = GetParam();
    const ConverterBlock& b = converter_block(c.deliverable);
    InputSchedule s = c.inputs(b);
    ASSERT_GT(s.rows.size(), 1000u);
    auto r = run_light_load(b, b.parameters(5e-3, 2e-3, initial_capacitor_voltage(b), 100), s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console.find("UNSETTLED"), std::string::npos) << r.console;

    const std::string leg = b.source_count == 3 ? "phase a " : "leg 1 ";
    const bool two_level = b.gate_count / (b.source_count == 3 ? 3 : 2) == 2;
    auto check = check_device_law(r, s, h,
                                  {reported_igbt(leg + (two_level ? "upper switch" : "S1"), 0, 0),
                                   reported_igbt(leg + (two_level ? "lower switch" : "S2"), 3, 1)});
    EXPECT_EQ(check.rows, static_cast<int>(r.outputs.size()));
    EXPECT_EQ(check.violations, 0) << check.summary();
    // The case reaches the regime it is for: devices at their knee.
    EXPECT_GT(check.rows_at_knee, 0);

    // The first leg's devices carry at most its phase (or load) current.
    EXPECT_LE(peak_magnitude(r, {0, 1, 3, 4}), 1.001 * peak_magnitude(r, {b.phase_currents[0]}) + 1e-3);
}

INSTANTIATE_TEST_SUITE_P(DcLink, DeviceLawUnderLightLoadPwm, ::testing::ValuesIn(device_law_cases()),
                         [](const ::testing::TestParamInfo<DeviceLawCase>& info) { return info.param.name; });

}  // namespace
