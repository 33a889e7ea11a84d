// The DC-link converter blocks as the tests see them from outside: lengths,
// ports and where each output group sits, written down from the blocks'
// documented layouts.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// What the AC-voltage group reports.
enum class AcVoltage {
    line_ab,          // phase a terminal minus phase b terminal
    phase_to_ground,  // the three AC terminals, phases a, b, c
    output,           // leg 1 terminal minus leg 2 terminal (ground)
};

struct ConverterBlock {
    const char* deliverable;
    const char* block_name;
    int parameter_count;  // 6: the DC-link values sit at p[3]-p[5]
    int gate_count;
    int source_count;  // EMFs or grid voltages, one per phase
    std::vector<int> port_widths;
    int system_size;
    std::vector<int> phase_currents;  // output slots
    std::vector<int> dc_voltages;     // upper then lower, or the one
    std::vector<int> ac_voltages;
    AcVoltage ac_kind;
    bool currents_out_of_converter;

    int input_width() const { return gate_count + source_count + 1; }
    int output_count() const { return 6 + static_cast<int>(phase_currents.size() + dc_voltages.size() +
                                                            ac_voltages.size()); }
    // Parameter vector from the four values, in this block's layout.
    std::vector<double> parameters(double inductance, double capacitance, double initial_voltage,
                                   double resistance) const
    {
        if (parameter_count == 6) return {inductance, 0.0, 0.0, capacitance, initial_voltage, resistance};
        return {inductance, capacitance, initial_voltage, resistance};
    }
    // Input vector: gates (missing ones off), sources, DC load current.
    std::vector<double> inputs(std::vector<double> gates, const std::vector<double>& sources,
                               double dc_current) const
    {
        gates.resize(gate_count, 0.0);
        for (int k = 0; k < source_count; ++k) gates.push_back(k < static_cast<int>(sources.size()) ? sources[k] : 0.0);
        gates.push_back(dc_current);
        return gates;
    }
};

// gtest prints a parameter by this.
inline void PrintTo(const ConverterBlock& b, std::ostream* os) { *os << b.deliverable; }

inline const std::vector<ConverterBlock>& converter_family()
{
    static const std::vector<ConverterBlock> family = {
        {"s_npc_threephase_bridge", "npc_threephase_bridge", 4, 12, 3, {3, 3, 3, 2, 1}, 18, {6, 7, 8}, {9, 10},
         {11}, AcVoltage::line_ab, false},
        {"s_npc_full_bridge", "npc_full_bridge", 4, 8, 1, {3, 3, 1, 2, 1}, 10, {6}, {7, 8}, {9}, AcVoltage::output,
         false},
        {"s_ttype_threephase_bridge", "ttype_threephase_bridge", 4, 12, 3, {3, 3, 3, 2, 1}, 15, {6, 7, 8},
         {9, 10}, {11}, AcVoltage::line_ab, false},
        {"s_ttype_full_bridge", "ttype_full_bridge", 4, 8, 1, {3, 3, 1, 2, 1}, 8, {6}, {7, 8}, {9},
         AcVoltage::output, false},
        {"s_grid_tied_bridge", "grid_tied_bridge", 4, 6, 3, {3, 3, 3, 1, 3}, 11, {6, 7, 8}, {9}, {10, 11, 12},
         AcVoltage::phase_to_ground, false},
        {"s_grid_tied_bridge_alt", "grid_tied_bridge_alt", 4, 6, 3, {3, 3, 3, 1, 3}, 11, {6, 7, 8}, {9},
         {10, 11, 12}, AcVoltage::phase_to_ground, false},
        {"s_emf_load_bridge", "emf_load_bridge", 6, 6, 3, {3, 3, 3, 1, 1}, 11, {6, 7, 8}, {9}, {10},
         AcVoltage::line_ab, true},
        {"s_h_bridge", "h_bridge", 4, 4, 1, {3, 3, 1, 1, 1}, 5, {6}, {7}, {8}, AcVoltage::output, false},
    };
    return family;
}

inline const ConverterBlock& converter_block(const std::string& deliverable)
{
    for (const auto& b : converter_family())
        if (deliverable == b.deliverable) return b;
    return converter_family().front();
}

// The inputs of a reported case, a CSV file (t,u0,u1,...) in cases/ beside
// these tests, row by row.
inline InputSchedule reported_case_inputs(const char* file_name)
{
    std::ifstream file(std::filesystem::path(__FILE__).parent_path() / "cases" / file_name);
    InputSchedule s;
    std::string line;
    std::getline(file, line);  // header t,u0,...
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string field;
        std::vector<double> row;
        while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
        if (row.empty()) continue;
        s.times.push_back(row.front());
        s.rows.emplace_back(row.begin() + 1, row.end());
    }
    EXPECT_FALSE(s.times.empty()) << "no rows read from cases/" << file_name;
    return s;
}

inline std::string deliverable_test_name(const ::testing::TestParamInfo<ConverterBlock>& info)
{
    return info.param.deliverable;
}
