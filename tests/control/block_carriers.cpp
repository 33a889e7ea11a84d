// The phase-shifted carrier generator through the host: values against the
// closed form of a triangle wave, period, peaks, mean and phase shifts, the
// ports and sample time, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Drives a plugin that turns a two-element parameter vector, carrier count then period, into
// triangles of unit amplitude, carrier i running ahead of carrier 0 by i/count of a period. Tests
// of whole waveforms go through sample, which runs a complete simulation and returns times, widths
// and outputs. Tests of single calls open the plugin with load and drive a BlockInstance by hand,
// where configure must succeed before start, and start before outputs. Refusals are read from the
// block's error text and from how far the host's SimStruct was filled in. Expected values come
// from triangle, from hand-worked segments or from the symmetry of the samples themselves.
const char* const carriers = "carrier_bank";
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

std::unique_ptr<Plugin> load()
{
    // The check is an EXPECT because gtest's fatal assertions can't be used in a function that
    // returns a value.
    std::string error;
    auto plugin = Plugin::open(plugin_path(carriers), error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// The triangle of unit amplitude and period T, 0 at t = 0 and rising.
double triangle(double t, double period)
{
    // The asin of a sine folds the growing phase back into -pi/2 to pi/2 along straight lines, and
    // 2/pi scales that to -1 to 1. At t = T/8 the phase is pi/4, giving 0.5.
    return 2.0 / std::numbers::pi * std::asin(std::sin(2.0 * std::numbers::pi * t / period));
}

// The carriers sampled from 0 to stop, no input signal.
SimulationResult sample(double count, double period, double step, double stop)
{
    return run_block(carriers, {count, period}, {}, step, stop);
}

}  // namespace

// --- the carriers -------------------------------------------------------------------

struct PointCase {
    // The count is a double because it travels in the parameter vector and may be fractional. The
    // length of expected doubles as the port width the test demands.
    double count, period, t;
    std::vector<double> expected;
};

class CarrierValues : public ::testing::TestWithParam<PointCase> {};

TEST_P(CarrierValues, AtOneInstant)
{
    const PointCase& c = GetParam();
    // The plugin is declared before the block that refers to it, so it is destroyed after it.
    auto plugin = load();
    BlockInstance block(*plugin, {DialogParameter{{c.count, c.period}}});
    ASSERT_TRUE(block.configure(0) && block.start()) << block.error();
    ASSERT_TRUE(block.outputs(c.t, true, {})) << block.error();
    auto y = block.output_values();
    // A wrong width ends the test here, before the loop indexes both vectors.
    ASSERT_EQ(y.size(), c.expected.size());
    for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], c.expected[i], 1e-12) << "carrier " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Carriers, CarrierValues,
    ::testing::Values(PointCase{4, 1.0, 0.0, {0.0, 1.0, 0.0, -1.0}}, PointCase{4, 2.0, 0.5, {1.0, 0.0, -1.0, 0.0}},
                      PointCase{3, 1.0, 0.1, {0.4, 1.0 - (0.1 + 1.0 / 3 - 0.25) * 4, (0.1 + 2.0 / 3 - 0.75) * 4 - 1.0}},
                      // the width is the truncated count, the phase step divides by the count itself
                      PointCase{2.5, 1.0, 0.0, {0.0, 0.4}},
                      // segment ends: a quarter period is the peak, three quarters the trough
                      PointCase{1, 8.0, 2.0, {1.0}}, PointCase{1, 8.0, 6.0, {-1.0}}, PointCase{1, 8.0, 8.0, {0.0}},
                      // whole periods later
                      PointCase{2, 0.02, 0.02 * 7 + 0.005, {1.0, -1.0}}));

TEST(Carriers, CarrierZeroStartsAtZero)
{
    for (double period : {1.0, 2e-3, 1e-4, 37.0}) {
        for (double count : {1.0, 3.0, 8.0}) {
            auto r = sample(count, period, period / 10, 0.0);
            ASSERT_TRUE(r.ok) << r.error;
            // Compared exactly: carrier 0 has no phase shift, so no rounding is allowed for at
            // time 0.
            EXPECT_EQ(r.outputs.at(0).at(0), 0.0);
        }
    }
}

TEST(Carriers, FollowTheClosedFormOfPhaseShiftedTriangles)
{
    const double period = 2e-3;
    const int count = 5;
    auto r = sample(count, period, 1e-5, 3 * period);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.port_widths, std::vector<int>{count});
    // Three periods of 2 ms in steps of 10 us are 600 steps, plus the sample at time 0.
    ASSERT_EQ(r.outputs.size(), 601u);
    for (size_t k = 0; k < r.times.size(); ++k) {
        for (int i = 0; i < count; ++i) {
            // The shift is added to the time, so later carriers lead: carrier 1 runs 0.4 ms ahead
            // of carrier 0.
            double expected = triangle(r.times[k] + i * period / count, period);
            EXPECT_NEAR(r.outputs[k][i], expected, 1e-9) << "t " << r.times[k] << " carrier " << i;
        }
    }
}

