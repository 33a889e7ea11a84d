// The two three-phase line blocks: a line between three sending-end sources
// (each a voltage to ground behind a series inductor and resistor) and a
// three-wire load of two currents drawn out of the receiving terminals a and
// b and returned into c.  Ground is the line's reference node.
// Inputs: u[0..2] source voltages a, b, c (V); u[3] current out of receiving
// a into c, u[4] out of receiving b into c (A).  Outputs, four ports of
// width 3: currents into the line at the sending terminals a, b, c, at the
// receiving terminals, then the sending and receiving terminal voltages.
#include <cstdio>
#include <cstring>

#include "blocks/lines/lines.h"
#include "blocks/netlist.h"
#include "elements/stamp.h"

// PhaseSectionLineParams: indices of the dialog parameter vector.
namespace phase_line_param {
constexpr int resistance_per_length = 0;   // Ohm per unit length, each phase
constexpr int inductance_per_length = 1;   // H per unit length
constexpr int capacitance_per_length = 2;  // F per unit length, to ground
constexpr int line_length = 3;
constexpr int section_count = 4;  // truncated toward zero
constexpr int source_resistance = 5;  // Ohm
constexpr int source_inductance = 6;  // H, starts at 0 A
}  // namespace phase_line_param

// ModalSectionLineParams.
namespace modal_line_param {
constexpr int pos_seq_resistance = 0;  // Ohm per unit length
constexpr int zero_seq_resistance = 1;
constexpr int pos_seq_inductance = 2;  // H per unit length
constexpr int zero_seq_inductance = 3;
constexpr int pos_seq_capacitance = 4;  // F per unit length
constexpr int zero_seq_capacitance = 5;
constexpr int line_length = 6;
constexpr int section_count = 7;  // truncated toward zero
constexpr int source_resistance = 8;  // Ohm
constexpr int source_inductance = 9;  // H, starts at 0 A
}  // namespace modal_line_param

namespace {

// Fixed nodes of a block's feed and load, phases a, b, c.
struct FeedNodes {
    int inductor[3][2];  // source inductor, its two nodes
    int resistor[3][2];  // source resistor
    int source[3];       // source voltage from here to ground
    int load_from[2];    // receiving terminals a and b
    int load_return;     // receiving terminal c
};

// Source voltage, inductor, resistor, line a1 5, b1 4, c1 1 / a2 2, b2 3, c2 6.
constexpr FeedNodes phase_line_feed = {
    {{7, 12}, {8, 11}, {9, 10}}, {{5, 12}, {4, 11}, {1, 10}}, {7, 8, 9}, {2, 3}, 6};
// Source voltage, resistor, inductor, line a1 12, b1 10, c1 9 / a2 1, b2 2, c2 3.
constexpr FeedNodes modal_line_feed = {
    {{11, 12}, {7, 10}, {8, 9}}, {{11, 4}, {7, 5}, {8, 6}}, {4, 5, 6}, {1, 2}, 3};

// Source inductors, load currents, source resistors, source voltages.
void add_feed_and_load(const FeedNodes& n, const double* u, double source_resistance, double source_inductance)
{
    for (const auto& l : n.inductor) add_inductor(l[0], l[1], source_inductance, 0.0);
    for (int k = 0; k < 2; ++k) add_current_source(n.load_from[k], n.load_return, u[3 + k]);
    for (const auto& r : n.resistor) add_resistor(r[0], r[1], source_resistance);
    for (int phase = 0; phase < 3; ++phase) add_voltage_source(n.source[phase], 0, u[phase]);
}

// Outputs 0-11 are the line's slots 8-19, in four ports of three.
void put_line_outputs(const ElementResult& line, double* y)
{
    for (int i = 0; i < line_slot::count; ++i) y[i] = line.slot[line_slot::sending_current + i];
    set_port_widths({3, 3, 3, 3});
}

}  // namespace

