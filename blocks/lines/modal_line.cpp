// The three-phase line from sequence data.  An orthonormal transform splits
// it into a zero mode (zero-sequence data) and two modes alpha and beta
// (positive-sequence data), each a section chain between two internal nodes.
// The phase terminals are voltage sources holding the transposed transform of
// the chain-end voltages; the chain ends get current sources carrying the
// transform of the terminal currents.  Both are worked out from the iterate,
// so the two sides meet a pass or two late and the step's repeated passes
// close the loop; the terminal voltages are element memory, so a step settles
// only once they are still.
//
// Known limit, by design: the explicit terminal coupling converges only while
// the impedance that feeds a terminal, R + L/h of its source, is above the
// input impedance of the chain's backward-Euler companion ladder at the step
// (the larger of the zero and the positive mode), and within a step's passes
// only well above it; modal_coupling_margin tells which side a source is on.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "blocks/lines/lines.h"
#include "elements/stamp.h"

// Taken at run time from the doubles nearest 1/3, 2/3, 1/6 and 1/2.
ModalTransform modal_transform()
{
    return ModalTransform{std::sqrt(1.0 / 3.0), std::sqrt(2.0 / 3.0), std::sqrt(1.0 / 6.0), std::sqrt(0.5)};
}

// zero = r3 ((a + b) + c), alpha = (r23 a - r6 b) - r6 c, beta = r2 b - r2 c.
void phase_to_modal(const ModalTransform& t, const double phase[3], double modal[3])
{
    modal[0] = t.r3 * ((phase[0] + phase[1]) + phase[2]);
    modal[1] = (t.r23 * phase[0] - t.r6 * phase[1]) - t.r6 * phase[2];
    modal[2] = t.r2 * phase[1] - t.r2 * phase[2];
}

// a = r23 alpha + r3 zero, b = (r3 zero - r6 alpha) + r2 beta, c = (r3 zero - r6 alpha) - r2 beta.
void modal_to_phase(const ModalTransform& t, const double modal[3], double phase[3])
{
    phase[0] = t.r23 * modal[1] + t.r3 * modal[0];
    phase[1] = (t.r3 * modal[0] - t.r6 * modal[1]) + t.r2 * modal[2];
    phase[2] = (t.r3 * modal[0] - t.r6 * modal[1]) - t.r2 * modal[2];
}

namespace {

// One end of the line: its phase terminals, the chain ends they meet and
// the memory holding the voltages the terminals are given.  The sending end
// injects from ref into its chain ends; the receiving end runs its sources
// from the chain ends to ref with the modal current negated, so at both ends
// the modal current enters its chain.
struct LineEnd {
    const int* terminal;  // phases a, b, c
    const int* modal;     // zero, alpha, beta
    double* const* held;  // terminal voltages a, b, c
    bool sending;
};

// The terminal sources of one end; their branch currents are the currents into the line.
void stamp_terminal_sources(const LineEnd& end, int ref, ElementResult& r, int current_slot, int voltage_slot,
                            double terminal_current[3], EngineState& st)
{
    for (int phase = 0; phase < 3; ++phase) {
        ElementResult source = stamp_voltage_source(end.terminal[phase], ref, *end.held[phase], st);
        terminal_current[phase] = source.slot[result_slot::current];
        r.slot[current_slot + phase] = source.slot[result_slot::current];
        r.slot[voltage_slot + phase] = source.slot[result_slot::voltage];
    }
}

// The modal currents into the chain ends, then (stamping only) the terminal
// voltages that the next pass holds, from the chain-end voltages of this iterate.
void couple_to_chains(const LineEnd& end, int ref, const ModalTransform& t, const double terminal_current[3],
                      EngineState& st)
{
    double modal_current[3];
    phase_to_modal(t, terminal_current, modal_current);
    for (int mode = 0; mode < 3; ++mode) {
        if (end.sending)
            stamp_current_source(ref, end.modal[mode], modal_current[mode], st);
        else
            stamp_current_source(end.modal[mode], ref, -modal_current[mode], st);
    }
    if (st.pass_mode != stamping_pass) return;
    double chain_voltage[3], terminal_voltage[3];
    for (int mode = 0; mode < 3; ++mode) chain_voltage[mode] = branch_voltage(st, end.modal[mode], ref);
    modal_to_phase(t, chain_voltage, terminal_voltage);
    for (int phase = 0; phase < 3; ++phase) *end.held[phase] = terminal_voltage[phase];
}

}  // namespace

// Memory, modal nodes, sending sources, the zero/alpha/beta chains, sending
// injections, receiving sources, receiving injections.
ElementResult stamp_modal_line(int a1, int b1, int c1, int a2, int b2, int c2, int ref, double pos_seq_resistance,
                               double zero_seq_resistance, double pos_seq_inductance, double zero_seq_inductance,
                               double pos_seq_capacitance, double zero_seq_capacitance, double length,
                               int section_count, EngineState& st)
{
    const ModalTransform t = modal_transform();
    // Counting, every request reads the scratch's first double; stamping, six in a row.
    double* held[6];
    for (double*& m : held) m = take_memory(st);
    int modal[6] = {};
    if (st.pass_mode == counting_pass)
        st.internal_node_count += 6;
    else
        for (int& m : modal) m = take_internal_node(st);

    const int sending_terminal[3] = {a1, b1, c1}, receiving_terminal[3] = {a2, b2, c2};
    const LineEnd sending{sending_terminal, &modal[0], &held[0], true};
    const LineEnd receiving{receiving_terminal, &modal[3], &held[3], false};
    ElementResult r = zero_result();
    double terminal_current[3];

    stamp_terminal_sources(sending, ref, r, line_slot::sending_current, line_slot::sending_voltage,
                           terminal_current, st);
    stamp_section_chain(modal[0], ref, modal[3], zero_seq_inductance, zero_seq_capacitance, zero_seq_resistance,
                        length, section_count, st);
    stamp_section_chain(modal[1], ref, modal[4], pos_seq_inductance, pos_seq_capacitance, pos_seq_resistance,
                        length, section_count, st);
    stamp_section_chain(modal[2], ref, modal[5], pos_seq_inductance, pos_seq_capacitance, pos_seq_resistance,
                        length, section_count, st);
    couple_to_chains(sending, ref, t, terminal_current, st);

    stamp_terminal_sources(receiving, ref, r, line_slot::receiving_current, line_slot::receiving_voltage,
                           terminal_current, st);
    couple_to_chains(receiving, ref, t, terminal_current, st);
    return r;
}

