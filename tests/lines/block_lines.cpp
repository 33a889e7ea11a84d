// The two three-phase line blocks through the host: DC operating points by
// hand, the open-ended line's sinusoidal steady state against the ABCD chain
// of N pi sections, the modal line against the uncoupled one, system sizes
// and the section counts the blocks refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/phase_domain_line.h"
#include "tests/support/test_support.h"

namespace {

using cplx = std::complex<double>;
constexpr cplx j{0.0, 1.0};

const char* const phase_line = "s_phase_section_line";
const char* const modal_line = "s_modal_section_line";

// Per-length series resistance and inductance and shunt capacitance of one mode.
struct ModeData {
    double R, L, C;
};

// A line with its feed: zero-sequence and positive-sequence data (the
// uncoupled line uses the positive data for every phase), length, section
// count and the source's series resistance and inductance.
struct Line {
    ModeData pos, zero;
    double length;
    double sections;
    double Rs, Ls;
};

// The uncoupled line takes the positive-sequence data for all three modes.
Line as_modelled_by(const std::string& deliverable, Line l)
{
    if (deliverable == phase_line) l.zero = l.pos;
    return l;
}

std::vector<double> parameters_of(const std::string& deliverable, const Line& l)
{
    if (deliverable == phase_line) return {l.pos.R, l.pos.L, l.pos.C, l.length, l.sections, l.Rs, l.Ls};
    return {l.pos.R, l.zero.R, l.pos.L, l.zero.L, l.pos.C, l.zero.C, l.length, l.sections, l.Rs, l.Ls};
}

// Output groups of three: phases a, b, c.
constexpr int sending_current = 0, receiving_current = 3, sending_voltage = 6, receiving_voltage = 9;

// --- the two-port oracle ----------------------------------------------------------------

struct Abcd {
    cplx a, b, c, d;
};

Abcd operator*(const Abcd& x, const Abcd& y)
{
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

Abcd series(cplx z) { return {1.0, z, 0.0, 1.0}; }
Abcd shunt(cplx y) { return {1.0, 0.0, y, 1.0}; }

// Backward Euler stepped at h: a sampled sinusoid x_k = Re(X e^(j w k h)) is
// a steady state of i_k = i_(k-1) + (h/L) v_k when V = L D I with
// D = (1 - e^(-j w h))/h, and of the capacitor likewise with I = C D V.  So
// the stepped circuit's steady state is the phasor answer with D for j w.
cplx stepped_derivative(double w, double h) { return (1.0 - std::exp(-j * w * h)) / h; }

// N pi sections of length len/N: shunt C s/2, series R s + L s, shunt C s/2.
Abcd pi_chain(const ModeData& m, double length, int N, cplx D)
{
    double s = length / N;
    Abcd section = shunt(D * (m.C * s * 0.5)) * series(m.R * s + D * (m.L * s)) * shunt(D * (m.C * s * 0.5));
    Abcd chain{1.0, 0.0, 0.0, 1.0};
    for (int k = 0; k < N; ++k) chain = chain * section;
    return chain;
}

// An open-ended chain fed by a source behind zs.
struct OpenEnd {
    cplx sending_voltage, receiving_voltage, sending_current;
};

OpenEnd open_chain(const Abcd& m, cplx zs, cplx source)
{
    cplx vr = source / (m.a + zs * m.c);
    return {m.a * vr, vr, m.c * vr};
}

// Orthonormal modal transform (rows zero, alpha, beta; columns a, b, c).
const double modal_rows[3][3] = {{1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)},
                                 {std::sqrt(2.0 / 3.0), -1 / std::sqrt(6.0), -1 / std::sqrt(6.0)},
                                 {0.0, 1 / std::sqrt(2.0), -1 / std::sqrt(2.0)}};

// The open-ended three-phase line: equal uncoupled sources make the modes
// independent, so each mode is its own chain (zero mode on zero-sequence
// data, alpha and beta on positive) driven by T times the source phasors;
// the phase answers are T' times the modal ones.
struct ThreePhaseOpenEnd {
    cplx sending_voltage[3], receiving_voltage[3], sending_current[3];
};

ThreePhaseOpenEnd open_line(const Line& l, const cplx source[3], double w, double h)
{
    cplx D = stepped_derivative(w, h);
    cplx zs = l.Rs + D * l.Ls;
    int N = static_cast<int>(l.sections);
    ThreePhaseOpenEnd out{};
    for (int mode = 0; mode < 3; ++mode) {
        cplx modal_source = 0.0;
        for (int p = 0; p < 3; ++p) modal_source += modal_rows[mode][p] * source[p];
        OpenEnd e = open_chain(pi_chain(mode == 0 ? l.zero : l.pos, l.length, N, D), zs, modal_source);
        for (int p = 0; p < 3; ++p) {
            out.sending_voltage[p] += modal_rows[mode][p] * e.sending_voltage;
            out.receiving_voltage[p] += modal_rows[mode][p] * e.receiving_voltage;
            out.sending_current[p] += modal_rows[mode][p] * e.sending_current;
        }
    }
    return out;
}

// --- driving the blocks with sampled sinusoids ----------------------------------------

// Rows switch half a step ahead of each step time, so every step reads its own sample.
InputSchedule sampled(const std::function<std::vector<double>(double)>& inputs_at, double h, int steps)
{
    InputSchedule s;
    for (int k = 0; k <= steps; ++k) {
        s.times.push_back(k == 0 ? 0.0 : (k - 0.5) * h);
        s.rows.push_back(inputs_at(k * h));
    }
    return s;
}

SimulationOptions fixed_steps(double h, int steps)
{
    SimulationOptions o;
    o.step = h;
    o.stop = steps * h;
    return o;
}

// Phasor X of y = Re(X e^(j w t)) over the last `period` samples, one whole period.
cplx phasor(const SimulationResult& r, int slot, double w, int period)
{
    cplx sum = 0.0;
    for (size_t k = r.outputs.size() - period; k < r.outputs.size(); ++k)
        sum += r.outputs[k][slot] * std::exp(-j * w * r.times[k]);
    return 2.0 / period * sum;
}

// 600 km, near the speed of light: a quarter of a wavelength at 50 Hz is
// 1500 km, so the open end rises by about 1/cos(0.6) = 21 %.  Surge impedances
// 316 Ohm (positive) and 707 Ohm (zero); the sources, 400 Ohm and 20 mH
// (1000 Ohm at one step of 20 us), are softer than either.
constexpr ModeData positive_sequence{0.02, 1e-3, 1e-8};
constexpr ModeData zero_sequence{0.1, 3e-3, 6e-9};
const Line long_line{positive_sequence, zero_sequence, 600, 10, 400, 0.02};

constexpr double f = 50, w = 2 * std::numbers::pi * f;
constexpr double sine_step = 2e-5;
constexpr int period_steps = 1000;  // 20 ms
// After 100 ms the source's reflection has damped the transients away.
constexpr int sine_steps = 5 * period_steps;
constexpr double amplitude = 100e3;  // V

std::vector<cplx> balanced(double v)
{
    return {v, v * std::exp(-j * (2 * std::numbers::pi / 3)), v * std::exp(j * (2 * std::numbers::pi / 3))};
}

SimulationResult run_sinusoidal(const std::string& deliverable, const Line& l, const std::vector<cplx>& source,
                                const std::function<std::vector<double>(double)>& load = nullptr,
                                double h = sine_step, int steps = sine_steps)
{
    auto inputs_at = [&](double t) {
        std::vector<double> u(5, 0.0);
        for (int p = 0; p < 3; ++p) u[p] = std::real(source[p] * std::exp(j * w * t));
        if (load) {
            std::vector<double> i = load(t);
            u[3] = i[0];
            u[4] = i[1];
        }
        return u;
    };
    return run_block(deliverable, parameters_of(deliverable, l), sampled(inputs_at, h, steps), fixed_steps(h, steps));
}

// Largest distance of a group's three phasors from the oracle's, over the oracle's largest magnitude.
double group_error(const SimulationResult& r, int group, const cplx expected[3])
{
    double worst = 0, scale = 0;
    for (int p = 0; p < 3; ++p) {
        worst = std::max(worst, std::abs(phasor(r, group + p, w, period_steps) - expected[p]));
        scale = std::max(scale, std::abs(expected[p]));
    }
    return worst / scale;
}

// --- the open-ended line under sinusoidal drive ----------------------------------------

struct OpenLineCase {
    const char* name;
    const char* deliverable;
    Line line;
    std::vector<cplx> source;
    double tolerance;  // relative to the largest phasor of a group
};

void PrintTo(const OpenLineCase& c, std::ostream* os) { *os << c.name; }

class OpenEndedLine : public ::testing::TestWithParam<OpenLineCase> {};

TEST_P(OpenEndedLine, MatchesTheChainOfPiSections)
{
    const OpenLineCase& c = GetParam();
    auto r = run_sinusoidal(c.deliverable, c.line, c.source);
    ASSERT_TRUE(r.ok) << r.error;
    ThreePhaseOpenEnd expected = open_line(as_modelled_by(c.deliverable, c.line), c.source.data(), w, sine_step);
    EXPECT_LT(group_error(r, sending_voltage, expected.sending_voltage), c.tolerance);
    EXPECT_LT(group_error(r, receiving_voltage, expected.receiving_voltage), c.tolerance);
    EXPECT_LT(group_error(r, sending_current, expected.sending_current), c.tolerance);
    // An open end draws nothing: the receiving terminals carry no current.
    for (int p = 0; p < 3; ++p)
        EXPECT_LT(std::abs(phasor(r, receiving_current + p, w, period_steps)),
                  c.tolerance * std::abs(expected.sending_current[p]) + 1e-6);
}

Line with_sections(Line l, double N)
{
    l.sections = N;
    return l;
}

Line without_resistance(Line l)
{
    l.pos.R = 0.0;
    l.zero.R = -0.0;
    return l;
}

const std::vector<cplx> common_mode = {amplitude, amplitude, amplitude};
const std::vector<cplx> phase_a_only = {amplitude, 0.0, 0.0};

INSTANTIATE_TEST_SUITE_P(
    Lines, OpenEndedLine,
    ::testing::Values(OpenLineCase{"uncoupled_balanced", phase_line, long_line, balanced(amplitude), 1e-6},
                      OpenLineCase{"uncoupled_one_section", phase_line, with_sections(long_line, 1),
                                   balanced(amplitude), 1e-6},
                      OpenLineCase{"uncoupled_lossless", phase_line, without_resistance(long_line),
                                   balanced(amplitude), 1e-6},
                      OpenLineCase{"uncoupled_phase_a_only", phase_line, long_line, phase_a_only, 1e-6},
                      OpenLineCase{"modal_balanced", modal_line, long_line, balanced(amplitude), 1e-2},
                      OpenLineCase{"modal_common_mode", modal_line, long_line, common_mode, 1e-2},
                      OpenLineCase{"modal_phase_a_only", modal_line, long_line, phase_a_only, 1e-2},
                      OpenLineCase{"modal_one_section", modal_line, with_sections(long_line, 1),
                                   balanced(amplitude), 1e-2},
                      OpenLineCase{"modal_lossless_zero_mode", modal_line,
                                   Line{positive_sequence, {0.0, 3e-3, 6e-9}, 600, 10, 400, 0.02}, common_mode,
                                   1e-2}),
    [](const ::testing::TestParamInfo<OpenLineCase>& info) { return std::string(info.param.name); });

TEST(Lines, OpenEndRisesAboveTheSendingEnd)
{
    // The receiving end of the balanced open line stands 1/|A| above the
    // sending terminal: with these data about 1/cos(0.6), 21 %.
    auto r = run_sinusoidal(phase_line, long_line, balanced(amplitude));
    ASSERT_TRUE(r.ok) << r.error;
    cplx D = stepped_derivative(w, sine_step);
    double rise = 1.0 / std::abs(pi_chain(positive_sequence, 600, 10, D).a);
    EXPECT_NEAR(rise, 1.0 / std::cos(w * 600 * std::sqrt(1e-3 * 1e-8)), 0.01);
    for (int p = 0; p < 3; ++p) {
        double measured = std::abs(phasor(r, receiving_voltage + p, w, period_steps)) /
                          std::abs(phasor(r, sending_voltage + p, w, period_steps));
        EXPECT_NEAR(measured, rise, 1e-6 * rise) << "phase " << p;
    }
}

TEST(Lines, CommonModeFollowsTheZeroSequenceData)
{
    // Three equal sources excite only the zero mode: each phase behaves as one
    // chain on the zero-sequence data, far from the positive-sequence answer.
    auto r = run_sinusoidal(modal_line, long_line, common_mode);
    ASSERT_TRUE(r.ok) << r.error;
    cplx D = stepped_derivative(w, sine_step);
    cplx zs = long_line.Rs + D * long_line.Ls;
    OpenEnd zero = open_chain(pi_chain(zero_sequence, 600, 10, D), zs, amplitude);
    OpenEnd positive = open_chain(pi_chain(positive_sequence, 600, 10, D), zs, amplitude);
    ASSERT_GT(std::abs(zero.receiving_voltage - positive.receiving_voltage), 0.05 * amplitude);
    for (int p = 0; p < 3; ++p) {
        cplx vr = phasor(r, receiving_voltage + p, w, period_steps);
        EXPECT_LT(std::abs(vr - zero.receiving_voltage), 1e-2 * std::abs(zero.receiving_voltage)) << "phase " << p;
        EXPECT_LT(std::abs(phasor(r, sending_current + p, w, period_steps) - zero.sending_current),
                  1e-2 * std::abs(zero.sending_current))
            << "phase " << p;
    }
}

TEST(Lines, ModalLineWithEqualSequenceDataIsTheUncoupledLine)
{
    // Unbalanced sources and a changing three-wire load.  Once the first
    // travelling waves have died out the two blocks agree within a percent of
    // each group's peak.  (During them a step can settle with the terminal
    // voltages a step behind the chains: the terminals carry voltages two
    // solves old, and the passes stop when two successive solves agree.)
    Line equal = long_line;
    equal.zero = equal.pos;
    std::vector<cplx> sources = {amplitude, 0.5 * amplitude * std::exp(-j * 1.0), 0.0};
    auto load = [](double t) { return std::vector<double>{40 * std::cos(w * t), t >= 5e-3 ? -25.0 : 0.0}; };
    auto a = run_sinusoidal(phase_line, equal, sources, load, 1e-5, 10000);
    auto b = run_sinusoidal(modal_line, equal, sources, load, 1e-5, 10000);
    ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
    ASSERT_EQ(a.outputs.size(), b.outputs.size());
    for (int group : {sending_current, receiving_current, sending_voltage, receiving_voltage}) {
        double peak = 0, worst = 0;
        for (size_t k = a.outputs.size() / 2; k < a.outputs.size(); ++k)
            for (int p = group; p < group + 3; ++p) {
                peak = std::max(peak, std::fabs(a.outputs[k][p]));
                worst = std::max(worst, std::fabs(a.outputs[k][p] - b.outputs[k][p]));
            }
        EXPECT_LT(worst, 0.01 * peak) << "outputs " << group << "-" << group + 2;
    }
}

// --- DC operating points --------------------------------------------------------------

struct DcCase {
    const char* name;
    const char* deliverable;
    Line line;
};

void PrintTo(const DcCase& c, std::ostream* os) { *os << c.name; }

class DcOperatingPoint : public ::testing::TestWithParam<DcCase> {};

TEST_P(DcOperatingPoint, IsTheSeriesResistanceAndTheLoadCurrents)
{
    // At DC the capacitors carry nothing and the inductors drop nothing: each
    // phase is its source resistance plus R'·len in series, carrying the load
    // currents u3 out of a, u4 out of b, both back into c.  A three-wire load
    // draws no zero-mode current, so only the positive-sequence resistance counts.
    const DcCase& c = GetParam();
    const std::vector<double> u = {1000, -500, 250, 2, -3.5};
    auto r = run_block(c.deliverable, parameters_of(c.deliverable, c.line), u, 1e-4, 0.1);
    ASSERT_TRUE(r.ok) << r.error;
    const double line_resistance = c.line.pos.R * c.line.length;
    const double into_line[3] = {u[3], u[4], -(u[3] + u[4])};
    const auto& y = r.outputs.back();
    for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(y[sending_current + p], into_line[p], 1e-6) << "phase " << p;
        EXPECT_NEAR(y[receiving_current + p], -into_line[p], 1e-6) << "phase " << p;
        EXPECT_NEAR(y[sending_voltage + p], u[p] - c.line.Rs * into_line[p], 1e-4) << "phase " << p;
        EXPECT_NEAR(y[receiving_voltage + p], u[p] - (c.line.Rs + line_resistance) * into_line[p], 1e-4)
            << "phase " << p;
    }
}

