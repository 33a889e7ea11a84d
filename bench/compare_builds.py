#!/usr/bin/env python3
"""Runs every circuit deliverable through run-block on two build trees and
compares what each run writes (CSV on stdout, statistics on stderr, exit
status) byte for byte.  run-block prints %.17g, so equal text is equal bits.

    bench/compare_builds.py BUILD_BEFORE BUILD_AFTER [--keep DIR] [--only NAME]

Each scenario is a parameter vector with constant inputs or inputs sampled
per step (sine-triangle PWM for the converters, sinusoidal supplies for the
machines, lines and station).  Exit status 0 when every scenario matches.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

PI = math.pi


def triangle(t, frequency):
    """Carrier from -1 (whole periods) to +1 (half way)."""
    phase = t * frequency - math.floor(t * frequency)
    return 1.0 - 4.0 * abs(phase - 0.5)


def balanced(amplitude, w, t, shift=0.0):
    return [amplitude * math.sin(w * t + shift - 2 * PI * k / 3) for k in range(3)]


def two_level_gates(references, t, fc):
    gates = []
    for ref in references:
        upper = 1.0 if ref > triangle(t, fc) else 0.0
        gates += [upper, 1.0 - upper]
    return gates


def three_level_gates(references, t, fc):
    """S1-S4 per leg: + is S1 S2, 0 is S2 S3, - is S3 S4 (level-shifted carriers)."""
    gates = []
    c = 0.5 * (triangle(t, fc) + 1.0)  # 0 .. 1
    for ref in references:
        if ref > c:
            gates += [1.0, 1.0, 0.0, 0.0]
        elif ref < c - 1.0:
            gates += [0.0, 0.0, 1.0, 1.0]
        else:
            gates += [0.0, 1.0, 1.0, 0.0]
    return gates


def sampled(function, h, stop):
    """Rows switch half a step ahead of each step time: every step reads its own sample."""
    steps = int(round(stop / h))
    rows = []
    for k in range(steps + 1):
        rows.append((0.0 if k == 0 else (k - 0.5) * h, function(k * h)))
    return rows


def fmt(values):
    return ",".join(repr(float(v)) for v in values)


def scenarios():
    """(label, deliverable, params, step, stop, constant inputs or None, sampled rows or None)."""
    out = []

    def const(label, name, params, h, stop, u):
        out.append((label, name, params, h, stop, u, None))

    def varying(label, name, params, h, stop, fn):
        out.append((label, name, params, h, stop, None, sampled(fn, h, stop)))

    w = 2 * PI * 50
    # Loads: the README example, the steady cases of the tests, sinusoidal feeds.
    const("vfed_series_readme", "s_vfed_series_load", [10, 0.01, 0, 1e9], 1e-5, 0.01, [100, 0])
    varying("vfed_series_sine", "s_vfed_series_load", [10, 0.01, 0.5, 1000], 1e-5, 0.02,
            lambda t: [100 * math.sin(w * t), 10])
    const("ifed_series", "s_ifed_series_load", [10, 0.01, 0, 1e9], 1e-4, 0.1, [2, 50])
    varying("ifed_series_sine", "s_ifed_series_load", [10, 0.01, 0, 100], 1e-5, 0.02,
            lambda t: [5 * math.sin(w * t), 3])
    varying("vfed_series3_sine", "s_vfed_series_load3", [10, 0.02, 1e9], 1e-5, 0.04,
            lambda t: balanced(100, w, t) + [0, 0, 0])
    const("ifed_series3", "s_ifed_series_load3", [10, 0.01, 1e9], 1e-4, 0.1, [1, 2, 3, 9, 9, 9])
    const("vfed_shunt", "s_vfed_shunt_load", [50, 1e-6, 0, 1000], 1e-5, 0.008, [10, 3])
    varying("vfed_shunt_sine", "s_vfed_shunt_load", [50, 1e-5, 1, 100], 1e-5, 0.02,
            lambda t: [10 * math.sin(w * t), 0.1])
    const("ifed_shunt", "s_ifed_shunt_load", [10, 1e-4, 0], 1e-4, 0.1, [5, 2])
    varying("vfed_shunt3_sine", "s_vfed_shunt_load3", [10, 1e-6, 100], 1e-5, 0.02,
            lambda t: balanced(100, w, t) + [1, 2, 3])
    const("ifed_shunt3", "s_ifed_shunt_load3", [10, 1e-4], 1e-4, 0.1, [1, 2, 3, 0, 0, 1])

    # DC-link converters under sine-triangle PWM with a grid or EMF behind the inductors.
    fc, h, stop, m = 2500, 4e-6, 0.03, 0.8

    def phase_refs(t, delta=-PI / 6):
        return [m * math.sin(w * t + delta - 2 * PI * k / 3) for k in range(3)]

    const("h_bridge_readme", "s_h_bridge", [0.01, 0.01, 100, 1e9], 1e-5, 1e-3, [1, 0, 0, 1, 20, 0])
    varying("grid_tied_pwm", "s_grid_tied_bridge", [0.01, 0.05, 600, 1e9], h, stop,
            lambda t: two_level_gates(phase_refs(t), t, fc) + balanced(200, w, t) + [10])
    varying("grid_tied_alt_pwm", "s_grid_tied_bridge_alt", [0.01, 0.05, 600, 1e9], h, stop,
            lambda t: two_level_gates(phase_refs(t), t, fc) + balanced(200, w, t) + [10])
    varying("emf_load_pwm", "s_emf_load_bridge", [0.01, 0, 0, 0.05, 600, 1e9], h, stop,
            lambda t: two_level_gates(phase_refs(t), t, fc) + balanced(150, w, t) + [5])
    varying("h_bridge_pwm", "s_h_bridge", [0.01, 0.01, 100, 1e9], h, stop,
            lambda t: two_level_gates([m * math.sin(w * t), -m * math.sin(w * t)], t, fc)
            + [30 * math.sin(w * t), 1])
    varying("npc_threephase_pwm", "s_npc_threephase_bridge", [0.01, 0.05, 300, 1e9], h, stop,
            lambda t: three_level_gates(phase_refs(t), t, fc) + balanced(200, w, t) + [5])
    varying("npc_full_pwm", "s_npc_full_bridge", [0.01, 0.05, 300, 1e9], h, stop,
            lambda t: three_level_gates([m * math.sin(w * t), -m * math.sin(w * t)], t, fc)
            + [100 * math.sin(w * t), 2])
    varying("ttype_threephase_pwm", "s_ttype_threephase_bridge", [0.01, 0.05, 300, 1e9], h, stop,
            lambda t: three_level_gates(phase_refs(t), t, fc) + balanced(200, w, t) + [5])
    varying("ttype_full_pwm", "s_ttype_full_bridge", [0.01, 0.05, 300, 1e9], h, stop,
            lambda t: three_level_gates([m * math.sin(w * t), -m * math.sin(w * t)], t, fc)
            + [100 * math.sin(w * t), 2])
    varying("npc_leg_pwm", "s_npc_leg", [], 1e-5, 0.02,
            lambda t: three_level_gates([m * math.sin(w * t)], t, fc) + [200, 7 * math.sin(w * t - 0.5)])
    varying("injection_pwm", "s_injection_bridge", [10], 1e-5, 0.02,
            lambda t: two_level_gates(phase_refs(t), t, fc) + balanced(3, w, t) + [100])

    # The station: arm voltages of a 50 Hz converter against the grid, a pole
    # fault switched in and the breaker opened; and the grid short circuit.
    station = [10e-3, 1e-3, 2.0, 2e-3, 4.0, 2.0, 0.01, 2.0, 0.5, 0.5]

    def station_inputs(t):
        legs = balanced(4000, w, t, -0.2)
        arms = []
        for v in legs:
            arms += [10000 - v, 10000 + v]
        u = arms + balanced(10000, w, t) + [5.0, 1.0 if t < 0.05 else 0.0,
                                             1.0 if 0.03 <= t < 0.04 else 0.0, 0.0, 0.0]
        return u

    varying("station_arms", "s_multilevel_station", station, 2e-5, 0.08, station_inputs)
    short = [5e-3, 10e-3, 2.0, 20e-3, 4.0, 2.0, 1.0, 2.0, 0.5, 0.5]
    varying("station_short", "s_multilevel_station", short, 2e-5, 0.12,
            lambda t: [0] * 6 + balanced(10000, w, t) + [0, 1.0 if t < 0.07 else 0.0, 0, 0, 0])
    const("station_ground_faults", "s_multilevel_station", [10e-3, 1e-3, 2.0, 2e-3, 4.0, 2.0, 0.01, 2.0, 1.0, 3.0],
          1e-4, 0.05, [50] * 6 + [0, 0, 0, 0, 0, 0, 1, 1])

    # Machines: start-ups on balanced supplies, a load torque stepped in.
    we = 2 * PI * 20
    cage = [0.3, 0.002, 0.5, 0.002, 0.04, 4, 0.05, 0.002]
    varying("cage_startup", "s_cage_induction", cage, 1e-4, 0.6,
            lambda t: balanced(100, we, t) + [0.0 if t < 0.4 else 2.0])
    wound = [0.3, 0.002, 0.5 / 4, 0.002 / 4, 0.04, 2.0, 4, 0.05, 0.002]
    varying("wound_startup", "s_wound_rotor_induction", wound, 1e-4, 0.6,
            lambda t: balanced(100, we, t) + balanced(2.0, 2 * PI * 2, t) + [0.0 if t < 0.4 else 2.0])
    field = [0.5, 0.002, 1.0, 0.003, 0.003, 0.02, 0.03, 2.0, 0.003, 4, 0.01, 0]
    varying("field_sync", "s_field_sync_machine", field, 2e-5, 0.1,
            lambda t: balanced(60, 200, t) + [10, 0.0 if t < 0.05 else 1.0])
    magnet = [0.5, 0.006, 0.004, 4, 0.01, 0, 100]
    varying("magnet_sync", "s_magnet_sync_machine", magnet, 2e-5, 0.1,
            lambda t: balanced(60, 200, t + 0.3) + [0.5, 0.2])
    const("dc_machine", "s_excited_dc_machine", [1, 0.005, 100, 1, 1, 1, 0.01, 0.01], 1e-4, 0.5, [100, 100, 1])

    # Lines: the README example, 201 sections under a 50 Hz source, the modal line.
    const("phase_line_readme", "s_phase_section_line", [2, 1e-3, 1e-6, 10, 5, 100, 0.1], 1e-4, 0.1,
          [1000, -500, -500, 2, -1])
    varying("phase_line_201", "s_phase_section_line", [0.02, 1e-3, 1e-8, 600, 201, 400, 0.02], 2e-5, 0.02,
            lambda t: balanced(100e3, w, t) + [0, 0])
    modal = [0.02, 0.1, 1e-3, 3e-3, 1e-8, 6e-9, 600, 10, 400, 0.02]
    varying("modal_line_sine", "s_modal_section_line", modal, 2e-5, 0.04,
            lambda t: balanced(100e3, w, t) + [0, 0])
    const("modal_line_short", "s_modal_section_line", [2, 7, 1e-3, 3e-3, 1e-6, 0.4e-6, 10, 5, 100, 0.1], 1e-4,
          0.1, [1000, -500, 250, 2, -3.5])

    # The photovoltaic array: the README example and an irradiance ramp under load.
    pv = [8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 415.4, 54, 2, 3, 1e-5, 0, 2.5]
    const("pv_readme", "s_photovoltaic_array", pv, 1e-5, 0.005, [1000, 25, 0])
    varying("pv_ramp", "s_photovoltaic_array", pv, 1e-5, 0.01,
            lambda t: [200 + 8e4 * t, 25 + 500 * t, 5.0 if t > 0.004 else 0.0])
    return out


def run(build, scenario, workdir):
    label, name, params, h, stop, constant, rows = scenario
    command = [os.path.join(build, "bin", "run-block"), name, "--params", fmt(params), "--step", repr(h),
               "--stop", repr(stop)]
    if constant is not None:
        command += ["--input", fmt(constant)]
    else:
        path = os.path.join(workdir, label + ".csv")
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write("t," + ",".join("u%d" % k for k in range(len(rows[0][1]))) + "\n")
                for t, u in rows:
                    f.write(repr(t) + "," + fmt(u) + "\n")
        command += ["--inputs", path]
    p = subprocess.run(command, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--keep", help="folder for the input files")
    parser.add_argument("--only", help="run only scenarios of this deliverable")
    args = parser.parse_args()
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        return compare(args, args.keep)
    # The input files go in a folder of its own, removed at the end.
    with tempfile.TemporaryDirectory(prefix="compare_builds.") as workdir:
        return compare(args, workdir)


def compare(args, workdir):
    failures = 0
    deliverables = set()
    for s in scenarios():
        if args.only and s[1] != args.only:
            continue
        a = run(args.before, s, workdir)
        b = run(args.after, s, workdir)
        same = a == b
        deliverables.add(s[1])
        rows = a[1].count(b"\n") - 1
        stats = a[2].decode(errors="replace").strip().splitlines()
        counts = " ".join(l.split("=")[-1].strip() for l in stats if "COUNT" in l)
        print("%-24s %-26s %s rc=%d rows=%d counts=[%s] %d bytes" %
              (s[0], s[1], "same" if same else "DIFFERENT", a[0], rows, counts, len(a[1]) + len(a[2])))
        if a[0] != 0:
            print("    stderr: " + a[2].decode(errors="replace").strip())
        failures += not same or a[0] != 0
    print("%d deliverables, %d scenarios differ or failed" % (len(deliverables), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
