// The modal line against an independent answer: the same block circuit
// solved in the phase domain, each section's coupled series and shunt
// matrices from the sequence data, one linear solve per step
// (tests/support/phase_domain_line.h).  Every accepted step of the block
// must be that circuit's own solution, up to the pass tolerance: from rest,
// where a wave arrives, where the load steps, and over a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/phase_domain_line.h"
#include "tests/support/test_support.h"

namespace {

const char* const modal_line = "s_modal_section_line";
const char* const phase_line = "s_phase_section_line";

std::vector<double> modal_parameters(const SequenceLine& l)
{
    return {l.pos_resistance,  l.zero_resistance,  l.pos_inductance, l.zero_inductance,
            l.pos_capacitance, l.zero_capacitance, l.length,         static_cast<double>(l.sections),
            l.source_resistance, l.source_inductance};
}

// 100 km overhead line (per km 0.03 Ohm, 1 mH, 12 nF positive sequence;
// 0.3 Ohm, 3 mH, 7.5 nF zero sequence) behind 0.5 Ohm + 10 mH.
SequenceLine overhead(double length, int sections, double Rs = 0.5, double Ls = 10e-3)
{
    return {0.03, 0.3, 1e-3, 3e-3, 12e-9, 7.5e-9, length, sections, Rs, Ls};
}

// Output groups of three: phases a, b, c.
constexpr int sending_current = 0, receiving_current = 3, sending_voltage = 6, receiving_voltage = 9;

struct ClosedLoopCase {
    const char* name;
    SequenceLine line;
    double step;
    int steps;
    double source_a;  // phase a alone, V, from the first step on
    int load_from;    // from this step on 100 A out of receiving a, 50 A into receiving b; 0: none
    double tolerance;  // every row, of each group's peak
};

void PrintTo(const ClosedLoopCase& c, std::ostream* os) { *os << c.name; }

std::vector<double> inputs_of(const ClosedLoopCase& c, int step)
{
    std::vector<double> u = {c.source_a, 0, 0, 0, 0};
    if (c.load_from > 0 && step >= c.load_from) {
        u[3] = 100;
        u[4] = -50;
    }
    return u;
}

// Rows switch half a step ahead of each step time, so step k reads inputs_of(k).
SimulationResult run_modal(const ClosedLoopCase& c)
{
    InputSchedule s;
    for (int k = 0; k <= c.steps; ++k) {
        s.times.push_back(k == 0 ? 0.0 : (k - 0.5) * c.step);
        s.rows.push_back(inputs_of(c, k));
    }
    SimulationOptions o;
    o.step = c.step;
    o.stop = c.steps * c.step;
    return run_block(modal_line, modal_parameters(c.line), s, o);
}

// Largest magnitude of a group of three over the reference's rows.
double group_peak(const std::vector<std::vector<double>>& rows, int group)
{
    double peak = 0;
    for (const auto& row : rows)
        for (int p = group; p < group + 3; ++p) peak = std::max(peak, std::fabs(row[p]));
    return peak;
}

// Distance of row k's group from the reference's, over the group's peak.
double row_error(const SimulationResult& r, const std::vector<std::vector<double>>& reference, size_t k, int group)
{
    double worst = 0;
    for (int p = group; p < group + 3; ++p) worst = std::max(worst, std::fabs(r.outputs[k][p] - reference[k][p]));
    return worst / group_peak(reference, group);
}

// The first step at which the receiving end's phase a reaches a tenth of its peak.
size_t first_arrival(const std::vector<std::vector<double>>& reference)
{
    double peak = group_peak(reference, receiving_voltage);
    for (size_t k = 0; k < reference.size(); ++k)
        if (std::fabs(reference[k][receiving_voltage]) > 0.1 * peak) return k;
    return 0;
}

// The pass tolerance leaves each unknown within 1e-3 of itself, and what a
// step leaves carries over into the next: the rows the open loop got wrong by
// 12 to 35 % of the peak come out within this of it.
constexpr double marked_row_tolerance = 1e-3;

class ModalLineClosedLoop : public ::testing::TestWithParam<ClosedLoopCase> {};

TEST_P(ModalLineClosedLoop, EveryStepIsThePhaseDomainSolution)
{
    const ClosedLoopCase& c = GetParam();
    auto r = run_modal(c);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.console.find("UNSETTLED"), std::string::npos) << r.console;
    auto reference = phase_domain_line_run(c.line, [&](int k) { return inputs_of(c, k); }, c.step, c.steps);
    ASSERT_EQ(r.outputs.size(), reference.size());

