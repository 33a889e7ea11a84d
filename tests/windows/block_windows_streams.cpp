// run-block.exe under wine against run-block here: a run with unsettled
// steps exits 3 on both with the same words, and output into a closed pipe
// is where the two differ (SIGPIPE here, a failed write on Windows).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/windows/wine_runs.h"

namespace fs = std::filesystem;

namespace {

const std::string windows_run_block = std::string(WINDOWS_BUILD_DIR) + "/bin/run-block.exe";

RunnerOutcome run_windows(const std::vector<std::string>& arguments, const ProgramOptions& options = {})
{
    return run_under_wine(windows_run_block, arguments, options);
}

}  // namespace

// The DC machine at a step its passes cannot follow: status 3 on both, the
// same console text with the same closing line, the same rows.
TEST(WindowsStreams, ARunWithUnsettledStepsExitsThreeOnBoth)
{
    const std::vector<std::string> arguments = {"s_excited_dc_machine", "--params", "1,0.005,10,1,1,1,0.01,0.01",
                                                "--input", "100,100,0", "--step", "1e-3", "--stop", "0.2"};
    RunnerOutcome here = run_runner(arguments), there = run_windows(arguments);
    EXPECT_EQ(here.status, 3) << here.err;
    EXPECT_EQ(there.status, 3) << there.err;
    EXPECT_EQ(there.err, here.err);
    EXPECT_EQ(split_lines(there.err).back().rfind("run-block: 7 steps were accepted unsettled, the first at t = ", 0),
              0u)
        << there.err;
    EXPECT_EQ(there.out, here.out);
}

// Output into a pipe whose reader has gone: SIGPIPE ends run-block here
// (status 141, nothing said); on Windows, which has no such signal, the write
// fails: the block's console text, one line saying so, status 1.
TEST(WindowsStreams, AClosedPipeIsSigpipeHereAndAFailedWriteOnWindows)
{
    const std::vector<std::string> arguments = {"s_vfed_series_load", "--params", "10,0.01,0,1e9", "--input",
                                                "100,0", "--step", "1e-5", "--stop", "1"};
    ProgramOptions into_closed_pipe;
    into_closed_pipe.stdout_to_closed_pipe = true;
    RunnerOutcome here = run_runner(arguments, into_closed_pipe);
    EXPECT_EQ(here.status, 128 + SIGPIPE) << here.err;
    RunnerOutcome there = run_windows(arguments, into_closed_pipe);
    EXPECT_EQ(there.status, 1) << there.err;
    auto err = split_lines(there.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back().rfind("run-block: cannot write the standard output: ", 0), 0u) << there.err;
    EXPECT_NE(there.err.find("              S-Function NAME          \t\t=   vfed_series_load\n"), std::string::npos);
}