// Sampled on a binary grid (T = 1, 64 samples a period) every instant is exact.
TEST(Carriers, PeriodPeaksMeanAndPhaseShifts)
{
    const int count = 4, per_period = 64;
    auto r = sample(count, 1.0, 1.0 / per_period, 3.0);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 3u * per_period + 1);
    for (int i = 0; i < count; ++i) {
        std::vector<double> first_period;
        // Sample 64 is left out because it repeats sample 0 and would weigh twice in the mean.
        for (int k = 0; k < per_period; ++k) first_period.push_back(r.outputs[k][i]);
        // period: the same values one and two periods on
        for (int k = 0; k + per_period < static_cast<int>(r.outputs.size()); ++k)
            EXPECT_NEAR(r.outputs[k + per_period][i], r.outputs[k][i], 1e-12) << "carrier " << i << " k " << k;
        // peaks of exactly +1 and -1, half a period apart
        auto top = std::max_element(first_period.begin(), first_period.end());
        auto bottom = std::min_element(first_period.begin(), first_period.end());
        EXPECT_EQ(*top, 1.0);
        EXPECT_EQ(*bottom, -1.0);
        // The trough may come before the peak, so a period is added before the remainder. Carrier
        // 2 has its trough at 16 and its peak at 48: 16 - 48 + 64 = 32.
        EXPECT_EQ((bottom - first_period.begin() - (top - first_period.begin()) + per_period) % per_period,
                  per_period / 2);
        // zero mean
        double sum = 0.0;
        for (double v : first_period) sum += v;
        EXPECT_NEAR(sum / per_period, 0.0, 1e-12);
        // carrier i leads carrier 0 by i/N of a period
        int lead = i * per_period / count;
        // The lead is a whole number of samples, 16 per carrier, since 4 divides 64. The bound
        // drops the last samples, which have no partner in carrier 0.
        for (int k = 0; k + lead < static_cast<int>(r.outputs.size()); ++k)
            EXPECT_NEAR(r.outputs[k][i], r.outputs[k + lead][0], 1e-12) << "carrier " << i << " k " << k;
    }
}

TEST(Carriers, ReadTheParameterInEveryCall)
{
    auto plugin = load();
    BlockInstance block(*plugin, {DialogParameter{{2, 1.0}}});
    ASSERT_TRUE(block.configure(0) && block.start()) << block.error();
    ASSERT_TRUE(block.outputs(0.25, true, {}));
    EXPECT_EQ(block.output_values(), (std::vector<double>{1.0, -1.0}));
    block.retune_parameter({2, 2.0});  // a tuned period takes effect at once
    ASSERT_TRUE(block.outputs(0.25, true, {}));
    // Neither configure nor start ran again, so the new period must come from the parameter
    // itself. At 0.25 of a period of 2 the phases are 0.125 and 0.625, giving 0.5 and -0.5.
    EXPECT_NEAR(block.output_values()[0], 0.5, 1e-12);
    EXPECT_NEAR(block.output_values()[1], -0.5, 1e-12);
}

// --- ports, sample time ---------------------------------------------------------------

TEST(Carriers, NoInputPortAndAnInheritedSampleTime)
{
    auto plugin = load();
    BlockInstance block(*plugin, {DialogParameter{{6, 1e-3, 42.0}}});  // further elements are ignored
    ASSERT_TRUE(block.configure(0)) << block.error();
    SimStruct& S = block.simstruct();
    EXPECT_TRUE(S.input_ports_declared);
    EXPECT_TRUE(S.inputs.empty());
    EXPECT_EQ(block.output_port_widths(), std::vector<int>{6});
    ASSERT_EQ(S.sample_time_count, 1);
    // In Simulink a sample time of -1 means inherited from the surrounding model.
    EXPECT_EQ(S.sample_times[0], -1.0);
    EXPECT_EQ(S.offset_times[0], 0.0);
    EXPECT_TRUE(S.model_reference_default_inheritance);
    EXPECT_EQ(S.options, 2u);
    // With no work vectors and no states, the block asks the host for no storage to carry values
    // between calls.
    EXPECT_EQ(S.pwork_count, 0);
    EXPECT_EQ(S.iwork_count, 0);
    EXPECT_EQ(S.rwork_count, 0);
    EXPECT_EQ(S.cont_states, 0);
    EXPECT_EQ(S.disc_states, 0);
}

TEST(Carriers, RunAtEveryStepOfTheHost)
{
    auto r = sample(3, 1.0, 0.01, 0.5);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.times.size(), 51u);
    // The instant is rebuilt from the step number, so a skipped or shifted step shows up as a
    // wrong value.
    for (size_t k = 0; k < r.times.size(); ++k) EXPECT_NEAR(r.outputs[k][0], triangle(0.01 * k, 1.0), 1e-12);
}

