// The device-law check itself, on rows written by hand from the devices'
// characteristic (Vf 1 V, Ron 1 mOhm, Roff 1 MOhm): a lawful row passes, a
// row whose currents lie on a line its voltage and gate do not select is
// caught and named, thresholds with their strictness.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/device_law.h"

namespace {

struct LawRow {
    const char* name;
    bool is_igbt;
    double gate;
    double v;
    double main_current;   // switch current, or the diode's
    double diode_current;  // the IGBT's antiparallel diode
    // Empty: the row is lawful; otherwise words its violation must carry.
    const char* violation;
    double excess;  // volts past the threshold the reported state denies
};
void PrintTo(const LawRow& c, std::ostream* os) { *os << c.name; }

// One device reported in y0 (and y1), its voltage in y2 (diode: y1); a lawful
// blocked row at t = 0, the row under test at t = 1e-5.
DeviceLawCheck check_row(const LawRow& c)
{
    SimulationResult run;
    run.ok = true;
    run.times = {0.0, 1e-5};
    InputSchedule gates = InputSchedule::constant({c.gate});
    ReportedDevice d = c.is_igbt ? reported_igbt("Q", 0, 0) : reported_diode("D", 0, 1);
    if (c.is_igbt)
        run.outputs = {{0.0, 0.0, 0.0}, {c.main_current, c.diode_current, c.v}};
    else
        run.outputs = {{0.0, 0.0}, {c.main_current, c.v}};
    return check_device_law(run, gates, 1e-5, {d});
}

}  // namespace

class DeviceLawCheckOnHandRows : public ::testing::TestWithParam<LawRow> {};

TEST_P(DeviceLawCheckOnHandRows, PassesLawfulRowsAndNamesTheOthers)
{
    const LawRow& c = GetParam();
    DeviceLawCheck check = check_row(c);
    EXPECT_EQ(check.rows, 2);
    if (!*c.violation) {
        EXPECT_EQ(check.violations, 0) << check.summary();
        return;
    }
    EXPECT_EQ(check.violations, 1);
    EXPECT_NE(check.worst.find("t = 1e-05 s"), std::string::npos) << check.worst;
    EXPECT_NE(check.worst.find(c.violation), std::string::npos) << check.worst;
    if (std::isinf(c.excess))
        EXPECT_TRUE(std::isinf(check.worst_excess));
    else
        EXPECT_NEAR(check.worst_excess, c.excess, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceLaw, DeviceLawCheckOnHandRows,
    ::testing::Values(
        // At 2 V a conducting device carries (2 - 1)/0.001 + 1e-6 A.
        LawRow{"GatedSwitchConducts", true, 1, 2.0, 1000.000001, 0, "", 0},
        LawRow{"GatedSwitchBlockingPastItsThreshold", true, 1, 2.0, 2e-6, -2e-6,
               "Q (y0, y1, y2) gated on and blocking at v_ce = 2 V", 1.0},
        // v_ce = Vf is enough for a gated switch (not strict).
        LawRow{"GatedSwitchConductsAtVf", true, 1, 1.0, 1e-6, 0, "", 0},
        LawRow{"GatedSwitchBlockingAtVf", true, 1, 1.0, 1e-6, -1e-6, "gated on and blocking", 0.0},
        LawRow{"GatedSwitchBelowVfBlocks", true, 1, 0.5, 0.5e-6, -0.5e-6, "", 0},
        LawRow{"GatedSwitchConductingBelowVf", true, 1, 0.5, -499.999999, 0, "switch conducting", 0.5},
        LawRow{"UngatedSwitchBlocks", true, 0, 50.0, 50e-6, -50e-6, "", 0},
        LawRow{"HalfGateIsOff", true, 0.5, 2.0, 2e-6, -2e-6, "", 0},
        LawRow{"UngatedSwitchConducting", true, 0, 2.0, 1000.000001, 0, "gated off and switch conducting", 2.0},
        // The antiparallel diode needs v_ce below -Vf (strict).
        LawRow{"AntiparallelDiodeConducts", true, 0, -3.0, 0, 2000.000001, "", 0},
        LawRow{"AntiparallelDiodeBlockingPastItsThreshold", true, 1, -3.0, -3e-6, 3e-6,
               "gated on and blocking at v_ce = -3 V", 2.0},
        LawRow{"AntiparallelDiodeBlocksAtMinusVf", true, 0, -1.0, -1e-6, 1e-6, "", 0},
        LawRow{"AntiparallelDiodeConductingAtMinusVf", true, 0, -1.0, 0, 1e-6, "antiparallel diode conducting",
               0.0},
        // A diode conducts above Vf (strict); at Vf both lines give Vf/Roff.
        LawRow{"DiodeConducts", false, 0, 2.0, 1000.000001, 0, "", 0},
        LawRow{"DiodeBlockingPastItsThreshold", false, 0, 2.0, 2e-6, 0, "D (y0, y1) blocking at v = 2 V", 1.0},
        LawRow{"DiodeAtVf", false, 0, 1.0, 1e-6, 0, "", 0},
        LawRow{"DiodeConductingBelowVf", false, 0, 0.5, -499.999999, 0, "conducting", 0.5},
        LawRow{"DiodeBlocksReversed", false, 0, -50.0, -50e-6, 0, "", 0},
        // Currents on no line, or not numbers, are violations too.
        LawRow{"CurrentsOnNoLine", true, 1, 2.0, 500.0, 0, "on no line", std::numeric_limits<double>::infinity()},
        LawRow{"NotANumber", false, 0, std::nan(""), std::nan(""), 0, "on no line",
               std::numeric_limits<double>::infinity()}),
    [](const ::testing::TestParamInfo<LawRow>& info) { return std::string(info.param.name); });

// A reported current one part in 1e6 off its line is off it; the rounding of
// the device's own arithmetic is not.
TEST(DeviceLaw, CurrentToleranceLiesBetweenRoundingAndAWrongLine)
{
    const double v = 1.7;
    const double lawful = (v - 1.0) / 0.001 + 1.0 / 1e6;
    LawRow rounded{"rounded", false, 0, v, lawful * (1 + 4e-16), 0, "", 0};
    LawRow off{"off", false, 0, v, lawful * (1 + 1e-6), 0, "", 0};
    EXPECT_EQ(check_row(rounded).violations, 0);
    EXPECT_EQ(check_row(off).violations, 1);
}
