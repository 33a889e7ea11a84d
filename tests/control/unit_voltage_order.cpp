// The balancers' ordering of submodules by capacitor voltage: exact orders
// for hand-made arms, and a randomised comparison against the exchange sort
// it replaced, which must pick the same number of submodules with the same
// voltages for every request count and arm current.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "control/voltage_order.h"

namespace {

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// The exchange sort the balancers used before, kept as the reference: for
// each position, exchange with every later position holding a smaller value
// (a NaN counting as larger than any number), carrying the indices along.
bool exchange_sorts_after(double a, double b) { return a > b || (std::isnan(a) && !std::isnan(b)); }

void exchange_sort_with_source_index(double* sorted, int n, std::int32_t* voltage_order)
{
    for (int k = 0; k < n; ++k) voltage_order[k] = k;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (!exchange_sorts_after(sorted[i], sorted[j])) continue;
            std::swap(sorted[i], sorted[j]);
            std::swap(voltage_order[i], voltage_order[j]);
        }
    }
}

struct Ordering {
    std::vector<double> sorted;
    std::vector<std::int32_t> order;
};

using SortFunction = void (*)(double*, int, std::int32_t*);

Ordering order_with(SortFunction sort, const std::vector<double>& voltages)
{
    Ordering o{voltages, std::vector<std::int32_t>(voltages.size(), -7)};
    sort(o.sorted.data(), static_cast<int>(voltages.size()), o.order.data());
    return o;
}

// The voltages the balancer inserts from an ordering, in the order it takes
// them: min(m, n) from the top for a positive arm current, from the bottom
// otherwise (zero and NaN included).
std::vector<double> inserted_voltages(const std::vector<double>& voltages, const Ordering& o, int m,
                                      double arm_current)
{
    const int n = static_cast<int>(voltages.size());
    const int count = std::clamp(m, 0, n);
    std::vector<double> taken;
    for (int k = 0; k < count; ++k) taken.push_back(voltages[o.order[arm_current > 0.0 ? n - 1 - k : k]]);
    return taken;
}

