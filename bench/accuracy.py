#!/usr/bin/env python3
"""Backward Euler's error at typical steps, per block family.

Each case runs a block through build/bin/run-block and compares it with an
answer that does not come from the blocks: the phasor steady state of the same
circuit (the equivalent circuit at the measured slip for the induction
machines, the rotor-frame dq equations for the synchronous machines), an
analytic response, or, where nothing closed-form fits, a run of the same block
at a far finer step.  Plain Python, no packages.

    python3 bench/accuracy.py [family ...]    families: loads converters machines lines photovoltaic
"""
import bisect
import cmath
import math
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUN_BLOCK = os.environ.get("RUN_BLOCK", os.path.join(ROOT, "build", "bin", "run-block"))
THIRD = 2 * math.pi / 3
W50 = 2 * math.pi * 50


def run(block, params, h, stop, inputs=None, constant=None):
    """Rows [t, y0, y1, ...] of one run; inputs(t) is sampled at every step time."""
    args = [RUN_BLOCK, block, "--params", ",".join(repr(float(p)) for p in params),
            "--step", repr(h), "--stop", repr(stop)]
    with tempfile.TemporaryDirectory() as folder:
        if constant is not None:
            args += ["--input", ",".join(repr(float(u)) for u in constant)]
        else:
            path = os.path.join(folder, "inputs.csv")
            with open(path, "w") as f:
                width = len(inputs(0.0))
                f.write("t," + ",".join("u%d" % i for i in range(width)) + "\n")
                for k in range(int(math.floor(stop / h + 1e-9)) + 1):
                    t = k * h
                    f.write("%.17g," % t + ",".join("%.17g" % u for u in inputs(t)) + "\n")
            args += ["--inputs", path]
        done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (block, done.stderr.strip()))
    return [[float(x) for x in line.split(",")] for line in done.stdout.strip().split("\n")[1:]]


def fundamental(rows, column, w, t0, t1):
    """Peak phasor X of a column over [t0, t1), whole periods: x(t) ~ Re(X e^(jwt))."""
    total, count = 0j, 0
    for r in rows:
        if t0 - 1e-12 <= r[0] < t1 - 1e-12:
            total += r[column] * cmath.exp(-1j * w * r[0])
            count += 1
    return 2 * total / count


def mean_after(rows, column, t0):
    values = [r[column] for r in rows if r[0] >= t0 - 1e-12]
    return sum(values) / len(values)


def balanced(amplitude, angle):
    return [amplitude * math.cos(angle - k * THIRD) for k in range(3)]


def relative(measured, exact):
    return 100.0 * (measured / exact - 1.0)


def report(family, case, h, what, error, unit="%"):
    print("%-13s %-44s h=%-7g %-34s %+8.3f %s" % (family, case, h, what, error, unit), flush=True)


def loads():
    R, L, V = 1.0, 0.01, 100.0
    current = V / (R + 1j * W50 * L)
    for h in (1e-4, 5e-5, 1e-5):
        rows = run("s_vfed_series_load", [R, L, 0, 1e9], h, 0.2, lambda t: [V * math.cos(W50 * t), 0])
        X = fundamental(rows, 1, W50, 0.1, 0.2)
        report("loads", "series 1 Ohm, 10 mH, 50 Hz", h, "|iL| vs V/(R + jwL)", relative(abs(X), abs(current)))
        report("loads", "series 1 Ohm, 10 mH, 50 Hz", h, "phase of iL", math.degrees(cmath.phase(X / current)), "deg")
    R, C, I = 10.0, 1e-3, 5.0
    voltage = I / (1 / R + 1j * W50 * C)
    for h in (1e-4, 5e-5, 1e-5):
        rows = run("s_ifed_shunt_load", [R, C, 0], h, 0.3, lambda t: [I * math.cos(W50 * t), 0])
        X = fundamental(rows, 2, W50, 0.2, 0.3)
        report("loads", "shunt 10 Ohm || 1 mF fed 5 A, 50 Hz", h, "|vC| vs I/(1/R + jwC)", relative(abs(X), abs(voltage)))
    for h in (1e-4, 1e-5):
        rows = run("s_vfed_series_load", [10, 0.01, 0, 1e9], h, 0.01, constant=[100, 0])
        worst = max(abs(r[1] - 10 * (1 - math.exp(-r[0] / 1e-3))) for r in rows)
        report("loads", "100 V step on 10 Ohm, 10 mH (tau 1 ms)", h, "max |iL error| / final", 100 * worst / 10)