    // The rows the open loop got wrong: the first step from rest, the wave's
    // first arrival at the open end, the load's step.
    std::vector<size_t> marked = {1, first_arrival(reference)};
    if (c.load_from > 0) marked.push_back(static_cast<size_t>(c.load_from));
    for (size_t k : marked)
        for (int group : {sending_current, sending_voltage, receiving_voltage})
            EXPECT_LT(row_error(r, reference, k, group), marked_row_tolerance) << "step " << k << " group " << group;

    for (int group : {sending_current, receiving_current, sending_voltage, receiving_voltage}) {
        double worst = 0;
        size_t at = 0;
        for (size_t k = 0; k < reference.size(); ++k) {
            double e = row_error(r, reference, k, group);
            if (e > worst) worst = e, at = k;
        }
        EXPECT_LT(worst, c.tolerance) << "group " << group << ", worst at step " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ModalLineClosedLoop,
    ::testing::Values(
        // Step 1: 0.8498 A, 149.78 V and 23.70 V (phases a, b sending); the open loop gave 0.9995 A, 0, 0.
        ClosedLoopCase{"phase_a_10_sections", overhead(100, 10), 1e-5, 600, 1000, 0, 3e-3},
        ClosedLoopCase{"phase_a_1_section", overhead(100, 1), 1e-5, 600, 1000, 0, 3e-3},
        // 300 km behind 300 Ohm + 10 mH; in ten sections at the step the refusal names for 1e-4.
        ClosedLoopCase{"load_step_1_section", overhead(300, 1, 300), 1e-4, 40, 1000, 20, 3e-3},
        ClosedLoopCase{"load_step_10_sections", overhead(300, 10, 300), 4.36e-5, 92, 1000, 46, 3e-3},
        // 10 km in one section at 1 us over 6 ms: the open loop's error grew to
        // 12 % of the peak over the run; the tolerance's own stays below 1 %.
        ClosedLoopCase{"phase_a_10_km_long_run", overhead(10, 1), 1e-6, 6000, 1000, 0, 1e-2}),
    [](const ::testing::TestParamInfo<ClosedLoopCase>& info) { return std::string(info.param.name); });

TEST(Lines, PhaseDomainAnswerWithEqualSequenceDataIsTheUncoupledLine)
{
    // The reference itself: with equal sequence data its matrices are
    // diagonal, and it is the uncoupled line's circuit (which reports its
    // storage elements' initial values on the first step).
    SequenceLine equal{0.03, 0.03, 1e-3, 1e-3, 12e-9, 12e-9, 100, 10, 0.5, 10e-3};
    const std::vector<double> u = {1000, -300, 0, 2, -1};
    const double h = 1e-5;
    const int steps = 300;
    auto reference = phase_domain_line_run(equal, [&](int) { return u; }, h, steps);
    auto r = run_block(phase_line, {0.03, 1e-3, 12e-9, 100, 10, 0.5, 10e-3}, u, h, steps * h);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), reference.size());
    for (int group : {sending_current, receiving_current, sending_voltage, receiving_voltage})
        for (size_t k = 2; k < reference.size(); ++k)
            ASSERT_LT(row_error(r, reference, k, group), 1e-12) << "step " << k << " group " << group;
}

}  // namespace
