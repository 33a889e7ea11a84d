// A synchronous machine's speed reaches its speed voltages through element
// memory, a pass or two late; a step settles only once that memory is still.
// Shorted terminals give the rotor-frame equations without the angle, so the
// accepted steps can be held against those equations stepped by backward
// Euler and solved exactly, while the rotor runs up fast enough that the
// speed moves by far more than the pass tolerance at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tests/machines/machine_runs.h"

namespace {

struct MagnetMachine {
    double Rs, Lq, Ld, pole_count, inertia, friction;
};

// Shorted (vq = vd = 0), at step n from iq', id', w':
//   Lq (iq - iq')/h = -Rs iq - we (Ld id + psi)
//   Ld (id - id')/h = -Rs id + we Lq iq
//   J (w - w')/h = Te - Tm - D w,   Te = 3/4 P ((Ld id + psi) iq - id Lq iq),  we = w P/2,
// solved by Newton's method to rounding.
std::array<double, 3> residual(const MagnetMachine& m, double psi, double Tm, double h,
                               const std::array<double, 3>& before, const std::array<double, 3>& x)
{
    const double iq = x[0], id = x[1], w = x[2], we = w * m.pole_count / 2;
    const double psi_d = m.Ld * id + psi, psi_q = m.Lq * iq;
    const double Te = 0.75 * m.pole_count * (psi_d * iq - id * psi_q);
    return {m.Lq * (iq - before[0]) / h + m.Rs * iq + psi_d * we,
            m.Ld * (id - before[1]) / h + m.Rs * id - psi_q * we,
            m.inertia * (w - before[2]) / h - Te + Tm + m.friction * w};
}

double torque(const MagnetMachine& m, double psi, const std::array<double, 3>& x)
{
    const double psi_d = m.Ld * x[1] + psi, psi_q = m.Lq * x[0];
    return 0.75 * m.pole_count * (psi_d * x[0] - x[1] * psi_q);
}

std::array<double, 3> backward_euler_step(const MagnetMachine& m, double psi, double Tm, double h,
                                          const std::array<double, 3>& before)
{
    std::array<double, 3> x = before;
    for (int iteration = 0; iteration < 50; ++iteration) {
        std::array<double, 3> f = residual(m, psi, Tm, h, before, x);
        double a[3][4];
        for (int c = 0; c < 3; ++c) {
            std::array<double, 3> moved = x;
            double d = 1e-7 * std::max(1.0, std::fabs(x[c]));
            moved[c] += d;
            std::array<double, 3> g = residual(m, psi, Tm, h, before, moved);
            for (int r = 0; r < 3; ++r) a[r][c] = (g[r] - f[r]) / d;
        }
        for (int r = 0; r < 3; ++r) a[r][3] = -f[r];
        for (int c = 0; c < 3; ++c) {
            int pivot = c;
            for (int r = c + 1; r < 3; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
            for (int k = 0; k < 4; ++k) std::swap(a[c][k], a[pivot][k]);
            for (int r = c + 1; r < 3; ++r) {
                double factor = a[r][c] / a[c][c];
                for (int k = c; k < 4; ++k) a[r][k] -= factor * a[c][k];
            }
        }
        std::array<double, 3> dx{};
        for (int r = 2; r >= 0; --r) {
            double sum = a[r][3];
            for (int k = r + 1; k < 3; ++k) sum -= a[r][k] * dx[k];
            dx[r] = sum / a[r][r];
        }
        double largest = 0;
        for (int k = 0; k < 3; ++k) {
            x[k] += dx[k];
            largest = std::max(largest, std::fabs(dx[k]));
        }
        if (largest < 1e-15) break;
    }
    return x;
}

}  // namespace

TEST(MagnetSyncMachine, SpeedVoltagesCarryEachStepsOwnSpeed)
{
    // From rest under a load torque of -1 N m on 1e-3 kg m^2 the rotor gains
    // 0.1 rad/s a step at first; its magnet's speed voltage drives the
    // currents that brake it towards 8.6 rad/s.  On the first step the
    // storage elements keep their initial values, so the currents stay 0 and
    // the speed is the state node's first step.  From then on every accepted
    // step's torque and speed are within the pass tolerance of the exact
    // step; a speed voltage a step behind its speed (a step that settled in
    // two passes on the memory of the step before) is off by several times
    // that.
    const MagnetMachine m{0.5, 0.006, 0.004, 4, 1e-3, 0.0};
    const double psi = 0.1, Tm = -1.0, h = 1e-4;
    const int steps = 1000;
    auto r = run_block("s_magnet_sync_machine", {m.Rs, m.Lq, m.Ld, m.pole_count, m.inertia, m.friction, 0.0},
                       {0, 0, 0, Tm, psi}, h, steps * h);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), static_cast<size_t>(steps + 1));
    EXPECT_EQ(r.console.find("UNSETTLED"), std::string::npos) << r.console;

    std::array<double, 3> state = {0.0, 0.0, (h * -Tm / m.inertia) / (1.0 + h * m.friction / m.inertia)};
    double worst_torque = 0, worst_speed = 0;
    for (int n = 2; n <= steps; ++n) {
        state = backward_euler_step(m, psi, Tm, h, state);
        const double Te = torque(m, psi, state), w = state[2];
        worst_torque = std::max(worst_torque, std::fabs(r.outputs[n][3] - Te) / (1e-3 * (1 + std::fabs(Te))));
        worst_speed = std::max(worst_speed, std::fabs(r.outputs[n][4] - w) / (1e-3 * (1 + std::fabs(w))));
    }
    // In units of the pass tolerance 1e-3 (1 + |x|).
    EXPECT_LT(worst_torque, 1.0);
    EXPECT_LT(worst_speed, 1.0);
}
