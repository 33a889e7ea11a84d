// The separately excited DC machine block: armature + on node 1 and field +
// on node 2, both fed from the inputs against ground (the - terminals).
//
// SeparatelyExcitedDcParams: p[0] Ra, p[1] La, p[2] Rf, p[3] Lf, p[4] initial
// field current, p[5] Laf, p[6] inertia, p[7] friction coefficient.  Inputs:
// u[0] armature voltage, u[1] field voltage, u[2] load torque.  Outputs (four
// ports of width 1): ia, back EMF, Te, speed.  Armature current and speed
// start at 0.
#include "blocks/machines/machines.h"
#include "blocks/netlist.h"

void separately_excited_dc_netlist(const double* u, double* y, const double* p)
{
    block_name = "excited_dc_machine";
    add_voltage_source(1, 0, u[0]);
    add_voltage_source(2, 0, u[1]);
    ElementResult r = add_separately_excited_dc_machine(1, 0, 2, 0, p[0], p[1], 0.0, p[2], p[3], p[4], p[5], u[2],
                                                        p[6], p[7], 0.0);
    y[0] = r.slot[8];
    y[1] = r.slot[10];
    y[2] = r.slot[11];
    y[3] = r.slot[12];
}