def carrier(t, frequency):
    phase = t * frequency - math.floor(t * frequency)
    return 1 - 4 * abs(phase - 0.5)


def converters():
    # Bipolar sine-triangle PWM of the H-bridge on a stiff 400 V link into 20 mH.
    Vdc, L, m, stop = 400.0, 0.02, 0.8, 0.06
    current = m * Vdc / (W50 * L)
    for fc, steps in ((10e3, (1e-5, 5e-6, 2e-6, 1e-6)), (5e3, (2e-5, 1e-5, 5e-6, 4e-6, 1e-6))):
        Tc = 1 / fc
        for h in steps:
            def gates(t):
                on = 1.0 if m * math.sin(W50 * t) > carrier(t, fc) else 0.0
                return [on, 1 - on, 1 - on, on, 0.0, 0.0]
            rows = run("s_h_bridge", [L, 1.0, Vdc, 1e9], h, stop, gates)
            case = "H-bridge %g kHz, %d steps a carrier period" % (fc / 1e3, round(Tc / h))
            report("converters", case, h, "fundamental vs m Vdc/(wL)", relative(abs(fundamental(rows, 7, W50, 0.02, stop)), current))
            # Peak-to-peak ripple in the carrier periods within 0.5 ms of the
            # reference's zero crossings, against Vdc Tc (1 - m^2 sin^2)/(2 L).
            measured, exact = [], []
            for k in range(int(0.02 / Tc), int(stop / Tc)):
                t0, t1 = k * Tc, (k + 1) * Tc
                centre = 0.5 * (t0 + t1)
                half_periods = centre * 100
                if abs(half_periods - round(half_periods)) / 100 >= 0.5e-3:
                    continue
                window = [r[7] for r in rows if t0 - 1e-12 <= r[0] <= t1 + 1e-12]
                measured.append(max(window) - min(window))
                exact.append(Vdc * Tc * (1 - (m * math.sin(W50 * centre)) ** 2) / (2 * L))
            report("converters", case, h, "ripple p-p at zero crossing", relative(sum(measured), sum(exact)))


def induction_point(machine, V, w, slip):
    """Stator current peak and torque of the per-phase equivalent circuit."""
    Rs, Lls, Rr, Llr, Lm, P = machine[:6]
    Zm, Zr = 1j * w * Lm, Rr / slip + 1j * w * Llr
    Is = V / (Rs + 1j * w * Lls + Zm * Zr / (Zm + Zr))
    Ir = Is * Zm / (Zm + Zr)
    return abs(Is), 1.5 * (P / 2) * abs(Ir) ** 2 * (Rr / slip) / w


def induction_slip(machine, V, w, load):
    """The slip on the stable side of the torque curve where Te = Tm + D w."""
    P, D = machine[5], machine[7]
    excess = lambda s: induction_point(machine, V, w, s)[1] - load - D * (2 * w / P) * (1 - s)
    peak = max((induction_point(machine, V, w, k / 1e4)[1], k / 1e4) for k in range(1, 10000))[1]
    lo, hi = 1e-9, peak
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if excess(mid) < 0 else (lo, mid)
    return 0.5 * (lo + hi)


