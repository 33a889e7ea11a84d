// A bench for element models: an EngineState of the test's own, run through a
// counting pass and stamping passes the way the engine runs them, with the
// API layer pointed at it through a SimStruct of the bench.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <utility>

#include "elements/elements.h"
#include "engine/engine_state.h"
#include "platform/platform_host.h"

using Position = std::pair<int, int>;
using Circuit = std::function<ElementResult(EngineState&)>;

struct Bench {
    EngineState st{};
    SimStruct block;

    Bench()
    {
        block.user_data = &st;
        current_block = &block;
        current_time = 0.0;
        current_step = 1e-10;
    }
    ~Bench()
    {
        free_state_arrays(st);
        current_block = nullptr;
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // The counting pass, then the arrays sized from its counts.
    ElementResult count(const Circuit& circuit)
    {
        st.pass_mode = counting_pass;
        st.next_internal_node = 1;
        st.next_history = 1;
        st.element_memory = static_cast<double*>(std::calloc(counting_memory_size, sizeof(double)));
        ElementResult r = circuit(st);
        std::free(st.element_memory);
        st.element_memory = nullptr;
        st.unknown_count = st.max_node + st.internal_node_count + st.branch_count;
        EXPECT_EQ(alloc_state_arrays(st), 1);
        return r;
    }

    // One stamping pass on a cleared matrix and right-hand side.
    ElementResult stamp(const Circuit& circuit, bool record = true)
    {
        reset_pass_cursors(st);
        for (int i = 0; i <= st.unknown_count; ++i) {
            st.rhs[i] = 0.0;
            for (int j = 0; j <= st.unknown_count; ++j) {
                st.system_matrix[i][j] = 0.0;
                if (record) st.pattern[i][j] = 0;
            }
        }
        st.record_pattern = record ? 1 : 0;
        ElementResult r = circuit(st);
        st.record_pattern = 0;
        return r;
    }

    // The positions the last recorded pass marked.
    std::set<Position> positions() const
    {
        std::set<Position> marked;
        for (int i = 0; i <= st.unknown_count; ++i)
            for (int j = 0; j <= st.unknown_count; ++j)
                if (st.pattern[i][j]) marked.insert({i, j});
        return marked;
    }

    double& G(int i, int j) { return st.system_matrix[i][j]; }
    double& x(int i) { return st.solution[i]; }
};