void phase_section_line_netlist(const double* u, double* y, const double* p)
{
    using namespace phase_line_param;
    block_name = "phase_section_line";
    add_feed_and_load(phase_line_feed, u, p[source_resistance], p[source_inductance]);
    ElementResult line = add_phase_section_line(5, 4, 1, 2, 3, 6, 0, p[resistance_per_length],
                                                p[inductance_per_length], p[capacitance_per_length],
                                                p[line_length], section_count_from(p[section_count]));
    put_line_outputs(line, y);
}

namespace {

// The block keeps the pointer it hands over as error status.
char modal_refusal[700];

// Significant digits that show the source impedance apart from the one it
// falls short of: 6, or more when they agree to six.
int digits_apart(double source, double required)
{
    char a[40], b[40];
    int digits = 6;
    for (; digits < 17; ++digits) {
        std::snprintf(a, sizeof a, "%.*g", digits, source);
        std::snprintf(b, sizeof b, "%.*g", digits, required);
        if (std::strcmp(a, b) != 0) break;
    }
    return digits;
}

// The modal line couples its phase terminals to its chains through sources
// worked out from earlier passes; a step's passes settle only while the
// impedance that feeds a terminal, R + L/h of its source, is well above the
// input impedance of the chains' companion ladders at the step.  Checked
// once, at the first step.
void refuse_stiff_source(const double* p)
{
    using namespace modal_line_param;
    EngineState& st = running_engine_state();
    if (st.pass_mode != stamping_pass || st.record_pattern || !on_first_step()) return;
    const SequenceLineData line{p[pos_seq_resistance],  p[zero_seq_resistance],  p[pos_seq_inductance],
                                p[zero_seq_inductance], p[pos_seq_capacitance], p[zero_seq_capacitance],
                                p[line_length],         section_count_from(p[section_count])};
    const ModalCouplingMargin m = modal_coupling_margin(line, p[source_resistance], p[source_inductance], current_step);
    if (m.settles) return;
    const bool zero_larger = m.zero_mode_impedance >= m.positive_mode_impedance;
    const int digits = digits_apart(m.source_impedance, m.required_impedance);
    const int head = std::snprintf(
        modal_refusal, sizeof modal_refusal,
        " s_modal_section_line: the source impedance R + L/h = %.*g Ohm is below %.*g Ohm, %g times the input "
        "impedance of the line's %s chain at the step h = %g s (%g Ohm; %s: %g Ohm; each chain's backward-Euler "
        "companion ladder with its far end open), so the coupled passes would not settle every step",
        digits, m.source_impedance, digits, m.required_impedance, modal_source_ratio, zero_larger ? "zero-mode" : "positive-mode",
        current_step, zero_larger ? m.zero_mode_impedance : m.positive_mode_impedance,
        zero_larger ? "positive mode" : "zero mode", zero_larger ? m.positive_mode_impedance : m.zero_mode_impedance);
    const double largest = largest_settling_step(line, p[source_resistance], p[source_inductance], current_step);
    if (head > 0 && static_cast<size_t>(head) < sizeof modal_refusal) {
        if (largest > 0)
            std::snprintf(modal_refusal + head, sizeof modal_refusal - head,
                          "; this source runs at a step of %g s or less: use such a step, a larger source "
                          "resistance or inductance, or the line of uncoupled phases s_phase_section_line.",
                          largest);
        else
            std::snprintf(modal_refusal + head, sizeof modal_refusal - head,
                          ", and would not at any step: use a larger source resistance or inductance, or the line "
                          "of uncoupled phases s_phase_section_line.");
    }
    stop_run(st, modal_refusal);
}

}  // namespace

void modal_section_line_netlist(const double* u, double* y, const double* p)
{
    using namespace modal_line_param;
    block_name = "modal_section_line";
    add_feed_and_load(modal_line_feed, u, p[source_resistance], p[source_inductance]);
    ElementResult line = add_modal_section_line(
        12, 10, 9, 1, 2, 3, 0, p[pos_seq_resistance], p[zero_seq_resistance], p[pos_seq_inductance],
        p[zero_seq_inductance], p[pos_seq_capacitance], p[zero_seq_capacitance], p[line_length],
        section_count_from(p[section_count]));
    put_line_outputs(line, y);
    refuse_stiff_source(p);
}