def machines():
    # A 4 kW, 400 V, 50 Hz, 4-pole cage machine: Rs, Lls, Rr, Llr, Lm, P, J, D.
    cage = [1.405, 0.005839, 1.395, 0.005839, 0.1722, 4, 0.0131, 0.002985]
    V, synchronous = 400 * math.sqrt(2 / 3), W50 / 2
    for load, steps, stop in ((25.0, (1e-4, 5e-5, 1e-5), 1.5), (12.0, (1e-4, 1e-5), 1.5), (0.0, (1e-4, 1e-5, 5e-6), 2.0)):
        slip = induction_slip(cage, V, W50, load)
        current = induction_point(cage, V, W50, slip)[0]
        for h in steps:
            rows = run("s_cage_induction", cage, h, stop, lambda t: balanced(V, W50 * t) + [load])
            case = "cage 4 kW, 50 Hz, load %g N m" % load
            report("machines", case, h, "slip vs equivalent circuit", relative(1 - mean_after(rows, 5, stop - 0.2) / synchronous, slip))
            report("machines", case, h, "stator current vs equivalent circuit", relative(abs(fundamental(rows, 1, W50, stop - 0.2, stop)), current))
    wound = cage[:5] + [1.0] + cage[5:]
    slip = induction_slip(cage, V, W50, 25.0)
    current = induction_point(cage, V, W50, slip)[0]
    for h in (1e-4, 1e-5):
        rows = run("s_wound_rotor_induction", wound, h, 1.5, lambda t: balanced(V, W50 * t) + [0, 0, 0, 25.0])
        report("machines", "wound rotor, shorted, same data, 25 N m", h, "slip vs equivalent circuit", relative(1 - mean_after(rows, 8, 1.3) / synchronous, slip))
        report("machines", "wound rotor, shorted, same data, 25 N m", h, "stator current vs equivalent circuit", relative(abs(fundamental(rows, 1, W50, 1.3, 1.5)), current))
    # At no load the slip is far below the step's jwh/2, so the rotor current,
    # which the slip alone sets, takes the error far more than the stator's.
    # Its slip-frequency period is tens of seconds: measure the magnitude of
    # its space vector, constant in the steady state.
    slip = induction_slip(cage, V, W50, 0.0)
    Rs, Lls, Rr, Llr, Lm = cage[:5]
    Zm, Zr = 1j * W50 * Lm, Rr / slip + 1j * W50 * Llr
    stator = V / (Rs + 1j * W50 * Lls + Zm * Zr / (Zm + Zr))
    rotor = abs(stator * Zm / (Zm + Zr))
    magnitude = lambda r, first: math.sqrt(2.0 / 3.0 * sum(r[first + k] ** 2 for k in range(3)))
    for h in (1e-4, 1e-5):
        rows = run("s_wound_rotor_induction", wound, h, 2.0, lambda t: balanced(V, W50 * t) + [0, 0, 0, 0.0])
        tail = [r for r in rows if r[0] >= 1.8 - 1e-12]
        case = "wound rotor, shorted, no load"
        report("machines", case, h, "stator current vs equivalent circuit", relative(sum(magnitude(r, 1) for r in tail) / len(tail), abs(stator)))
        report("machines", case, h, "rotor current vs equivalent circuit", relative(sum(magnitude(r, 4) for r in tail) / len(tail), rotor))

    # The tests' machine on 100 V at 20 Hz under 20 N m.
    small, w20 = [0.3, 0.002, 0.5, 0.002, 0.04, 4, 0.05, 0.002], 2 * math.pi * 20
    slip = induction_slip(small, 100.0, w20, 20.0)
    current = induction_point(small, 100.0, w20, slip)[0]
    rows = run("s_cage_induction", small, 1e-4, 1.5, lambda t: balanced(100.0, w20 * t) + [20.0])
    report("machines", "cage, 20 Hz, 100 V, 20 N m", 1e-4, "slip vs equivalent circuit", relative(1 - mean_after(rows, 5, 1.1) / (w20 / 2), slip))
    report("machines", "cage, 20 Hz, 100 V, 20 N m", 1e-4, "stator current vs equivalent circuit", relative(abs(fundamental(rows, 1, w20, 1.1, 1.5)), current))

    # Magnet machine held at synchronous speed, fed 100 V at 0.3 rad: in the
    # rotor frame vq = Rs iq + we (Ld id + psi), vd = Rs id - we Lq iq.
    Rs, Lq, Ld, P, psi, A, shift = 0.5, 0.006, 0.004, 4, 0.2, 100.0, 0.3
    w0 = 2 * W50 / P
    angle = lambda t: (w0 + w0 * t) * P / 2
    vq, vd = A * math.cos(shift), -A * math.sin(shift)
    det = Rs * Rs + W50 * W50 * Ld * Lq
    iq = (Rs * (vq - W50 * psi) - W50 * Ld * vd) / det
    id_ = (Rs * vd + W50 * Lq * (vq - W50 * psi)) / det
    for h in (1e-4, 1e-5):
        rows = run("s_magnet_sync_machine", [Rs, Lq, Ld, P, 1e9, 0, w0], h, 0.2, lambda t: balanced(A, angle(t) + shift) + [0, psi])
        report("machines", "magnet sync, held at 1500 rpm, 50 Hz", h, "current vs dq steady state", relative(abs(fundamental(rows, 1, W50, 0.1, 0.2)), math.hypot(iq, id_)))

    # Field-wound machine pulled into step on 250 V, 50 Hz under 10 N m: in
    # step the rotor frame sees V cos d = Rs iq + we (Ld id + Lmd If),
    # V sin d = Rs id - we Lq iq, d where the torque meets the load.
    Rs, Ll, Lm, Rf, P, Vf, load, V = 0.3, 0.002, 0.04, 2.0, 4, 40.0, 10.0, 250.0
    Ls, field = Ll + Lm, Vf / Rf
    def in_step(d):
        vq, vd = V * math.cos(d) - W50 * Lm * field, V * math.sin(d)
        det = Rs * Rs + W50 * W50 * Ls * Ls
        iq, id_ = (Rs * vq - W50 * Ls * vd) / det, (Rs * vd + W50 * Ls * vq) / det
        return 1.5 * (P / 2) * ((Ls * id_ + Lm * field) * iq - Ls * iq * id_) - load, math.hypot(iq, id_)
    # The root nearest 0 on a 1 mrad grid, then bisection.
    roots = [k / 1e3 for k in range(-1500, 1500) if in_step(k / 1e3)[0] * in_step((k + 1) / 1e3)[0] <= 0]
    lo = min(roots, key=abs)
    hi = lo + 1e-3
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if in_step(lo)[0] * in_step(mid)[0] > 0 else (lo, mid)
    current = in_step(lo)[1]
    for h in (1e-4, 1e-5):
        rows = run("s_field_sync_machine", [Rs, Ll, 0.5, 0.003, 0.003, Lm, Lm, Rf, 0.003, P, 0.02, 0.0], h, 3.0,
                   lambda t: balanced(V, W50 * t) + [Vf, load])
        report("machines", "field sync, 250 V, 50 Hz, 10 N m, in step", h, "current vs dq steady state", relative(abs(fundamental(rows, 1, W50, 2.8, 3.0)), current))

    # Separately excited DC machine started from rest on 100 V (field steady):
    # La di/dt = Va - Ra i - K w, J dw/dt = K i - D w.
    Ra, La, K, J, D, Va = 1.0, 0.005, 1.0, 0.01, 0.01, 100.0
    a11, a12, a21, a22 = -Ra / La, -K / La, K / J, -D / J
    trace, det = a11 + a22, a11 * a22 - a12 * a21
    roots = [(trace + sign * cmath.sqrt(trace * trace - 4 * det)) / 2 for sign in (1, -1)]
    w_final = K * Va / (K * K + Ra * D)
    i_final = (Va - K * w_final) / Ra
    v1, v2 = (a12, roots[0] - a11), (a12, roots[1] - a11)
    d = v1[0] * v2[1] - v2[0] * v1[1]
    c1, c2 = (-i_final * v2[1] + w_final * v2[0]) / d, (-w_final * v1[0] + i_final * v1[1]) / d
    armature = lambda t: (i_final + c1 * v1[0] * cmath.exp(roots[0] * t) + c2 * v2[0] * cmath.exp(roots[1] * t)).real
    peak = max(armature(k * 1e-6) for k in range(20000))
    for h in (1e-4, 1e-5):
        rows = run("s_excited_dc_machine", [Ra, La, 100, 1, 1, 1, J, D], h, 0.1, constant=[Va, 100, 0])
        worst = max(abs(r[1] - armature(r[0])) for r in rows)
        report("machines", "DC machine started on 100 V", h, "max |ia error| / peak ia", 100 * worst / peak)


