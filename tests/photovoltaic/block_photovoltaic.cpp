// The photovoltaic array block against the single-diode equation, solved
// here by bisection, and against the current balance of its DC bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

constexpr double thermal_voltage = 0.0257;  // V per cell, fixed
constexpr double sensing_resistance = 1e-6;  // between the array node and the bus
// The factors are kept while no matrix value moves by more than 1e-7, so a
// settled diode chain may carry up to 1e-7 S times its voltage more or less
// than the diode equation gives: the bound of a steady array current.
constexpr double kept_factor_conductance = 1e-7;

// A 54-cell, 200 W class module; two in series, three strings, on a small bus.
struct Array {
    double isc = 8.21, voc = 32.9, ki = 0.0032, kv = -0.123, ideality = 1.3, rs = 0.221, rsh = 415.4;
    double cells = 54, modules = 2, strings = 3;
    double capacitance = 1e-5, initial_voltage = 0, resistance = 1e9;

    std::vector<double> params() const
    {
        return {isc, voc, ki, kv, ideality, rs, rsh, cells, modules, strings, capacitance, initial_voltage,
                resistance};
    }
};

struct Conditions {
    double irradiance;
    double temperature;  // degC
};

// Root of an increasing or decreasing f between lo and hi.
double bisect(const std::function<double(double)>& f, double lo, double hi)
{
    double flo = f(lo);
    EXPECT_LT(flo * f(hi), 0.0) << "no sign change in [" << lo << ", " << hi << "]";
    for (int k = 0; k < 200 && hi - lo > 1e-14 * (std::fabs(lo) + std::fabs(hi)); ++k) {
        double mid = 0.5 * (lo + hi);
        double fm = f(mid);
        if ((fm < 0) == (flo < 0)) {
            lo = mid;
            flo = fm;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

// One string by the single-diode equation:
//   I = Iph - I0 (exp(Vd / (N n Vt)) - 1) - Vd / Rsh,   V = Vd - I Rs
// with the string's Rs and Rsh, N cells in series, the photocurrent scaled
// from the short-circuit current by irradiance, and I0 from the open-circuit
// condition at 1000 W/m2; short-circuit current and open-circuit voltage
// move linearly with temperature.
struct SingleDiodeString {
    double photocurrent, saturation_current, chain_voltage_scale, series_resistance, shunt_resistance;
    double cell_open_circuit_voltage, cells_in_series;

    SingleDiodeString(const Array& a, Conditions c)
    {
        double dT = c.temperature + 273.15 - 298.15;
        double isc = a.isc + dT * a.ki;
        double nvt = a.ideality * thermal_voltage;
        cell_open_circuit_voltage = (a.voc + dT * a.kv) / std::trunc(a.cells);
        cells_in_series = std::trunc(a.cells) * std::trunc(a.modules);
        photocurrent = isc * c.irradiance / 1000.0;
        saturation_current = isc / (std::exp(cell_open_circuit_voltage / nvt) - 1.0);
        chain_voltage_scale = cells_in_series * nvt;
        series_resistance = std::trunc(a.modules) * a.rs;
        shunt_resistance = std::trunc(a.modules) * a.rsh;
    }

    double current_at_chain_voltage(double vd) const
    {
        return photocurrent - saturation_current * (std::exp(vd / chain_voltage_scale) - 1.0) -
               vd / shunt_resistance;
    }

    // Current leaving the string at terminal voltage v.
    double current(double v) const
    {
        // Vd - Rs I(Vd) rises with Vd; it is below v at min(v, 0) - 1 and
        // above it at max(v, 0) + Rs (Iph + I0) + 1.
        auto terminal = [&](double vd) { return vd - series_resistance * current_at_chain_voltage(vd) - v; };
        double vd = bisect(terminal, std::min(v, 0.0) - 1.0,
                           std::max(v, 0.0) + series_resistance * (photocurrent + saturation_current) + 1.0);
        return current_at_chain_voltage(vd);
    }
};

// The array on its bus at steady state: the array-node voltage where the
// strings deliver what the resistor and the sink take.
struct OperatingPoint {
    double voltage, current;
};

OperatingPoint steady_operating_point(const Array& a, Conditions c, double load_current)
{
    SingleDiodeString s(a, c);
    double n = std::trunc(a.strings);
    auto excess = [&](double v) {
        double i = n * s.current(v);
        return i - (v - sensing_resistance * i) / a.resistance - load_current;
    };
    double v = bisect(excess, -50.0, 200.0);
    return {v, n * s.current(v)};
}

// Maximum of v * I(v) by golden-section search over [0, open-circuit voltage].
OperatingPoint maximum_power_point(const Array& a, Conditions c)
{
    SingleDiodeString s(a, c);
    double n = std::trunc(a.strings);
    double voc = bisect([&](double v) { return s.current(v); }, 0.0, 200.0);
    auto power = [&](double v) { return v * n * s.current(v); };
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double lo = 0, hi = voc;
    for (int k = 0; k < 200; ++k) {
        double v1 = hi - ratio * (hi - lo), v2 = lo + ratio * (hi - lo);
        if (power(v1) < power(v2))
            lo = v1;
        else
            hi = v2;
    }
    double v = 0.5 * (lo + hi);
    return {v, n * s.current(v)};
}

const std::vector<double>& last_outputs(const SimulationResult& r) { return r.outputs.back(); }

// How far a steady array current may sit from the diode equation's at the
// array voltage v (chain voltages differ from v by the series drop).
double steady_current_tolerance(const Array& a, double v, double i)
{
    return std::trunc(a.strings) * kept_factor_conductance * (std::fabs(v) + a.modules * a.rs * std::fabs(i)) +
           1e-9 * std::fabs(i) + 1e-9;
}

}  // namespace

// --- the circuit's shape ------------------------------------------------------------------

struct ShapeCase {
    double strings;
    int system_size;
};

class PhotovoltaicShape : public ::testing::TestWithParam<ShapeCase> {};

// Bus, array node and one node per string; no branch unknowns.
TEST_P(PhotovoltaicShape, HasOneUnknownPerStringBesidesBusAndArrayNode)
{
    Array a;
    a.strings = GetParam().strings;
    auto r = run_block("s_photovoltaic_array", a.params(), {1000, 25, 0}, 1e-5, 1e-4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.port_widths, (std::vector<int>{1, 1, 1}));
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].block_name, "photovoltaic_array");
    EXPECT_EQ(stats[0].system_size, GetParam().system_size);
}

