// The synchronous machine blocks: ideal sources drive the terminals from the
// inputs and one machine element carries the machine.
//
// WoundFieldSyncMachineParams: p[0] Rs, p[1] stator leakage L, p[2] damper R,
// p[3] q damper leakage L, p[4] d damper leakage L, p[5] q magnetizing L,
// p[6] d magnetizing L, p[7] field R, p[8] field leakage L, p[9] pole count,
// p[10] inertia, p[11] friction coefficient.  Inputs: u[0..2] va, vb, vc,
// u[3] field voltage, u[4] load torque.  Outputs (five ports of width 1):
// ia, ib, ic, Te, speed.  The machine starts at rest at angle 0.
//
// MagnetSyncMachineParams: p[0] Rs, p[1] Lq, p[2] Ld, p[3] pole count,
// p[4] inertia, p[5] friction coefficient, p[6] initial speed and angle.
// Inputs: u[0..2] va, vb, vc, u[3] load torque, u[4] magnet flux linkage.
// Outputs in ports of widths 3, 1, 1: ia, ib, ic; Te; speed.
#include "blocks/machines/machines.h"
#include "blocks/netlist.h"

// Terminals a, b, c on nodes 1-3; the field between nodes 4 (+) and 5 (-).
void wound_field_sync_machine_netlist(const double* u, double* y, const double* p)
{
    block_name = "field_sync_machine";
    add_voltage_source(1, 0, u[0]);
    add_voltage_source(2, 0, u[1]);
    add_voltage_source(3, 0, u[2]);
    add_voltage_source(4, 5, u[3]);
    ElementResult r = add_wound_field_sync_machine(1, 2, 3, 4, 5, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                                                   p[8], p[9], u[4], p[10], p[11], 0.0);
    y[0] = r.slot[8];
    y[1] = r.slot[9];
    y[2] = r.slot[10];
    y[3] = r.slot[12];
    y[4] = r.slot[13];
}

// Terminals a, b, c on nodes 1-3.
void magnet_sync_machine_netlist(const double* u, double* y, const double* p)
{
    block_name = "magnet_sync_machine";
    for (int k = 1; k <= 3; ++k) add_voltage_source(k, 0, u[k - 1]);
    ElementResult r = add_magnet_sync_machine(1, 2, 3, p[0], p[1], p[2], u[4], p[3], u[3], p[4], p[5], p[6]);
    for (int k = 0; k < 5; ++k) y[k] = r.slot[8 + k];
    set_port_widths({3, 1, 1});
}
