// The segment walk on a bench: a solve that takes devices off the segments
// they stamped is cut back to the first threshold on the way, that device
// moves to the segment beyond, and the next pass stamps the walked state even
// where its law, read at the threshold, would pick the other.
#include <cmath>
#include <ostream>
#include <string>

#include "engine/engine.h"
#include "tests/elements/model_bench.h"

namespace {

enum Device { thyristor, diode, igbt };
enum State { blocking = 0, conducting = 1, antiparallel = 2 };

constexpr double Vf = 1.0, Ron = 0.001, Roff = 1e6;

ElementResult stamp_device(Device device, double gate, int anode, EngineState& s)
{
    SwitchParams sp = switch_param_defaults;
    switch (device) {
        case thyristor: return stamp_thyristor(anode, 0, gate, sp, s);
        case diode: return stamp_diode(anode, 0, sp, s);
        default: return stamp_igbt_diode(anode, 0, gate, sp, s);
    }
}

struct WalkCase {
    std::string name;
    Device device;
    double gate;
    double v_start, v_solve;  // the device's voltage at the pass's start and in its solve
    bool cuts;
    double fraction;  // of the way to the solve, where the cut lands
    State beyond;     // the state the next pass stamps
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

const WalkCase walk_cases[] = {
    {"diode_rising_past_its_threshold", diode, 0.0, 0.0, 5.0, true, 0.2, conducting},
    {"diode_falling_below_its_threshold", diode, 0.0, 3.0, -1.0, true, 0.5, blocking},
    {"diode_staying_on_its_segment", diode, 0.0, -3.0, 0.5, false, 1.0, blocking},
    {"gated_igbt_rising_into_its_switch", igbt, 1.0, 0.0, 3.0, true, 1.0 / 3.0, conducting},
    {"conducting_igbt_falls_to_blocking_first", igbt, 1.0, 2.0, -3.0, true, 0.2, blocking},
    {"blocking_igbt_falling_into_its_diode", igbt, 0.0, 0.0, -4.0, true, 0.25, antiparallel},
    {"ungated_igbt_has_no_upper_threshold", igbt, 0.0, 0.0, 50.0, false, 1.0, blocking},
    {"gated_thyristor_rising_past_its_threshold", thyristor, 1.0, -1.0, 3.0, true, 0.5, conducting},
    {"ungated_thyristor_blocks_at_every_voltage", thyristor, 0.0, -1.0, 300.0, false, 1.0, blocking},
};

class SegmentWalkOfOneDevice : public ::testing::TestWithParam<WalkCase> {};

}  // namespace

TEST_P(SegmentWalkOfOneDevice, CutsAtTheFirstThresholdAndStampsTheSegmentBeyond)
{
    const WalkCase& c = GetParam();
    Bench b;
    Circuit circuit = [&](EngineState& s) { return stamp_device(c.device, c.gate, 1, s); };
    b.count(circuit);
    b.st.iteration_count = segment_walk_pass;
    b.x(1) = c.v_start;
    b.stamp(circuit);
    b.st.iteration_start[1] = c.v_start;
    b.x(1) = c.v_solve;
    ASSERT_EQ(walk_to_first_bound(b.st), c.cuts ? 1 : 0);
    double expected = c.cuts ? c.v_start + c.fraction * (c.v_solve - c.v_start) : c.v_solve;
    EXPECT_NEAR(b.x(1), expected, 1e-12);
    if (!c.cuts) return;
    EXPECT_EQ(b.st.conduction_state[1], c.beyond);

    // The next pass starts on the threshold and keeps the walked state.
    b.st.segments_carried = 1;
    b.st.switching_changed = 0;
    ElementResult r = b.stamp(circuit);
    EXPECT_EQ(b.st.conduction_state[1], c.beyond);
    EXPECT_EQ(b.st.switching_changed, 0);
    EXPECT_NEAR(b.G(1, 1), c.beyond == blocking ? 1 / Roff : 1 / Ron, 1e-9);
    // On the threshold both segments carry the same current, the blocking
    // line's: the characteristic is continuous.  (A blocking IGBT reports its
    // leakage in both slots; its diode's current counts emitter to collector.)
    double carried = c.beyond == antiparallel ? -r.slot[result_slot::port2_current] : r.slot[result_slot::current];
    EXPECT_NEAR(carried, b.x(1) / Roff, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Devices, SegmentWalkOfOneDevice, ::testing::ValuesIn(walk_cases),
                         [](const auto& info) { return info.param.name; });

// Of several devices leaving their segments, the one whose threshold comes
// first on the way decides the cut; the others keep their states.
TEST(SegmentWalk, TheFirstThresholdOnTheWayDecidesTheCut)
{
    Bench b;
    Circuit circuit = [](EngineState& s) {
        stamp_device(diode, 0.0, 1, s);
        stamp_device(diode, 0.0, 2, s);
        return stamp_device(igbt, 1.0, 3, s);
    };
    b.count(circuit);
    b.st.iteration_count = segment_walk_pass;
    b.stamp(circuit);  // from the zero iterate: all block
    for (int i = 1; i <= 3; ++i) b.st.iteration_start[i] = 0.0;
    b.x(1) = 2.0;  // diode 1 reaches Vf half way
    b.x(2) = 4.0;  // diode 2 a quarter of the way
    b.x(3) = 2.5;  // the IGBT's switch 0.4 of the way
    ASSERT_EQ(walk_to_first_bound(b.st), 1);
    EXPECT_NEAR(b.x(1), 0.5, 1e-12);
    EXPECT_NEAR(b.x(2), 1.0, 1e-12);
    EXPECT_NEAR(b.x(3), 0.625, 1e-12);
    EXPECT_EQ(b.st.conduction_state[1], blocking);
    EXPECT_EQ(b.st.conduction_state[2], conducting);
    EXPECT_EQ(b.st.conduction_state[3], blocking);
}

// A walked state that the gate no longer allows gives way to the law: an
// IGBT carried as conducting stamps blocking once its gate is off.
TEST(SegmentWalk, AWalkedStateTheGateNoLongerAllowsGivesWayToTheLaw)
{
    Bench b;
    double gate = 1.0;
    Circuit circuit = [&](EngineState& s) { return stamp_device(igbt, gate, 1, s); };
    b.count(circuit);
    b.x(1) = 2.0;
    b.stamp(circuit);
    ASSERT_EQ(b.st.conduction_state[1], conducting);
    gate = 0.0;
    b.st.segments_carried = 1;
    b.stamp(circuit);
    EXPECT_EQ(b.st.conduction_state[1], blocking);
    EXPECT_NEAR(b.G(1, 1), 1 / Roff, 1e-12);
}

// --- a device whose solution sits on its bound --------------------------------

// A cut lands past the bound, never on it or short of it by rounding, so the
// device's own law at the cut point picks the segment the walk moved it to:
// a gated IGBT rising into its switch conducts from Vf on, one falling out of
// it blocks below Vf.
TEST(SegmentWalk, ACutLandsWhereTheDevicesLawPicksItsNewSegment)
{
    for (bool rising : {true, false}) {
        for (int k = 1; k <= 400; ++k) {
            Bench b;
            Circuit circuit = [](EngineState& s) { return stamp_device(igbt, 1.0, 1, s); };
            b.count(circuit);
            b.st.iteration_count = segment_walk_pass;
            double v_start = rising ? -0.9 + 0.00473 * k : 1.0 + 0.0917 * k;
            double v_solve = rising ? 1.0 + 0.0131 * k : 0.7 - 0.00377 * k;
            b.x(1) = v_start;
            b.stamp(circuit);
            b.st.iteration_start[1] = v_start;
            b.x(1) = v_solve;
            ASSERT_EQ(walk_to_first_bound(b.st), 1);
            SCOPED_TRACE("from " + std::to_string(v_start) + " to " + std::to_string(v_solve));
            if (rising) {
                EXPECT_GE(b.x(1), Vf);
                EXPECT_EQ(b.st.conduction_state[1], conducting);
            } else {
                EXPECT_LT(b.x(1), Vf);
                EXPECT_EQ(b.st.conduction_state[1], blocking);
            }
            EXPECT_NEAR(b.x(1), Vf, 1e-9);
            // The next pass decides by the law at the cut point and agrees.
            b.st.segments_carried = 0;
            b.st.switching_changed = 0;
            b.stamp(circuit);
            EXPECT_EQ(b.st.switching_changed, 0);
        }
    }
}

// A solve that takes a device past its bound by so little that its two lines
// there carry currents within the settle tolerance (1e-3 A here) of each
// other has not left the segment.  Within the settle tolerance of its start
// the pass keeps the start, on the bound; otherwise its solve stands uncut.
// Past that, or with less rounding to hide in, the walk cuts as ever.
struct ShallowCase {
    std::string name;
    double v_solve;         // the conducting IGBT's voltage in the solve, from 1.0 + 1e-12
    double other_move;      // how far a second node moves in the same solve
    double largest_source;  // the largest right-hand-side entry (0: as stamped)
    int cuts;
    bool keeps_start;
};

void PrintTo(const ShallowCase& c, std::ostream* os) { *os << c.name; }

const ShallowCase shallow_cases[] = {
    // 1e-9 V on 1000 S: 1e-6 A between the lines.
    {"rounding_past_the_bound_keeps_the_start", 1.0 - 1e-9, 0.0, 0.0, 0, true},
    {"rounding_past_the_bound_far_from_the_start_stands", 1.0 - 1e-9, 10.0, 0.0, 0, false},
    // 1e-5 V: 1e-2 A, more than the tolerance, less than the rounding of a
    // solve whose sources reach 1e15 A (a large capacitor's companion).
    {"past_the_bound_by_more_than_the_tolerance_is_cut", 1.0 - 1e-5, 0.0, 0.0, 1, false},
    {"within_the_rounding_of_large_sources", 1.0 - 1e-5, 0.0, 1e15, 0, true},
    {"clearly_past_the_bound_is_cut", 0.99, 0.0, 0.0, 1, false},
};

class SegmentWalkAtItsBound : public ::testing::TestWithParam<ShallowCase> {};

TEST_P(SegmentWalkAtItsBound, CutsOnlyWhatTheSolveResolves)
{
    const ShallowCase& c = GetParam();
    Bench b;
    Circuit circuit = [](EngineState& s) {
        stamp_resistor(2, 0, 1.0, s);
        return stamp_device(igbt, 1.0, 1, s);
    };
    b.count(circuit);
    b.st.iteration_count = segment_walk_pass;
    const double v_start = 1.0 + 1e-12, other_start = 5.0;
    b.x(1) = v_start;
    b.x(2) = other_start;
    b.stamp(circuit);
    ASSERT_EQ(b.st.conduction_state[1], conducting);
    if (c.largest_source > 0) b.st.rhs[2] = c.largest_source;
    b.st.iteration_start[1] = v_start;
    b.st.iteration_start[2] = other_start;
    b.x(1) = c.v_solve;
    b.x(2) = other_start + c.other_move;
    EXPECT_EQ(walk_to_first_bound(b.st), c.cuts);
    EXPECT_EQ(b.st.conduction_state[1], c.cuts ? blocking : conducting);
    if (c.cuts) {
        EXPECT_LT(b.x(1), Vf);
        return;
    }
    EXPECT_EQ(b.x(1), c.keeps_start ? v_start : c.v_solve);
    EXPECT_EQ(b.x(2), c.keeps_start ? other_start : other_start + c.other_move);
}

INSTANTIATE_TEST_SUITE_P(Shallow, SegmentWalkAtItsBound, ::testing::ValuesIn(shallow_cases),
                         [](const auto& info) { return info.param.name; });
