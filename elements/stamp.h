// Stamp primitives shared by the element models: matrix and right-hand-side
// entries with the ground guard and pattern marking, the conductance and
// branch stamps, terminal counting and the first-step rule.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "elements/elements.h"
#include "engine/engine_state.h"

// Entries that would involve ground (index 0) are skipped.
inline void matrix_add(EngineState& st, int row, int col, double value)
{
    if (row <= 0 || col <= 0) return;
    st.system_matrix[row][col] += value;
    if (st.record_pattern) st.pattern[row][col] = 1;
}

inline void matrix_assign(EngineState& st, int row, int col, double value)
{
    if (row <= 0 || col <= 0) return;
    st.system_matrix[row][col] = value;
    if (st.record_pattern) st.pattern[row][col] = 1;
}

inline void rhs_add(EngineState& st, int row, double value)
{
    if (row > 0) st.rhs[row] += value;
}

// Conductance g with companion current ieq from n1 to n2 (i = g*v + ieq):
//          n1    n2   | rhs
//   n1  [  +g    -g ] | -ieq
//   n2  [  -g    +g ] | +ieq
inline void stamp_conductance(EngineState& st, int n1, int n2, double g, double ieq)
{
    if (n1 > 0) {
        rhs_add(st, n1, -ieq);
        matrix_add(st, n1, n1, g);
    }
    if (n2 > 0) {
        rhs_add(st, n2, ieq);
        matrix_add(st, n2, n2, g);
    }
    if (n1 > 0 && n2 > 0) {
        matrix_add(st, n1, n2, -g);
        matrix_add(st, n2, n1, -g);
    }
}

// Branch unknown k with coefficient c at node n: G[k][n] = G[n][k] = c (assigned).
inline void stamp_branch(EngineState& st, int k, int n, double c)
{
    if (n <= 0) return;
    matrix_assign(st, k, n, c);
    matrix_assign(st, n, k, c);
}

// Counting pass: raise max_node over the element's terminals.
inline void count_terminals(EngineState& st, std::initializer_list<int> nodes)
{
    for (int n : nodes) st.max_node = std::max(st.max_node, n);
}

inline double node_value(const EngineState& st, int n) { return st.solution[n]; }

inline double branch_voltage(const EngineState& st, int n1, int n2) { return st.solution[n1] - st.solution[n2]; }

inline double accepted_voltage(const EngineState& st, int n1, int n2)
{
    return st.step_solution[n1] - st.step_solution[n2];
}

// A storage element is on its first step while current_step >= current_time.
inline bool on_first_step() { return current_step >= current_time; }