INSTANTIATE_TEST_SUITE_P(Photovoltaic, PhotovoltaicShape,
                         ::testing::Values(ShapeCase{1, 3}, ShapeCase{10, 12}, ShapeCase{0, 2},
                                           ShapeCase{2.9, 4}),  // the count truncates toward zero
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                             return "strings_" + std::to_string(info.index);
                         });

TEST(Photovoltaic, ArrayWithoutStringsDeliversNothing)
{
    Array a;
    a.strings = 0;
    a.initial_voltage = 10;
    a.resistance = 100;
    auto r = run_block("s_photovoltaic_array", a.params(), {1000, 25, 0}, 1e-5, 1e-3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(last_outputs(r)[0], 0.0, 1e-9);
    EXPECT_NEAR(last_outputs(r)[1], 0.0, 1e-9);
}

// --- the single-diode curve -----------------------------------------------------------------

struct CurveCase {
    const char* name;
    Conditions conditions;
    double strings;
};

const CurveCase curve_cases[] = {
    {"standard", {1000, 25}, 3},
    {"dim_and_hot", {600, 50}, 3},
    {"dim_and_cold", {250, -10}, 1},
    {"bright_and_warm", {1100, 40}, 5},
};

class PhotovoltaicCurve : public ::testing::TestWithParam<CurveCase> {};

// A bus held near 0 V draws strings x photocurrent, less what the shunts and
// diodes take at the series resistors' drop; the array node sits the
// sensing resistor's drop above the bus.
TEST_P(PhotovoltaicCurve, ShortCircuitCurrentIsStringsTimesPhotocurrent)
{
    const CurveCase& c = GetParam();
    Array a;
    a.strings = c.strings;
    a.resistance = 1e-3;
    auto r = run_block("s_photovoltaic_array", a.params(), {c.conditions.irradiance, c.conditions.temperature, 0},
                       1e-5, 2e-3);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = last_outputs(r);
    double dT = c.conditions.temperature - 25.0;
    double photocurrent = (a.isc + dT * a.ki) * c.conditions.irradiance / 1000.0;
    EXPECT_NEAR(y[0], c.strings * photocurrent, 2e-3 * c.strings * photocurrent);
    OperatingPoint op = steady_operating_point(a, c.conditions, 0);
    EXPECT_NEAR(y[0], op.current, steady_current_tolerance(a, op.voltage, op.current));
    EXPECT_NEAR(y[1], op.voltage, 1e-9);
    EXPECT_NEAR(y[1], y[0] * (a.resistance + sensing_resistance), 1e-10);
    EXPECT_NEAR(y[2], 0.0, 1e-7);
}

// With no load and near-ideal shunts the bus rises to modules x the module
// open-circuit voltage at the cell temperature, for any number of strings.
TEST_P(PhotovoltaicCurve, OpenCircuitVoltageFollowsTemperature)
{
    const CurveCase& c = GetParam();
    Array a;
    a.strings = c.strings;
    a.rsh = 1e12;
    auto r = run_block("s_photovoltaic_array", a.params(), {c.conditions.irradiance, c.conditions.temperature, 0},
                       1e-5, 3e-3);
    ASSERT_TRUE(r.ok) << r.error;
    const auto& y = last_outputs(r);
    double dT = c.conditions.temperature - 25.0;
    if (c.conditions.irradiance == 1000.0) {
        EXPECT_NEAR(y[1], a.modules * (a.voc + dT * a.kv), 1e-5);  // I0 is set by this very condition
    }
    OperatingPoint op = steady_operating_point(a, c.conditions, 0);
    EXPECT_NEAR(y[1], op.voltage, 1e-5);
    EXPECT_NEAR(y[0], 0.0, steady_current_tolerance(a, op.voltage, 0));
}

// With the resistor that the maximum power point sees as its load, the bus
// settles there; 5 % more or less resistance gives less power.
TEST_P(PhotovoltaicCurve, SettlesAtTheMaximumPowerPointOfItsMatchedLoad)
{
    const CurveCase& c = GetParam();
    Array a;
    a.strings = c.strings;
    OperatingPoint mpp = maximum_power_point(a, c.conditions);
    double matched = (mpp.voltage - sensing_resistance * mpp.current) / mpp.current;
    std::vector<double> power;
    for (double scale : {1.0, 0.95, 1.05}) {
        a.resistance = matched * scale;
        auto r = run_block("s_photovoltaic_array", a.params(),
                           {c.conditions.irradiance, c.conditions.temperature, 0}, 1e-5, 1e-2);
        ASSERT_TRUE(r.ok) << r.error;
        const auto& y = last_outputs(r);
        power.push_back(y[0] * y[1]);
        if (scale == 1.0) {
            EXPECT_NEAR(y[1], mpp.voltage, 1e-5 * mpp.voltage);
            EXPECT_NEAR(y[0], mpp.current, steady_current_tolerance(a, mpp.voltage, mpp.current));
        }
    }
    // Flat at its top: off only by what the kept factors allow the current.
    EXPECT_NEAR(power[0], mpp.voltage * mpp.current,
                1e-6 * power[0] + mpp.voltage * steady_current_tolerance(a, mpp.voltage, mpp.current));
    EXPECT_LT(power[1], power[0]);
    EXPECT_LT(power[2], power[0]);
}

INSTANTIATE_TEST_SUITE_P(Photovoltaic, PhotovoltaicCurve, ::testing::ValuesIn(curve_cases),
                         [](const ::testing::TestParamInfo<CurveCase>& info) {
                             return std::string(info.param.name);
                         });

// The load current is drawn out of the bus at any operating point.
TEST(Photovoltaic, LoadCurrentMovesTheOperatingPointAlongTheCurve)
{
    Array a;
    a.resistance = 50;
    for (double load : {5.0, 12.0, 17.0}) {
        auto r = run_block("s_photovoltaic_array", a.params(), {800, 35, load}, 1e-5, 1e-2);
        ASSERT_TRUE(r.ok) << r.error;
        OperatingPoint op = steady_operating_point(a, {800, 35}, load);
        EXPECT_NEAR(last_outputs(r)[1], op.voltage, 1e-5 * op.voltage) << "load " << load;
        EXPECT_NEAR(last_outputs(r)[0], op.current, steady_current_tolerance(a, op.voltage, op.current))
            << "load " << load;
    }
}

// In the dark the strings only load the bus: a current fed into it flows
// through the diode chains and shunts.
TEST(Photovoltaic, DarkArrayTakesTheFedCurrentThroughItsDiodes)
{
    Array a;
    const double fed = 2;
    auto r = run_block("s_photovoltaic_array", a.params(), {0, 25, -fed}, 1e-5, 1e-2);
    ASSERT_TRUE(r.ok) << r.error;
    OperatingPoint op = steady_operating_point(a, {0, 25}, -fed);
    EXPECT_NEAR(op.current, -fed, 1e-6);
    EXPECT_NEAR(last_outputs(r)[1], op.voltage, 1e-5 * op.voltage);
    EXPECT_NEAR(last_outputs(r)[0], op.current, steady_current_tolerance(a, op.voltage, op.current));
}

// A bus charged to near the largest double overflows the solve: the block
// stops instead of carrying NaN on.
TEST(Photovoltaic, StopsWhenTheSolutionIsNotFinite)
{
    Array a;
    a.initial_voltage = 1.7e308;
    auto r = run_block("s_photovoltaic_array", a.params(), {1000, 25, 0}, 1e-5, 1e-3);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, " At t = 1e-05 s the circuit's solution is not finite: an input or a parameter is out of "
                       "range, or the step is too large for the circuit.");
    EXPECT_EQ(r.times.size(), 1u);  // only time 0: the first step is refused
}