def line_receiving_ratio(Rp, Lp, Cp, length, N, Rs, Ls, w, s=None):
    """Receiving over source voltage of the open pi-section chain behind Rs + jwLs
    (or, given s, with s in place of jw)."""
    s = 1j * w if s is None else s
    Z, Y = (Rp + s * Lp) * length / N, s * Cp * length / N
    A, B, C, D = 1, 0, 0, 1
    for _ in range(N):
        a, b, c, d = 1 + Z * Y / 2, Z, Y * (1 + Z * Y / 4), 1 + Z * Y / 2
        A, B, C, D = A * a + B * c, A * b + B * d, C * a + D * c, C * b + D * d
    return 1 / (A + (Rs + s * Ls) * C)


MODAL_ROWS = ((1 / math.sqrt(3),) * 3,
              (math.sqrt(2 / 3), -1 / math.sqrt(6), -1 / math.sqrt(6)),
              (0.0, 1 / math.sqrt(2), -1 / math.sqrt(2)))


def modal_receiving_voltages(p, sources, s):
    """Receiving phasors of the open modal line whose passes have settled:
    each mode its own chain behind the source, fed T times the source
    phasors; the phases are T' times the modal answers."""
    R1, R0, L1, L0, C1, C0, length, N, Rs, Ls = p
    out = [0j] * 3
    for mode, row in enumerate(MODAL_ROWS):
        Rp, Lp, Cp = (R0, L0, C0) if mode == 0 else (R1, L1, C1)
        vr = sum(t * u for t, u in zip(row, sources)) * line_receiving_ratio(Rp, Lp, Cp, length, int(N), Rs, Ls, 0, s)
        for k in range(3):
            out[k] += row[k] * vr
    return out


