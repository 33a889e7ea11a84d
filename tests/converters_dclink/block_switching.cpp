// Fixed gate patterns against hand calculations: which devices carry the
// load current, how fast it ramps (link voltage minus the forward drops in
// its path, over the loop inductance), where the freewheeling current goes
// when the gates open, and which DC capacitor supplies it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/converters_dclink/converter_family.h"

namespace {

// Every device has the default record: 1 V forward drop, 1 mOhm on.
constexpr double Vf = 1.0;
constexpr double L = 0.01;
constexpr double h = 1e-5;
// Initial voltage of the link, or of each half of a split one.
constexpr double V0 = 100;

// Index of the sample at time t.
size_t sample_at(double t) { return static_cast<size_t>(std::lround(t / h)); }

double slope(const SimulationResult& r, int slot, double t1, double t2)
{
    size_t a = sample_at(t1), b = sample_at(t2);
    return (r.outputs[b][slot] - r.outputs[a][slot]) / (r.times[b] - r.times[a]);
}

// Gates held until off_time, then every gate off.
InputSchedule gates_then_open(const ConverterBlock& b, const std::vector<double>& gates,
                              const std::vector<double>& sources, double off_time)
{
    InputSchedule s;
    s.times = {0.0, off_time};
    s.rows = {b.inputs(gates, sources, 0.0), b.inputs({}, sources, 0.0)};
    return s;
}

SimulationResult run(const ConverterBlock& b, const std::vector<double>& params, const InputSchedule& s,
                     double stop)
{
    SimulationOptions options;
    options.step = h;
    options.stop = stop;
    return run_block(b.deliverable, params, s, options);
}

// --- single-phase two-level bridge --------------------------------------------

struct HBridgeCase {
    const char* name;
    std::vector<double> gates;
    double emf;
    double on_slope;        // of the load current into leg 1
    double off_slope;       // while it freewheels back into the link
    int on_switch_slot;     // leg 1 switch current carrying the load current
    int freewheel_slot;     // leg 1 diode current carrying it afterwards
    int freewheel_vce_slot;
};

class HBridgeConduction : public ::testing::TestWithParam<HBridgeCase> {};

// Vdc = 100 V, E = 20 V.  Leg 1 up, leg 2 down: the current leaves leg 1's
// terminal through the inductor against the EMF: L di/dt = -(Vdc - 2 Vf - E);
// opened, it returns through the two other diodes into the link:
// L di/dt = Vdc + 2 Vf + E.  Leg 1 down, leg 2 up: the EMF helps,
// L di/dt = Vdc - 2 Vf + E; freewheeling L di/dt = -(Vdc + 2 Vf - E).
TEST_P(HBridgeConduction, RampsFreewheelsAndReturnsItsCharge)
{
    const HBridgeCase& c = GetParam();
    const ConverterBlock& b = converter_block("s_h_bridge");
    const double C = 0.01, off_time = 1.0e-3 + h / 2;
    auto r = run(b, b.parameters(L, C, V0, 1e9), gates_then_open(b, c.gates, {c.emf}, off_time), 3e-3);
    ASSERT_TRUE(r.ok) << r.error;

    EXPECT_NEAR(slope(r, 6, 0.2e-3, 0.9e-3), c.on_slope, 0.01 * std::fabs(c.on_slope));
    const auto& on = r.outputs[sample_at(0.5e-3)];
    const double i_on = std::fabs(on[6]);
    EXPECT_NEAR(on[c.on_switch_slot], i_on, 1e-3);
    EXPECT_NEAR(on[c.on_switch_slot + 1], 0.0, 1e-3);  // its own diode idle
    const int other = c.on_switch_slot == 0 ? 3 : 0;   // the other leg 1 switch blocks
    EXPECT_NEAR(on[other], 0.0, 1e-3);
    EXPECT_NEAR(on[other + 1], 0.0, 1e-3);
    // Leg 1's terminal sits one switch drop inside the rail on its side,
    // leg 2's (ground) one drop inside the other rail.
    const double v_out = (c.on_switch_slot == 0 ? 1 : -1) * (V0 - 2 * Vf);
    EXPECT_NEAR(r.outputs[sample_at(0.2e-3)][8], v_out, 0.05);
    EXPECT_NEAR(on[c.on_switch_slot + 2], Vf, 0.02);

    ASSERT_GT(r.times.back(), off_time);
    EXPECT_NEAR(slope(r, 6, 1.1e-3, 1.4e-3), c.off_slope, 0.01 * std::fabs(c.off_slope));
    const auto& freewheel = r.outputs[sample_at(1.2e-3)];
    EXPECT_NEAR(freewheel[c.freewheel_slot], std::fabs(freewheel[6]), 1e-3);
    EXPECT_NEAR(freewheel[c.freewheel_slot - 1], 0.0, 1e-3);  // its switch off
    EXPECT_NEAR(freewheel[c.freewheel_vce_slot], -Vf, 0.02);

    // Once the current is back at zero the diodes block and it stays there.
    EXPECT_NEAR(r.outputs.back()[6], 0.0, 1e-3);

    // Charge: the link gave |i| while the gates were on and took it back
    // while the diodes freewheeled.
    double charge = 0;
    for (size_t k = 1; k < r.times.size(); ++k)
        charge += (r.times[k] < off_time ? 1 : -1) * std::fabs(r.outputs[k][6]) * h;
    EXPECT_NEAR(r.outputs.back()[7] - V0, -charge / C, 0.02 * std::fabs(charge / C));
}

INSTANTIATE_TEST_SUITE_P(
    DcLink, HBridgeConduction,
    ::testing::Values(HBridgeCase{"Leg1UpLeg2Down", {1, 0, 0, 1}, 20, -(V0 - 2 * Vf - 20) / L,
                                  (V0 + 2 * Vf + 20) / L, 0, 4, 5},
                      HBridgeCase{"Leg1DownLeg2Up", {0, 1, 1, 0}, 20, (V0 - 2 * Vf + 20) / L,
                                  -(V0 + 2 * Vf - 20) / L, 3, 1, 2}),
    [](const ::testing::TestParamInfo<HBridgeCase>& info) { return std::string(info.param.name); });

TEST(DcLink, HBridgeGateOfExactlyHalfLeavesTheSwitchesOff)
{
    const ConverterBlock& b = converter_block("s_h_bridge");
    auto r = run_block(b.deliverable, b.parameters(L, 0.01, 100, 1e9), b.inputs({0.5, 0, 0, 0.5}, {0}, 0), h,
                       1e-3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(r.outputs.back()[6], 0.0, 1e-3);
    EXPECT_NEAR(r.outputs.back()[7], 100.0, 1e-3);
}

// --- three-phase two-level bridges --------------------------------------------

struct ThreePhaseCase {
    const char* deliverable;
    bool phase_a_up;  // a up, b and c down; or the mirror pattern
};

class TwoLevelThreePhase : public ::testing::TestWithParam<ThreePhaseCase> {};

// Phase a against b and c in parallel: L di/dt + (L/2) di/dt = Vdc - 2 Vf,
// so |i_a| ramps at (Vdc - 2 Vf) / (1.5 L) and b and c each carry half of it
// back.  On the grid bridge the terminals to ground split the drop as the
// inductors do: a at 2/3 (Vdc - 2 Vf), b and c at -1/3; the load bridge
// reports the line voltage a-b, the whole Vdc - 2 Vf.  Opened, the current
// freewheels through a's other diode: (Vdc + 2 Vf) / (1.5 L).
TEST_P(TwoLevelThreePhase, PhaseAAgainstBAndC)
{
    const ThreePhaseCase& c = GetParam();
    const ConverterBlock& b = converter_block(c.deliverable);
    const double C = 0.01, off_time = 1.0e-3 + h / 2;
    const double dir = c.phase_a_up ? 1 : -1;  // +1: current leaves terminal a
    const double reported = b.currents_out_of_converter ? dir : -dir;
    std::vector<double> gates = c.phase_a_up ? std::vector<double>{1, 0, 0, 1, 0, 1}
                                             : std::vector<double>{0, 1, 1, 0, 1, 0};
    auto r = run(b, b.parameters(L, C, V0, 1e9), gates_then_open(b, gates, {0, 0, 0}, off_time), 3e-3);
    ASSERT_TRUE(r.ok) << r.error;

    EXPECT_NEAR(slope(r, 6, 0.2e-3, 0.9e-3), reported * (V0 - 2 * Vf) / (1.5 * L), 0.01 * (V0 / (1.5 * L)));
    const auto& early = r.outputs[sample_at(0.2e-3)];
    const auto& on = r.outputs[sample_at(0.5e-3)];
    EXPECT_NEAR(on[7], -on[6] / 2, 1e-3);
    EXPECT_NEAR(on[8], -on[6] / 2, 1e-3);
    if (b.ac_kind == AcVoltage::phase_to_ground) {
        EXPECT_NEAR(early[10], dir * 2.0 / 3.0 * (V0 - 2 * Vf), 0.05);
        EXPECT_NEAR(early[11], -dir / 3.0 * (V0 - 2 * Vf), 0.05);
        EXPECT_NEAR(early[12], -dir / 3.0 * (V0 - 2 * Vf), 0.05);
    } else {
        EXPECT_NEAR(early[10], dir * (V0 - 2 * Vf), 0.05);
    }
    // The conducting switch of phase a and its idle partner.
    const int conducting = c.phase_a_up ? 0 : 3, idle = c.phase_a_up ? 3 : 0;
    EXPECT_NEAR(on[conducting], std::fabs(on[6]), 1e-3);
    EXPECT_NEAR(on[conducting + 2], Vf, 0.02);
    EXPECT_NEAR(on[idle], 0.0, 1e-3);
    EXPECT_NEAR(on[idle + 1], 0.0, 1e-3);
    EXPECT_NEAR(on[idle + 2], V0 - Vf, 0.5);

    // Freewheeling through the diode of the partner switch.
    EXPECT_NEAR(slope(r, 6, 1.1e-3, 1.4e-3), -reported * (V0 + 2 * Vf) / (1.5 * L), 0.01 * (V0 / (1.5 * L)));
    const auto& freewheel = r.outputs[sample_at(1.2e-3)];
    EXPECT_NEAR(freewheel[idle + 1], std::fabs(freewheel[6]), 1e-3);
    EXPECT_NEAR(freewheel[idle], 0.0, 1e-3);
    EXPECT_NEAR(freewheel[idle + 2], -Vf, 0.02);
    EXPECT_NEAR(freewheel[conducting], 0.0, 1e-3);
    for (int slot : b.phase_currents) EXPECT_NEAR(r.outputs.back()[slot], 0.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(DcLink, TwoLevelThreePhase,
                         ::testing::Values(ThreePhaseCase{"s_grid_tied_bridge", true},
                                           ThreePhaseCase{"s_grid_tied_bridge", false},
                                           ThreePhaseCase{"s_emf_load_bridge", true},
                                           ThreePhaseCase{"s_emf_load_bridge", false}),
                         [](const ::testing::TestParamInfo<ThreePhaseCase>& info) {
                             return std::string(info.param.deliverable) +
                                    (info.param.phase_a_up ? "_PhaseAUp" : "_PhaseADown");
                         });

// --- three-level bridges ------------------------------------------------------

enum class Supply { both, upper, lower, none };

struct ThreeLevelCase {
    const char* name;
    const char* deliverable;
    std::vector<double> gates;
    double slope;  // of the first phase or load current (into the converter)
    Supply supply;
    // Which of the first leg's switch 1 / switch 2 paths carry the current.
    bool s1_switch, s2_switch, s2_diode;
};

class ThreeLevelPaths : public ::testing::TestWithParam<ThreeLevelCase> {};

// Each capacitor starts at V0 = 100 V.  A three-phase bridge drives phase a
// against phase b (two inductors in the loop), a single-phase bridge its one
// load inductor.  Each device in the path takes Vf.
TEST_P(ThreeLevelPaths, CurrentRampsThroughItsPathAndDrawsOnItsCapacitors)
{
    const ThreeLevelCase& c = GetParam();
    const ConverterBlock& b = converter_block(c.deliverable);
    const double C = 0.05;
    std::vector<double> sources(b.source_count, 0.0);
    auto r = run_block(b.deliverable, b.parameters(L, C, V0, 1e9), b.inputs(c.gates, sources, 0), h, 1e-3);
    ASSERT_TRUE(r.ok) << r.error;
    const int current = b.phase_currents[0], upper = b.dc_voltages[0], lower = b.dc_voltages[1];

    const auto& y = r.outputs.back();
    if (c.supply == Supply::none) {
        EXPECT_NEAR(y[current], 0.0, 1e-3);
    } else {
        EXPECT_NEAR(slope(r, current, 0.2e-3, 1e-3), c.slope, 0.01 * std::fabs(c.slope));
        // The AC voltage is what drives the load inductance of the loop.
        const double loop_inductance = b.phase_currents.size() == 3 ? 2 * L : L;
        EXPECT_NEAR(r.outputs[sample_at(0.2e-3)][b.ac_voltages[0]], -loop_inductance * c.slope, 0.1);
    }
    if (b.phase_currents.size() == 3) {
        // Phase b returns what phase a carries; phase c stays out.
        EXPECT_NEAR(y[b.phase_currents[1]], -y[current], 1e-3);
        EXPECT_NEAR(y[b.phase_currents[2]], 0.0, 1e-3);
    }
    const double i = std::fabs(y[current]);
    EXPECT_NEAR(y[0], c.s1_switch ? i : 0.0, 1e-3);
    EXPECT_NEAR(y[1], 0.0, 1e-3);
    EXPECT_NEAR(y[3], c.s2_switch ? i : 0.0, 1e-3);
    EXPECT_NEAR(y[4], c.s2_diode ? i : 0.0, 1e-3);

    // Charge drawn from each capacitor.
    double charge = 0;
    for (size_t k = 1; k < r.times.size(); ++k) charge += std::fabs(r.outputs[k][current]) * h;
    const bool from_upper = c.supply == Supply::both || c.supply == Supply::upper;
    const bool from_lower = c.supply == Supply::both || c.supply == Supply::lower;
    const double tolerance = 0.02 * charge / C + 1e-4;
    EXPECT_NEAR(y[upper] - V0, from_upper ? -charge / C : 0.0, tolerance);
    EXPECT_NEAR(y[lower] - V0, from_lower ? -charge / C : 0.0, tolerance);
    if (c.supply == Supply::both) {
        // Nothing flows in or out of the midpoint: the halves stay equal.
        for (const auto& row : r.outputs) EXPECT_NEAR(row[upper], row[lower], 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DcLink, ThreeLevelPaths,
    ::testing::Values(
        // NPC, a at DC+ (S1, S2), b at DC- (S3, S4).
        ThreeLevelCase{"NpcAPlusBMinus", "s_npc_threephase_bridge", {1, 1, 0, 0, 0, 0, 1, 1},
                       -(2 * V0 - 4 * Vf) / (2 * L), Supply::both, true, true, false},
        // a at the midpoint (S2, S3), b at DC+: into a, through S3 and the
        // lower clamp diode to the midpoint.
        ThreeLevelCase{"NpcAMidBPlus", "s_npc_threephase_bridge", {0, 1, 1, 0, 1, 1, 0, 0},
                       (V0 - 4 * Vf) / (2 * L), Supply::upper, false, false, false},
        // a at the midpoint, b at DC-: out of a, from the upper clamp diode through S2.
        ThreeLevelCase{"NpcAMidBMinus", "s_npc_threephase_bridge", {0, 1, 1, 0, 0, 0, 1, 1},
                       -(V0 - 4 * Vf) / (2 * L), Supply::lower, false, true, false},
        // T-type, a S1, b S4.
        ThreeLevelCase{"TTypeAPlusBMinus", "s_ttype_threephase_bridge", {1, 0, 0, 0, 0, 0, 0, 1},
                       -(2 * V0 - 2 * Vf) / (2 * L), Supply::both, true, false, false},
        // Into a toward the midpoint: S2's diode and S3's switch; S3 gated.
        ThreeLevelCase{"TTypeAS3BPlus", "s_ttype_threephase_bridge", {0, 0, 1, 0, 1, 0, 0, 0},
                       (V0 - 3 * Vf) / (2 * L), Supply::upper, false, false, true},
        // The same direction with only S2 gated: no path.
        ThreeLevelCase{"TTypeAS2BPlus", "s_ttype_threephase_bridge", {0, 1, 0, 0, 1, 0, 0, 0}, 0, Supply::none,
                       false, false, false},
        // From the midpoint out of a: S3's diode and S2's switch; S2 gated.
        ThreeLevelCase{"TTypeAS2BMinus", "s_ttype_threephase_bridge", {0, 1, 0, 0, 0, 0, 0, 1},
                       -(V0 - 3 * Vf) / (2 * L), Supply::lower, false, true, false},
        ThreeLevelCase{"TTypeAS3BMinus", "s_ttype_threephase_bridge", {0, 0, 1, 0, 0, 0, 0, 1}, 0, Supply::none,
                       false, false, false},
        // NPC full bridge: leg 1 at DC+, leg 2 (ground) at DC-.
        ThreeLevelCase{"NpcFullPlusMinus", "s_npc_full_bridge", {1, 1, 0, 0, 0, 0, 1, 1}, -(2 * V0 - 4 * Vf) / L,
                       Supply::both, true, true, false},
        // Leg 2 at the midpoint: ground through leg 2's S3 and lower clamp diode.
        ThreeLevelCase{"NpcFullPlusMid", "s_npc_full_bridge", {1, 1, 0, 0, 0, 1, 1, 0}, -(V0 - 4 * Vf) / L,
                       Supply::upper, true, true, false},
        ThreeLevelCase{"NpcFullMidMinus", "s_npc_full_bridge", {0, 1, 1, 0, 0, 0, 1, 1}, -(V0 - 4 * Vf) / L,
                       Supply::lower, false, true, false},
        // Into leg 1 at the midpoint, from DC+ through leg 2.
        ThreeLevelCase{"NpcFullMidPlus", "s_npc_full_bridge", {0, 1, 1, 0, 1, 1, 0, 0}, (V0 - 4 * Vf) / L,
                       Supply::upper, false, false, false},
        // T-type full bridge.
        ThreeLevelCase{"TTypeFullPlusMinus", "s_ttype_full_bridge", {1, 0, 0, 0, 0, 0, 0, 1}, -(2 * V0 - 2 * Vf) / L,
                       Supply::both, true, false, false},
        ThreeLevelCase{"TTypeFullPlusS3", "s_ttype_full_bridge", {1, 0, 0, 0, 0, 0, 1, 0}, -(V0 - 3 * Vf) / L,
                       Supply::upper, true, false, false},
        ThreeLevelCase{"TTypeFullPlusS2", "s_ttype_full_bridge", {1, 0, 0, 0, 0, 1, 0, 0}, 0, Supply::none, false,
                       false, false},
        ThreeLevelCase{"TTypeFullS2Minus", "s_ttype_full_bridge", {0, 1, 0, 0, 0, 0, 0, 1}, -(V0 - 3 * Vf) / L,
                       Supply::lower, false, true, false},
        ThreeLevelCase{"TTypeFullS3Plus", "s_ttype_full_bridge", {0, 0, 1, 0, 1, 0, 0, 0}, (V0 - 3 * Vf) / L,
                       Supply::upper, false, false, true}),
    [](const ::testing::TestParamInfo<ThreeLevelCase>& info) { return std::string(info.param.name); });

}  // namespace
