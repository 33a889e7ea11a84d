// The separately excited DC machine against its steady-state equations:
// with k = Laf Vf / Rf, w = (k Va - Ra Tm) / (k^2 + Ra D), ia = (Va - k w) / Ra,
// Te = k ia = Tm + D w and the back EMF k w.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/machines/machine_runs.h"

namespace {

struct DcCase {
    double Va, Vf, Tm, D;
};

// Ra, La, Rf, Lf, initial field current, Laf, J, D.
std::vector<double> dc_parameters(double Vf, double D)
{
    const double Rf = 100.0;
    // The field starts at its steady current, so only the armature and the
    // rotor settle (time constants of a few milliseconds).
    return {1.0, 0.005, Rf, 1.0, Vf / Rf, 1.0, 0.01, D};
}

}  // namespace

TEST(DcMachine, SettlesAtTheSpeedAndCurrentOfItsSteadyStateEquations)
{
    const double Ra = 1.0, Laf = 1.0, Rf = 100.0;
    const DcCase cases[] = {
        {100.0, 100.0, 5.0, 0.01},   // motoring against a load
        {50.0, 50.0, -2.0, 0.05},    // half field, driven by the load (generating)
        {-80.0, 100.0, 0.0, 0.02},   // reversed armature, friction only
        {120.0, 200.0, 30.0, 0.0},   // strong field, no friction
    };
    for (const DcCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "Va=" << c.Va << " Vf=" << c.Vf << " Tm=" << c.Tm << " D=" << c.D);
        auto r = run_block("s_excited_dc_machine", dc_parameters(c.Vf, c.D), {c.Va, c.Vf, c.Tm}, 1e-4, 0.4);
        ASSERT_TRUE(r.ok) << r.error;
        const double k = Laf * c.Vf / Rf;
        const double w = (k * c.Va - Ra * c.Tm) / (k * k + Ra * c.D);
        const double ia = (c.Va - k * w) / Ra;
        const auto& y = r.outputs.back();
        EXPECT_NEAR(y[3], w, 1e-5 * std::fabs(w) + 1e-6);
        EXPECT_NEAR(y[0], ia, 1e-5 * std::fabs(ia) + 1e-6);
        EXPECT_NEAR(y[1], k * w, 1e-5 * std::fabs(k * w) + 1e-6);
        EXPECT_NEAR(y[2], k * ia, 1e-5 * std::fabs(k * ia) + 1e-6);
        // Torque balance and power balance: Va ia = Ra ia^2 + Te w.
        EXPECT_NEAR(y[2], c.Tm + c.D * y[3], 1e-4);
        EXPECT_NEAR(c.Va * y[0], Ra * y[0] * y[0] + y[2] * y[3], 1e-3);
    }
}

TEST(DcMachine, WithoutFieldTheArmatureIsAPlainRlLoad)
{
    // No field: no torque and no EMF whatever the armature voltage; the
    // current rises as V/Ra (1 - exp(-t Ra/La)) within backward Euler's error.
    const double Va = 24.0, Ra = 2.0, La = 0.01;
    auto r = run_block("s_excited_dc_machine", {Ra, La, 10.0, 0.5, 0.0, 0.8, 0.01, 0.0}, {Va, 0.0, 0.0}, 1e-5,
                       0.1);
    ASSERT_TRUE(r.ok) << r.error;
    for (size_t k = 1; k < r.times.size(); ++k) {
        const auto& y = r.outputs[k];
        double t = r.times[k];
        EXPECT_NEAR(y[0], Va / Ra * (1.0 - std::exp(-t * Ra / La)), 0.01 * Va / Ra) << "t=" << t;
        EXPECT_EQ(y[1], 0.0);
        EXPECT_EQ(y[2], 0.0);
        EXPECT_EQ(y[3], 0.0);
    }
    EXPECT_NEAR(r.outputs.back()[0], Va / Ra, 1e-6);
}

TEST(DcMachine, StartsFromRestAndHoldsTheSpeedThroughTheFirstStep)
{
    auto r = run_block("s_excited_dc_machine", dc_parameters(100.0, 0.01), {100.0, 100.0, 0.0}, 1e-4, 0.002);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_GE(r.outputs.size(), 3u);
    for (double v : r.outputs[0]) EXPECT_EQ(v, 0.0);  // time zero: ia, E, Te, w
    EXPECT_EQ(r.outputs[1][1], 0.0);                  // first step: no EMF, no speed yet
    EXPECT_EQ(r.outputs[1][3], 0.0);
    EXPECT_GT(r.outputs[1][0], 0.0);
    EXPECT_GT(r.outputs[2][3], 0.0);  // the rotor moves from the second step on
    EXPECT_GT(r.outputs.back()[1], 0.0);
}

TEST(DcMachine, NegativeLoadTorqueAcceleratesAnUnexcitedRotor)
{
    // No field, no friction: J dw/dt = -Tm exactly, integrated by backward Euler.
    const double J = 0.5, Tm = -3.0, h = 1e-3;
    auto r = run_block("s_excited_dc_machine", {1.0, 0.01, 10.0, 0.5, 0.0, 0.8, J, 0.0}, {0.0, 0.0, Tm}, h, 0.1);
    ASSERT_TRUE(r.ok) << r.error;
    // Backward Euler gives -Tm/J t at each step; a step that settles in one
    // pass reports the speed of its starting iterate, one step behind.
    const double rate = -Tm / J;
    for (size_t k = 2; k < r.times.size(); ++k) {
        double w = r.outputs[k][3], t = r.times[k];
        EXPECT_LE(w, rate * t + 1e-9) << "t=" << t;
        EXPECT_GE(w, rate * (t - h) - 1e-9) << "t=" << t;
    }
}