// 10 km, 20 Ohm per phase, behind 100 Ohm and 0.1 H.
const Line short_line{{2.0, 1e-3, 1e-6}, {2.0, 1e-3, 1e-6}, 10, 5, 100, 0.1};

INSTANTIATE_TEST_SUITE_P(Lines, DcOperatingPoint,
                         ::testing::Values(DcCase{"uncoupled", phase_line, short_line},
                                           DcCase{"uncoupled_one_section", phase_line, with_sections(short_line, 1)},
                                           DcCase{"modal_equal_data", modal_line, short_line},
                                           DcCase{"modal_distinct_zero_sequence", modal_line,
                                                  Line{short_line.pos, {7.0, 3e-3, 0.4e-6}, 10, 5, 100, 0.1}},
                                           DcCase{"modal_two_sections", modal_line, with_sections(short_line, 2)}),
                         [](const ::testing::TestParamInfo<DcCase>& info) { return std::string(info.param.name); });

// --- start-up ----------------------------------------------------------------------------

TEST(Lines, StartUpAndFirstStep)
{
    // Every storage element reports its initial value on the first step, so
    // the uncoupled line's outputs are 0 at time 0 and all through step 1.
    // The modal line's are its terminal sources' own: 0 at time 0, and from
    // step 1 on the receiving currents are those the load forces.
    const std::vector<double> u = {1000, -500, 250, 2, -3.5};
    auto a = run_block(phase_line, parameters_of(phase_line, short_line), u, 1e-4, 2e-4);
    auto b = run_block(modal_line, parameters_of(modal_line, short_line), u, 1e-4, 2e-4);
    ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
    EXPECT_EQ(a.outputs[0], std::vector<double>(12, 0.0));
    EXPECT_EQ(a.outputs[1], std::vector<double>(12, 0.0));
    EXPECT_EQ(b.outputs[0], std::vector<double>(12, 0.0));
    EXPECT_NEAR(b.outputs[1][receiving_current + 0], -u[3], 1e-9);
    EXPECT_NEAR(b.outputs[1][receiving_current + 1], -u[4], 1e-9);
    EXPECT_NEAR(b.outputs[1][receiving_current + 2], u[3] + u[4], 1e-9);
    EXPECT_EQ(a.port_widths, (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(b.port_widths, (std::vector<int>{3, 3, 3, 3}));
}

// --- sizes -----------------------------------------------------------------------------

struct SizeCase {
    const char* deliverable;
    double sections;
    int system_size;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.deliverable << " N=" << c.sections; }

class SystemSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SystemSize, CountsThreeUnknownsPerSection)
{
    // Uncoupled: 12 fixed nodes, 3(N - 1) junctions, 3 source branches.
    // Modal: the same 12, 6 modal nodes, 3(N - 1) junctions, 3 + 6 source branches.
    const SizeCase& c = GetParam();
    Line l = with_sections(short_line, c.sections);
    auto r = run_block(c.deliverable, parameters_of(c.deliverable, l), {1, 1, 1, 0, 0}, 1e-4, 3e-4);
    ASSERT_TRUE(r.ok) << r.error;
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].block_name, std::string(c.deliverable).substr(2));
    EXPECT_EQ(stats[0].system_size, c.system_size);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SystemSize,
    ::testing::Values(SizeCase{phase_line, 1, 15}, SizeCase{phase_line, 2, 18}, SizeCase{phase_line, 7, 33},
                      SizeCase{phase_line, 201, 615}, SizeCase{phase_line, 2.9, 18}, SizeCase{phase_line, 1.5, 15},
                      SizeCase{phase_line, 201.9, 615}, SizeCase{modal_line, 1, 27}, SizeCase{modal_line, 2, 30},
                      SizeCase{modal_line, 7, 45}, SizeCase{modal_line, 201, 627}, SizeCase{modal_line, 2.9, 30},
                      SizeCase{modal_line, 1.5, 27}));