def lines():
    V = 1000.0
    cases = (("README line, 5 sections", [2, 1e-3, 1e-6, 10, 5, 100, 0.1], 1.0),
             ("100 km overhead line, 10 sections", [0.03, 1e-3, 1.2e-8, 100, 10, 0.5, 0.02], 2.0))
    for name, p, stop in cases:
        exact = V * line_receiving_ratio(*p, W50)
        for h in (1e-4, 1e-5):
            rows = run("s_phase_section_line", p, h, stop, lambda t: balanced(V, W50 * t) + [0, 0])
            report("lines", name, h, "|receiving v| vs phasor", relative(abs(fundamental(rows, 10, W50, stop - 0.1, stop)), abs(exact)))
    # Energizing the open overhead line at the voltage peak: the first peak at
    # the receiving end against the same chain at h = 1e-8.
    p = cases[1][1]
    peak = lambda h: max(abs(r[10]) for r in run("s_phase_section_line", p, h, 0.01, lambda t: balanced(V, W50 * t) + [0, 0]))
    reference = peak(1e-8)
    for h in (1e-4, 1e-5, 1e-6, 1e-7):
        report("lines", "100 km line energized (reference h = 1e-8)", h, "receiving overshoot peak", relative(peak(h), reference))
    # The modal line with phase a alone at 1 kV: the voltage induced on the
    # open phase b at the receiving end against the phasor of the same chains
    # stepped at h (backward Euler turns jw into (1 - e^(-jwh))/h), so what
    # is left is the passes' own error; the worst of the five periods before 2 s.
    for source, Rs, Ls in (("0.5 Ohm + 70 mH", 0.5, 0.07), ("400 Ohm + 50 mH", 400, 0.05)):
        p = [0.03, 0.3, 1e-3, 3e-3, 1.2e-8, 7.5e-9, 100, 10, Rs, Ls]
        for h in (5e-5, 2e-5, 1e-5):
            rows = run("s_modal_section_line", p, h, 2.0, lambda t: [V * math.cos(W50 * t), 0, 0, 0, 0])
            exact = modal_receiving_voltages(p, [V, 0, 0], (1 - cmath.exp(-1j * W50 * h)) / h)[1]
            worst = max(abs(fundamental(rows, 11, W50, t0, t0 + 0.02) - exact) for t0 in (1.90, 1.92, 1.94, 1.96, 1.98))
            report("lines", "modal 100 km, phase a alone, %s" % source, h, "|induced vb error| / |vb| (%.3g V)" % abs(exact), 100 * worst / abs(exact))
    # Energizing that line's phase a alone at 1 kV behind 0.5 Ohm + 10 mH,
    # open: every row against the same sections solved in the phase domain,
    # one solve a step, over the first 6 ms (the wave fronts and their
    # reflections), and the row at the first arrival at the open end.
    for N in (10, 1):
        p = [0.03, 0.3, 1e-3, 3e-3, 1.2e-8, 7.5e-9, 100, N, 0.5, 0.01]
        for h in (1e-5, 5e-6):
            steps = int(round(6e-3 / h))
            rows = run("s_modal_section_line", p, h, steps * h, constant=[V, 0, 0, 0, 0])
            reference = phase_domain_line(p, [V, 0, 0, 0, 0], h, steps)
            case = "modal 100 km, %d section%s, phase a energized" % (N, "s" if N > 1 else "")
            for group, what in ((0, "sending i"), (6, "sending v"), (9, "receiving v")):
                peak = max(abs(r[group + k]) for r in reference for k in range(3))
                worst = max(abs(rows[n][1 + group + k] - reference[n][group + k]) for n in range(len(reference)) for k in range(3))
                report("lines", case, h, "max |%s error| / peak" % what, 100 * worst / peak)
            arrival = next(n for n, r in enumerate(reference) if abs(r[9]) > 0.1 * max(abs(q[9]) for q in reference))
            peak = max(abs(r[9 + k]) for r in reference for k in range(3))
            report("lines", case, h, "receiving v at first arrival / peak", 100 * max(abs(rows[arrival][10 + k] - reference[arrival][9 + k]) for k in range(3)) / peak)


