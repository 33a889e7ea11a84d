// The synchronous machines against the steady-state dq equations of a
// machine turning at a held speed (a huge inertia holds it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tests/machines/machine_runs.h"

namespace {

constexpr double held_inertia = 1e9;

// Rotor-frame currents from phase currents at electrical angle x, with the q
// axis on the cosine: iq = 2/3 sum i_k cos(x - k 2pi/3), id likewise with sin.
void park(double ia, double ib, double ic, double x, double& iq, double& id)
{
    const double third = 2.0 * std::numbers::pi / 3.0;
    iq = 2.0 / 3.0 * (ia * std::cos(x) + ib * std::cos(x - third) + ic * std::cos(x + third));
    id = 2.0 / 3.0 * (ia * std::sin(x) + ib * std::sin(x - third) + ic * std::sin(x + third));
}

}  // namespace

TEST(MagnetSyncMachine, AtHeldSpeedFollowsTheSteadyStateDqEquations)
{
    // Rotor held at w0 (its angle starting at w0 too), terminals fed with a
    // balanced set turning with the rotor, or shorted.  In the rotor frame
    // everything is constant:
    //   vq = Rs iq + we (Ld id + psi_m),   vd = Rs id - we Lq iq.
    // Shorted, the braking torque times the speed is the copper loss
    // 3/2 Rs (iq^2 + id^2); fed, the power drawn 3/2 (vq iq + vd id) covers
    // copper loss and Te w.
    const double Rs = 0.5, Lq = 0.006, Ld = 0.004, P = 4, psi_m = 0.2, w0 = 100.0, h = 2e-5, stop = 0.1;
    const double we = w0 * P / 2;
    auto electrical_angle = [&](double t) { return (w0 + w0 * t) * P / 2; };
    struct Supply {
        double amplitude, phase, common;
    };
    const Supply supplies[] = {{0, 0, 0}, {0, 0, 100.0}, {60.0, 0.3, 0}, {30.0, 2.0, 0}, {45.0, -1.2, 20.0}};
    for (const Supply& s : supplies) {
        SCOPED_TRACE(testing::Message() << "supply " << s.amplitude << " V at " << s.phase << " rad, common "
                                        << s.common << " V");
        auto supply = [&](double t) {
            auto v = balanced_phases(s.amplitude, 1.0, electrical_angle(t) + s.phase);
            for (double& x : v) x += s.common;
            return v;
        };
        double vq, vd;
        auto v0 = supply(0.0);
        park(v0[0], v0[1], v0[2], electrical_angle(0.0), vq, vd);
        double det = Rs * Rs + we * we * Ld * Lq;
        double iq = (Rs * (vq - we * psi_m) - we * Ld * vd) / det;
        double id = (Rs * vd + we * Lq * (vq - we * psi_m)) / det;
        double torque = 1.5 * (P / 2) * ((Ld * id + psi_m) * iq - Lq * iq * id);
        double amplitude = std::hypot(iq, id);

        auto r = drive_block(
            "s_magnet_sync_machine", {Rs, Lq, Ld, P, held_inertia, 0.0, w0},
            [&](double t) {
                auto v = supply(t);
                v.insert(v.end(), {0.0, psi_m});
                return v;
            },
            h, stop);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.port_widths, (std::vector<int>{3, 1, 1}));
        const auto& y = r.outputs.back();
        const double t = r.times.back();
        EXPECT_NEAR(y[3], torque, 5e-3 * std::fabs(torque) + 1e-3);
        EXPECT_NEAR(y[4], w0, 1e-6);
        EXPECT_NEAR(balanced_amplitude(y[0], y[1], y[2]), amplitude, 5e-3 * amplitude);
        // The frame may trail by a step or two (one-pass lag): we h = 4e-3 rad.
        double iq_seen, id_seen;
        park(y[0], y[1], y[2], electrical_angle(t), iq_seen, id_seen);
        EXPECT_NEAR(iq_seen, iq, 0.01 * amplitude);
        EXPECT_NEAR(id_seen, id, 0.01 * amplitude);
        double copper_loss = Rs * (y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
        double drawn = 1.5 * (vq * iq + vd * id);
        EXPECT_NEAR(drawn, copper_loss + y[3] * y[4], 0.01 * (copper_loss + std::fabs(drawn)));
        // A common voltage finds no path but the 1 MOhm ties.
        EXPECT_NEAR(y[0] + y[1] + y[2], 3 * s.common / 1e6, 1e-6);
    }
}

TEST(MagnetSyncMachine, ShortedAtHeldSpeedItsCurrentsTurnSmoothly)
{
    // Long after the start the angle moves by less than its tolerance in a
    // step, yet each step must still take its own angle: the phase currents
    // are a sampled sinusoid, whose second difference is at most A (we h)^2.
    const double P = 4, w0 = 100.0, h = 1e-4, we = w0 * P / 2;
    auto r = run_block("s_magnet_sync_machine", {0.5, 0.006, 0.004, P, held_inertia, 0.0, w0}, {0, 0, 0, 0, 0.3},
                       h, 0.3);
    ASSERT_TRUE(r.ok) << r.error;
    double amplitude = 0, worst = 0;
    for (size_t k = 2; k < r.times.size(); ++k) {
        if (r.times[k] < 0.15) continue;  // 1500 steps in: the short circuit's transient has died
        amplitude = std::max(amplitude, std::fabs(r.outputs[k][0]));
        worst = std::max(worst, std::fabs(r.outputs[k][0] - 2 * r.outputs[k - 1][0] + r.outputs[k - 2][0]));
    }
    ASSERT_GT(amplitude, 10.0);
    EXPECT_LE(worst, 1.1 * amplitude * (we * h) * (we * h));
}