TEST(Carriers, FewerThanOneCarrierGivesAnEmptyPort)
{
    // 0.6 truncates to width 0, which is accepted like a plain 0: the run succeeds with empty
    // rows.
    for (double count : {0.0, 0.6}) {
        auto r = sample(count, 1.0, 0.1, 0.2);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.port_widths, std::vector<int>{0});
        EXPECT_TRUE(r.outputs.at(2).empty());
    }
}

// --- refusals ------------------------------------------------------------------------------

struct RefusalCase {
    std::vector<DialogParameter> parameters;
    // Compared as a whole, including the leading space.
    std::string message;
};

class CarrierRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CarrierRefusal, StopsAtSizingWithTheMessage)
{
    const RefusalCase& c = GetParam();
    auto plugin = load();
    BlockInstance block(*plugin, c.parameters);
    EXPECT_FALSE(block.configure(0));
    EXPECT_EQ(block.error(), c.message);
    SimStruct& S = block.simstruct();
    EXPECT_FALSE(S.output_ports_declared);
    EXPECT_EQ(S.sample_time_count, 0);
    EXPECT_FALSE(S.model_reference_default_inheritance);  // no later method ran
}

// Two cases also fix the order of the checks: a wrong number of dialog parameters is reported even
// when the first of them carries flags that are refused on their own.
INSTANTIATE_TEST_SUITE_P(
    Carriers, CarrierRefusal,
    ::testing::Values(
        // the block itself says nothing about the count: the host reports it
        RefusalCase{{DialogParameter{{4}}, DialogParameter{{1.0}}},
                    " carrier_bank expects 1 dialog parameter(s), 2 given."},
        RefusalCase{{DialogParameter{{4}, true, true}, DialogParameter{{1.0}}},
                    " carrier_bank expects 1 dialog parameter(s), 2 given."},
        RefusalCase{{}, " carrier_bank expects 1 dialog parameter(s), 0 given."},
        RefusalCase{{DialogParameter{{4, 1.0}, true, true}}, " Parameters must be real vector."},
        RefusalCase{{DialogParameter{{4, 1.0}, false, false}}, " Parameters must be real vector."},
        RefusalCase{{DialogParameter{{}}}, " carrier_bank: the parameter vector needs 2 values, got 0."},
        RefusalCase{{DialogParameter{{4}}}, " carrier_bank: the parameter vector needs 2 values, got 1."},
        RefusalCase{{DialogParameter{{-1, 1.0}}},
                    " carrier_bank: the carrier count must be a finite number from 0 to 10000, got -1."},
        RefusalCase{{DialogParameter{{not_a_number, 1.0}}},
                    " carrier_bank: the carrier count must be a finite number from 0 to 10000, got nan."},
        RefusalCase{{DialogParameter{{infinity, 1.0}}},
                    " carrier_bank: the carrier count must be a finite number from 0 to 10000, got inf."},
        RefusalCase{{DialogParameter{{3e9, 1.0}}},
                    " carrier_bank: the carrier count must be a finite number from 0 to 10000, got 3e+09."}));

TEST(Carriers, CheckParametersRefusesAParameterThatIsNotReal)
{
    auto plugin = load();
    BlockInstance block(*plugin, {DialogParameter{{4, 1.0}}});
    ASSERT_TRUE(block.configure(0)) << block.error();
    SimStruct& S = block.simstruct();
    // Changed only after configure has passed, so the refusal below comes from the direct
    // check_parameters call and not from sizing.
    const_cast<mxArray*>(S.params[0])->numeric = false;
    platform_call(plugin->entry(), &S, MethodFlag::check_parameters, 0, 0);
    // A null status means no error, and it must be ruled out before the text is compared.
    ASSERT_NE(ssGetErrorStatus(&S), nullptr);
    EXPECT_STREQ(ssGetErrorStatus(&S), " Parameters must be real vector.");
}

TEST(Carriers, ParameterTunedTooShortStopsTheRun)
{
    auto plugin = load();
    BlockInstance block(*plugin, {DialogParameter{{4, 1.0}}});
    ASSERT_TRUE(block.configure(0) && block.start()) << block.error();
    ASSERT_TRUE(block.outputs(0.0, true, {}));
    // The width stays at four carriers from sizing, while the vector now lacks its period. The
    // length is therefore checked again in outputs, with the same message as at sizing.
    block.retune_parameter({4});
    EXPECT_FALSE(block.outputs(0.1, true, {}));
    EXPECT_EQ(block.error(), " carrier_bank: the parameter vector needs 2 values, got 1.");
    // These are the values for t = 0. At t = 0.1 carrier 0 would have read 0.4, so a partial write
    // would be noticed.
    EXPECT_EQ(block.output_values(), (std::vector<double>{0.0, 1.0, 0.0, -1.0}));  // the last outputs stand
}