def solve_dense(a, b):
    """x of a x = b by Gaussian elimination with partial pivoting (a, b copied)."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        pivot = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[pivot] = m[pivot], m[c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            if f:
                for k in range(c, n + 1):
                    m[r][k] -= f * m[c][k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (m[r][n] - sum(m[r][k] * x[k] for k in range(r + 1, n))) / m[r][r]
    return x


def phase_domain_line(p, u, h, steps):
    """The modal line block's circuit in the phase domain, constant inputs u:
    each section a coupled series branch R s + L s (3x3, self (X0 + 2 X1)/3,
    mutual (X0 - X1)/3) with half of C s at each end, backward Euler at h,
    one solve a step; the inductors leave the first step at 0 A as the
    block's do.  Rows 0..steps in the block's output layout."""
    R1, R0, L1, L0, C1, C0, length, N, Rs, Ls = p
    N = int(N)
    s = length / N
    seq = lambda x0, x1: [[(x0 + 2 * x1) / 3 if r == c else (x0 - x1) / 3 for c in range(3)] for r in range(3)]
    R, L, C = seq(R0 * s, R1 * s), seq(L0 * s, L1 * s), seq(C0 * s, C1 * s)
    Z = [[R[r][c] + L[r][c] / h for c in range(3)] for r in range(3)]
    Y = [solve_dense(Z, [1.0 if k == c else 0.0 for k in range(3)]) for c in range(3)]
    Y = [[Y[c][r] for c in range(3)] for r in range(3)]
    mul = lambda m, x: [sum(m[r][c] * x[c] for c in range(3)) for r in range(3)]
    L_h = [[L[r][c] / h for c in range(3)] for r in range(3)]
    half_C_h = [[0.5 * C[r][c] / h for c in range(3)] for r in range(3)]
    gs = 1.0 / (Rs + Ls / h)
    n = 3 * (N + 1)
    G = [[0.0] * n for _ in range(n)]
    for k in range(N):
        for r in range(3):
            for c in range(3):
                for (a, b, sign) in ((k, k, 1), (k + 1, k + 1, 1), (k, k + 1, -1), (k + 1, k, -1)):
                    G[3 * a + r][3 * b + c] += sign * Y[r][c]
                G[3 * k + r][3 * k + c] += half_C_h[r][c]
                G[3 * (k + 1) + r][3 * (k + 1) + c] += half_C_h[r][c]
    for q in range(3):
        G[q][q] += gs
    v = [0.0] * n
    isrc = [0.0] * 3
    isec = [[0.0] * 3 for _ in range(N)]
    rows = [[0.0] * 12]
    for step in range(1, steps + 1):
        rhs = [0.0] * n
        for q in range(3):
            rhs[q] += gs * (u[q] + Ls / h * isrc[q])
        for k in range(N):
            carried = mul(Y, mul(L_h, isec[k]))
            for q in range(3):
                rhs[3 * k + q] -= carried[q]
                rhs[3 * (k + 1) + q] += carried[q]
        for g in range(N + 1):
            charge = mul(half_C_h, v[3 * g:3 * g + 3])
            for q in range(3):
                rhs[3 * g + q] += (1.0 if g in (0, N) else 2.0) * charge[q]
        rhs[3 * N] -= u[3]
        rhs[3 * N + 1] -= u[4]
        rhs[3 * N + 2] += u[3] + u[4]
        x = solve_dense(G, rhs)
        isrc = [gs * (u[q] - x[q] + Ls / h * isrc[q]) for q in range(3)]
        for k in range(N):
            now = mul(Y, [x[3 * k + q] - x[3 * (k + 1) + q] for q in range(3)])
            carried = mul(Y, mul(L_h, isec[k]))
            isec[k] = [now[q] + carried[q] for q in range(3)]
        v = x
        rows.append(isrc + [-u[3], -u[4], u[3] + u[4]] + v[0:3] + v[3 * N:3 * N + 3])
        if step == 1:
            isrc = [0.0] * 3
            isec = [[0.0] * 3 for _ in range(N)]
    return rows


def photovoltaic():
    # The README's array charging its bus from 0 V, against the same block at
    # a step a hundred times finer than the finest compared.
    for C, stop, steps in ((1e-5, 5e-4, (1e-5, 1e-6)), (1e-3, 0.02, (1e-4, 1e-5))):
        p = [8.21, 32.9, 0.0032, -0.123, 1.3, 0.221, 415.4, 54, 2, 3, C, 0, 2.5]
        reference = run("s_photovoltaic_array", p, steps[-1] / 100, stop, constant=[1000, 25, 0])
        times = [r[0] for r in reference]
        final = reference[-1][2]
        for h in steps:
            rows = run("s_photovoltaic_array", p, h, stop, constant=[1000, 25, 0])
            worst = max(abs(r[2] - reference[min(bisect.bisect_left(times, r[0] - 1e-15), len(times) - 1)][2]) for r in rows)
            case = "bus %g F charging from 0 V" % C
            report("photovoltaic", case, h, "max |v error| / final v", 100 * worst / final)
            report("photovoltaic", case, h, "final v vs reference", relative(rows[-1][2], final))


FAMILIES = {"loads": loads, "converters": converters, "machines": machines, "lines": lines, "photovoltaic": photovoltaic}

if __name__ == "__main__":
    chosen = sys.argv[1:] or list(FAMILIES)
    unknown = [name for name in chosen if name not in FAMILIES]
    if unknown:
        sys.exit("unknown family %s; choose from %s" % (", ".join(unknown), " ".join(FAMILIES)))
    for name in chosen:
        FAMILIES[name]()
