// What every DC-link converter block shares: its ports and system size, the
// lengths it demands, its start, and its DC link with the bridge blocked.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/converters_dclink/converter_family.h"

namespace {

class ConverterFamily : public ::testing::TestWithParam<ConverterBlock> {};

TEST_P(ConverterFamily, HasItsPortsSystemSizeAndName)
{
    const ConverterBlock& b = GetParam();
    auto r = run_block(b.deliverable, b.parameters(0.01, 1e-3, 100, 1e3), b.inputs({}, {}, 0), 1e-4, 1e-3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.port_widths, b.port_widths);
    ASSERT_FALSE(r.outputs.empty());
    EXPECT_EQ(static_cast<int>(r.outputs.back().size()), b.output_count());
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].block_name, b.block_name);
    EXPECT_EQ(stats[0].system_size, b.system_size);
}

TEST_P(ConverterFamily, RefusesAShortParameterVectorOrANarrowInput)
{
    const ConverterBlock& b = GetParam();
    std::vector<double> params = b.parameters(0.01, 1e-3, 100, 1e3);
    std::vector<double> inputs = b.inputs({}, {}, 0);

    auto short_params = run_block(b.deliverable, std::vector<double>(params.begin(), params.end() - 1), inputs,
                                  1e-4, 1e-3);
    EXPECT_FALSE(short_params.ok);
    EXPECT_EQ(short_params.error, " " + std::string(b.deliverable) + ": the parameter vector needs " +
                                      std::to_string(b.parameter_count) + " values, got " +
                                      std::to_string(b.parameter_count - 1) + ".");

    auto narrow = run_block(b.deliverable, params, std::vector<double>(inputs.begin(), inputs.end() - 1), 1e-4,
                            1e-3);
    EXPECT_FALSE(narrow.ok);
    EXPECT_EQ(narrow.error, " " + std::string(b.deliverable) + ": the input port needs width " +
                                std::to_string(b.input_width()) + ", got " + std::to_string(b.input_width() - 1) +
                                ".");

    // Exactly the documented lengths suffice.
    EXPECT_TRUE(run_block(b.deliverable, params, inputs, 1e-4, 1e-3).ok);
}

TEST_P(ConverterFamily, StartsFromTheInitialLinkVoltageWithNoCurrent)
{
    // Time 0 shows the start-up pass; the first step reports the initial
    // capacitor voltage and zero inductor currents whatever it solved.
    const ConverterBlock& b = GetParam();
    std::vector<double> sources(b.source_count, 10.0);
    auto r = run_block(b.deliverable, b.parameters(0.01, 1e-3, 123.0, 1e3), b.inputs({}, sources, 5.0), 1e-4,
                       1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 2u);
    std::vector<double> at_zero(b.output_count(), 0.0);
    for (int slot : b.dc_voltages) at_zero[slot] = 123.0;
    EXPECT_EQ(r.outputs[0], at_zero);
    for (int slot : b.dc_voltages) EXPECT_EQ(r.outputs[1][slot], 123.0);
    for (int slot : b.phase_currents) EXPECT_EQ(r.outputs[1][slot], 0.0);
}

TEST_P(ConverterFamily, DcLoadCurrentDischargesTheLinkInAStraightLine)
{
    // Bridge blocked, link resistor out of the way: C dv/dt = -I for the one
    // capacitor, and for each of two in series (the same current flows
    // through both).  From the second step on v = V0 - I t / C.
    const ConverterBlock& b = GetParam();
    const double C = 1e-3, V0 = 400, I = 10, h = 1e-4;
    auto r = run_block(b.deliverable, b.parameters(0.01, C, V0, 1e12), b.inputs({}, {}, I), h, 0.01);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t k = 2; k < r.times.size(); ++k)
        for (int slot : b.dc_voltages)
            EXPECT_NEAR(r.outputs[k][slot], V0 - I * r.times[k] / C, 0.02) << "t=" << r.times[k] << " y" << slot;
    for (int slot : b.dc_voltages) EXPECT_NEAR(r.outputs.back()[slot], 300.0, 0.02);
}

