// The phase-domain line: nodal equations over the sending terminals, the
// N - 1 junctions and the receiving terminals (three phases each).
#include "tests/support/phase_domain_line.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The blocks' element floors: a resistance below 1e-6 Ohm is 1e-6, an
// inductance of magnitude below 1e-9 H is 1e-9 with its sign.
double floored_resistance(double r) { return r < 1e-6 ? 1e-6 : r; }
double floored_inductance(double l) { return std::fabs(l) < 1e-9 ? (l < 0 ? -1e-9 : 1e-9) : l; }

// The matrix of a transposed line with zero- and positive-sequence values x0, x1.
Matrix3 sequence_matrix(double x0, double x1)
{
    const double self = (x0 + 2 * x1) / 3, mutual = (x0 - x1) / 3;
    Matrix3 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = r == c ? self : mutual;
    return m;
}

Matrix3 inverse(const Matrix3& m)
{
    Matrix3 inv{};
    for (int c = 0; c < 3; ++c) {
        std::vector<double> a(9), b(3, 0.0);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) a[3 * r + k] = m[r][k];
        b[c] = 1.0;
        dense_solve(a, b, 3);
        for (int r = 0; r < 3; ++r) inv[r][c] = b[r];
    }
    return inv;
}

std::array<double, 3> times(const Matrix3& m, const std::array<double, 3>& x)
{
    std::array<double, 3> y{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) y[r] += m[r][c] * x[c];
    return y;
}

}  // namespace

bool dense_factor(std::vector<double>& a, std::vector<int>& pivots, int n)
{
    pivots.assign(n, 0);
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
        pivots[col] = pivot;
        if (a[pivot * n + col] == 0.0) return false;
        if (pivot != col)
            for (int k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
        for (int r = col + 1; r < n; ++r) {
            a[r * n + col] /= a[col * n + col];
            const double factor = a[r * n + col];
            if (factor == 0.0) continue;
            for (int k = col + 1; k < n; ++k) a[r * n + k] -= factor * a[col * n + k];
        }
    }
    return true;
}

void dense_factored_solve(const std::vector<double>& a, const std::vector<int>& pivots, std::vector<double>& b, int n)
{
    for (int col = 0; col < n; ++col) {
        std::swap(b[col], b[pivots[col]]);
        for (int r = col + 1; r < n; ++r) b[r] -= a[r * n + col] * b[col];
    }
    for (int r = n - 1; r >= 0; --r) {
        double sum = b[r];
        for (int k = r + 1; k < n; ++k) sum -= a[r * n + k] * b[k];
        b[r] = sum / a[r * n + r];
    }
}

bool dense_solve(std::vector<double>& a, std::vector<double>& b, int n)
{
    std::vector<int> pivots;
    if (!dense_factor(a, pivots, n)) return false;
    dense_factored_solve(a, pivots, b, n);
    return true;
}

