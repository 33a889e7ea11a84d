// Sine-triangle PWM with a one-step dead time at light load: the load current
// dies out inside steps, where every device of its loop sits on its knee.
// Every step still settles, in states its devices agree with: no switch
// carries more than the load, and no DC capacitor jumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "tests/converters_dclink/converter_family.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double h = 1e-5;
constexpr double stop = 0.04;
constexpr double f = 50, carrier_frequency = 10e3;

// Gates that turn on wait one step; gates that turn off do so at once.
using GatePattern = std::function<std::vector<double>(double t)>;
InputSchedule with_dead_time(const ConverterBlock& b, const GatePattern& gates,
                             const std::function<std::vector<double>(double t)>& sources)
{
    std::vector<double> before;
    return sampled_inputs(
        [&, before](double t) mutable {
            std::vector<double> now = gates(t), applied = now;
            for (size_t g = 0; g < now.size() && !before.empty(); ++g)
                if (now[g] > 0.5 && before[g] < 0.5) applied[g] = 0.0;
            before = now;
            return b.inputs(applied, sources(t), 0.0);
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
                double s1 = reference(t, phase) > (carrier(t, carrier_frequency) + 1) / 2 ? 1 : 0;
                double s2 = reference(t, phase) > (carrier(t, carrier_frequency) - 1) / 2 ? 1 : 0;
                g.insert(g.end(), {s1, s2, 1 - s1, 1 - s2});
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
InputSchedule reported_npc_full_bridge_case(const ConverterBlock&)
{
    std::ifstream file(std::filesystem::path(__FILE__).parent_path() / "cases" /
                       "npc_full_bridge_light_load_pwm.csv");
    InputSchedule s;
    std::string line;
    std::getline(file, line);  // header t,u0,...
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string field;
        std::vector<double> row;
        while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
        if (row.empty()) continue;
        s.times.push_back(row.front());
        s.rows.emplace_back(row.begin() + 1, row.end());
    }
    return s;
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
    SimulationOptions options;
    options.step = h;
    options.stop = stop;
    auto r = run_block(b.deliverable, c.parameters, s, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console.find("UNSETTLED"), std::string::npos) << r.console;

    // The two reported switch triples (slots 0-2 and 3-5) carry at most the
    // load: the phase currents bound every path through the bridge's legs.
    double load = 0, worst_switch = 0;
    for (const auto& y : r.outputs) {
        for (int slot : b.phase_currents) load = std::max(load, std::fabs(y[slot]));
        for (int slot : {0, 1, 3, 4}) worst_switch = std::max(worst_switch, std::fabs(y[slot]));
    }
    EXPECT_LE(worst_switch, 1.001 * load + 1e-3);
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

}  // namespace
