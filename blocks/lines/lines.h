// Transmission line models: pi sections, chains of equal sections, the
// three-phase line of uncoupled phases and the three-phase line from sequence
// data by modal decomposition.  Terminals of a section or chain are always
// given as end 1, the reference node of the shunt capacitance, end 2.
#pragma once

#include "blocks/netlist.h"
#include "elements/elements.h"

struct EngineState;

// A chain keeps its junction numbers in a table of this many entries, so it
// has at most one section more than that.
constexpr int junction_table_size = 200;
constexpr int max_section_count = junction_table_size + 1;

// The section count a parameter asks for, truncated toward zero; 0 when it
// is not a finite number that truncates into 1 ... max_section_count.
inline int section_count_from(double value)
{
    return count_in_range(value, 1, max_section_count) ? truncated_count(value) : 0;
}

// Slots of a three-phase line's result: ends 1 and 2, phases a, b, c.
namespace line_slot {
constexpr int sending_current = 8;     // 8, 9, 10: into the line at a1, b1, c1
constexpr int receiving_current = 11;  // 11, 12, 13: into the line at a2, b2, c2
constexpr int sending_voltage = 14;    // 14, 15, 16: v(a1), v(b1), v(c1) against ref
constexpr int receiving_voltage = 17;  // 17, 18, 19: v(a2), v(b2), v(c2) against ref
constexpr int count = 12;
}  // namespace line_slot

// --- sections and chains (slots port1/port2 current and voltage) ------------

// Inductor L'·len between n1 and n2, half of C'·len at each end to ref.
ElementResult stamp_pi_section(int n1, int ref, int n2, double inductance_per_length,
                               double capacitance_per_length, double length, EngineState& state);
// The same with a series R-L branch, unless R' is exactly 0.
ElementResult stamp_rl_pi_section(int n1, int ref, int n2, double inductance_per_length,
                                  double capacitance_per_length, double resistance_per_length, double length,
                                  EngineState& state);
// N equal sections in cascade from n1 to n2 over N - 1 internal junctions.
ElementResult stamp_section_chain(int n1, int ref, int n2, double inductance_per_length,
                                  double capacitance_per_length, double resistance_per_length, double length,
                                  int section_count, EngineState& state);

// --- three-phase lines (slots line_slot::*) -----------------------------------

// Three identical uncoupled chains a1-a2, b1-b2, c1-c2 on one reference node.
ElementResult stamp_phase_line(int a1, int b1, int c1, int a2, int b2, int c2, int ref,
                               double resistance_per_length, double inductance_per_length,
                               double capacitance_per_length, double length, int section_count, EngineState& state);
ElementResult add_phase_section_line(int a1, int b1, int c1, int a2, int b2, int c2, int ref,
                                     double resistance_per_length, double inductance_per_length,
                                     double capacitance_per_length, double length, int section_count);

// Zero, alpha and beta chains joined to the phase terminals through the
// modal transform; the coupling lags one pass and keeps six element_memory doubles.
ElementResult stamp_modal_line(int a1, int b1, int c1, int a2, int b2, int c2, int ref,
                               double pos_seq_resistance, double zero_seq_resistance, double pos_seq_inductance,
                               double zero_seq_inductance, double pos_seq_capacitance,
                               double zero_seq_capacitance, double length, int section_count, EngineState& state);
ElementResult add_modal_section_line(int a1, int b1, int c1, int a2, int b2, int c2, int ref,
                                     double pos_seq_resistance, double zero_seq_resistance,
                                     double pos_seq_inductance, double zero_seq_inductance,
                                     double pos_seq_capacitance, double zero_seq_capacitance, double length,
                                     int section_count);

// --- the modal line's coupling limit ------------------------------------------------

// Within a step every companion is a conductance, so a chain seen from its
// sending end is a resistive ladder: per section of length s the series
// R'·s + L'·s/h, to ref C'·s/(2h) at each end of the chain and C'·s/h at the
// inner junctions.  The receiving end is fed by the load's current sources,
// so for the passes the far end is open.  The input impedance of that ladder
// at the step h, with the element floors the chain's stamps apply:
double companion_ladder_impedance(double inductance_per_length, double capacitance_per_length,
                                  double resistance_per_length, double length, int section_count, double step);

// The modal line's data as the block gives them.
struct SequenceLineData {
    double pos_seq_resistance, zero_seq_resistance;
    double pos_seq_inductance, zero_seq_inductance;
    double pos_seq_capacitance, zero_seq_capacitance;
    double length;
    int section_count;
};

// The passes carry an error around the loop source - terminal - chain -
// terminal source once every three passes (the terminal voltages a pass
// stamps were written by the pass before from the iterate before that),
// scaled each time by the chain's ladder impedance over the source's R + L/h,
// in each mode on its own: they converge when R + L/h is above the larger of
// the two modes' ladder impedances.  But a step must settle within its 100
// passes, and the test can settle it from the second on.  A step's first
// pass starts from the step before, up to the line's peak away, and the
// tolerance's absolute 1e-3 asks that error to shrink by about 1e6 at a
// kilovolt, more where its relative part compares with values near 0.  At
// 1.6 times the ladder the 98 passes the test sees shrink it by
// 1.6^(-98/3) = 2e-7.
constexpr double modal_source_ratio = 1.6;

struct ModalCouplingMargin {
    double source_impedance;       // R + L/h of one phase's source, with its elements' floors
    double zero_mode_impedance;    // ladder impedance of the zero chain
    double positive_mode_impedance;  // of the alpha and beta chains
    double required_impedance;     // modal_source_ratio times the larger ladder impedance
    bool settles;                  // source_impedance at least required_impedance
};
ModalCouplingMargin modal_coupling_margin(const SequenceLineData& line, double source_resistance,
                                          double source_inductance, double step);

// The largest step of three significant digits at which the passes settle
// behind this source, or 0 when no step would.  The ladder impedance grows
// with h and R + L/h shrinks, so the steps that settle are those below one limit.
double largest_settling_step(const SequenceLineData& line, double source_resistance, double source_inductance,
                             double refused_step);

// --- the modal transform ---------------------------------------------------------

// Rows zero, alpha, beta over columns a, b, c:
//   zero   [ r3    r3    r3  ]      r3 = sqrt(1/3), r23 = sqrt(2/3)
//   alpha  [ r23  -r6   -r6  ]      r6 = sqrt(1/6), r2  = sqrt(1/2)
//   beta   [ 0     r2   -r2  ]
struct ModalTransform {
    double r3, r23, r6, r2;
};
ModalTransform modal_transform();
// Modal quantities (zero, alpha, beta) of phase quantities a, b, c: T x.
void phase_to_modal(const ModalTransform& t, const double phase[3], double modal[3]);
// Phase quantities of modal ones: T' x.
void modal_to_phase(const ModalTransform& t, const double modal[3], double phase[3]);