// --- the DC bus --------------------------------------------------------------------------------

// While the bus charges, the array current is the load current plus the
// resistor's plus the capacitor's (the bus is the array node less the
// sensing drop).  The first step's capacitor reports its initial voltage.
TEST(Photovoltaic, BusCurrentsBalanceWhileItCharges)
{
    Array a;
    a.capacitance = 1e-3;
    a.initial_voltage = 5;
    a.resistance = 20;
    const double load = 4;
    auto r = run_block("s_photovoltaic_array", a.params(), {900, 30, load}, 1e-5, 1.5e-3);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_GT(r.times.size(), 100u);
    for (size_t k = 2; k < r.times.size(); ++k) {
        const auto& y = r.outputs[k];
        double bus = y[1] - sensing_resistance * y[0];
        EXPECT_NEAR(y[0], load + bus / a.resistance + y[2], 1e-6) << "t=" << r.times[k];
        EXPECT_GT(y[2], 1.0) << "t=" << r.times[k];  // the capacitor still takes a real share
    }
}

// --- the passes from far off -------------------------------------------------------------------

namespace {

constexpr double settle_tolerance = 1e-4;  // the block's, relative and absolute
constexpr double capacitance_floor = 1e-12;

// The voltage of an unloaded string: the single-diode equation at I = 0,
// where the chain takes the whole photocurrent less the shunt's share.
double open_circuit_voltage(const Array& a, Conditions c)
{
    SingleDiodeString s(a, c);
    return bisect([&](double v) { return s.current_at_chain_voltage(v); }, 0.0, 10.0 * s.cells_in_series);
}

// A row is the iterate its step's last pass started from, which lies within
// the settle test's reach of the step's solution.
double within_a_settled_pass(double v) { return settle_tolerance * std::fabs(v) + settle_tolerance; }

bool reports_unsettled_steps(const SimulationResult& r) { return r.console.find("UNSETTLED") != std::string::npos; }

struct OpenBusCase {
    double capacitance;
    double step;
};

void PrintTo(const OpenBusCase& c, std::ostream* os) { *os << "C " << c.capacitance << ", step " << c.step; }

std::string open_bus_name(const ::testing::TestParamInfo<OpenBusCase>& info)
{
    auto tag = [](double v) {
        if (v == 0) return std::string("0");
        int e = static_cast<int>(std::lround(-std::log10(v)));
        return "1em" + std::to_string(e);
    };
    return "C_" + tag(info.param.capacitance) + "_h_" + tag(info.param.step);
}

}  // namespace

