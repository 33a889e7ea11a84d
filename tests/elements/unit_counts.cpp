// Every element of the library against its declared counts: what the counting
// pass raises, that the stamping pass takes exactly the numbers declared, how
// many distinct matrix positions it writes, that the positions do not depend
// on the iterate, and that the counting pass returns a record of zeros.
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

#include "engine/engine.h"
#include "tests/elements/model_bench.h"

// The engine library refers to the deliverable's record; this executable has none.
extern const CircuitBlock circuit_block = {nullptr, {nullptr, 0, nullptr, 0}, 0, default_convergence_tolerance};

namespace {

// The table's brace lists fill these fields by position, so their order must not change. The test
// compares them with the bench state after the counting pass.
struct Counts {
    // The highest terminal number named, not how many terminals there are: an element on nodes 1
    // to 4 gives 4, and a state node without terminals gives 0.
    int max_node;
    int internal_nodes;
    int branches;
    int history_slots;
    int device_slots;
    // A declared estimate that may differ from the distinct positions written. The vccs declares 4
    // and writes 7, while a snubbed diode declares 8 and writes 4 because the snubber shares the
    // diode's positions.
    int nnz_estimate;
};

// One row of the table. The call runs once in the counting pass and four times in stamping passes,
// so it has to be repeatable with the same arguments.
struct CountCase {
    std::string element;
    Circuit call;
    Counts counts;
    int positions;  // distinct positions written, all terminals distinct and off ground
};

// Test names instead of bytes in failure reports.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.element; }

// Starts from the library defaults and changes the snubber flag alone, so any difference in counts
// between two records comes from that flag.
SwitchParams switch_record(int has_snubber)
{
    SwitchParams sp = switch_param_defaults;
    sp.has_snubber = has_snubber;
    return sp;
}

// The state node functions return a bare double; wrapping it in slot 0 gives them the Circuit
// signature and puts their counting-pass value under the zero check as well.
ElementResult as_result(double value)
{
    ElementResult r{};
    r.slot[0] = value;
    return r;
}

// These records live at namespace scope, so the captureless lambdas in the table can name them.
const SwitchParams plain = switch_record(0);
const SwitchParams snubbed = switch_record(1);
// A flag of 2 counts like no snubber: the thyristor row expects no history slot and an estimate of
// 4, against 1 and 8 for a flag of 1.
const SwitchParams snubber_two = switch_record(2);

// The count table: counts raised, nnz_estimate and distinct positions per element.
const CountCase count_table[] = {
    {"resistor", [](EngineState& s) { return stamp_resistor(1, 2, 5.0, s); }, {2, 0, 0, 0, 0, 4}, 4},
    {"add_resistor", [](EngineState&) { return add_resistor(1, 2, 5.0); }, {2, 0, 0, 0, 0, 4}, 4},
    {"capacitor", [](EngineState& s) { return stamp_capacitor(1, 2, 1e-6, 0.5, s); }, {2, 0, 0, 0, 0, 4}, 4},
    {"add_capacitor", [](EngineState&) { return add_capacitor(1, 2, 1e-6, 0.5); }, {2, 0, 0, 0, 0, 4}, 4},
    {"inductor", [](EngineState& s) { return stamp_inductor(1, 2, 1e-3, 0.5, s); }, {2, 0, 0, 1, 0, 4}, 4},
    {"add_inductor", [](EngineState&) { return add_inductor(1, 2, 1e-3, 0.5); }, {2, 0, 0, 1, 0, 4}, 4},
    {"series_rc", [](EngineState& s) { return stamp_series_rc(1, 2, 10.0, 1e-6, s); }, {2, 0, 0, 1, 0, 4}, 4},
    {"series_rl", [](EngineState& s) { return stamp_series_rl(1, 2, 10.0, 1e-3, 0.0, s); }, {2, 0, 0, 1, 0, 4}, 4},
    {"voltage_source", [](EngineState& s) { return stamp_voltage_source(1, 2, 3.0, s); }, {2, 0, 1, 0, 0, 4}, 4},
    {"add_voltage_source", [](EngineState&) { return add_voltage_source(1, 2, 3.0); }, {2, 0, 1, 0, 0, 4}, 4},
    {"ammeter", [](EngineState& s) { return stamp_ammeter(1, 2, s); }, {2, 0, 1, 0, 0, 4}, 4},
    {"add_ammeter", [](EngineState&) { return add_ammeter(1, 2); }, {2, 0, 1, 0, 0, 4}, 4},
    {"current_source", [](EngineState& s) { return stamp_current_source(1, 2, 3.0, s); }, {2, 0, 0, 0, 0, 0}, 0},
    {"add_current_source", [](EngineState&) { return add_current_source(1, 2, 3.0); }, {2, 0, 0, 0, 0, 0}, 0},
    {"thyristor", [](EngineState& s) { return stamp_thyristor(1, 2, 1.0, plain, s); }, {2, 0, 0, 0, 1, 4}, 4},
    {"add_thyristor", [](EngineState&) { return add_thyristor(1, 2, 1.0, plain); }, {2, 0, 0, 0, 1, 4}, 4},
    {"add_thyristor snubbed", [](EngineState&) { return add_thyristor(1, 2, 1.0, snubbed); }, {2, 0, 0, 1, 1, 8}, 4},
    {"add_thyristor has_snubber 2", [](EngineState&) { return add_thyristor(1, 2, 1.0, snubber_two); },
     {2, 0, 0, 0, 1, 4}, 4},
    {"diode", [](EngineState& s) { return stamp_diode(1, 2, plain, s); }, {2, 0, 0, 0, 1, 4}, 4},
    {"add_diode", [](EngineState&) { return add_diode(1, 2, plain); }, {2, 0, 0, 0, 1, 4}, 4},
    {"add_diode snubbed", [](EngineState&) { return add_diode(1, 2, snubbed); }, {2, 0, 0, 1, 1, 8}, 4},
    {"igbt_diode", [](EngineState& s) { return stamp_igbt_diode(1, 2, 1.0, plain, s); }, {2, 0, 0, 0, 1, 4}, 4},
    {"add_igbt_diode", [](EngineState&) { return add_igbt_diode(1, 2, 1.0, plain); }, {2, 0, 0, 0, 1, 4}, 4},
    {"add_igbt_diode snubbed", [](EngineState&) { return add_igbt_diode(1, 2, 1.0, snubbed); },
     {2, 0, 0, 0, 1, 4}, 4},
    {"variable_resistor", [](EngineState& s) { return stamp_variable_resistor(1, 2, 5.0, s); },
     {2, 0, 0, 0, 0, 8}, 4},
    {"add_gated_switch", [](EngineState&) { return add_gated_switch(1, 2, 1.0, plain); }, {2, 0, 0, 0, 0, 8}, 4},
    {"vccs", [](EngineState& s) { return stamp_vccs(1, 2, 3, 4, 0.5, s); }, {4, 0, 0, 0, 0, 4}, 7},
    {"vcvs1", [](EngineState& s) { return stamp_vcvs1(1, 2, 3, 4, 0.5, s); }, {4, 0, 1, 0, 0, 6}, 10},
    {"vcvs2", [](EngineState& s) { return stamp_vcvs2(1, 2, 3, 4, 5, 6, 0.5, 0.25, s); }, {6, 0, 1, 0, 1, 12},
     12},
    {"vcvs3", [](EngineState& s) { return stamp_vcvs3(1, 2, 3, 4, 5, 6, 7, 8, 0.5, 0.25, 2.0, s); },
     {8, 0, 1, 0, 1, 14}, 14},
    {"ideal_transformer", [](EngineState& s) { return stamp_ideal_transformer(1, 2, 3, 4, 2.0, s); },
     {4, 0, 1, 0, 0, 12}, 16},
    {"add_ideal_transformer", [](EngineState&) { return add_ideal_transformer(1, 2, 3, 4, 2.0); },
     {4, 0, 1, 0, 0, 12}, 16},
    {"integrator_node", [](EngineState& s) { return as_result(integrator_node(2.0, 0.5, s)); },
     {0, 1, 0, 0, 0, 4}, 1},
    {"first_order_node", [](EngineState& s) { return as_result(first_order_node(-2.0, 1.0, 3.0, 0.5, s)); },
     {0, 1, 0, 0, 0, 8}, 1},
    {"alloc_internal_nodes",
     [](EngineState&) {
         // Static storage keeps the table in existence between passes, after the lambda has
         // returned.
         static int table[3];
         alloc_internal_nodes(table, 3);
         return ElementResult{};
     },
     {0, 3, 0, 0, 0, 0}, 0},
};

// Holds no shared state; each case builds its own Bench in the test body.
class CountTable : public ::testing::TestWithParam<CountCase> {};

// Test names may hold only letters, digits and underscores, so "add_diode snubbed" becomes
// "add_diode_snubbed". Names must stay unique within the suite, so two elements may not differ in
// punctuation alone.
std::string case_name(const ::testing::TestParamInfo<CountCase>& info)
{
    std::string name;
    // The cast matters because isalnum is undefined for negative char values.
    for (char c : info.param.element) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Fills the iterate with distinct values of either sign, so that every device
// takes some state other than the one it takes on zeros.
void spread_iterate(Bench& b, double scale)
{
    // Index 0 is ground and is left alone. With scale 3, nodes 1 and 2 get 3 and -6, so an element
    // between them sees 9 V; scale -3 gives -9 V and scale 1e-3 gives 0.003 V.
    for (int i = 1; i <= b.st.unknown_count; ++i) b.x(i) = scale * i * (i % 2 ? 1.0 : -1.0);
}

}  // namespace

TEST_P(CountTable, CountsTakesAndWritesWhatItDeclares)
{
    const CountCase& c = GetParam();
    Bench b;
    // Counting has to come first, since it sizes the matrix, solution and history arrays that
    // stamping uses.
    ElementResult counted = b.count(c.call);
    for (int s = 0; s < element_result_slots; ++s) EXPECT_EQ(counted.slot[s], 0.0) << "counting-pass slot " << s;
    EXPECT_EQ(b.st.max_node, c.counts.max_node);
    EXPECT_EQ(b.st.internal_node_count, c.counts.internal_nodes);
    EXPECT_EQ(b.st.branch_count, c.counts.branches);
    EXPECT_EQ(b.st.history_count, c.counts.history_slots);
    EXPECT_EQ(b.st.device_slot_count, c.counts.device_slots);
    EXPECT_EQ(b.st.nnz_estimate, c.counts.nnz_estimate);
    // No element in the table asks for element memory.
    EXPECT_EQ(b.st.memory_count, 0);

    // The bench starts at time 0 with a step of 1e-10, so this pass takes the first-step paths,
    // where initial values apply.
    b.stamp(c.call);
    std::set<Position> on_zeros = b.positions();
    EXPECT_EQ(static_cast<int>(on_zeros.size()), c.positions);
    // Every number declared is taken, and no more.
    EXPECT_EQ(b.st.structure_changed, 0);
    // Unknowns are numbered terminals first, then internal nodes, then branches, and each cursor
    // ends one past the last number taken. For vcvs1, with 4 terminals and 1 branch, there are 5
    // unknowns and next_branch ends at 6.
    EXPECT_EQ(b.st.next_internal_node, b.st.max_node + b.st.internal_node_count + 1);
    EXPECT_EQ(b.st.next_branch, b.st.unknown_count + 1);
    EXPECT_EQ(b.st.next_history, b.st.history_count + 1);
    EXPECT_EQ(b.st.next_device_slot, b.st.device_slot_count + 1);
    EXPECT_EQ(b.st.nnz_estimate, c.counts.nnz_estimate) << "the stamping pass declares nothing";

    // The same positions whatever the iterate (devices on, off, reversed) and time.
    for (double scale : {3.0, -3.0, 1e-3}) {
        spread_iterate(b, scale);
        // Moves past the first step, so the paths that no longer use initial values are covered
        // too.
        current_time = 1.0;
        current_step = 1e-3;
        // Recording clears the pattern first, so the set compared below comes from this pass alone
        // and a position that went missing would show.
        b.stamp(c.call);
        EXPECT_EQ(b.positions(), on_zeros) << "iterate scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryElement, CountTable, ::testing::ValuesIn(count_table), case_name);

// Probes stamp nothing and count nothing, not even the node they read.
TEST(Probes, CountNothingAndReadTheIterate)
{
    Bench b;
    Circuit circuit = [](EngineState& s) {
        stamp_resistor(1, 2, 1.0, s);
        ElementResult r = probe_node_voltage(2);
        // Slot 8 carries the second probe's reading out next to the first, which keeps its own
        // slots.
        r.slot[8] = probe_voltage(2, 1).slot[result_slot::voltage];
        return r;
    };
    // Nodes 7 and 3 belong to no element, so a probe that counted its node would raise max_node.
    // They have no unknowns either, which is why this circuit is counted but never stamped.
    Circuit probe_only = [](EngineState&) {
        ElementResult r = probe_node_voltage(7);
        r.slot[8] = probe_voltage(7, 3).slot[result_slot::voltage];
        return r;
    };
    ElementResult counted = b.count(probe_only);
    EXPECT_EQ(b.st.max_node, 0);
    EXPECT_EQ(b.st.nnz_estimate, 0);
    EXPECT_EQ(counted.slot[result_slot::current], 0.0);
    EXPECT_EQ(counted.slot[8], 0.0);

    // Constructing this bench points current_block at it, and the probes take no state argument,
    // so the first bench must not be run from here on.
    Bench c;
    c.count(circuit);
    EXPECT_EQ(c.st.nnz_estimate, 4);
    c.x(1) = 1.5;
    c.x(2) = -0.25;
    ElementResult r = c.stamp(circuit);
    EXPECT_EQ(r.slot[result_slot::current], 0.0);
    EXPECT_EQ(r.slot[result_slot::voltage], -0.25);
    // The first node minus the second: -0.25 - 1.5 = -1.75.
    EXPECT_EQ(r.slot[8], -1.75);
    EXPECT_EQ(c.positions().size(), 4u);
}

// Called twice in one pass, the second table gets the numbers after the first.
TEST(InternalNodes, TablesFollowEachOtherInCallOrder)
{
    Bench b;
    static int first[2], second[3];
    Circuit circuit = [](EngineState& s) {
        // Raises max_node to 4, so internal numbering begins at 5.
        stamp_resistor(1, 4, 1.0, s);
        alloc_internal_nodes(first, 2);
        // A request for zero nodes takes no number, so the next call still starts at 7.
        alloc_internal_nodes(second, 0);
        alloc_internal_nodes(second, 3);
        return ElementResult{};
    };
    b.count(circuit);
    EXPECT_EQ(b.st.internal_node_count, 5);
    // No numbers are given out while counting, because a later element could still raise max_node
    // and shift them all.
    for (int n : first) EXPECT_EQ(n, 0);
    for (int n : second) EXPECT_EQ(n, 0);
    b.stamp(circuit);
    EXPECT_EQ(first[0], 5);
    EXPECT_EQ(first[1], 6);
    EXPECT_EQ(second[0], 7);
    EXPECT_EQ(second[1], 8);
    EXPECT_EQ(second[2], 9);
}

// A two-terminal element from node 1 to ground writes only node 1's diagonal.
TEST(GroundedTerminal, OnlyTheDiagonalOfTheOtherNode)
{
    const Circuit calls[] = {
        [](EngineState& s) { return stamp_resistor(1, 0, 5.0, s); },
        [](EngineState& s) { return stamp_inductor(1, 0, 1e-3, 0.0, s); },
        [](EngineState& s) { return stamp_capacitor(1, 0, 1e-6, 0.0, s); },
        [](EngineState& s) { return stamp_thyristor(1, 0, 1.0, plain, s); },
        [](EngineState& s) { return stamp_diode(1, 0, plain, s); },
        [](EngineState& s) { return stamp_igbt_diode(1, 0, 1.0, plain, s); },
        [](EngineState&) { return add_thyristor(1, 0, 1.0, snubbed); },
        [](EngineState&) { return add_gated_switch(1, 0, 1.0, plain); },
        [](EngineState& s) { return stamp_vccs(1, 0, 1, 0, 0.5, s); },
    };
    // The position scan includes row and column 0, so a mark left on ground would fail the
    // comparison.
    const std::set<Position> diagonal = {{1, 1}};
    // A Circuit carries no name, so failures report its place in the array; 6 is the snubbed
    // thyristor.
    int index = 0;
    for (const Circuit& call : calls) {
        // A fresh bench for each element keeps counts, latches and history from carrying over to
        // the next.
        Bench b;
        b.count(call);
        // Zero, forward and reverse voltage take the IGBT through blocking, conducting and its
        // antiparallel diode.
        for (double v : {0.0, 5.0, -5.0}) {
            b.x(1) = v;
            b.stamp(call);
            EXPECT_EQ(b.positions(), diagonal) << "element " << index << " at v = " << v;
        }
        ++index;
    }
}
