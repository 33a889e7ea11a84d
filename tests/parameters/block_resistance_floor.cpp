// A resistance below the element floor of 1e-6 Ohm is the floor's short
// wherever a block turns a parameter into a resistance: run through the host,
// 1e-15, 1e-20 and the subnormal values write, bit for bit, the rows and the
// statistics that the floor itself writes (a resistance of 0 where 0 is the
// short; where 0 has a meaning of its own or is refused, the value whose
// element resistance is exactly the floor).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct FloorCase {
    const char* name;
    const char* deliverable;
    std::vector<double> parameters;
    int position;      // the resistance parameter under test
    double reference;  // the value that is the floor's short there
    std::vector<double> inputs;
    double stop;
};

void PrintTo(const FloorCase& c, std::ostream* os) { *os << c.name; }

const std::vector<double> field_machine = {0.5, 0.002, 1.0, 0.003, 0.003, 0.02, 0.03, 2.0, 0.003, 4, 0.01, 0};
const std::vector<double> field_machine_inputs = {100, -50, -50, 10, 0};
const std::vector<double> dc_machine = {1, 0.005, 100, 1, 1, 1, 0.01, 0.01};
const std::vector<double> wound_rotor = {0.5, 0.002, 0.125, 0.0005, 0.05, 2.0, 4, 0.01, 0};
const std::vector<double> wound_rotor_inputs = {100, -50, -50, 5, -2, -3, 0};
const std::vector<double> station = {10e-3, 1e-3, 2.0, 2e-3, 4.0, 2.0, 0.01, 2.0, 0.5, 0.5};
// Unequal arms, an unbalanced grid, a DC load, the breaker closed.
const std::vector<double> station_inputs = {2000, 1000, 1500, 1500, 500, 2500, 5000, -1500, -2000, 5, 1, 0, 0, 0};
const std::vector<double> photovoltaic = {8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 415.4, 54, 2, 3, 1e-5, 0, 2.5};
const std::vector<double> pv_inputs = {1000, 25, 0};
const std::vector<double> line_inputs = {1000, -500, -500, 2, -1};

std::vector<double> with(std::vector<double> p, int k, double v)
{
    p[k] = v;
    return p;
}

const FloorCase floor_cases[] = {
    // loads: series R, R across L, R in series with C, shunt R
    {"vfed_series_load_resistance", "s_vfed_series_load", {10, 0.01, 0, 1e9}, 0, 0.0, {100, 0}, 2e-3},
    {"ifed_series_load3_parallel_resistance", "s_ifed_series_load3", {10, 0.01, 1e9}, 2, 0.0,
     {10, -5, -5, 1, 0, -1}, 2e-3},
    {"vfed_shunt_load_series_resistance", "s_vfed_shunt_load", {10, 1e-3, 0, 0.1}, 3, 0.0, {10, 1}, 2e-3},
    {"ifed_shunt_load_resistance", "s_ifed_shunt_load", {10, 1e-3, 0}, 0, 0.0, {10, 1}, 2e-3},
    {"vfed_shunt_load3_resistance", "s_vfed_shunt_load3", {10, 1e-3, 0.1}, 0, 0.0, {10, -5, -5, 1, 0, 0}, 2e-3},
    // converters: a DC link's resistor, the station's grid, winding, star and fault resistances
    {"ttype_threephase_link_resistance", "s_ttype_threephase_bridge", {0.01, 0.01, 100, 1e9}, 3, 0.0,
     {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 10, -5, -5, 1}, 2e-3},
    {"h_bridge_link_resistance", "s_h_bridge", {0.01, 0.01, 100, 1e9}, 3, 0.0, {1, 0, 0, 1, 20, 0}, 2e-3},
    {"station_grid_resistance", "s_multilevel_station", station, 2, 0.0, station_inputs, 2e-3},
    {"station_winding_resistance", "s_multilevel_station", station, 4, 0.0, station_inputs, 2e-3},
    {"station_star_ground_resistance", "s_multilevel_station", station, 6, 0.0, station_inputs, 2e-3},
    {"station_pole_fault_resistance", "s_multilevel_station", station, 7, 0.0,
     {2000, 1000, 1500, 1500, 500, 2500, 5000, -1500, -2000, 5, 1, 1, 0, 0}, 2e-3},
    {"injection_bridge_shunt_resistance", "s_injection_bridge", {100}, 0, 0.0, {0, 0, 0, 0, 0, 0, 1, 2, -3, 100},
     2e-3},
    // machines
    {"magnet_machine_stator_resistance", "s_magnet_sync_machine", {0.5, 0.006, 0.004, 4, 0.01, 0, 0}, 0, 0.0,
     {10, -5, -5, 0, 0.1}, 2e-3},
    {"field_machine_stator_resistance", "s_field_sync_machine", field_machine, 0, 0.0, field_machine_inputs, 2e-3},
    {"field_machine_damper_resistance", "s_field_sync_machine", field_machine, 2, 0.0, field_machine_inputs, 2e-3},
    {"field_machine_field_resistance", "s_field_sync_machine", field_machine, 7, 0.0, field_machine_inputs, 2e-3},
    {"dc_machine_armature_resistance", "s_excited_dc_machine", dc_machine, 0, 0.0, {100, 100, 0}, 2e-3},
    {"dc_machine_field_resistance", "s_excited_dc_machine", dc_machine, 2, 0.0, {100, 100, 0}, 2e-3},
    {"wound_rotor_stator_resistance", "s_wound_rotor_induction", wound_rotor, 0, 0.0, wound_rotor_inputs, 2e-3},
    {"wound_rotor_rotor_resistance", "s_wound_rotor_induction", wound_rotor, 2, 0.0, wound_rotor_inputs, 2e-3},
    // The cage's windings are series R-L branches: without leakage a winding
    // is its resistance alone (0 and 0 are refused), so 1e-6 is the floor.
    {"cage_stator_resistance_without_leakage", "s_cage_induction", {0.5, 0, 0.5, 0.002, 0.05, 4, 0.01, 0}, 0,
     1e-6, {100, -50, -50, 0}, 2e-3},
    {"cage_rotor_resistance_without_leakage", "s_cage_induction", {0.5, 0.002, 0.5, 0, 0.05, 4, 0.01, 0}, 2, 1e-6,
     {100, -50, -50, 0}, 2e-3},
    // lines: the sources' resistors; a chain's R-L branches without
    // inductance, whose R' of 0 would mean pure inductors instead (5e-7 per
    // unit length over 2-unit sections is a 1e-6 Ohm branch)
    {"phase_line_source_resistance", "s_phase_section_line", {2, 1e-3, 1e-6, 10, 5, 100, 0.1}, 5, 0.0, line_inputs,
     5e-4},
    {"phase_line_resistance_without_inductance", "s_phase_section_line", {2, 0, 1e-6, 10, 5, 100, 0.1}, 0, 5e-7,
     line_inputs, 5e-4},
    {"modal_line_source_resistance", "s_modal_section_line", {2, 2, 1e-3, 1e-3, 1e-6, 1e-6, 10, 5, 100, 0.1}, 8,
     0.0, line_inputs, 5e-4},
    // the photovoltaic strings' series and shunt resistances and the bus resistor
    {"photovoltaic_series_resistance", "s_photovoltaic_array", photovoltaic, 5, 0.0, pv_inputs, 2e-3},
    {"photovoltaic_shunt_resistance", "s_photovoltaic_array", photovoltaic, 6, 0.0, pv_inputs, 2e-3},
    {"photovoltaic_bus_resistance", "s_photovoltaic_array", photovoltaic, 12, 0.0, pv_inputs, 2e-3},
};

