// Every element model that inverts a resistance floors it at 1e-6 Ohm: a
// value below the floor, 0 and negatives included, stamps exactly what 0
// stamps, the floor's 1e6 S; one at the floor or above is used as given; a
// value that is not a number passes.  The series branches floor R plus the
// storage element's companion resistance.
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "tests/elements/model_bench.h"

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double step = 1e-5;

struct FloorModel {
    std::string name;
    std::function<ElementResult(double resistance, EngineState& st)> call;
    double v;  // the iterate's voltage of node 1 (node 2 is ground)
    // What the element's conductance is with the resistance R, by its law.
    std::function<double(double R)> conductance;
};

void PrintTo(const FloorModel& m, std::ostream* os) { *os << m.name; }

SwitchParams with_on_resistance(double resistance)
{
    SwitchParams sp = switch_param_defaults;
    sp.on_resistance = resistance;
    return sp;
}

const double tie = 1e-8;  // the controlled source's tie inside the variable resistor

const FloorModel floor_models[] = {
    {"resistor", [](double R, EngineState& s) { return stamp_resistor(1, 0, R, s); }, 0.5,
     [](double R) { return 1.0 / R; }},
    {"variable_resistor", [](double R, EngineState& s) { return stamp_variable_resistor(1, 0, R, s); }, 0.5,
     [](double R) { return 1.0 / R + tie; }},
    {"gated_switch_closed",
     [](double R, EngineState&) { return add_gated_switch(1, 0, 1.0, with_on_resistance(R)); }, 0.5,
     [](double R) { return 1.0 / R + tie; }},
    {"diode_conducting", [](double R, EngineState& s) { return stamp_diode(1, 0, with_on_resistance(R), s); }, 2.0,
     [](double R) { return 1.0 / R; }},
    {"thyristor_conducting",
     [](double R, EngineState& s) { return stamp_thyristor(1, 0, 1.0, with_on_resistance(R), s); }, 2.0,
     [](double R) { return 1.0 / R; }},
    {"igbt_switch_conducting",
     [](double R, EngineState& s) { return stamp_igbt_diode(1, 0, 1.0, with_on_resistance(R), s); }, 2.0,
     [](double R) { return 1.0 / R; }},
    {"igbt_antiparallel_diode_conducting",
     [](double R, EngineState& s) { return stamp_igbt_diode(1, 0, 0.0, with_on_resistance(R), s); }, -2.0,
     [](double R) { return 1.0 / R; }},
    // Without inductance the R-L branch is its resistance alone.
    {"series_rl_without_inductance", [](double R, EngineState& s) { return stamp_series_rl(1, 0, R, 0.0, 0.0, s); },
     0.5, [](double R) { return 1.0 / R; }},
    // L/dt = 1e-15 Ohm: below the floor, R makes up the difference.
    {"series_rl_tiny_inductance", [](double R, EngineState& s) { return stamp_series_rl(1, 0, R, 1e-20, 0.0, s); },
     0.5, [](double R) { return 1.0 / (R + 1e-20 / step); }},
    // dt/C = 1e-305 Ohm.
    {"series_rc_huge_capacitance",
     [](double R, EngineState& s) { return stamp_series_rc(1, 0, R, 1e300, s); }, 0.5,
     [](double R) { return 1.0 / (R + step / 1e300); }},
};

struct Stamped {
    double conductance;  // G(1, 1)
    double current;      // slot 0
};

Stamped stamp_with(const FloorModel& m, double resistance)
{
    Circuit call = [&](EngineState& s) { return m.call(resistance, s); };
    Bench b;
    b.count(call);
    current_time = 2 * step;  // past the first step
    current_step = step;
    b.x(1) = m.v;
    ElementResult r = b.stamp(call);
    return {b.G(1, 1), r.slot[result_slot::current]};
}

class ResistanceFloor : public ::testing::TestWithParam<FloorModel> {};

}  // namespace

TEST_P(ResistanceFloor, BelowTheFloorStampsTheFloor)
{
    const FloorModel& m = GetParam();
    const Stamped zero = stamp_with(m, 0.0);
    EXPECT_NEAR(zero.conductance, 1e6, 1e6 * 1e-9);
    for (double resistance : {-5.0, 1e-15, 1e-20, 4.9e-324, 9.99e-7}) {
        SCOPED_TRACE(m.name + " R = " + std::to_string(resistance));
        const Stamped s = stamp_with(m, resistance);
        EXPECT_EQ(s.conductance, zero.conductance);
        EXPECT_EQ(s.current, zero.current);
    }
}

TEST_P(ResistanceFloor, AtTheFloorOrAboveIsUsedAsGiven)
{
    const FloorModel& m = GetParam();
    for (double resistance : {1e-6, 1.5e-6, 10.0}) {
        SCOPED_TRACE(m.name + " R = " + std::to_string(resistance));
        const double expected = m.conductance(resistance);
        EXPECT_NEAR(stamp_with(m, resistance).conductance, expected, expected * 1e-12);
    }
    EXPECT_TRUE(std::isnan(stamp_with(m, not_a_number).conductance));
}

INSTANTIATE_TEST_SUITE_P(EveryModelThatInvertsAResistance, ResistanceFloor, ::testing::ValuesIn(floor_models),
                         [](const auto& info) { return info.param.name; });
