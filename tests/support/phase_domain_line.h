// An independent answer for the three-phase line blocks: the blocks' own
// circuit (three sending-end sources behind R + L, the line in N equal
// sections, the three-wire load of two currents) solved in the phase domain
// in one linear solve per step.  Each section is a coupled series branch
// R s + L s with half of its shunt capacitance C s at each end, where R, L
// and C are the 3x3 matrices of a transposed line from its sequence data:
// self (X0 + 2 X1)/3, mutual (X0 - X1)/3.  Backward Euler at the block's
// step, from rest, as the blocks' companion models step: the inductors leave
// the first step at their initial current, 0.
#pragma once

#include <functional>
#include <vector>

struct SequenceLine {
    double pos_resistance, zero_resistance;    // Ohm per unit length
    double pos_inductance, zero_inductance;    // H per unit length
    double pos_capacitance, zero_capacitance;  // F per unit length
    double length;
    int sections;
    double source_resistance;  // Ohm, each phase
    double source_inductance;  // H, each phase
};

// The inputs of step k (time k h), in the blocks' layout: source voltages a,
// b, c; current out of receiving a into c, out of receiving b into c.
using LineInputs = std::function<std::vector<double>(int step)>;

// Rows 0 (time 0, all 0) to steps, in the blocks' output layout: currents
// into the line at the sending terminals a, b, c, at the receiving
// terminals, then the sending and receiving terminal voltages.
std::vector<std::vector<double>> phase_domain_line_run(const SequenceLine& line, const LineInputs& inputs,
                                                       double step, int steps);

// Dense n x n systems a x = b (a row-major) by Gaussian elimination with
// partial pivoting.  dense_factor overwrites a with its factors (false when
// singular); dense_factored_solve then turns b into x; dense_solve does both.
bool dense_factor(std::vector<double>& a, std::vector<int>& pivots, int n);
void dense_factored_solve(const std::vector<double>& a, const std::vector<int>& pivots, std::vector<double>& b, int n);
bool dense_solve(std::vector<double>& a, std::vector<double>& b, int n);