ElementResult add_modal_section_line(int a1, int b1, int c1, int a2, int b2, int c2, int ref,
                                     double pos_seq_resistance, double zero_seq_resistance,
                                     double pos_seq_inductance, double zero_seq_inductance,
                                     double pos_seq_capacitance, double zero_seq_capacitance, double length,
                                     int section_count)
{
    return stamp_modal_line(a1, b1, c1, a2, b2, c2, ref, pos_seq_resistance, zero_seq_resistance,
                            pos_seq_inductance, zero_seq_inductance, pos_seq_capacitance, zero_seq_capacitance,
                            length, section_count, running_engine_state());
}

namespace {

// A positive inductance as the inductor floors it.
double floored_inductance(double L) { return L >= 0 && L < inductance_floor ? inductance_floor : L; }

}  // namespace

// Folds the chain from its open far end: each section adds its far half
// capacitance, its series branch, then its near half capacitance.
double companion_ladder_impedance(double inductance_per_length, double capacitance_per_length,
                                  double resistance_per_length, double length, int section_count, double step)
{
    if (section_count < 1 || !(step > 0)) return 0.0;
    const double s = section_count == 1 ? length : length / static_cast<double>(section_count);
    const double half_capacitance = std::fmax((capacitance_per_length * s) * 0.5, capacitance_floor);
    const double half_conductance = half_capacitance / step;
    // A chain without series resistance has pure inductors, floored as every inductor;
    // an R-L branch is at least the resistance floor, as its stamp makes it.
    const double series =
        resistance_per_length == 0.0
            ? 1.0 / (step / floored_inductance(inductance_per_length * s))
            : floored_resistance(resistance_per_length * s + 1.0 / (step / (inductance_per_length * s)));
    double admittance = 0.0;
    for (int k = 0; k < section_count; ++k) {
        admittance += half_conductance;
        admittance = 1.0 / (series + 1.0 / admittance) + half_conductance;
    }
    return 1.0 / admittance;
}

// The source of each phase is its resistor and inductor in series.
ModalCouplingMargin modal_coupling_margin(const SequenceLineData& line, double source_resistance,
                                          double source_inductance, double step)
{
    ModalCouplingMargin m{};
    const double R = floored_resistance(source_resistance);
    m.source_impedance = R + floored_inductance(source_inductance) / step;
    m.zero_mode_impedance = companion_ladder_impedance(line.zero_seq_inductance, line.zero_seq_capacitance,
                                                       line.zero_seq_resistance, line.length, line.section_count, step);
    m.positive_mode_impedance = companion_ladder_impedance(line.pos_seq_inductance, line.pos_seq_capacitance,
                                                           line.pos_seq_resistance, line.length, line.section_count,
                                                           step);
    m.required_impedance = modal_source_ratio * std::fmax(m.zero_mode_impedance, m.positive_mode_impedance);
    m.settles = m.source_impedance >= m.required_impedance;
    return m;
}

// Halves the refused step until one settles, bisects between the two, then
// steps down in the third digit until the shown figure, read back as a
// double, settles too.
double largest_settling_step(const SequenceLineData& line, double source_resistance, double source_inductance,
                             double refused_step)
{
    auto settles = [&](double h) {
        return h > 0 && modal_coupling_margin(line, source_resistance, source_inductance, h).settles;
    };
    if (!(refused_step > 0) || !std::isfinite(refused_step)) return 0.0;
    double refused = refused_step, settled = refused_step * 0.5;
    while (settled > 0 && !settles(settled)) {
        refused = settled;
        settled *= 0.5;
    }
    if (!(settled > 0)) return 0.0;
    for (int k = 0; k < 200; ++k) {
        double middle = settled + 0.5 * (refused - settled);
        if (middle <= settled || middle >= refused) break;
        (settles(middle) ? settled : refused) = middle;
    }
    // Three digits m·10^e with m from 100 to 999, from the figure as printed.
    char text[32];
    std::snprintf(text, sizeof text, "%.2e", settled);
    int units = 0, hundredths = 0, exponent = 0;
    if (std::sscanf(text, "%d.%de%d", &units, &hundredths, &exponent) != 3) return 0.0;
    long mantissa = 100L * units + hundredths;
    exponent -= 2;
    for (int tries = 0; tries < 2000; ++tries) {
        std::snprintf(text, sizeof text, "%lde%d", mantissa, exponent);
        double shown = std::strtod(text, nullptr);
        if (shown <= settled && settles(shown)) return shown;
        if (--mantissa < 100) {
            mantissa = 999;
            --exponent;
        }
    }
    return 0.0;
}
