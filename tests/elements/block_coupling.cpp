// Controlled sources, the ideal transformer and the state nodes through the
// host: each source imposing its gain (also with a control terminal on its own
// output), the transformer's ratios with no power taken, and the state nodes
// against the backward-Euler recurrence and the analytic response.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/elements/fixture_client.h"

namespace {

enum SourceKind { vccs = 0, vcvs1, vcvs2, vcvs3 };

struct GainCase {
    std::string name;
    SourceKind kind;
    bool shared;       // the last control terminal on the output node 2
    double gains[3];
    double load;       // resistor from node 2 to ground
    double controls[3];  // sources on nodes 1, 3 and 4
    double v_out;      // v(2) by hand
    double current;    // slot 0 by hand
    double voltage;    // slot 1 by hand
    double control;    // slot 5 by hand (0 where not written)
    double further[4];  // slots 8 to 11
};

// Test names instead of bytes in failure reports.
void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

// Ties: the current source and the one-pair source put 1e-8 S from c_minus
// (ground here, unless shared) to o_plus; the multi-pair sources put 1e6 Ohm
// from the last control minus to o_plus.  A voltage source's branch current
// is what it delivers into node 2, negated.
const GainCase gain_cases[] = {
    // i = 0.5*3 drawn out of node 2 through 4 Ohm and the 1e-8 S tie.
    {"current_source", vccs, false, {0.5, 0, 0}, 4.0, {3, 0, 0}, -1.5 / (0.25 + 1e-8), 1.5, -1.5 / (0.25 + 1e-8), 3,
     {0, 0, 0, 0}},
    // vc = 3 - v2: v2/4 + 0.125*(3 - v2) = 0 gives v2 = -3, i = 0.75, vc = 6.
    {"current_source_shared", vccs, true, {0.125, 0, 0}, 4.0, {3, 0, 0}, -3.0, 0.75, -3.0, 6, {0, 0, 0, 0}},
    {"one_pair", vcvs1, false, {2.5, 0, 0}, 5.0, {3, 0, 0}, 7.5, -7.5 * (0.2 + 1e-8), 7.5, 3, {0, 0, 0, 0}},
    // v2 = 3*(3 - v2): v2 = 2.25.
    {"one_pair_shared", vcvs1, true, {3.0, 0, 0}, 5.0, {3, 0, 0}, 2.25, -2.25 / 5.0, 2.25, 0.75, {0, 0, 0, 0}},
    // v2 = 2*3 - 0.5*4.
    {"two_pair", vcvs2, false, {2.0, -0.5, 0}, 8.0, {3, 4, 0}, 4.0, -4.0 * (0.125 + 1e-6), 4.0, 0,
     {3, 4, 4.0, -4.0 * (0.125 + 1e-6)}},
    // v2 = 2*3 + 1*(4 - v2): v2 = 5, vc2 = -1.
    {"two_pair_shared", vcvs2, true, {2.0, 1.0, 0}, 8.0, {3, 4, 0}, 5.0, -5.0 / 8.0, 5.0, 0, {3, -1, 5.0, -5.0 / 8.0}},
    // v2 = 1*3 + 2*4 - 1*2.
    {"three_pair", vcvs3, false, {1.0, 2.0, -1.0}, 2.0, {3, 4, 2}, 9.0, -9.0 * (0.5 + 1e-6), 9.0, 0, {3, 4, 2, 0}},
    // First pair on the output: v2 = 0.5*v2 + 2*4 - 1*2, v2 = 12.
    {"three_pair_output_in_first_pair", vcvs3, true, {0.5, 2.0, -1.0}, 2.0, {3, 4, 2}, 12.0, -12.0 * (0.5 + 1e-6),
     12.0, 0, {12, 4, 2, 0}},
};

class ControlledSource : public ::testing::TestWithParam<GainCase> {};

double tolerance(double value) { return 1e-12 * (1.0 + std::fabs(value)); }

}  // namespace

