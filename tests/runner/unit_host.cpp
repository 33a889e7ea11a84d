// The host's input schedule and the platform's error status, without a
// plug-in: which row a step sees, and what the platform keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/block_host.h"

namespace {

// Rows at the decimal times k · 1e-5 (as a file would give them, read from
// text), row k holding the value k.
InputSchedule decimal_rows(int count)
{
    InputSchedule s;
    for (int k = 0; k < count; ++k) {
        std::string text = std::to_string(k) + "e-5";
        s.times.push_back(std::strtod(text.c_str(), nullptr));
        s.rows.push_back({static_cast<double>(k)});
    }
    return s;
}

}  // namespace

// At h = 2e-6 the step times k·h of many rows fall just below the row's
// decimal time; each row still applies at the step that names it, and not
// one step earlier.
TEST(InputSchedule, EachRowAppliesAtTheStepItNames)
{
    const double h = 2e-6, tolerance = input_time_tolerance * h;
    const int rows = 2000;
    InputSchedule s = decimal_rows(rows);
    int below = 0;
    for (int k = 1; k < rows; ++k) {
        double named = static_cast<double>(5 * k) * h;
        if (named < s.times[k]) ++below;
        ASSERT_EQ(s.at(named, tolerance).front(), k) << "row " << k;
        ASSERT_EQ(s.at(static_cast<double>(5 * k - 1) * h, tolerance).front(), k - 1) << "row " << k;
    }
    EXPECT_GT(below, rows / 10);  // the case the tolerance is for
}

TEST(InputSchedule, HoldsTheFirstRowBeforeItsTimeAndTheLastAfter)
{
    InputSchedule s{{1.0, 2.0}, {{10.0}, {20.0}}};
    EXPECT_EQ(s.at(0.0).front(), 10.0);
    EXPECT_EQ(s.at(1.5).front(), 10.0);
    EXPECT_EQ(s.at(2.0).front(), 20.0);
    EXPECT_EQ(s.at(1e9).front(), 20.0);
}

// The simulator keeps the pointer it is handed and reads the text later; so
// does the platform, so a block that passes text off its stack is caught.
TEST(PlatformErrorStatus, KeepsThePointerItIsHanded)
{
    SimStruct S;
    EXPECT_EQ(ssGetErrorStatus(&S), nullptr);
    static const char message[] = " a message in static storage.";
    ssSetErrorStatus(&S, message);
    EXPECT_EQ(ssGetErrorStatus(&S), message);
    ssSetErrorStatus(&S, nullptr);
    EXPECT_EQ(ssGetErrorStatus(&S), nullptr);
}