// --- the explicit coupling's limit ---------------------------------------------------------

// Within a step every backward-Euler companion is a conductance: an inductor
// L/h, a capacitor C/h, which is the Laplace impedance at the real frequency
// s = 1/h.  So the chain's companion ladder seen from its sending end, far
// end open, is the chain's two-port A/C at D = 1/h.
double companion_ladder_impedance(const ModeData& m, double length, int N, double h)
{
    Abcd chain = pi_chain(m, length, N, 1.0 / h);
    return std::real(chain.a / chain.c);
}

double larger_ladder_impedance(const Line& l, double h)
{
    int N = static_cast<int>(l.sections);
    return std::max(companion_ladder_impedance(l.zero, l.length, N, h),
                    companion_ladder_impedance(l.pos, l.length, N, h));
}

// The passes carry an error around source - terminal - chain - terminal
// source once every three passes, scaled by ladder impedance / (R + L/h):
// they converge only above the ladder, and settle every step within a
// step's passes only from 1.6 times it on.
constexpr double required_ratio = 1.6;

bool coupling_settles(const Line& l, double h) { return l.Rs + l.Ls / h >= required_ratio * larger_ladder_impedance(l, h); }

// The largest step of three significant digits at which the coupling
// settles: the ladder impedance grows with h and R + L/h falls, so below one
// limit every step settles.
double largest_settling_step(const Line& l, double refused)
{
    double settled = refused;
    while (!coupling_settles(l, settled)) settled *= 0.5;
    for (int k = 0; k < 100; ++k) {
        double middle = 0.5 * (settled + refused);
        (coupling_settles(l, middle) ? settled : refused) = middle;
    }
    double unit = std::pow(10.0, std::floor(std::log10(settled)) - 2);
    double shown = std::floor(settled / unit) * unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", shown);
    return std::strtod(text, nullptr);
}

