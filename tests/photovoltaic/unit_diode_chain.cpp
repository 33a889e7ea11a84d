// The diode chain of one string on a bench: where the cell voltage moves
// little it is stamped as the Newton companion at the iterate itself; a rise
// far up the exponential is taken in smaller steps, such a pass does not
// settle the step, and the passes still end on the diode equation's root.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "blocks/photovoltaic/photovoltaic.h"
#include "tests/elements/model_bench.h"

namespace {

// The README's module, two in series: 108 cells.
constexpr double isc = 8.21, cell_voc = 32.9 / 54, ideality = 1.3;
constexpr int cells = 54, modules = 2;
constexpr double chain_cells = cells * modules;
const double nvt = ideality * 0.0257;
const double saturation_current = isc / (std::exp(cell_voc / nvt) - 1.0);

ElementResult stamp_chain(EngineState& s)
{
    return stamp_diode_string(1, 0, isc, cell_voc, ideality, cells, modules, s);
}

// The chain's conductance and companion current when its cells are
// linearised at v: i = I0 (exp(v / nVt) - 1) + g (vc - v) per cell.
struct Companion {
    double conductance, current;
};

Companion companion_at(double v)
{
    double e = std::exp(v / nvt);
    double g = saturation_current * e / nvt;
    return {g / chain_cells, saturation_current * (e - 1.0) - g * v};
}

struct PassCase {
    std::string name;
    double last;     // cell voltage of the pass before
    double iterate;  // cell voltage of the present iterate
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// Passes at `last` until the chain is linearised there, then one at `iterate`.
ElementResult stamp_after(Bench& b, const PassCase& c)
{
    b.count(stamp_chain);
    b.x(1) = c.last * chain_cells;
    for (int k = 0; k < 20 && b.stamp(stamp_chain).slot[1] != b.x(1) / chain_cells; ++k) {
    }
    b.st.switching_changed = 0;
    b.x(1) = c.iterate * chain_cells;
    return b.stamp(stamp_chain);
}

class ChainAtItsIterate : public ::testing::TestWithParam<PassCase> {};
class ChainRisingFar : public ::testing::TestWithParam<PassCase> {};

}  // namespace

TEST_P(ChainAtItsIterate, IsTheNewtonCompanionThereAndMaySettle)
{
    Bench b;
    ElementResult r = stamp_after(b, GetParam());
    Companion expected = companion_at(GetParam().iterate);
    EXPECT_DOUBLE_EQ(r.slot[1], GetParam().iterate);
    EXPECT_DOUBLE_EQ(b.G(1, 1), expected.conductance);
    EXPECT_DOUBLE_EQ(b.st.rhs[1], -expected.current);
    EXPECT_EQ(b.st.switching_changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Photovoltaic, ChainAtItsIterate,
                         ::testing::Values(PassCase{"rise_below_the_knee", 0.0, 0.40},
                                           PassCase{"small_rise_near_open_circuit", 0.59, 0.62},
                                           PassCase{"fall_from_far_up", 0.90, 0.30},
                                           PassCase{"into_reverse_bias", 0.60, -2.0},
                                           PassCase{"at_rest", 0.0, 0.0}),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// Linearised below the iterate and above where it was before, with finite
// stamps that agree with the point it chose; the pass does not settle.
TEST_P(ChainRisingFar, IsLinearisedOnTheWayUpAndDoesNotSettle)
{
    Bench b;
    const PassCase& c = GetParam();
    ElementResult r = stamp_after(b, c);
    double v = r.slot[1];
    EXPECT_LT(v, c.iterate);
    EXPECT_GT(v, c.last);
    EXPECT_LT(v, 1.0);  // the exponential stays far from overflow
    Companion expected = companion_at(v);
    EXPECT_DOUBLE_EQ(b.G(1, 1), expected.conductance);
    EXPECT_DOUBLE_EQ(b.st.rhs[1], -expected.current);
    EXPECT_EQ(b.st.switching_changed, 1);

    // The next pass, at the same iterate, climbs on from there.
    b.st.switching_changed = 0;
    ElementResult next = b.stamp(stamp_chain);
    EXPECT_GT(next.slot[1], v);
    EXPECT_LT(next.slot[1], c.iterate);
}

INSTANTIATE_TEST_SUITE_P(Photovoltaic, ChainRisingFar,
                         ::testing::Values(PassCase{"from_rest_to_far_beyond", 0.0, 60.0},
                                           PassCase{"from_open_circuit_to_far_beyond", 0.60, 25.0},
                                           PassCase{"from_the_knee_to_past_open_circuit", 0.42, 0.75},
                                           PassCase{"past_overflow_of_the_exponential", 0.55, 1e3}),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// The chain with its photocurrent and a shunt, nothing else: each pass
// solves the one node.  From 0 V the first solve lands at the shunt's whole
// photocurrent drop, 830 V for a chain of 65.8 V; the passes come down onto
// the open-circuit root that bisection finds, within a few passes.
TEST(Photovoltaic, PassesOnAnOpenChainEndOnTheDiodeEquationsRoot)
{
    const double shunt = 2 * 415.4;
    auto string_circuit = [&](EngineState& s) {
        ElementResult r = stamp_chain(s);
        stamp_current_source(0, 1, isc, s);
        stamp_resistor(1, 0, shunt, s);
        return r;
    };
    auto law = [&](double v) {
        return isc - saturation_current * (std::exp(v / (chain_cells * nvt)) - 1.0) - v / shunt;
    };
    double lo = 0, hi = 200;
    for (int k = 0; k < 200; ++k) {
        double mid = 0.5 * (lo + hi);
        (law(mid) > 0 ? lo : hi) = mid;
    }
    const double root = 0.5 * (lo + hi);

    Bench b;
    b.count(string_circuit);
    int passes = 0;
    bool settled = false;
    double highest = 0;
    while (passes < 100 && !settled) {
        b.st.switching_changed = 0;
        b.stamp(string_circuit);
        passes += 1;
        double before = b.x(1);
        b.x(1) = b.st.rhs[1] / b.G(1, 1);
        ASSERT_TRUE(std::isfinite(b.x(1))) << "pass " << passes;
        if (passes > 1) highest = std::max(highest, b.x(1));
        settled = passes > 1 && !b.st.switching_changed &&
                  std::fabs(b.x(1) - before) < 1e-4 * std::fabs(b.x(1)) + 1e-4;
    }
    EXPECT_TRUE(settled);
    EXPECT_LE(passes, 10);
    EXPECT_NEAR(b.x(1), root, 1e-6 * root);  // a Newton step from within the settle test's reach
    EXPECT_LT(highest, 1.1 * root) << "no pass after the first overshoots far";
}