TEST_P(ControlledSource, ImposesItsGain)
{
    const GainCase& c = GetParam();
    SimulationResult r = run_fixture(element_fixture, controlled_source,
                                     {static_cast<double>(c.kind), c.shared ? 1.0 : 0.0, c.gains[0], c.gains[1],
                                      c.gains[2], c.load},
                                     InputSchedule::constant({c.controls[0], c.controls[1], c.controls[2]}), 1e-3,
                                     3e-3);
    ASSERT_EQ(r.outputs.size(), 4u);
    const std::vector<double>& y = r.outputs.back();
    EXPECT_NEAR(y[0], c.v_out, tolerance(c.v_out));
    EXPECT_NEAR(y[1], c.current, tolerance(c.current)) << "slot 0";
    EXPECT_NEAR(y[2], c.voltage, tolerance(c.voltage)) << "slot 1";
    EXPECT_EQ(y[3], 0.0) << "slot 2";
    EXPECT_EQ(y[4], y[1]) << "slot 3 copies slot 0";
    EXPECT_NEAR(y[5], c.control, tolerance(c.control)) << "slot 5";
    EXPECT_EQ(y[6], y[2]) << "slot 6 copies slot 1";
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(y[7 + j], c.further[j], tolerance(c.further[j])) << "slot " << 8 + j;
}

INSTANTIATE_TEST_SUITE_P(Sources, ControlledSource, ::testing::ValuesIn(gain_cases),
                         [](const auto& info) { return info.param.name; });

// Windings 1-0 and 2-0, ratio 2.5, 5 Ohm on the secondary: v2 = 2.5*4; the
// secondary current k leaves node 2 into the winding (-v2*(1/5 + 1e-8) with the
// 1e-8 S tie from p2 = 0 to s1); the primary carries 2.5 times it; the source
// also feeds the 1e-8 S tie from p1 to s2 = 0.
TEST(IdealTransformer, GroundedWindingsRatiosAndPower)
{
    const double ratio = 2.5, R = 5.0, V1 = 4.0;
    SimulationResult r = run_fixture(element_fixture, transformer, {ratio, R, 0.0},
                                     InputSchedule::constant({V1}), 1e-3, 2e-3);
    const std::vector<double>& y = r.outputs.back();
    const double v2 = ratio * V1, k = -v2 * (1.0 / R + 1e-8);
    EXPECT_NEAR(y[4], v2, 1e-12);
    EXPECT_NEAR(y[1], k, 1e-12) << "slot 3";
    EXPECT_NEAR(y[0], -ratio * k, 1e-12) << "slot 2";
    EXPECT_NEAR(y[2], V1, 1e-12) << "slot 5";
    EXPECT_EQ(y[3], y[2] * ratio) << "slot 6";
    EXPECT_EQ(y[0], -(y[1] * ratio)) << "current ratio";
    EXPECT_NEAR(y[6], ratio * k - 1e-8 * V1, 1e-12) << "source current";
    EXPECT_NEAR(y[8], v2 / R, 1e-12) << "load current";
    EXPECT_NEAR(y[2] * y[0] + y[3] * y[1], 0.0, 1e-12) << "the transformer takes no power";
}

// Floating windings 1-3 and 2-4, ratio 0.5, 2 Ohm load between 2 and 4: the
// secondary sees 0.5*(10 - 2) = 4 V and carries 2 A; the primary sources deliver
// and take 1 A; the power the sources give is the load's 8 W.  The 1e-8 S ties
// (p1 to s2, p2 to s1) move the currents by well under 1e-6.
TEST(IdealTransformer, FloatingWindingsRatiosAndPower)
{
    const double ratio = 0.5, R = 2.0, V1 = 10.0, V3 = 2.0;
    SimulationResult r = run_fixture(element_fixture, transformer, {ratio, R, 1.0},
                                     InputSchedule::constant({V1, V3}), 1e-3, 2e-3);
    const std::vector<double>& y = r.outputs.back();
    EXPECT_NEAR(y[4] - y[5], 4.0, 1e-9) << "secondary voltage";
    EXPECT_NEAR(y[5], 0.0, 1e-6) << "node 4 carries no current to ground";
    EXPECT_NEAR(y[8], 2.0, 1e-6) << "load current";
    EXPECT_NEAR(y[1], -2.0, 1e-6) << "slot 3: the load current enters the winding at s2";
    EXPECT_NEAR(y[0], 1.0, 1e-6) << "slot 2: into the primary at p1";
    EXPECT_NEAR(y[2], V1 - V3, 1e-12) << "slot 5";
    EXPECT_EQ(y[3], y[2] * ratio) << "slot 6";
    EXPECT_EQ(y[0], -(y[1] * ratio)) << "current ratio";
    EXPECT_NEAR(y[6], -1.0, 1e-6) << "V1 delivers";
    EXPECT_NEAR(y[7], 1.0, 1e-6) << "V3 takes";
    EXPECT_NEAR(-(V1 * y[6] + V3 * y[7]), y[8] * y[8] * R, 1e-5) << "sources' power is the load's";
    EXPECT_NEAR(y[2] * y[0] + y[3] * y[1], 0.0, 1e-12) << "the transformer takes no power";
}