// The block's refusal for a source that does not settle at step h.
std::string coupling_refusal(const Line& l, double h)
{
    int N = static_cast<int>(l.sections);
    double zero = companion_ladder_impedance(l.zero, l.length, N, h);
    double positive = companion_ladder_impedance(l.pos, l.length, N, h);
    bool zero_larger = zero >= positive;
    char text[800];
    std::snprintf(text, sizeof text,
                  " s_modal_section_line: the source impedance R + L/h = %g Ohm is below %g Ohm, 1.6 times the "
                  "input impedance of the line's %s chain at the step h = %g s (%g Ohm; %s: %g Ohm; each chain's "
                  "backward-Euler companion ladder with its far end open), so the coupled passes would not settle "
                  "every step; this source runs at a step of %g s or less: use such a step, a larger source "
                  "resistance or inductance, or the line of uncoupled phases s_phase_section_line.",
                  l.Rs + l.Ls / h, required_ratio * std::max(zero, positive),
                  zero_larger ? "zero-mode" : "positive-mode", h, zero_larger ? zero : positive,
                  zero_larger ? "positive mode" : "zero mode", zero_larger ? positive : zero,
                  largest_settling_step(l, h));
    return text;
}

// The source of l moved to `ratio` times the larger ladder impedance at h,
// half of it in L/h.
Line fed_at(Line l, double h, double ratio)
{
    double ladder = larger_ladder_impedance(l, h);
    l.Ls = 0.5 * ladder * h;
    l.Rs = ratio * ladder - 0.5 * ladder;
    return l;
}

