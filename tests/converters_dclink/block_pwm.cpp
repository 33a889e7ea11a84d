// Sine-triangle PWM of the grid-tied two-level bridge against the phasor
// answer: the converter's fundamental phase voltage m Vdc / 2 at angle delta
// drives I = (Vg - Vc) / (j w L) from the grid into the converter.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "tests/converters_dclink/converter_family.h"

namespace {

using Phasor = std::complex<double>;

constexpr double pi = std::numbers::pi;

// Fundamental of y[slot] over whole periods from start: x(t) ~ Im(X e^{j w t}).
Phasor fundamental(const SimulationResult& r, int slot, double w, double start, double periods)
{
    const double T = 2 * pi / w;
    double s = 0, c = 0;
    int n = 0;
    for (size_t k = 0; k < r.times.size(); ++k) {
        double t = r.times[k];
        if (t < start - 1e-12 || t >= start + periods * T - 1e-12) continue;
        s += r.outputs[k][slot] * std::sin(w * t);
        c += r.outputs[k][slot] * std::cos(w * t);
        ++n;
    }
    return {2.0 * s / n, 2.0 * c / n};
}

TEST(DcLink, GridBridgeUnderSineTrianglePwmCarriesThePhasorCurrent)
{
    const double f = 50, w = 2 * pi * f, fc = 2500, h = 4e-6;
    const double Vdc = 600, m = 0.8, delta = -30 * pi / 180, Vg = 200, L = 0.01, C = 0.05;
    const Phasor Vc = std::polar(m * Vdc / 2, delta);
    const Phasor I = (Phasor(Vg) - Vc) / (Phasor(0, 1) * w * L);  // phase a, into the converter
    // The power the grid delivers leaves again as the DC load current, so
    // the link holds its voltage.
    const double P = 1.5 * std::real(Vc * std::conj(I));
    const double dc_load = P / Vdc;
    ASSERT_GT(std::abs(I), 10.0);

    const ConverterBlock& b = converter_block("s_grid_tied_bridge");
    const double stop = 0.06;
    const int steps = static_cast<int>(std::lround(stop / h));
    InputSchedule s = sampled_inputs(
        [&](double t) {
            std::vector<double> gates, grid;
            for (int phase = 0; phase < 3; ++phase) {
                const double shift = 2 * pi * phase / 3;
                const double upper = m * std::sin(w * t + delta - shift) > carrier(t, fc) ? 1.0 : 0.0;
                gates.push_back(upper);
                gates.push_back(1.0 - upper);
                grid.push_back(Vg * std::sin(w * t - shift));
            }
            return b.inputs(gates, grid, dc_load);
        },
        h, stop);
    SimulationOptions options;
    options.step = h;
    options.stop = stop;
    auto r = run_block(b.deliverable, b.parameters(L, C, Vdc, 1e9), s, options);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(static_cast<int>(r.times.size()), steps + 1);

    // Two whole periods after the first, which also cancel the DC offset the
    // nearly lossless loop keeps from the start; each phase lags the one
    // before by 120 degrees.
    for (int phase = 0; phase < 3; ++phase) {
        const Phasor expected = I * std::polar(1.0, -2 * pi * phase / 3);
        const Phasor measured = fundamental(r, b.phase_currents[phase], w, 0.02, 2);
        EXPECT_NEAR(std::abs(measured), std::abs(expected), 0.03 * std::abs(expected)) << "phase " << phase;
        EXPECT_NEAR(std::remainder(std::arg(measured) - std::arg(expected), 2 * pi), 0.0, 2 * pi / 180)
            << "phase " << phase;
    }
    // The link touches ground only through the bridge: the phase currents add up to zero.
    for (const auto& y : r.outputs) EXPECT_NEAR(y[6] + y[7] + y[8], 0.0, 1e-6);
    // And it held its voltage.
    EXPECT_NEAR(r.outputs.back()[9], Vdc, 0.01 * Vdc);
}

}  // namespace
