// The command-line runner: its CSV, its exit statuses, its input files, the
// rows it keeps when a block stops mid-run, its plug-in lookup and the reason
// it gives for every refused command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Compared as a whole line, so the runner's wording must match it to the character. The three
// literals join into one string without a newline.
const std::string usage_line = "usage: run-block DELIVERABLE --params \"p0,p1,...\" --step H --stop T [--start T0] "
                               "[--input \"u0,u1,...\" | --inputs FILE.csv] [--output FILE.csv] [--minor-steps N] "
                               "[--variable-step]";

const std::string photovoltaic_parameters = "8.21,32.9,0.0032,-0.123,1.3,0.221,415.4,54,2,3,1e-5,0,2.5";

// A usage error: one printable line saying what is wrong, the usage line,
// nothing on stdout, exit status 2.
void expect_refused(const RunnerOutcome& r, const std::string& first_line, bool whole_line = true)
{
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    auto all = split_lines(r.err);
    ASSERT_EQ(all.size(), 2u) << r.err;
    ASSERT_TRUE(printable_utf8(all[0])) << all[0];
    if (whole_line)
        EXPECT_EQ(all[0], first_line);
    else
        EXPECT_EQ(all[0].rfind(first_line, 0), 0u) << all[0];
    EXPECT_EQ(all[1], usage_line);
}

}  // namespace