Line with_source(Line l, double Rs, double Ls)
{
    l.Rs = Rs;
    l.Ls = Ls;
    return l;
}

bool reports_unsettled_steps(const SimulationResult& r) { return r.console.find("UNSETTLED") != std::string::npos; }

// The same line and feed solved in the phase domain in one solve per step
// (tests/support/phase_domain_line.h), phase a alone at V, the far end open.
std::vector<std::vector<double>> phase_a_alone_in_the_phase_domain(const Line& l, double V, double h, int steps)
{
    SequenceLine s{l.pos.R, l.zero.R, l.pos.L, l.zero.L, l.pos.C, l.zero.C, l.length, static_cast<int>(l.sections),
                   l.Rs, l.Ls};
    return phase_domain_line_run(s, [&](int) { return std::vector<double>{V, 0, 0, 0, 0}; }, h, steps);
}

// Largest distance of the rows from `first` on from the reference's, over
// the reference's peak in the group.
double worst_group_error(const SimulationResult& r, const std::vector<std::vector<double>>& reference, int group,
                         size_t first)
{
    double peak = 0, worst = 0;
    for (const auto& row : reference)
        for (int p = group; p < group + 3; ++p) peak = std::max(peak, std::fabs(row[p]));
    for (size_t k = first; k < r.outputs.size() && k < reference.size(); ++k)
        for (int p = group; p < group + 3; ++p) worst = std::max(worst, std::fabs(r.outputs[k][p] - reference[k][p]));
    return worst / peak;
}