class PhotovoltaicOpenBus : public ::testing::TestWithParam<OpenBusCase> {};

// The array on an open bus from rest: the first pass sees the cells without
// current and its solve puts the bus far beyond the open-circuit voltage
// (the photocurrent into the bus capacitor and the shunts alone).  The passes
// climb to the diode equation's root instead of overshooting, so every step
// settles, no row lies beyond the open-circuit voltage, and the bus rests
// there once charged, with no current.
TEST_P(PhotovoltaicOpenBus, SettlesEveryStepAndStaysAtTheOpenCircuitVoltage)
{
    const OpenBusCase& c = GetParam();
    Array a;
    a.capacitance = c.capacitance;
    a.resistance = std::numeric_limits<double>::infinity();
    const Conditions standard{1000, 25};
    const int steps = 200;
    auto r = run_block("s_photovoltaic_array", a.params(), {standard.irradiance, standard.temperature, 0}, c.step,
                       steps * c.step);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(reports_unsettled_steps(r)) << r.console;
    ASSERT_EQ(r.outputs.size(), static_cast<size_t>(steps + 1));
    double voc = open_circuit_voltage(a, standard);
    EXPECT_NEAR(voc, 65.77, 0.005);
    for (size_t k = 1; k < r.outputs.size(); ++k) {
        EXPECT_LT(r.outputs[k][1], voc + within_a_settled_pass(voc)) << "t=" << r.times[k];
        EXPECT_GT(r.outputs[k][1], -within_a_settled_pass(0)) << "t=" << r.times[k];
    }
    // Charged by the whole photocurrent, the bus takes C Voc / (strings Isc)
    // to reach the open-circuit voltage; the shortest a step can be is one step.
    double charging_time = std::max(c.capacitance, capacitance_floor) * voc / (a.strings * a.isc);
    if (10 * charging_time < steps * c.step) {
        const auto& y = last_outputs(r);
        EXPECT_NEAR(y[1], voc, 1e-6 * voc);
        EXPECT_NEAR(y[0], 0.0, steady_current_tolerance(a, voc, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Photovoltaic, PhotovoltaicOpenBus,
                         ::testing::Values(OpenBusCase{0, 1e-6}, OpenBusCase{0, 1e-5}, OpenBusCase{0, 1e-4},
                                           OpenBusCase{0, 1e-3}, OpenBusCase{1e-8, 1e-6}, OpenBusCase{1e-8, 1e-5},
                                           OpenBusCase{1e-8, 1e-4}, OpenBusCase{1e-8, 1e-3},
                                           OpenBusCase{1e-6, 1e-6}, OpenBusCase{1e-6, 1e-5},
                                           OpenBusCase{1e-6, 1e-4}, OpenBusCase{1e-6, 1e-3},
                                           OpenBusCase{1e-3, 1e-6}, OpenBusCase{1e-3, 1e-3}),
                         open_bus_name);

namespace {

// The bus by backward Euler at step h, solved here for each step: the
// strings deliver what the capacitor, the resistor and the sink take, the
// capacitor's voltage of the step before (its initial voltage on the first
// step) behind C / h.  Returns the array-node voltage and the array current
// of each step.
std::vector<OperatingPoint> bus_by_backward_euler(const Array& a, Conditions c, double load, double h, int steps)
{
    SingleDiodeString s(a, c);
    double n = std::trunc(a.strings);
    double gc = std::max(a.capacitance, capacitance_floor) / h;
    double previous = a.initial_voltage;
    std::vector<OperatingPoint> points;
    for (int k = 0; k < steps; ++k) {
        auto excess = [&](double v) {
            double i = n * s.current(v);
            double bus = v - sensing_resistance * i;
            return i - bus / a.resistance - load - gc * (bus - previous);
        };
        // Beyond the resistor's drop of the load and the step before's
        // voltage, the chains clamp the bus within a few hundred volts.
        double reach = std::fabs(previous) + 200.0;
        if (std::isfinite(a.resistance)) reach += std::fabs(load) * a.resistance;
        double v = bisect(excess, -reach, reach);
        double i = n * s.current(v);
        points.push_back({v, i});
        previous = v - sensing_resistance * i;
    }
    return points;
}

struct TrajectoryCase {
    const char* name;
    double capacitance, initial_voltage, resistance, load, step;
    int steps;
};

void PrintTo(const TrajectoryCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class PhotovoltaicBusTrajectory : public ::testing::TestWithParam<TrajectoryCase> {};

// Whatever the first passes of a step see, the step ends on the backward-Euler
// solution of the single-diode equation on its bus: from rest under a load
// on a small bus, from a bus charged far above the open-circuit voltage
// (the chains take thousands of amperes through the series resistance), and
// on an open bus fed with a current beyond the short-circuit current.
TEST_P(PhotovoltaicBusTrajectory, EveryStepIsTheSingleDiodeEquationsBackwardEulerStep)
{
    const TrajectoryCase& c = GetParam();
    Array a;
    a.capacitance = c.capacitance;
    a.initial_voltage = c.initial_voltage;
    a.resistance = c.resistance;
    const Conditions standard{1000, 25};
    auto r = run_block("s_photovoltaic_array", a.params(), {standard.irradiance, standard.temperature, c.load},
                       c.step, c.steps * c.step);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(reports_unsettled_steps(r)) << r.console;
    ASSERT_EQ(r.outputs.size(), static_cast<size_t>(c.steps + 1));
    std::vector<OperatingPoint> expected = bus_by_backward_euler(a, standard, c.load, c.step, c.steps);
    // The array current follows the bus voltage through the capacitor and
    // the resistor; the kept factors leave a chain's current off by at most
    // 1e-7 S times its voltage.
    double bus_conductance = std::max(a.capacitance, capacitance_floor) / c.step + 1.0 / a.resistance;
    for (int k = 1; k <= c.steps; ++k) {
        const auto& y = r.outputs[k];
        const OperatingPoint& e = expected[k - 1];
        double voltage_tolerance = within_a_settled_pass(e.voltage);
        EXPECT_NEAR(y[1], e.voltage, voltage_tolerance) << "t=" << r.times[k];
        EXPECT_NEAR(y[0], e.current,
                    bus_conductance * voltage_tolerance + steady_current_tolerance(a, e.voltage, e.current))
            << "t=" << r.times[k];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Photovoltaic, PhotovoltaicBusTrajectory,
    ::testing::Values(TrajectoryCase{"lightly_loaded_small_bus_from_rest", 1e-8, 0, 100, 2, 1e-6, 50},
                      TrajectoryCase{"lightly_loaded_bus_at_its_floor", 0, 0, 100, 2, 1e-4, 20},
                      TrajectoryCase{"loaded_bus_from_rest_at_a_long_step", 1e-6, 0, 2.5, 2, 1e-3, 20},
                      TrajectoryCase{"bus_charged_far_above_open_circuit", 1e-5, 1e4, 1e9, 0, 1e-5, 100},
                      TrajectoryCase{"open_bus_fed_beyond_short_circuit", 0, 0,
                                     std::numeric_limits<double>::infinity(), -30, 1e-4, 20}),
    [](const ::testing::TestParamInfo<TrajectoryCase>& info) { return std::string(info.param.name); });

// --- the step's tolerance ----------------------------------------------------------------------

namespace {

// The first step's Newton passes on the bus, array and string nodes (all
// strings alike), each linearising the cells at the iterate before it and
// starting from zero; the step ends when every unknown moved by less than
// tol |x| + tol.  Returns the pass count and the iterate the last pass
// started from, which is what the outputs report.
struct NewtonRun {
    int passes;
    double bus, array_node, string_node;
};

NewtonRun first_step_newton(const Array& a, Conditions c, double load, double h, double tol)
{
    SingleDiodeString s(a, c);
    double n_strings = std::trunc(a.strings);
    double nvt = a.ideality * thermal_voltage;
    double n = s.cells_in_series;
    double gc = a.capacitance / h, gr = 1.0 / a.resistance, gse = 1.0 / sensing_resistance;
    double gs = 1.0 / s.series_resistance, gsh = 1.0 / s.shunt_resistance;
    double x[3] = {0, 0, 0};
    NewtonRun run{0, 0, 0, 0};
    while (run.passes < 100) {
        run.passes += 1;
        run.bus = x[0];
        run.array_node = x[1];
        run.string_node = x[2];
        double vc = x[2] / n;
        double e = std::exp(vc / nvt);
        double g = e * s.saturation_current / nvt;
        double ieq = (e - 1.0) * s.saturation_current - g * vc;
        // Tridiagonal nodal equations, solved by elimination.
        double d0 = gc + gr + gse, u0 = -gse, b0 = gc * a.initial_voltage - load;
        double l1 = -gse, d1 = gse + n_strings * gs, u1 = -n_strings * gs, b1 = 0;
        double l2 = -gs, d2 = gs + g / n + gsh, b2 = s.photocurrent - ieq;
        d1 -= l1 / d0 * u0;
        b1 -= l1 / d0 * b0;
        d2 -= l2 / d1 * u1;
        b2 -= l2 / d1 * b1;
        double next[3];
        next[2] = b2 / d2;
        next[1] = (b1 - u1 * next[2]) / d1;
        next[0] = (b0 - u0 * next[1]) / d0;
        bool settled = true;
        for (int i = 0; i < 3; ++i) {
            settled = settled && std::fabs(next[i] - x[i]) < tol * std::fabs(next[i]) + tol;
            x[i] = next[i];
        }
        if (settled) break;
    }
    return run;
}

}  // namespace

// One step from a bus charged to 20 V: the cells rise gently enough that no
// pass needs its cell voltage limited, so the passes are the plain Newton
// iterations of the diode equation, and the block stops them at 1e-4 where
// the usual 1e-3 would have stopped sooner.
TEST(Photovoltaic, StepSettlesToTheTighterTolerance)
{
    Array a;
    a.capacitance = 1e-5;
    a.initial_voltage = 20;
    a.resistance = 5;
    const Conditions c{1000, 25};
    const double h = 1e-5, load = 1;
    NewtonRun loose = first_step_newton(a, c, load, h, 1e-3);
    NewtonRun tight = first_step_newton(a, c, load, h, 1e-4);
    ASSERT_LT(loose.passes, tight.passes);  // the case tells the two tolerances apart

    struct Variant {
        const char* deliverable;
        NewtonRun expected;
    };
    for (const Variant& v : {Variant{"t_photovoltaic_array_loose", loose}, Variant{"s_photovoltaic_array", tight}}) {
        auto r = run_block(v.deliverable, a.params(), {c.irradiance, c.temperature, load}, h, h);
        ASSERT_TRUE(r.ok) << v.deliverable << ": " << r.error;
        auto stats = parse_statistics(r.console);
        ASSERT_EQ(stats.size(), 1u);
        EXPECT_EQ(stats[0].solver_count, v.expected.passes) << v.deliverable;
        const auto& y = last_outputs(r);
        EXPECT_NEAR(y[1], v.expected.array_node, 1e-9 * std::fabs(v.expected.array_node) + 1e-12)
            << v.deliverable;
        EXPECT_NEAR(y[0], (v.expected.array_node - v.expected.bus) / sensing_resistance,
                    1e-6 * std::fabs(y[0]) + 1e-6)
            << v.deliverable;
    }
}

// --- rejected parameters -----------------------------------------------------------------------

struct RejectCase {
    const char* name;
    int index;
    double value;
    std::string message;
};

class PhotovoltaicRejects : public ::testing::TestWithParam<RejectCase> {};

// Counts that decide the element calls or divide the model are checked at
// sizing: the block stops with its reason instead of solving.
TEST_P(PhotovoltaicRejects, StopsAtSizingWithTheReason)
{
    const RejectCase& c = GetParam();
    std::vector<double> p = Array{}.params();
    p[c.index] = c.value;
    auto r = run_block("s_photovoltaic_array", p, {1000, 25, 0}, 1e-5, 1e-4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, " s_photovoltaic_array: " + c.message);
    EXPECT_TRUE(r.outputs.empty());
}

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Photovoltaic, PhotovoltaicRejects,
    ::testing::Values(
        RejectCase{"no_cells", 7, 0.0, "the cells per module (p[7]) must be from 1 to 10000 (truncated toward zero), got 0."},
        RejectCase{"half_a_cell", 7, 0.5,
                   "the cells per module (p[7]) must be from 1 to 10000 (truncated toward zero), got 0.5."},
        RejectCase{"cells_nan", 7, not_a_number,
                   "the cells per module (p[7]) must be from 1 to 10000 (truncated toward zero), got nan."},
        RejectCase{"too_many_cells", 7, 1e5,
                   "the cells per module (p[7]) must be from 1 to 10000 (truncated toward zero), got 100000."},
        RejectCase{"modules_infinite", 8, infinite,
                   "the modules per string (p[8]) must be from 1 to 10000 (truncated toward zero), got inf."},
        RejectCase{"negative_modules", 8, -2.0,
                   "the modules per string (p[8]) must be from 1 to 10000 (truncated toward zero), got -2."},
        RejectCase{"strings_nan", 9, not_a_number,
                   "the parallel string count (p[9]) must be from 0 to 1000 (truncated toward zero), got nan."},
        RejectCase{"negative_strings", 9, -1.0,
                   "the parallel string count (p[9]) must be from 0 to 1000 (truncated toward zero), got -1."},
        RejectCase{"too_many_strings", 9, 1001.0,
                   "the parallel string count (p[9]) must be from 0 to 1000 (truncated toward zero), got 1001."},
        RejectCase{"zero_ideality", 4, 0.0, "the diode ideality factor (p[4]) must be above 0, got 0."},
        RejectCase{"negative_ideality", 4, -1.3, "the diode ideality factor (p[4]) must be above 0, got -1.3."},
        RejectCase{"ideality_nan", 4, not_a_number, "the diode ideality factor (p[4]) must be above 0, got nan."},
        RejectCase{"ideality_infinite", 4, infinite, "the diode ideality factor (p[4]) must be a finite number, got inf."}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// The block reads 13 parameters and 3 inputs.
TEST(Photovoltaic, RejectsShortParameterVectorAndNarrowInput)
{
    std::vector<double> p = Array{}.params();
    p.pop_back();
    auto r = run_block("s_photovoltaic_array", p, {1000, 25, 0}, 1e-5, 1e-4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, " s_photovoltaic_array: the parameter vector needs 13 values, got 12.");
    r = run_block("s_photovoltaic_array", Array{}.params(), {1000, 25}, 1e-5, 1e-4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, " s_photovoltaic_array: the input port needs width 3, got 2.");
}