namespace {

// Node value per row: row 0 (the start-up pass) and row 1 (the first step)
// report the initial value; row n >= 2 the value solved in step n.
std::vector<double> node_series(const SimulationResult& r) { return output_series(r, 0); }

}  // namespace

// dx/dt = u with u changing every step: x(n) = x(n-1) + h*u(n), from x0.
TEST(IntegratorNode, FollowsTheBackwardEulerRecurrence)
{
    const double h = 0.125, x0 = 0.5;
    const std::vector<double> u = {1.0, -2.0, 0.5, 3.0, 0.0, -1.25, 4.0, 2.0};
    std::vector<std::vector<double>> rows;
    for (double value : u) rows.push_back({value});
    SimulationResult r = run_fixture(element_fixture_tight, integrator, {x0}, per_step(h, rows), h, h * u.size());
    std::vector<double> x = node_series(r);
    ASSERT_EQ(x.size(), u.size() + 1);
    EXPECT_EQ(x[0], x0);
    EXPECT_EQ(x[1], x0);
    double expected = x0 + h * u[0];
    for (size_t n = 2; n <= u.size(); ++n) {
        expected += h * u[n - 1];
        EXPECT_NEAR(x[n], expected, 1e-12) << "step " << n;
    }
}

// dx/dt = a*x + b*c: x(n) = (x(n-1) + h*b*c)/(1 - a*h); a = 0 is the integrator of b*c.
TEST(FirstOrderNode, FollowsTheBackwardEulerRecurrence)
{
    struct Case {
        double a, b, c, x0;
    };
    const double h = 0.125;
    const int steps = 12;
    for (const Case& k : {Case{-2.0, 3.0, 1.0, 0.5}, Case{0.0, 3.0, -0.5, 1.0}, Case{1.5, -1.0, 2.0, 0.25}}) {
        SimulationResult r = run_fixture(element_fixture_tight, first_order, {k.a, k.b, k.x0},
                                         InputSchedule::constant({k.c}), h, h * steps);
        std::vector<double> x = node_series(r);
        ASSERT_EQ(x.size(), static_cast<size_t>(steps + 1));
        EXPECT_EQ(x[0], k.x0);
        EXPECT_EQ(x[1], k.x0);
        double expected = (k.x0 + h * k.b * k.c) / (1 - k.a * h);
        for (int n = 2; n <= steps; ++n) {
            expected = (expected + h * k.b * k.c) / (1 - k.a * h);
            EXPECT_NEAR(x[n], expected, 1e-12 * (1 + std::fabs(expected))) << "a " << k.a << " step " << n;
        }
        if (k.a == 0.0) {
            EXPECT_NEAR(x[steps], k.x0 + steps * h * k.b * k.c, 1e-12);
        }
    }
}

// With a < 0 the node decays towards -b*c/a: x(t) = xf + (x0 - xf)*exp(a*t).
// Backward Euler at h = 2.5e-4 stays within (h/2)*a^2*max(t*exp(a*t))*|x0 - xf|
// of it, about 1e-4 here.
TEST(FirstOrderNode, DecaysLikeTheAnalyticResponse)
{
    const double a = -2.0, b = 3.0, c = 1.0, x0 = 0.5, h = 2.5e-4, stop = 2.0;
    const double xf = -b * c / a;
    SimulationResult r = run_fixture(element_fixture_tight, first_order, {a, b, x0},
                                     InputSchedule::constant({c}), h, stop);
    std::vector<double> x = node_series(r);
    ASSERT_EQ(x.size(), static_cast<size_t>(std::lround(stop / h)) + 1);
    for (size_t n = 2; n < x.size(); ++n) {
        double analytic = xf + (x0 - xf) * std::exp(a * r.times[n]);
        ASSERT_NEAR(x[n], analytic, 1.2e-4) << "t = " << r.times[n];
    }
    // Long after, at the final value.
    SimulationResult late = run_fixture(element_fixture_tight, first_order, {a, b, x0},
                                        InputSchedule::constant({c}), 0.125, 10.0);
    EXPECT_NEAR(output_series(late, 0).back(), xf, 1e-6);
}