std::vector<std::vector<double>> phase_domain_line_run(const SequenceLine& l, const LineInputs& inputs, double h,
                                                       int steps)
{
    const int N = l.sections;
    const int n = 3 * (N + 1);  // node group g, phase p: unknown 3 g + p
    const double s = l.length / N;
    const Matrix3 R = sequence_matrix(l.zero_resistance * s, l.pos_resistance * s);
    const Matrix3 L = sequence_matrix(l.zero_inductance * s, l.pos_inductance * s);
    const Matrix3 C = sequence_matrix(l.zero_capacitance * s, l.pos_capacitance * s);
    // A section's branch: (R + L/h) i = dv + (L/h) i_before, so i = Y dv + Y (L/h) i_before.
    Matrix3 impedance, L_over_h, half_C_over_h;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            L_over_h[r][c] = L[r][c] / h;
            impedance[r][c] = R[r][c] + L_over_h[r][c];
            half_C_over_h[r][c] = 0.5 * C[r][c] / h;
        }
    const Matrix3 Y = inverse(impedance);
    const double Rs = floored_resistance(l.source_resistance), Ls = floored_inductance(l.source_inductance);
    const double source_conductance = 1.0 / (Rs + Ls / h);

    std::vector<double> G(n * n, 0.0);
    auto add = [&](int group_r, int group_c, const Matrix3& m, double sign) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) G[(3 * group_r + r) * n + 3 * group_c + c] += sign * m[r][c];
    };
    for (int k = 0; k < N; ++k) {
        add(k, k, Y, 1);
        add(k + 1, k + 1, Y, 1);
        add(k, k + 1, Y, -1);
        add(k + 1, k, Y, -1);
        add(k, k, half_C_over_h, 1);
        add(k + 1, k + 1, half_C_over_h, 1);
    }
    for (int p = 0; p < 3; ++p) G[p * n + p] += source_conductance;
    // One matrix for the whole run: the step is fixed.
    std::vector<int> pivots;
    dense_factor(G, pivots, n);

    std::vector<double> v(n, 0.0);
    std::vector<std::array<double, 3>> section_current(N, {0.0, 0.0, 0.0});
    std::array<double, 3> source_current{0.0, 0.0, 0.0};
    std::vector<std::vector<double>> rows(1, std::vector<double>(12, 0.0));
    for (int step = 1; step <= steps; ++step) {
        std::vector<double> u = inputs(step);
        u.resize(5, 0.0);
        std::vector<double> rhs(n, 0.0);
        for (int p = 0; p < 3; ++p) rhs[p] += source_conductance * (u[p] + Ls / h * source_current[p]);
        for (int k = 0; k < N; ++k) {
            std::array<double, 3> carried = times(Y, times(L_over_h, section_current[k]));
            for (int p = 0; p < 3; ++p) {
                rhs[3 * k + p] -= carried[p];
                rhs[3 * (k + 1) + p] += carried[p];
            }
        }
        for (int g = 0; g <= N; ++g) {
            std::array<double, 3> before{v[3 * g], v[3 * g + 1], v[3 * g + 2]};
            std::array<double, 3> charge = times(half_C_over_h, before);
            // Inner junctions carry the half capacitances of two sections.
            double ends = (g == 0 || g == N) ? 1.0 : 2.0;
            for (int p = 0; p < 3; ++p) rhs[3 * g + p] += ends * charge[p];
        }
        const int receiving = 3 * N;
        rhs[receiving + 0] -= u[3];
        rhs[receiving + 1] -= u[4];
        rhs[receiving + 2] += u[3] + u[4];
        std::vector<double> x = rhs;
        dense_factored_solve(G, pivots, x, n);

        for (int p = 0; p < 3; ++p)
            source_current[p] = source_conductance * (u[p] - x[p] + Ls / h * source_current[p]);
        for (int k = 0; k < N; ++k) {
            std::array<double, 3> dv{};
            for (int p = 0; p < 3; ++p) dv[p] = x[3 * k + p] - x[3 * (k + 1) + p];
            std::array<double, 3> now = times(Y, dv);
            std::array<double, 3> carried = times(Y, times(L_over_h, section_current[k]));
            for (int p = 0; p < 3; ++p) section_current[k][p] = now[p] + carried[p];
        }
        v = x;
        std::vector<double> row(12);
        for (int p = 0; p < 3; ++p) row[p] = source_current[p];
        // The blocks' inductors carry their initial current out of the first
        // step (its solve still sees them at their companion's current).
        if (step == 1) {
            source_current = {0.0, 0.0, 0.0};
            for (auto& i : section_current) i = {0.0, 0.0, 0.0};
        }
        for (int p = 0; p < 3; ++p) {
            row[6 + p] = v[p];
            row[9 + p] = v[receiving + p];
        }
        row[3] = -u[3];
        row[4] = -u[4];
        row[5] = u[3] + u[4];
        rows.push_back(row);
    }
    return rows;
}