std::vector<std::vector<double>> rows_of(const SimulationResult& r) { return r.outputs; }

bool all_finite(const SimulationResult& r)
{
    for (const auto& row : r.outputs)
        for (double y : row)
            if (!std::isfinite(y)) return false;
    return true;
}

TEST(Lines, ModalCouplingSettlesOnlyBehindASoftSource)
{
    // Behind 400 Ohm + 20 mH/h the coupling settles within a few passes a
    // step; behind 1 Ohm + 0.1 mH/h (6 Ohm, below the ladder impedance) each
    // pass would overshoot the last, so the block refuses at its first step,
    // before anything is solved.
    const int steps = 5;
    Line stiff = with_source(long_line, 1.0, 1e-4);
    const std::vector<double> u = {amplitude, -amplitude / 2, -amplitude / 2, 0, 0};
    auto soft_run = run_block(modal_line, parameters_of(modal_line, long_line), u, sine_step, steps * sine_step);
    auto stiff_run = run_block(modal_line, parameters_of(modal_line, stiff), u, sine_step, steps * sine_step);
    ASSERT_TRUE(soft_run.ok) << soft_run.error;
    EXPECT_LE(parse_statistics(soft_run.console).at(0).solver_count, 20 * steps);
    EXPECT_FALSE(reports_unsettled_steps(soft_run));
    EXPECT_FALSE(stiff_run.ok);
    EXPECT_EQ(stiff_run.error, coupling_refusal(stiff, sine_step));
    EXPECT_EQ(stiff_run.times.size(), 1u);
    EXPECT_EQ(parse_statistics(stiff_run.console).at(0).solver_count, 0);
}

struct CouplingLimitCase {
    const char* name;
    Line line;
    double step;
};

void PrintTo(const CouplingLimitCase& c, std::ostream* os) { *os << c.name; }

class ModalCouplingLimit : public ::testing::TestWithParam<CouplingLimitCase> {};

constexpr double limit_volts = 1000;  // phase a alone: the zero and the alpha mode are excited
constexpr int limit_steps = 300;

TEST_P(ModalCouplingLimit, RefusedBelowTheRequiredImpedance)
{
    // Just above the ladder impedance the passes converge, but so slowly that
    // steps run out of passes; a quarter above, still some; just below 1.6
    // times, refused too.  Refused at the first step with the figures, and
    // the step the message names runs phase a's energisation with every step
    // settled, while the next figure up is refused.
    const CouplingLimitCase& c = GetParam();
    const std::vector<double> u = {limit_volts, 0, 0, 0, 0};
    for (double ratio : {0.99, 1.01, 1.25, 0.99 * required_ratio}) {
        Line below = fed_at(c.line, c.step, ratio);
        auto r = run_block(modal_line, parameters_of(modal_line, below), u, c.step, limit_steps * c.step);
        EXPECT_FALSE(r.ok) << "ratio " << ratio;
        EXPECT_EQ(r.error, coupling_refusal(below, c.step));
        EXPECT_EQ(r.times.size(), 1u);
        EXPECT_EQ(parse_statistics(r.console).at(0).solver_count, 0);

        double largest = largest_settling_step(below, c.step);
        ASSERT_LT(largest, c.step);
        auto at_largest = run_block(modal_line, parameters_of(modal_line, below), u, largest, limit_steps * largest);
        ASSERT_TRUE(at_largest.ok) << at_largest.error;
        EXPECT_TRUE(all_finite(at_largest));
        EXPECT_FALSE(reports_unsettled_steps(at_largest)) << "ratio " << ratio << "\n" << at_largest.console;
        double next_up = largest + std::pow(10.0, std::floor(std::log10(largest)) - 2);
        auto above_largest = run_block(modal_line, parameters_of(modal_line, below), u, next_up, 20 * next_up);
        EXPECT_FALSE(above_largest.ok);
        EXPECT_EQ(above_largest.error, coupling_refusal(below, next_up));
    }
}

TEST_P(ModalCouplingLimit, RunsSettledFromTheRequiredImpedance)
{
    // From 1.6 times the ladder impedance on, phase a's energisation from
    // rest settles every step, and every row is the phase-domain solution of
    // the same sections up to the pass tolerance.
    const CouplingLimitCase& c = GetParam();
    const std::vector<double> u = {limit_volts, 0, 0, 0, 0};
    for (double ratio : {1.0001 * required_ratio, 2.0}) {
        Line above = fed_at(c.line, c.step, ratio);
        auto r = run_block(modal_line, parameters_of(modal_line, above), u, c.step, limit_steps * c.step);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(reports_unsettled_steps(r)) << r.console;
        auto reference = phase_a_alone_in_the_phase_domain(above, limit_volts, c.step, limit_steps);
        ASSERT_EQ(r.outputs.size(), reference.size());
        for (int group : {sending_current, sending_voltage, receiving_voltage})
            EXPECT_LT(worst_group_error(r, reference, group, 0), 3e-3) << "ratio " << ratio << " group " << group;
    }
}