TEST(RunBlock, WritesTheRlStepAsCsvAndTheStatisticsToStderr)
{
    RunnerOutcome r = run_runner(
        {"s_vfed_series_load", "--params", "10,0.01,0,1e9", "--input", "100,0", "--step", "1e-5", "--stop", "0.01"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto all = split_lines(r.out);
    ASSERT_EQ(all.size(), 1002u);
    EXPECT_EQ(all[0], "t,y0,y1,y2");
    // Every time reads back as exactly the step time the host computed.
    for (size_t k = 0; k + 1 < all.size(); ++k) ASSERT_EQ(csv_row(all[k + 1])[0], static_cast<double>(k) * 1e-5) << k;
    auto last = csv_row(all.back());
    EXPECT_NEAR(last[1], 10.0 * (1 - std::exp(-10.0)), 0.01);
    EXPECT_NE(r.err.find("              S-Function NAME          \t\t=   vfed_series_load\n"), std::string::npos);
    EXPECT_NE(r.err.find("              System Matrix Dimentions \t\t=   5  *  5\n"), std::string::npos);
    EXPECT_NE(r.err.find("              MATRIX-INVERSION COUNT   \t\t=  1\n\n"), std::string::npos);
}

TEST(RunBlock, HoldsEachInputRowUntilTheNext)
{
    // Current-fed shunt load without capacitance to speak of: vC = R (feed - sink),
    // but for the first step, which reports the initial capacitor voltage.
    TempFile inputs("inputs.csv", "t,u0,u1\n0,1,0\n0.0025,2,0\n0.005,3,1\n");
    std::string output = temp_path("output.csv");
    RunnerOutcome r = run_runner({"s_ifed_shunt_load", "--params", "10,0,0", "--inputs", inputs.path, "--step", "1e-3",
                                  "--stop", "0.008", "--output", output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    auto all = split_lines(slurp(output));
    ASSERT_EQ(all.size(), 10u);
    const double expected_vc[] = {0, 0, 10, 20, 20, 20, 20, 20, 20};
    for (int k = 1; k <= 8; ++k) EXPECT_NEAR(csv_row(all[k + 1])[2], expected_vc[k], 1e-3) << "t=" << k * 1e-3;
    fs::remove(output);
}

TEST(RunBlock, AppliesARowAtADecimalTimeAtTheStepItNames)
{
    // 5 · 2e-6 is 9.9999999999999991e-06, just below the row's 1e-5: the row
    // still applies at step 5, so vC = R · 1 A from there on.
    TempFile inputs("decimal.csv", "t,u0,u1\n0,0,0\n1e-5,1,0\n");
    RunnerOutcome r = run_runner(
        {"s_ifed_shunt_load", "--params", "10,0,0", "--inputs", inputs.path, "--step", "2e-6", "--stop", "1.6e-5"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto all = split_lines(r.out);
    ASSERT_EQ(all.size(), 10u);
    EXPECT_NEAR(csv_row(all[5])[2], 0.0, 1e-9) << "step 4";
    EXPECT_NEAR(csv_row(all[6])[2], 10.0, 1e-3) << "step 5";
}

TEST(RunBlock, BlockErrorAtSizingExitsWithStatusOneAndNoCsv)
{
    RunnerOutcome r = run_runner(words("s_vfed_series_load --params 10,0.01 --input 100,0 --step 1e-5 --stop 0.01"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(" s_vfed_series_load: the parameter vector needs 4 values, got 2."), std::string::npos);
}

// The engine solves nothing at time 0 and refuses a variable-step solver at
// its first step after it: the header and the row of time 0 stay.
TEST(RunBlock, BlockErrorAtTheFirstStepKeepsTheRowOfTimeZero)
{
    RunnerOutcome r = run_runner(
        words("s_vfed_series_load --params 10,0.01,0,1e9 --input 100,0 --step 1e-5 --stop 0.01 --variable-step"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "t,y0,y1,y2\n0,0,0,0\n");
    EXPECT_NE(r.err.find(" ......PLEASE USE THE FIXED STEP SOLVER .....\n"), std::string::npos);
}

// A block that stops the run at its seventh step: the header and the rows of
// steps 0 to 6 are on stdout, its message last on stderr, status 1.
TEST(RunBlock, BlockErrorMidRunKeepsTheRowsWrittenSoFar)
{
    RunnerOutcome r = run_runner({std::string(TEST_PLUGIN_DIR) + "/t_failing_fixture.mexa64", "--params", "6.5e-5",
                                  "--input", "2", "--step", "1e-5", "--stop", "1"});
    EXPECT_EQ(r.status, 1);
    auto all = split_lines(r.out);
    ASSERT_EQ(all.size(), 8u) << r.out;
    EXPECT_EQ(all[0], "t,y0");
    for (int k = 0; k <= 6; ++k) EXPECT_EQ(csv_row(all[k + 1])[0], k * 1e-5) << k;
    for (int k = 2; k <= 6; ++k) EXPECT_NEAR(csv_row(all[k + 1])[1], 2.0, 1e-2) << k;
    auto err = split_lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), " t_failing_fixture: stopped at the time its parameter names.");
    EXPECT_NE(r.err.find("S-Function NAME          \t\t=   failing_fixture\n"), std::string::npos);
}

// The array stops the run when its solution is not finite; an irradiance row
// of NaN at step 5 does that.  The rows of steps 0 to 4 are in the file, true
// to a run without the NaN row.
TEST(RunBlock, BlockErrorMidRunKeepsTheRowsBeforeTheFailingStep)
{
    TempFile good("pv_good.csv", "t,u0,u1,u2\n0,1000,25,0\n");
    TempFile failing("pv_nan.csv", "t,u0,u1,u2\n0,1000,25,0\n5e-5,nan,25,0\n");
    std::string reference = temp_path("pv_reference.csv"), output = temp_path("pv_output.csv");
    auto run = [](const std::string& inputs, const std::string& output) {
        return run_runner({"s_photovoltaic_array", "--params", photovoltaic_parameters, "--step", "1e-5", "--stop",
                           "1e-3", "--inputs", inputs, "--output", output});
    };
    ASSERT_EQ(run(good.path, reference).status, 0);
    RunnerOutcome r = run(failing.path, output);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not finite"), std::string::npos) << r.err;
    auto written = split_lines(slurp(output));
    auto expected = split_lines(slurp(reference));
    ASSERT_EQ(written.size(), 6u);  // the header, steps 0 to 4
    for (size_t k = 0; k < written.size(); ++k) EXPECT_EQ(written[k], expected[k]);
    fs::remove(reference);
    fs::remove(output);
}

TEST(RunBlock, ReadsSubnormalAndSignedNumbers)
{
    RunnerOutcome r = run_runner({"s_vfed_series_load", "--params", "10, 0.01,0,+1e9", "--input", "1e-310,0", "--step",
                                  "1e-5", "--stop", "2e-5"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto all = split_lines(r.out);
    ASSERT_EQ(all.size(), 4u);
    // The second step carries the subnormal feed through: vL = V · L / (L + R h).
    EXPECT_NEAR(csv_row(all[3])[2], 1e-310 * 0.01 / (0.01 + 10 * 1e-5), 1e-316);
}

struct RefusedCommand {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;  // the first line of stderr
};

class RunBlockRefuses : public ::testing::TestWithParam<RefusedCommand> {};

TEST_P(RunBlockRefuses, WithOneLineSayingWhatIsWrongThenTheUsageLine)
{
    expect_refused(run_runner(GetParam().arguments), GetParam().message);
}

// The series load with its parameters, then the words of more, then last as
// it is.
std::vector<std::string> series_load(const std::string& more, const std::vector<std::string>& last = {})
{
    std::vector<std::string> all = {"s_vfed_series_load", "--params", "10,0.01,0,1e9"};
    for (const auto& word : words(more)) all.push_back(word);
    all.insert(all.end(), last.begin(), last.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    RunBlock, RunBlockRefuses,
    ::testing::Values(
        RefusedCommand{"nothing", words(""), "run-block: no deliverable given"},
        RefusedCommand{"option_first", words("--params 1 --step 1 --stop 1"),
                       "run-block: the first argument must be the deliverable, got --params"},
        RefusedCommand{"no_params", words("s_vfed_series_load --step 1e-5 --stop 1"),
                       "run-block: --params is required"},
        RefusedCommand{"no_step", series_load("--stop 1"), "run-block: --step is required"},
        RefusedCommand{"no_stop", series_load("--step 1e-5"), "run-block: --stop is required"},
        RefusedCommand{"params_not_numbers", words("s_vfed_series_load --params 1,x --step 1e-5 --stop 1"),
                       "run-block: --params must be a comma-separated list of numbers: 'x' is not a number"},
        RefusedCommand{"params_empty_field", words("s_vfed_series_load --params 1,,2 --step 1e-5 --stop 1"),
                       "run-block: --params must be a comma-separated list of numbers: an empty field is not a number"},
        RefusedCommand{"params_overflow", words("s_vfed_series_load --params 1e400 --step 1e-5 --stop 1"),
                       "run-block: --params must be a comma-separated list of numbers: '1e400' is out of the range "
                       "of a double"},
        RefusedCommand{"step_zero", series_load("--step 0 --stop 1"),
                       "run-block: --step must be a positive finite number, got 0"},
        RefusedCommand{"step_nan", series_load("--step nan --stop 1"),
                       "run-block: --step must be a positive finite number, got nan"},
        RefusedCommand{"stop_infinite", series_load("--step 1e-5 --stop inf"),
                       "run-block: --stop must be a finite number, got inf"},
        RefusedCommand{"start_negative", series_load("--step 1e-5 --stop 1 --start -1"),
                       "run-block: --start must be a finite number at or above 0, got -1"},
        RefusedCommand{"stop_before_start", series_load("--step 1e-5 --start 1 --stop 0.5"),
                       "run-block: --stop must not be before --start, got --start 1 --stop 0.5"},
        RefusedCommand{"too_many_steps", series_load("--step 1e-22 --stop 1"),
                       "run-block: (stop - start) / step makes 1e+22 steps, more than the 9007199254740992 a run can "
                       "count"},
        RefusedCommand{"step_below_time_resolution", series_load("--step 1e-7 --start 1e10 --stop 1.0000000001e10"),
                       "run-block: --step 1e-07 does not move the time on at --stop 10000000001"},
        RefusedCommand{"minor_steps_fraction", series_load("--step 1e-5 --stop 1 --minor-steps 1.5"),
                       "run-block: --minor-steps must be a whole number from 0 to 1000, got 1.5"},
        RefusedCommand{"unknown_option", series_load("--step 1e-5 --stop 1 --bogus"),
                       "run-block: unknown option --bogus"},
        RefusedCommand{"missing_value", series_load("--step 1e-5 --stop 1 --output"),
                       "run-block: --output needs a value"},
        RefusedCommand{"two_input_sources", series_load("--step 1e-5 --stop 1 --input 1 --inputs f.csv"),
                       "run-block: give one of --input and --inputs, once"},
        RefusedCommand{"input_not_numbers", series_load("--step 1e-5 --stop 1 --input 1;2"),
                       "run-block: --input must be a comma-separated list of numbers: '1;2' is not a number"},
        RefusedCommand{"path_not_found", words("./no_such_dir/s_vfed_series_load.mexa64 --params 1 --step 1 --stop 1"),
                       "run-block: no plug-in file ./no_such_dir/s_vfed_series_load.mexa64"},
        // What a message quotes is shown printable (\r, \n, \t, else \xNN) and
        // cut after 60 characters.
        RefusedCommand{"params_with_escape_and_bell",
                       {"s_vfed_series_load", "--params", "1,\033[31mred\007", "--step", "1e-5", "--stop", "1"},
                       "run-block: --params must be a comma-separated list of numbers: '\\x1b[31mred\\x07' is not a "
                       "number"},
        RefusedCommand{
            "params_field_too_long",
            {"s_vfed_series_load", "--params", "1," + std::string(100, 'x'), "--step", "1e-5", "--stop", "1"},
            "run-block: --params must be a comma-separated list of numbers: '" + std::string(60, 'x') +
                "...' is not a number"},
        RefusedCommand{"step_with_control_bytes", series_load("", {"--step", "1e-5\001\n\r", "--stop", "1"}),
                       "run-block: --step must be a positive finite number, got 1e-5\\x01\\n\\r"},
        RefusedCommand{"option_with_escape", series_load("--step 1e-5 --stop 1", {"--\033x\t\310"}),
                       "run-block: unknown option --\\x1bx\\t\\xc8"},
        RefusedCommand{"path_with_escape",
                       {"./s_\033.mexa64", "--params", "1", "--step", "1", "--stop", "1"},
                       "run-block: no plug-in file ./s_\\x1b.mexa64"}),
    [](const auto& info) { return std::string(info.param.name); });

// The header t,u0,u1 and rows "k,1,0", each line ended by a CR alone.
std::string carriage_return_rows(int rows)
{
    std::string text = "t,u0,u1\r";
    for (int k = 0; k < rows; ++k) text += std::to_string(k) + ",1,0\r";
    return text;
}

struct RefusedInputFile {
    // Names the test and also the temporary file, so it must be fit for both.
    const char* name;
    std::string text;
    std::string message;  // after "run-block: FILE"
};

class RunBlockRefusesInputFile : public ::testing::TestWithParam<RefusedInputFile> {};

TEST_P(RunBlockRefusesInputFile, WithTheFileAndLine)
{
    WorkFolder folder(GetParam().name);
    const std::string inputs = std::string(GetParam().name) + ".csv";
    folder.write(inputs, GetParam().text);
    expect_refused(folder.run(series_load("--step 1e-5 --stop 1 --inputs " + inputs)),
                   "run-block: " + inputs + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    RunBlock, RunBlockRefusesInputFile,
    ::testing::Values(
        RefusedInputFile{"empty", "", ": the first line must be the header t,u0,u1,..."},
        RefusedInputFile{"header_out_of_order", "t,u1,u0\n0,1,2\n",
                         ": the header must be t,u0,u1,... in order, got 't,u1,u0'"},
        RefusedInputFile{"header_not_time", "time,u0\n0,1\n", ": the header must be t,u0,u1,... in order, got 'time,u0'"},
        RefusedInputFile{"header_missing", "0,1,0\n", ": the header must be t,u0,u1,... in order, got '0,1,0'"},
        RefusedInputFile{"row_narrower", "t,u0,u1\n0,1,0\n1e-3,2\n", ": line 3 has 2 values, the header 3"},
        RefusedInputFile{"row_wider", "t,u0,u1\n0,1,0,5\n", ": line 2 has 4 values, the header 3"},
        RefusedInputFile{"row_not_numbers", "t,u0,u1\n0,1,0\n1e-3,two,0\n", ": line 3: 'two' is not a number"},
        RefusedInputFile{"time_repeated", "t,u0,u1\n0,1,0\n1e-3,2,0\n1e-3,3,0\n",
                         ": line 4: its time is not after the previous row's"},
        RefusedInputFile{"time_decreasing", "t,u0,u1\n1e-3,1,0\n0,2,0\n",
                         ": line 3: its time is not after the previous row's"},
        RefusedInputFile{"time_not_finite", "t,u0,u1\nnan,1,0\n", ": line 2: the time must be a finite number"},
        RefusedInputFile{"no_rows", "t,u0,u1\n\n", ": no input rows"},
        RefusedInputFile{"row_with_control_byte", "t,u0,u1\n0,\0011,0\n", ": line 2: '\\x011' is not a number"},
        // Line ends of CR alone: the whole file is its first line, of which
        // the message shows 60 characters.
        RefusedInputFile{"carriage_returns_alone", carriage_return_rows(200000),
                         ": the header must be t,u0,u1,... in order, got "
                         "'t,u0,u1\\r0,1,0\\r1,1,0\\r2,1,0\\r3,1,0\\r4,1,0\\r5,1,0\\r6,1,0\\r7,...'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunBlock, RefusesAnInputFileItCannotRead)
{
    WorkFolder folder("missing");
    expect_refused(folder.run(series_load("--step 1e-5 --stop 1 --inputs missing.csv")),
                   "run-block: cannot read missing.csv: No such file or directory");
}

// A run of 1e8 steps that is never started: the output is opened first.
TEST(RunBlock, RefusesAnUnwritableOutputBeforeTheRun)
{
    WorkFolder folder("unwritable");
    expect_refused(folder.run(series_load("--input 100,0 --step 1e-5 --stop 1000 --output no_such_dir/out.csv")),
                   "run-block: cannot write no_such_dir/out.csv: No such file or directory");
}

// A device that takes nothing: the write fails mid-run, which stops the run
// (the block is terminated and prints its statistics) with status 1.
TEST(RunBlock, AWriteThatFailsMidRunStopsTheRun)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const long steps = 10000000;
    RunnerOutcome r = run_runner(series_load("--input 100,0 --step 1e-6 --stop 10 --output /dev/full"));
    EXPECT_EQ(r.status, 1);
    auto all = split_lines(r.err);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "run-block: cannot write /dev/full: No space left on device");
    size_t count = r.err.find("SOLVER COUNT");
    ASSERT_NE(count, std::string::npos) << r.err;
    EXPECT_LT(std::stol(r.err.substr(r.err.find('=', count) + 1)), steps);
}

// A feed that fails at the fourth step stops the run there: the three rows
// before were handed on, the block was ended (its statistics printed) and the
// feed's reason is the run's error.
TEST(Host, AFeedThatFailsStopsTheRun)
{
    std::string error;
    std::unique_ptr<Plugin> plugin = Plugin::open(plugin_path("s_vfed_series_load"), error);
    ASSERT_TRUE(plugin) << error;
    const std::vector<double> feed_voltage = {100.0, 0.0};
    InputFeed feed;
    feed.width = 2;
    feed.at = [&feed_voltage](double t, double, std::string& reason) -> const std::vector<double>* {
        if (t < 2.5e-5) return &feed_voltage;
        reason = "the feed gave out";
        return nullptr;
    };
    SimulationOptions options;
    options.stop = 1e-3;
    std::vector<double> times;
    std::string console;
    RowSink sink;
    sink.row = [&times](double t, std::span<const double>, std::string&) {
        times.push_back(t);
        return true;
    };
    sink.console = [&console](const char* text) { console += text; };
    SimulationResult r = simulate(*plugin, {10, 0.01, 0, 1e9}, feed, options, sink);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the feed gave out");
    EXPECT_EQ(times, (std::vector<double>{0.0, 1e-5, 2e-5}));
    EXPECT_NE(console.find("SOLVER COUNT"), std::string::npos) << console;
}

// The block stops the run at its NaN row while every write fails: both are
// said, the block's message first, status 1.
TEST(RunBlock, ABlockStopAndAFailedWriteAreBothSaid)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempFile inputs("stop_and_full.csv", "t,u0,u1\n0,100,0\n3e-5,nan,0\n");
    RunnerOutcome r = run_runner(
        series_load("", {"--inputs", inputs.path, "--step", "1e-5", "--stop", "1e-4", "--output", "/dev/full"}));
    EXPECT_EQ(r.status, 1);
    auto all = split_lines(r.err);
    ASSERT_GE(all.size(), 2u) << r.err;
    EXPECT_EQ(all[all.size() - 2], " At t = 3e-05 s the input u[0] is not finite: the circuit cannot be solved with it.")
        << r.err;
    EXPECT_EQ(all.back(), "run-block: cannot write /dev/full: No space left on device");
}

// A 60 MB address-space limit, which the block and the runner fit in.
const ProgramOptions small_address_space{.address_space_limit = 60000LL * 1024};

// A line is held whole: one longer than the memory allowed is reported as the
// allocation that failed, not an abort.
TEST(RunBlock, AnAllocationFailureIsAClearMessageAndStatusOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    TempFile inputs("huge_line.csv", "t,u0,u1" + std::string(40 << 20, ' ') + "\n0,1,0\n");
    RunnerOutcome r =
        run_runner(series_load("", {"--inputs", inputs.path, "--step", "1e-5", "--stop", "1e-3"}), small_address_space);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "run-block: out of memory (an allocation failed)\n");
}

// Row k at time k·1e-5 holding the feed current k mod 7 (sink 0): through the
// current-fed shunt load of 10 Ω and no capacitance, vC = 10 · (k mod 7) at
// step k from step 2 on (step 1 reports the initial capacitor voltage).
std::string numbered_rows(int rows)
{
    std::string text = "t,u0,u1\n";
    for (int k = 0; k < rows; ++k) text += std::to_string(k) + "e-5," + std::to_string(k % 7) + ",0\n";
    return text;
}

void expect_numbered_rows_applied(const std::vector<std::string>& csv)
{
    for (size_t k = 2; k + 1 < csv.size(); ++k)
        ASSERT_NEAR(csv_row(csv[k + 1])[2], 10.0 * static_cast<double>(k % 7), 1e-3) << "step " << k;
}

// A million rows (more than the limit would hold as rows) are read as the run
// goes: each applies at the step it names.
TEST(RunBlock, AMillionRowInputsFileRunsInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    TempFile inputs("million.csv", numbered_rows(1000000));
    std::string output = temp_path("million_output.csv");
    RunnerOutcome r = run_runner({"s_ifed_shunt_load", "--params", "10,0,0", "--inputs", inputs.path, "--step", "1e-5",
                                  "--stop", "1", "--output", output},
                                 small_address_space);
    ASSERT_EQ(r.status, 0) << r.err;
    auto csv = split_lines(slurp(output));
    fs::remove(output);
    ASSERT_EQ(csv.size(), 100002u);
    expect_numbered_rows_applied(csv);
}

// A file read through a pipe is held whole, as it can be read only once; a
// file is read twice.  Both give the same bytes, minor steps or not, for an
// H-bridge under sine-triangle PWM given as a row every 25 steps.
TEST(RunBlock, AnInputsFileAndThePipeOfItGiveTheSameCsv)
{
    std::string text = "t,u0,u1,u2,u3,u4,u5\n";
    for (int k = 0; k < 400; ++k) {
        bool leg1 = carrier(k * 2.5e-5, 2000) < 0.6 * std::sin(2 * std::numbers::pi * 50 * k * 2.5e-5);
        text += std::to_string(k * 25) + "e-6," + (leg1 ? "1,0,0,1," : "0,1,1,0,") + "20,0\n";
    }
    TempFile inputs("pwm_edges.csv", text);
    for (const char* minor : {"0", "3"}) {
        auto run = [minor](const std::string& inputs_path) {
            std::vector<std::string> arguments = words(
                "s_h_bridge --params 0.01,0.01,100,1e9 --step 1e-6 --stop 0.01 --minor-steps " + std::string(minor));
            arguments.insert(arguments.end(), {"--inputs", inputs_path});
            return arguments;
        };
        RunnerOutcome from_file = run_runner(run(inputs.path));
        RunnerOutcome from_pipe = run_runner(run("/dev/stdin"), ProgramOptions{.stdin_pipe_from = inputs.path});
        ASSERT_EQ(from_file.status, 0) << from_file.err;
        ASSERT_EQ(from_pipe.status, 0) << from_pipe.err;
        EXPECT_EQ(split_lines(from_file.out).size(), 10002u);
        EXPECT_TRUE(from_file.out == from_pipe.out) << "minor steps " << minor;
    }
}

TEST(RunBlock, UnknownDeliverableIsAUsageError)
{
    expect_refused(run_runner(words("s_no_such_block --params 1 --step 1e-5 --stop 1")),
                   "run-block: no deliverable named s_no_such_block in ", false);
}

// A folder holding a copy of a deliverable under another name and a file
// that is no plug-in at all.
class RunBlockLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder left from an earlier run is accepted, and the copies below overwrite what it
        // holds.
        fs::create_directories(dir);
        // Plug-ins are found relative to the runner: up from its folder to the parent, then into
        // plugins.
        fs::path plugins = fs::path(RUN_BLOCK_PATH).parent_path().parent_path() / "plugins";
        // The file name changes but the S-function name compiled into it does not; that mismatch
        // is what one test below relies on.
        fs::copy_file(plugins / "s_vfed_series_load.mexa64", dir / "t_renamed.mexa64",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(plugins / "s_vfed_series_load.mexa64", dir / "s_vfed_series_load.mexa64",
                      fs::copy_options::overwrite_existing);
        // It has the plug-in suffix, so only loading it can show that it is none.
        std::ofstream(dir / "t_text.mexa64") << "not a shared object\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    RunnerOutcome run_in_dir(const std::string& deliverable,
                             const std::vector<std::pair<std::string, std::string>>& environment = {})
    {
        std::vector<std::string> arguments = {deliverable};
        for (const auto& word : words("--params 10,0.01,0,1e9 --input 100,0 --step 1e-5 --stop 1e-4"))
            arguments.push_back(word);
        return run_runner(arguments, ProgramOptions{.working_directory = dir.string(), .environment = environment});
    }

    // Set when the fixture object is built, so it is ready before SetUp uses it.
    fs::path dir = temp_path("plugins");
};

TEST_F(RunBlockLookup, ABareNameIsNotLookedUpInTheCurrentFolder)
{
    // t_renamed.mexa64 does lie in the current folder, yet a name without a slash must not find
    // it.
    expect_refused(run_in_dir("t_renamed"), "run-block: no deliverable named t_renamed in ", false);
}

TEST_F(RunBlockLookup, ABareNameIsLookedUpInBlockPluginPath)
{
    RunnerOutcome r = run_in_dir("s_vfed_series_load", {{"BLOCK_PLUGIN_PATH", "/nonexistent:" + dir.string()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_lines(r.out).size(), 12u);
}

TEST_F(RunBlockLookup, AFileWhoseSFunctionNameDiffersIsNotAPlugin)
{
    // The slash makes this a path, opened relative to the current folder, so the file is found and
    // loaded and then refused for its name.
    expect_refused(run_in_dir("./t_renamed.mexa64"),
                   "run-block: not a plug-in of these blocks: ./t_renamed.mexa64: S-function name "
                   "'s_vfed_series_load' does not match the file name 't_renamed'.");
}

TEST_F(RunBlockLookup, AFileThatCannotBeLoadedIsNotAPlugin)
{
    // What follows the colon is the system loader's own text, which varies, so only the start is
    // compared.
    expect_refused(run_in_dir("./t_text.mexa64"),
                   "run-block: not a plug-in of these blocks: cannot load ./t_text.mexa64: ", false);
}

TEST_F(RunBlockLookup, ALibraryWithoutMexFunctionIsNotAPlugin)
{
    // A genuine shared library: it loads, so the refusal comes from the later check for the entry
    // point and not from the loader.
    std::string platform = (fs::path(RUN_BLOCK_PATH).parent_path().parent_path() / "lib" / "libsimplatform.so").string();
    expect_refused(run_in_dir(platform),
                   "run-block: not a plug-in of these blocks: " + platform + " exports no mexFunction");
}

// How an inputs file is changed while a run reads it, at the offset of a row.
struct InputFileChange {
    const char* name;
    std::function<void(const std::string& path, size_t row_offset)> apply;
};

void PrintTo(const InputFileChange& c, std::ostream* os) { *os << c.name; }

void overwrite(const std::string& path, size_t offset, const std::string& text)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file << text;
}

class RunBlockInputsChanged : public ::testing::TestWithParam<InputFileChange> {};

// The CSV goes into a FIFO that the test reads, so the run cannot get far
// ahead of the reading: the file is changed, after the checking pass (which
// ends before the first CSV byte), at a row the run has not reached.  The
// run stops there with status 1; the rows written are true to the file as it
// was checked.
TEST_P(RunBlockInputsChanged, StopsTheRunWhereItFindsTheChange)
{
    const int rows = 300000, changed_row = 250000;
    const std::string text = numbered_rows(rows);
    WorkFolder folder(std::string("changing_") + GetParam().name);
    folder.write("inputs.csv", text);
    const std::string inputs = (folder.path / "inputs.csv").string(), fifo = (folder.path / "csv.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    RunnerOutcome r{};
    std::atomic<bool> done{false};
    std::thread runner([&] {
        r = folder.run(
            words("s_ifed_shunt_load --params 10,0,0 --inputs inputs.csv --step 1e-5 --stop 3 --output csv.fifo"));
        done = true;
    });
    std::string csv;
    bool changed = false;
    char chunk[1 << 16];
    while (true) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            csv.append(chunk, static_cast<size_t>(got));
            if (!changed) GetParam().apply(inputs, text.find("\n" + std::to_string(changed_row) + "e-5,") + 1);
            changed = true;
        } else if (got == 0 && done) {
            break;  // no writer and nothing left
        } else {
            usleep(1000);
        }
    }
    runner.join();
    close(fd);

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("SOLVER COUNT"), std::string::npos) << r.err;
    auto err = split_lines(r.err);
    ASSERT_FALSE(err.empty());
    const std::string said = "run-block: inputs.csv changed after it was checked (found at t = ";
    ASSERT_EQ(err.back().rfind(said, 0), 0u) << err.back();
    auto lines = split_lines(csv);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_LT(lines.size(), static_cast<size_t>(rows) + 2);
    expect_numbered_rows_applied(lines);
    // Found at the step after the last row written.
    char failing_time[32];
    char* end = std::to_chars(failing_time, failing_time + sizeof failing_time,
                              static_cast<double>(lines.size() - 1) * 1e-5).ptr;
    EXPECT_EQ(err.back().substr(said.size()), std::string(failing_time, end) + "); the run stops");
}

INSTANTIATE_TEST_SUITE_P(
    RunBlock, RunBlockInputsChanged,
    ::testing::Values(
        InputFileChange{"one_digit", [](const std::string& path, size_t row) { overwrite(path, row + 10, "9"); }},
        InputFileChange{"unreadable", [](const std::string& path, size_t row) { overwrite(path, row + 10, "x"); }},
        InputFileChange{"cut_short", [](const std::string& path, size_t row) { fs::resize_file(path, row); }},
        InputFileChange{"rows_appended",
                        [](const std::string& path, size_t) { std::ofstream(path, std::ios::app) << "4,1,0\n"; }}),
    [](const auto& info) { return std::string(info.param.name); });
