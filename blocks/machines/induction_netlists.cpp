// The induction machine blocks: ideal sources drive the terminals from the
// inputs and one machine element carries the machine.
//
// WoundRotorInductionParams: p[0] Rs, p[1] stator leakage L, p[2] rotor R
// and p[3] rotor leakage L (rotor side), p[4] magnetizing L, p[5] rotor turns
// ratio, p[6] pole count, p[7] inertia, p[8] friction coefficient.  Inputs:
// u[0..2] stator va, vb, vc, u[3..5] rotor va, vb, vc, u[6] load torque.
// Outputs in ports of widths 3, 3, 1, 1: stator ia, ib, ic; rotor ia, ib, ic;
// Te; speed.
//
// CageInductionParams: p[0] Rs, p[1] stator leakage L, p[2] rotor R and
// p[3] rotor leakage L (referred), p[4] magnetizing L, p[5] pole count,
// p[6] inertia, p[7] friction coefficient.  Inputs: u[0..2] va, vb, vc,
// u[3] load torque.  Outputs (five ports of width 1): ia, ib, ic, Te, speed.
//
// Both machines start at rest (speed and rotor angle 0).
#include "blocks/machines/machines.h"
#include "blocks/netlist.h"

// Stator a, b, c on nodes 3, 2, 1; rotor a, b, c on nodes 4, 5, 6.
void wound_rotor_induction_netlist(const double* u, double* y, const double* p)
{
    block_name = "wound_rotor_induction";
    add_voltage_source(4, 0, u[3]);
    add_voltage_source(5, 0, u[4]);
    add_voltage_source(6, 0, u[5]);
    add_voltage_source(3, 0, u[0]);
    add_voltage_source(2, 0, u[1]);
    add_voltage_source(1, 0, u[2]);
    ElementResult r = add_wound_rotor_induction_machine(3, 2, 1, 4, 5, 6, p[0], p[1], p[2], p[3], p[4], p[5], p[6],
                                                        u[6], p[7], p[8], 0.0);
    for (int k = 0; k < 8; ++k) y[k] = r.slot[8 + k];
    set_port_widths({3, 3, 1, 1});
}

// Terminals a, b, c on nodes 1-3.
void cage_induction_netlist(const double* u, double* y, const double* p)
{
    block_name = "cage_induction";
    for (int k = 1; k <= 3; ++k) add_voltage_source(k, 0, u[k - 1]);
    ElementResult r =
        add_cage_induction_machine(1, 2, 3, p[0], p[1], p[2], p[3], p[4], p[5], u[3], p[6], p[7], 0.0);
    for (int k = 0; k < 5; ++k) y[k] = r.slot[8 + k];
}