TEST(MagnetSyncMachine, InitialStateStartsBothSpeedAndAngle)
{
    // At time zero: no current, no torque, the speed initial_state; through
    // the first step the speed stays there.  (That the angle starts there too
    // shows in the short-circuit test, whose frame starts at w0.)
    const double x0 = 50.0, P = 2, Rs = 2.0, h = 1e-4;
    auto r = run_block("s_magnet_sync_machine", {Rs, 1e-3, 1e-3, P, held_inertia, 0.0, x0}, {10.0, 0, 0, 0, 0}, h,
                       2 * h);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 3u);
    EXPECT_EQ(r.outputs[0], (std::vector<double>{0, 0, 0, 0, x0}));
    EXPECT_EQ(r.outputs[1][4], x0);
}

TEST(MagnetSyncMachine, AtRestWithoutSupplyNothingMovesWhateverTheMagnet)
{
    auto r = run_block("s_magnet_sync_machine", {0.5, 0.006, 0.004, 4, 0.01, 0.0, 0.0}, {0, 0, 0, 0, 0.3}, 1e-4,
                       0.01);
    ASSERT_TRUE(r.ok) << r.error;
    for (const auto& y : r.outputs)
        for (double v : y) EXPECT_EQ(v, 0.0);
}

TEST(FieldSyncMachine, FieldCurrentLinksTheStatorThroughTheDMagnetizingInductance)
{
    // Rotor held at angle 0 and the stator shorted: a step of field voltage
    // induces a d-axis stator current while the field flux builds up, and it
    // dies away at steady state (inductors short), leaving no torque and no
    // stator current.  The d axis at angle 0 is the (c - b) direction, so
    // phase a carries nothing: ia = 0, ib = -ic.
    const double P = 2;
    std::vector<double> p = {0.5, 0.002, 1.0, 0.003, 0.003, 0.02, 0.03, 2.0, 0.003, P, held_inertia, 0.0};
    auto r = run_block("s_field_sync_machine", p, {0, 0, 0, 4.0, 0}, 5e-4, 2.0);
    ASSERT_TRUE(r.ok) << r.error;
    double peak_b = 0;
    for (const auto& y : r.outputs) {
        EXPECT_NEAR(y[0], 0.0, 1e-6);
        EXPECT_NEAR(y[1] + y[2], 0.0, 1e-6);
        peak_b = std::max(peak_b, std::fabs(y[1]));
    }
    EXPECT_GT(peak_b, 0.1);
    const auto& y = r.outputs.back();
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(y[k], 0.0, 1e-5) << "output " << k;
}

TEST(FieldSyncMachine, StartsOnItsDampersAndPullsIntoStepWithItsField)
{
    // On a 20 Hz grid with its field on, the machine runs up on its damper
    // windings and locks at 2 we / P.  In step, the rotor frame sees constant
    // quantities, the dampers carry nothing and, with the load angle d,
    //   V cos d = Rs iq + we (Ld id + Lmd If),  V sin d = Rs id - we Lq iq,
    // where d settles where the torque 3/2 P/2 (psi_d iq - psi_q id) meets
    // the load.
    const double Rs = 0.3, Ll = 0.002, Lm = 0.04, Rf = 2.0, P = 4, J = 0.02, Vf = 40.0, load = 10.0;
    const double V = 100.0, we = 2 * std::numbers::pi * 20.0, h = 2e-4;
    const double Ld = Ll + Lm, Lq = Ll + Lm, field_current = Vf / Rf;
    std::vector<double> p = {Rs, Ll, 0.5, 0.003, 0.003, Lm, Lm, Rf, 0.003, P, J, 0.0};
    auto r = drive_block(
        "s_field_sync_machine", p,
        [&](double t) {
            auto v = balanced_phases(V, we, t);
            v.insert(v.end(), {Vf, load});
            return v;
        },
        h, 3.0);
    ASSERT_TRUE(r.ok) << r.error;
    const double ws = 2 * we / P;
    EXPECT_NEAR(mean_after(r, 4, 2.5), ws, 1e-4 * ws);
    EXPECT_NEAR(mean_after(r, 3, 2.5), load, 1e-3 * load);

    struct Operating {
        double torque, current;
    };
    auto at_angle = [&](double d) {
        double vq = V * std::cos(d) - we * Lm * field_current, vd = V * std::sin(d);
        double det = Rs * Rs + we * we * Ld * Lq;
        double iq = (Rs * vq - we * Ld * vd) / det;
        double id = (Rs * vd + we * Lq * vq) / det;
        double psi_d = Ld * id + Lm * field_current, psi_q = Lq * iq;
        return Operating{1.5 * (P / 2) * (psi_d * iq - psi_q * id), std::hypot(iq, id)};
    };
    // The load angle nearest 0 at which the torque meets the load.
    double best = NAN;
    for (double d = -1.5; d < 1.5; d += 1e-3) {
        double a = at_angle(d).torque - load, b = at_angle(d + 1e-3).torque - load;
        if (a * b <= 0 && (std::isnan(best) || std::fabs(d) < std::fabs(best))) best = d;
    }
    ASSERT_FALSE(std::isnan(best));
    double lo = best, hi = best + 1e-3;
    for (int i = 0; i < 60; ++i) {
        double mid = 0.5 * (lo + hi);
        ((at_angle(lo).torque - load) * (at_angle(mid).torque - load) <= 0 ? hi : lo) = mid;
    }
    double current = at_angle(lo).current;
    const auto& y = r.outputs.back();
    EXPECT_NEAR(balanced_amplitude(y[0], y[1], y[2]), current, 5e-3 * current);
}