SimulationResult run_at(const FloorCase& c, double resistance)
{
    return run_block(c.deliverable, with(c.parameters, c.position, resistance), c.inputs, 1e-5, c.stop);
}

class ResistanceBelowTheFloor : public ::testing::TestWithParam<FloorCase> {};

TEST_P(ResistanceBelowTheFloor, WritesTheRowsOfTheFloor)
{
    const FloorCase& c = GetParam();
    const SimulationResult floor = run_at(c, c.reference);
    ASSERT_TRUE(floor.ok) << floor.error;
    ASSERT_EQ(floor.outputs.size(), static_cast<size_t>(std::lround(c.stop / 1e-5)) + 1);
    bool moves = false;
    for (const auto& row : floor.outputs)
        for (double y : row) {
            ASSERT_TRUE(std::isfinite(y));
            moves = moves || y != 0.0;
        }
    EXPECT_TRUE(moves) << "the floor's run carries something";
    for (double resistance : {1e-15, 1e-20, 1e-310, 4.9e-324}) {
        SCOPED_TRACE(std::string(c.deliverable) + " p[" + std::to_string(c.position) + "] = " +
                     std::to_string(resistance));
        const SimulationResult r = run_at(c, resistance);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.outputs.size(), floor.outputs.size());
        for (size_t k = 0; k < r.outputs.size(); ++k) ASSERT_EQ(r.outputs[k], floor.outputs[k]) << "row " << k;
        EXPECT_EQ(r.console, floor.console);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryResistanceParameter, ResistanceBelowTheFloor, ::testing::ValuesIn(floor_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The clamp is the floor, not a threshold near 0: a resistance at the floor
// or above it is used as given, so 2e-6 Ohm across a load differs from the
// floor's short.
TEST(ResistanceAtTheFloor, AboveItIsUsedAsGiven)
{
    const std::vector<double> u = {10, 1};
    auto at_floor = run_block("s_ifed_shunt_load", {1e-6, 1e-3, 0}, u, 1e-5, 1e-4);
    auto below = run_block("s_ifed_shunt_load", {5e-7, 1e-3, 0}, u, 1e-5, 1e-4);
    auto above = run_block("s_ifed_shunt_load", {2e-6, 1e-3, 0}, u, 1e-5, 1e-4);
    ASSERT_TRUE(at_floor.ok && below.ok && above.ok);
    EXPECT_EQ(below.outputs, at_floor.outputs);
    // The feed's 10 A less the 1 A sink through the resistor: vC = 9 A x R.
    const std::vector<double>& last_floor = at_floor.outputs.back();
    const std::vector<double>& last_above = above.outputs.back();
    EXPECT_NEAR(last_floor[1], 9.0 * 1e-6, 1e-12);
    EXPECT_NEAR(last_above[1], 9.0 * 2e-6, 1e-12);
}

}  // namespace