// 100 km overhead line (surge impedances 289 Ohm positive, 632 Ohm zero).
constexpr ModeData overhead_positive{0.03, 1e-3, 1.2e-8};
constexpr ModeData overhead_zero{0.3, 3e-3, 7.5e-9};
const Line overhead_line{overhead_positive, overhead_zero, 100, 10, 0.5, 0.01};

INSTANTIATE_TEST_SUITE_P(
    Lines, ModalCouplingLimit,
    ::testing::Values(CouplingLimitCase{"overhead_10_sections", overhead_line, 2e-5},
                      CouplingLimitCase{"overhead_one_section", with_sections(overhead_line, 1), 2e-5},
                      CouplingLimitCase{"overhead_201_sections", with_sections(overhead_line, 201), 2e-5},
                      CouplingLimitCase{"one_km_one_section",
                                        Line{overhead_positive, overhead_zero, 1, 1, 0, 0}, 1e-4},
                      CouplingLimitCase{"long_lossless_zero_mode",
                                        Line{positive_sequence, {0.0, 3e-3, 6e-9}, 600, 10, 0, 0}, 5e-5},
                      CouplingLimitCase{"positive_mode_larger",
                                        Line{overhead_positive, {0.3, 1e-3, 3e-8}, 100, 10, 0, 0}, 2e-5}),
    [](const ::testing::TestParamInfo<CouplingLimitCase>& info) { return std::string(info.param.name); });

TEST(Lines, OverheadLineBehindAStiffSourceRuns)
{
    // 100 km behind 0.5 Ohm + 10 mH at 10 us: 1000.5 Ohm, above 1.6 times
    // the zero chain's 246 Ohm though not 1.6 times its 632 Ohm surge
    // impedance.  Every step settles, and since the sources carry no zero
    // sequence the line is the uncoupled one on the positive-sequence data,
    // row by row within a percent of the peak (the pass tolerance's errors,
    // carried over 1000 steps).
    const double h = 1e-5;
    const std::vector<double> u = {1000, -500, -500, 0, 0};
    auto r = run_block(modal_line, parameters_of(modal_line, overhead_line), u, h, 0.01);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(reports_unsettled_steps(r)) << r.console;
    auto reference = run_block(phase_line, parameters_of(phase_line, overhead_line), u, h, 0.01);
    ASSERT_TRUE(reference.ok) << reference.error;
    ASSERT_EQ(r.outputs.size(), reference.outputs.size());
    // The uncoupled line reports its storage elements' initial values on the first step.
    for (int group : {sending_current, sending_voltage, receiving_voltage})
        EXPECT_LT(worst_group_error(r, rows_of(reference), group, 2), 0.01) << "group " << group;
}

TEST(Lines, ShortLineInOneSectionIsRefused)
{
    // 1 km in one section at 0.1 ms: its zero chain is 13.3 kOhm, far above
    // the source's 801 Ohm (and far from the 632 Ohm surge impedance); run,
    // it would end in a non-finite solution.  Refused with the largest step
    // this source runs at, which then runs.
    Line short_one = with_source(Line{overhead_positive, overhead_zero, 1, 1, 0, 0}, 1.0, 0.08);
    const std::vector<double> u = {1000, -500, -500, 0, 0};
    auto r = run_block(modal_line, parameters_of(modal_line, short_one), u, 1e-4, 0.01);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, " s_modal_section_line: the source impedance R + L/h = 801 Ohm is below 21345.4 Ohm, 1.6 times "
                       "the input impedance of the line's zero-mode chain at the step h = 0.0001 s (13340.9 Ohm; "
                       "positive mode: 8335.84 Ohm; each chain's backward-Euler companion ladder with its far end "
                       "open), so the coupled passes would not settle every step; this source runs at a step of "
                       "1.92e-05 s or less: use such a step, a larger source resistance or inductance, or the line "
                       "of uncoupled phases s_phase_section_line.");
    auto at_largest = run_block(modal_line, parameters_of(modal_line, short_one), u, 1.92e-5, 0.01);
    EXPECT_TRUE(at_largest.ok) << at_largest.error;
    EXPECT_FALSE(reports_unsettled_steps(at_largest)) << at_largest.console;
    // Charged through the source, the open line ends at the source voltages.
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(at_largest.outputs.back()[receiving_voltage + p], u[p], 1.0);
}

// --- refused parameters -----------------------------------------------------------------

struct RefusedCase {
    double sections;
    const char* shown;  // the value as the message prints it
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << "N=" << c.shown; }