TEST_P(ConverterFamily, LinkDischargesThroughItsResistor)
{
    // One capacitor C on R: tau = R C.  Two in series on R: each sees
    // C dv/dt = -2 v / R, tau = R C / 2, and they stay equal.  Backward
    // Euler gives v_k = v_(k-1) / (1 + h / tau); the step is long enough
    // that every step moves the voltage well past the solver's settling
    // band, so each step reports its own solution.
    const ConverterBlock& b = GetParam();
    const double C = 1e-3, V0 = 400, R = 100;
    const double tau = b.dc_voltages.size() == 2 ? R * C / 2 : R * C;
    const double h = tau / 250;
    auto r = run_block(b.deliverable, b.parameters(0.01, C, V0, R), b.inputs({}, {}, 0), h, 100 * h);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.times.size(), 101u);
    for (size_t k = 2; k < r.times.size(); ++k) {
        const double expected = V0 * std::pow(1 + h / tau, -static_cast<double>(k));
        for (int slot : b.dc_voltages) EXPECT_NEAR(r.outputs[k][slot], expected, 0.05) << "t=" << r.times[k];
        if (b.dc_voltages.size() == 2) {
            EXPECT_NEAR(r.outputs[k][b.dc_voltages[0]], r.outputs[k][b.dc_voltages[1]], 1e-3);
        }
    }
    // Against the continuous answer, within backward Euler's error.
    for (int slot : b.dc_voltages) EXPECT_NEAR(r.outputs.back()[slot], V0 * std::exp(-0.4), 0.5);
}

TEST_P(ConverterFamily, BlockedBridgeShowsTheAcSourcesAtItsTerminals)
{
    // No current flows, so no inductor drop: the terminals sit at the EMFs
    // (or grid voltages), all well inside the link voltage.  Within the
    // solver's settling band of 1e-3 of the value plus 1e-3.
    const ConverterBlock& b = GetParam();
    const std::vector<double> sources = b.source_count == 3 ? std::vector<double>{30, -20, -10}
                                                            : std::vector<double>{30};
    auto r = run_block(b.deliverable, b.parameters(0.01, 1e-3, 300, 1e4), b.inputs({}, sources, 0), 1e-4, 5e-3);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = r.outputs.back();
    switch (b.ac_kind) {
    case AcVoltage::line_ab:
        EXPECT_NEAR(y[b.ac_voltages[0]], 50.0, 0.06);
        break;
    case AcVoltage::phase_to_ground:
        for (int phase = 0; phase < 3; ++phase) EXPECT_NEAR(y[b.ac_voltages[phase]], sources[phase], 0.04);
        break;
    case AcVoltage::output:
        EXPECT_NEAR(y[b.ac_voltages[0]], 30.0, 0.04);
        break;
    }
    for (int slot : b.phase_currents) EXPECT_NEAR(y[slot], 0.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(DcLink, ConverterFamily, ::testing::ValuesIn(converter_family()), deliverable_test_name);

// A gate pattern that drives current: phase a (or leg 1) upper on, the rest
// of the bridge's return path on.
std::vector<double> driving_gates(const ConverterBlock& b)
{
    if (b.gate_count == 6) return {1, 0, 0, 1, 0, 1};
    return {1, 0, 0, 1};
}

TEST(DcLink, LoadBridgeIgnoresItsSecondAndThirdParameter)
{
    const ConverterBlock& b = converter_block("s_emf_load_bridge");
    auto plain = run_block(b.deliverable, {0.01, 0, 0, 1e-3, 200, 1e3}, b.inputs(driving_gates(b), {5, 0, -5}, 1),
                           1e-5, 2e-3);
    auto noisy = run_block(b.deliverable, {0.01, 7e-2, -50, 1e-3, 200, 1e3},
                           b.inputs(driving_gates(b), {5, 0, -5}, 1), 1e-5, 2e-3);
    ASSERT_TRUE(plain.ok && noisy.ok) << plain.error << noisy.error;
    EXPECT_EQ(plain.outputs, noisy.outputs);
    EXPECT_GT(std::fabs(plain.outputs.back()[6]), 1.0);  // the run did drive current
}

TEST(DcLink, GridBridgeUnderBothNamesIsOneCircuit)
{
    const ConverterBlock& b = converter_block("s_grid_tied_bridge");
    const auto params = b.parameters(0.005, 2e-3, 300, 500);
    const auto inputs = b.inputs(driving_gates(b), {20, -5, -15}, 2);
    auto first = run_block("s_grid_tied_bridge", params, inputs, 1e-5, 3e-3);
    auto second = run_block("s_grid_tied_bridge_alt", params, inputs, 1e-5, 3e-3);
    ASSERT_TRUE(first.ok && second.ok) << first.error << second.error;
    EXPECT_EQ(first.outputs, second.outputs);
    EXPECT_EQ(first.port_widths, second.port_widths);
    auto a = parse_statistics(first.console), c = parse_statistics(second.console);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(first.console, statistics_text("grid_tied_bridge", 11, a[0].solver_count, a[0].inversion_count));
    EXPECT_EQ(second.console, statistics_text("grid_tied_bridge_alt", 11, a[0].solver_count, a[0].inversion_count));
}

}  // namespace