bool same_voltage(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What every ordering must satisfy: a permutation, the copy holding each
// submodule's own voltage bit for bit, ascending, equal voltages (NaNs among
// themselves) in ascending submodule index.
void expect_ordering_sound(const std::vector<double>& voltages, const Ordering& o)
{
    const int n = static_cast<int>(voltages.size());
    std::vector<int> seen(n, 0);
    for (int k = 0; k < n; ++k) {
        ASSERT_GE(o.order[k], 0);
        ASSERT_LT(o.order[k], n);
        ++seen[o.order[k]];
        EXPECT_TRUE(same_bits(o.sorted[k], voltages[o.order[k]])) << "position " << k;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n) << "not a permutation";
    for (int k = 0; k + 1 < n; ++k) {
        double a = o.sorted[k], b = o.sorted[k + 1];
        EXPECT_FALSE(exchange_sorts_after(a, b)) << "positions " << k << ", " << k + 1 << ": " << a << " > " << b;
        if (same_voltage(a, b)) {
            EXPECT_LT(o.order[k], o.order[k + 1]) << "equal voltages at " << k;
        }
    }
}

struct OrderCase {
    const char* name;
    std::vector<double> voltages;
    std::vector<std::int32_t> order;
};

// gtest prints a case by this.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ExactOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ExactOrder, OrdersBySubmoduleVoltageThenIndex)
{
    const OrderCase& c = GetParam();
    Ordering o = order_with(sort_with_source_index, c.voltages);
    EXPECT_EQ(o.order, c.order);
    expect_ordering_sound(c.voltages, o);
}

INSTANTIATE_TEST_SUITE_P(
    VoltageOrder, ExactOrder,
    ::testing::Values(OrderCase{"one", {3.5}, {0}}, OrderCase{"distinct", {2.0, 5.0, 1.0}, {2, 0, 1}},
                      OrderCase{"already_ascending", {1, 2, 3, 4}, {0, 1, 2, 3}},
                      OrderCase{"descending", {4, 3, 2, 1}, {3, 2, 1, 0}},
                      OrderCase{"all_equal", {7, 7, 7, 7, 7}, {0, 1, 2, 3, 4}},
                      OrderCase{"ties_keep_index_order", {5, 1, 5, 1, 3, 5}, {1, 3, 4, 0, 2, 5}},
                      OrderCase{"signed_zeros_are_equal", {0.0, -0.0, -1.0, 0.0}, {2, 0, 1, 3}},
                      OrderCase{"nan_above_infinity", {not_a_number, infinity, -infinity, 0}, {2, 3, 1, 0}},
                      OrderCase{"nans_in_index_order", {not_a_number, 1, not_a_number, 0, -not_a_number},
                                {3, 1, 0, 2, 4}},
                      OrderCase{"all_nan", {not_a_number, not_a_number, not_a_number}, {0, 1, 2}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(VoltageOrder, NoSubmodulesTouchesNothing)
{
    double voltage = 4.0;
    std::int32_t order = -7;
    sort_with_source_index(&voltage, 0, &order);
    sort_with_source_index(&voltage, -3, &order);
    EXPECT_EQ(order, -7);
    EXPECT_EQ(voltage, 4.0);
}

// Voltages for one random arm: values from a small pool (so that ties are
// common) or spread out, with NaNs of either sign, signed zeros and
// infinities mixed in at the given rates.
std::vector<double> random_voltages(std::mt19937& rng, int n)
{
    std::uniform_int_distribution<int> mode(0, 3);
    std::uniform_real_distribution<double> spread(-1000.0, 1000.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const int m = mode(rng);
    const double nan_rate = m == 3 ? 0.0 : (m == 2 ? 0.5 : 0.1);
    const int pool = 1 + static_cast<int>(rng() % 4);
    std::vector<double> v(n);
    for (double& x : v) {
        double r = chance(rng);
        if (r < nan_rate)
            x = rng() % 2 ? not_a_number : -not_a_number;
        else if (r < nan_rate + 0.05)
            x = rng() % 2 ? 0.0 : -0.0;
        else if (r < nan_rate + 0.08)
            x = rng() % 2 ? infinity : -infinity;
        else if (m == 1 || m == 3)
            x = spread(rng);
        else
            x = 100.0 + 0.5 * static_cast<double>(rng() % pool);
    }
    return v;
}

TEST(VoltageOrder, InsertsTheSameCountAndVoltagesAsTheExchangeSort)
{
    std::mt19937 rng(20261226);
    const double arm_currents[] = {1.0, -1.0, 0.0, -0.0, 1e-300, not_a_number};
    int compared = 0;
    for (int n = 1; n <= 300; ++n) {
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<double> voltages = random_voltages(rng, n);
            Ordering reference = order_with(exchange_sort_with_source_index, voltages);
            Ordering fast = order_with(sort_with_source_index, voltages);
            SCOPED_TRACE(testing::Message() << n << " submodules, trial " << trial);
            expect_ordering_sound(voltages, fast);
            for (int k = 0; k < n; ++k)
                ASSERT_TRUE(same_voltage(fast.sorted[k], reference.sorted[k]))
                    << "position " << k << ": " << fast.sorted[k] << " against " << reference.sorted[k];
            const int drawn = static_cast<int>(rng() % (n + 5)) - 2;
            for (int m : {drawn, -1, 0, 1, n / 2, n - 1, n, n + 3}) {
                for (double current : arm_currents) {
                    std::vector<double> expected = inserted_voltages(voltages, reference, m, current);
                    std::vector<double> got = inserted_voltages(voltages, fast, m, current);
                    ASSERT_EQ(got.size(), expected.size()) << "m " << m << ", current " << current;
                    for (size_t k = 0; k < got.size(); ++k)
                        ASSERT_TRUE(same_voltage(got[k], expected[k]))
                            << "m " << m << ", current " << current << ", cell " << k << ": " << got[k]
                            << " against " << expected[k];
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 300 * 4 * 8 * 6);
}

}  // namespace