class RefusedSectionCount : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSectionCount, StopsAtSizingWithTheReason)
{
    const RefusedCase& c = GetParam();
    for (const char* deliverable : {phase_line, modal_line}) {
        auto r = run_block(deliverable, parameters_of(deliverable, with_sections(short_line, c.sections)),
                           {1, 1, 1, 0, 0}, 1e-4, 1e-3);
        EXPECT_FALSE(r.ok);
        std::string position = deliverable == std::string(phase_line) ? "4" : "7";
        EXPECT_EQ(r.error, std::string(" ") + deliverable + ": the section count (p[" + position +
                               "]) must be from 1 to 201 (truncated toward zero), got " + c.shown + ".");
        EXPECT_TRUE(r.outputs.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedSectionCount,
                         ::testing::Values(RefusedCase{0, "0"}, RefusedCase{0.99, "0.99"}, RefusedCase{-1, "-1"},
                                           RefusedCase{202, "202"}, RefusedCase{1e10, "1e+10"},
                                           RefusedCase{-1e10, "-1e+10"},
                                           RefusedCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
                                           RefusedCase{std::numeric_limits<double>::infinity(), "inf"},
                                           RefusedCase{-std::numeric_limits<double>::infinity(), "-inf"}));

TEST(Lines, ResistiveSectionWithoutLengthIsRefused)
{
    // A series R-L branch of 0 Ohm and 0 H would join its ends with an
    // infinite conductance; without series resistance the inductor's floor holds.
    Line empty = short_line;
    empty.length = 0;
    auto a = run_block(phase_line, parameters_of(phase_line, empty), {1, 1, 1, 0, 0}, 1e-4, 1e-3);
    EXPECT_EQ(a.error, " s_phase_section_line: a section's series resistance and inductance must not both be 0, got "
                       "the resistance per length (p[0]) 2 and the inductance per length (p[1]) 0.001 over the line "
                       "length (p[3]) 0.");
    // The modal line needs shunt capacitance in every section, so a length above 0; a resistance
    // per length too small for the section's length is the same fault.
    auto b = run_block(modal_line, parameters_of(modal_line, empty), {1, 1, 1, 0, 0}, 1e-4, 1e-3);
    EXPECT_EQ(b.error, " s_modal_section_line: the line length (p[6]) must be above 0, got 0.");
    Line vanishing = short_line;
    vanishing.zero.R = 1e-320;
    vanishing.zero.L = 0;
    vanishing.length = 1e-10;
    auto d = run_block(modal_line, parameters_of(modal_line, vanishing), {1, 1, 1, 0, 0}, 1e-4, 1e-3);
    EXPECT_EQ(d.error, " s_modal_section_line: a section's series resistance and inductance must not both be 0, got "
                       "the zero-sequence resistance per length (p[1]) 9.99989e-321 and the zero-sequence inductance "
                       "per length (p[3]) 0 over the line length (p[6]) 1e-10.");
    auto c = run_block(phase_line, parameters_of(phase_line, without_resistance(empty)), {1, 1, 1, 0, 0}, 1e-4,
                       1e-3);
    EXPECT_TRUE(c.ok) << c.error;
}

TEST(Lines, ShortVectorsAreRefused)
{
    auto a = run_block(phase_line, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0}, 1e-4, 1e-3);
    EXPECT_EQ(a.error, " s_phase_section_line: the parameter vector needs 7 values, got 6.");
    auto b = run_block(modal_line, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0}, 1e-4, 1e-3);
    EXPECT_EQ(b.error, " s_modal_section_line: the parameter vector needs 10 values, got 9.");
    auto c = run_block(modal_line, parameters_of(modal_line, short_line), {1, 1, 1, 0}, 1e-4, 1e-3);
    EXPECT_EQ(c.error, " s_modal_section_line: the input port needs width 5, got 4.");
}

TEST(Lines, SectionCountRetunedDuringTheRunStopsIt)
{
    // Sizing has fixed the junctions; a count retuned past the chain's table
    // (or to no number at all) is refused as at sizing, before any pass.
    for (const char* deliverable : {phase_line, modal_line}) {
        const int position = deliverable == std::string(phase_line) ? 4 : 7;
        const std::string refused = std::string(" ") + deliverable + ": the section count (p[" +
                                    std::to_string(position) + "]) must be from 1 to 201 (truncated toward zero), got ";
        const std::pair<double, std::string> cases[] = {{500.0, refused + "500."},
                                                        {std::numeric_limits<double>::quiet_NaN(), refused + "nan."},
                                                        {0.0, refused + "0."}};
        for (const auto& [retuned, message] : cases) {
            std::string error;
            auto plugin = Plugin::open(plugin_path(deliverable), error);
            ASSERT_TRUE(plugin) << error;
            std::vector<double> p = parameters_of(deliverable, short_line);
            BlockInstance block(*plugin, {DialogParameter{p}});
            ConsoleCapture console;
            ASSERT_TRUE(block.configure(5) && block.start()) << block.error();
            const std::vector<double> u = {1, 1, 1, 0, 0};
            ASSERT_TRUE(block.outputs(0.0, true, u) && block.outputs(1e-4, true, u)) << block.error();
            p[position] = retuned;
            block.retune_parameter(p);
            EXPECT_FALSE(block.outputs(2e-4, true, u)) << deliverable << " " << retuned;
            EXPECT_EQ(block.error(), message);
            block.terminate();
        }
    }
}

}  // namespace
