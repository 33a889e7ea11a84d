// The eight source-fed load blocks against analytic answers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"

// Series R-L driven by a DC step: iL rises as E/R (1 - exp(-t/tau)).
TEST(VoltageFedSeriesLoad, InductorCurrentFollowsTheRlStep)
{
    auto r = run_block("s_vfed_series_load", {10, 0.01, 0, 1e9}, {100, 0}, 1e-5, 0.01);
    ASSERT_TRUE(r.ok) << r.error;
    auto iL = output_series(r, 0);
    for (size_t k = 1; k < r.times.size(); ++k) {
        double exact = 10.0 * (1 - std::exp(-r.times[k] / 1e-3));
        EXPECT_NEAR(iL[k], exact, 0.1) << "t=" << r.times[k];
    }
    auto stats = parse_statistics(r.console);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].block_name, "vfed_series_load");
    EXPECT_EQ(stats[0].system_size, 5);
}
