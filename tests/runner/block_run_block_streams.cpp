// The runner and its standard streams: closed descriptors, a byte-order mark
// before the header, a line far wider than its header, the stop signals, a
// closed pipe, and the status of a run whose block accepted steps unsettled.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> series_load = {"s_vfed_series_load", "--params", "10,0.01,0,1e9"};

// The R-L load for a short run, the reference every stream case must match.
const std::vector<std::string> short_run = joined(series_load, {"--input", "100,0", "--step", "1e-5", "--stop", "1e-3"});

}  // namespace

// With one of the standard streams closed at start, the output file still
// holds the CSV alone (the console text never lands in it) and the run ends
// as it would with all three open.
class ClosedStandardStream : public testing::TestWithParam<int> {};

TEST_P(ClosedStandardStream, LeavesTheOutputFileToTheCsv)
{
    RunnerOutcome reference = run_runner(short_run);
    ASSERT_EQ(reference.status, 0) << reference.err;
    std::string output = temp_path("closed_stream_output.csv");
    ProgramOptions options;
    options.closed_descriptors = {GetParam()};
    RunnerOutcome r = run_runner(joined(short_run, {"--output", output}), options);
    std::string csv = slurp(output);
    fs::remove(output);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(csv, reference.out);
    if (GetParam() != 2) {
        EXPECT_EQ(r.err, reference.err);
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptor, ClosedStandardStream, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "stdin" : info.param == 1 ? "stdout" : "stderr");
                         });

// Inputs that step the feed voltage from 0 to 100 V at 2e-4 s: the same
// text with a UTF-8 byte-order mark before its header gives the same CSV,
// whether the file is held (short) or read again as the run goes (padded
// with blank lines past 1 MiB).
struct MarkedInputs {
    const char* name;
    const char* line_end;
    size_t padding;
};

class ByteOrderMark : public testing::TestWithParam<MarkedInputs> {};

TEST_P(ByteOrderMark, BeforeTheHeaderIsSkipped)
{
    const MarkedInputs& c = GetParam();
    std::string end = c.line_end;
    std::string text = "t,u0,u1" + end + "0,0,0" + end + "2e-4,100,0" + end + std::string(c.padding, '\n');
    TempFile plain("bom_plain.csv", text), marked("bom_marked.csv", "\xef\xbb\xbf" + text);
    auto arguments = [&](const std::string& path) {
        return joined(series_load, {"--inputs", path, "--step", "1e-5", "--stop", "1e-3"});
    };
    RunnerOutcome want = run_runner(arguments(plain.path)), got = run_runner(arguments(marked.path));
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
}

INSTANTIATE_TEST_SUITE_P(Files, ByteOrderMark,
                         testing::Values(MarkedInputs{"held_lf", "\n", 0}, MarkedInputs{"held_crlf", "\r\n", 0},
                                         MarkedInputs{"reread_lf", "\n", 3 << 19}),
                         [](const testing::TestParamInfo<MarkedInputs>& info) { return info.param.name; });

// Only before the header: the same bytes before a row's time are not a number.
TEST(RunBlockStreams, AByteOrderMarkBeforeARowIsRefused)
{
    TempFile inputs("bom_row.csv", "t,u0,u1\n\xef\xbb\xbf" "0,1,0\n");
    RunnerOutcome r = run_runner(joined(series_load, {"--inputs", inputs.path, "--step", "1e-5", "--stop", "1e-3"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(split_lines(r.err).at(0),
              "run-block: " + inputs.path + ": line 2: '\\xef\\xbb\\xbf0' is not a number");
}

// A row wider than its header is refused for its width while it is read, so
// that a 50 MB last row of short fields costs about its own size: it is
// refused within a 160 MB address space (holding its 25 million values
// would take 200 MB more).  A field beyond the width that is not a number
// is still named as such.
TEST(RunBlockStreams, AFiftyMegabyteRowIsRefusedForItsWidthInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    std::string row = "1";
    row.reserve(50'000'010);
    for (int k = 0; k < 25'000'000; ++k) row += ",0";
    TempFile inputs("wide_row.csv", "t,u0,u1\n0,1,2\n" + row + "\n");
    row.clear();
    row.shrink_to_fit();
    RunnerOutcome r =
        run_runner(joined(series_load, {"--inputs", inputs.path, "--step", "1e-5", "--stop", "1e-3"}),
                   ProgramOptions{.working_directory = {}, .environment = {}, .stdin_pipe_from = {}, .address_space_limit = 160ll << 20});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(split_lines(r.err).at(0), "run-block: " + inputs.path + ": line 3 has 25000001 values, the header 3");
}

struct WideRow {
    const char* row;
    const char* reason;
};

class TooWideRow : public testing::TestWithParam<WideRow> {};

TEST_P(TooWideRow, IsRefusedForWhatIsWrongFirst)
{
    TempFile inputs("too_wide.csv", std::string("t,u0,u1\n") + GetParam().row + "\n");
    RunnerOutcome r = run_runner(joined(series_load, {"--inputs", inputs.path, "--step", "1e-5", "--stop", "1e-3"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(split_lines(r.err).at(0), "run-block: " + inputs.path + ": line 2" + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Rows, TooWideRow,
                         testing::Values(WideRow{"0,1,2,3", " has 4 values, the header 3"},
                                         WideRow{"0,1,2,3,x", ": 'x' is not a number"},
                                         WideRow{"0,1,2,3,", ": an empty field is not a number"},
                                         WideRow{"0,1", " has 2 values, the header 3"}));

// A stop signal sent once the output has rows: the output ends at a whole
// row (every line complete, the times those of consecutive steps), a line
// says where the run stopped, and the program ends by that signal.
class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsTheOutputAtAWholeRow)
{
    const int signal_number = GetParam();
    std::string output = temp_path("signalled_output.csv");
    fs::remove(output);
    // A thousand minor steps a row keep the rows slow (about 70 kB/s), so the
    // signal arrives long before the end of the run.
    ProgramOptions options;
    options.signal = signal_number;
    options.signal_once_file_has_bytes = output;
    RunnerOutcome r = run_runner(joined(series_load, {"--input", "100,0", "--step", "1e-5", "--stop", "10",
                                                      "--minor-steps", "1000", "--output", output}),
                                 options);
    std::string csv = slurp(output);
    fs::remove(output);
    EXPECT_EQ(r.status, 128 + signal_number) << r.err;
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.back(), '\n');
    auto lines = split_lines(csv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "t,y0,y1,y2");
    for (size_t k = 1; k < lines.size(); ++k) {
        auto row = csv_row(lines[k]);
        ASSERT_EQ(row.size(), 4u) << "line " << k << ": " << lines[k];
        ASSERT_EQ(row[0], static_cast<double>(k - 1) * 1e-5) << "line " << k;
    }
    // The block's statistics, then where the run stopped: at the step after
    // the last row written.
    EXPECT_NE(r.err.find("              S-Function NAME          \t\t=   vfed_series_load\n"), std::string::npos);
    auto err = split_lines(r.err);
    ASSERT_FALSE(err.empty());
    const char* name = signal_number == SIGINT ? "SIGINT" : signal_number == SIGTERM ? "SIGTERM" : "SIGHUP";
    const std::string prefix = std::string("run-block: ") + name + " stopped the run at t = ",
                      suffix = "; the rows before it are written";
    const std::string& said = err.back();
    ASSERT_TRUE(said.starts_with(prefix) && said.ends_with(suffix)) << said;
    std::string time_text = said.substr(prefix.size(), said.size() - prefix.size() - suffix.size());
    EXPECT_EQ(csv_row("0," + time_text)[1], static_cast<double>(lines.size() - 1) * 1e-5) << said;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return std::string(strsignal(info.param)); });

// A stop signal the runner was started ignoring (as under nohup) stays
// ignored: the run goes to its end.
TEST(RunBlockStreams, AnIgnoredHangupStaysIgnored)
{
    std::string output = temp_path("nohup_output.csv");
    fs::remove(output);
    ProgramOptions options;
    options.ignored_signals = {SIGHUP};
    options.signal = SIGHUP;
    options.signal_once_file_has_bytes = output;
    RunnerOutcome r = run_runner(joined(series_load, {"--input", "100,0", "--step", "1e-5", "--stop", "0.05",
                                                      "--minor-steps", "1000", "--output", output}),
                                 options);
    auto lines = split_lines(slurp(output));
    fs::remove(output);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines.size(), 5002u);
}

// Output into a pipe whose reader is gone: the runner ends by SIGPIPE, as
// programs do here; a parent that ignores SIGPIPE gets a failed write
// instead (as on Windows, which has no such signal), said once, status 1.
TEST(RunBlockStreams, AClosedPipeEndsTheRunBySigpipeOrAsAFailedWrite)
{
    auto long_run = joined(series_load, {"--input", "100,0", "--step", "1e-5", "--stop", "1"});
    ProgramOptions options;
    options.stdout_to_closed_pipe = true;
    RunnerOutcome by_signal = run_runner(long_run, options);
    EXPECT_EQ(by_signal.status, 128 + SIGPIPE) << by_signal.err;
    options.ignored_signals = {SIGPIPE};
    RunnerOutcome by_write = run_runner(long_run, options);
    EXPECT_EQ(by_write.status, 1);
    auto err = split_lines(by_write.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "run-block: cannot write the standard output: Broken pipe");
}

// The DC machine at a step its lagged electromechanical passes cannot follow
// (no-load speed about 10 rad/s): the rows are kept and the statistics
// printed as ever, and one line after them says from which step the rows may
// be wrong, in the count and time the block itself reports; status 3.
TEST(RunBlockStreams, ARunWithUnsettledStepsKeepsItsRowsAndExitsThree)
{
    auto machine = std::vector<std::string>{"s_excited_dc_machine", "--params", "1,0.005,10,1,1,1,0.01,0.01",
                                            "--input", "100,100,0", "--step", "1e-3", "--stop"};
    RunnerOutcome r = run_runner(joined(machine, {"0.2"}));
    EXPECT_EQ(r.status, 3) << r.err;
    auto rows = split_lines(r.out);
    ASSERT_EQ(rows.size(), 202u);
    const std::string label = "              STEPS ACCEPTED UNSETTLED \t\t=  ";
    size_t at = r.err.find(label);
    ASSERT_NE(at, std::string::npos) << r.err;
    int count = std::stoi(r.err.substr(at + label.size()));
    size_t time_at = r.err.find("(the first at t = ", at) + 18;
    std::string first = r.err.substr(time_at, r.err.find(" s)", time_at) - time_at);
    ASSERT_GT(count, 0);
    // The console text is the block's own, whole, before that line.
    auto err = split_lines(r.err);
    ASSERT_GE(err.size(), 3u);
    EXPECT_EQ(err.back(), "run-block: " + std::to_string(count) + " steps were accepted unsettled, the first at t = " +
                              first + "; the rows from t = " + first + " on may be wrong");
    EXPECT_EQ(err[err.size() - 2], "");
    EXPECT_TRUE(err[err.size() - 3].starts_with(label)) << r.err;
    // The rows up to the first unsettled step are the machine's start: the
    // field rises from its initial 1 A to 10 A, so the speed stays below the
    // no-load speed of the initial field, 100 V / (1 H · 1 A); from there it
    // runs away.
    double first_time = std::stod(first);
    for (size_t k = 1; k < rows.size(); ++k) {
        auto row = csv_row(rows[k]);
        if (row[0] < first_time - 1e-9) {
            ASSERT_LT(std::abs(row[4]), 100.0) << rows[k];
        }
    }
    EXPECT_GT(std::abs(csv_row(rows.back())[4]), 1e6);

    // Stopped by the block later on, the run keeps status 1 and the block's
    // message is the last word.
    RunnerOutcome stopped = run_runner(joined(machine, {"0.5"}));
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(split_lines(stopped.err).back().rfind(" At t = 0.243 s the circuit's solution is not finite", 0), 0u)
        << stopped.err;
}

// In the host, the block's report of unsettled steps reaches the result; a
// run that settled every step reports none.
TEST(RunBlockStreams, TheHostLearnsTheUnsettledStepsTheBlockReports)
{
    SimulationResult unsettled =
        run_block("s_excited_dc_machine", {1, 0.005, 10, 1, 1, 1, 0.01, 0.01}, {100, 100, 0}, 1e-3, 0.2);
    ASSERT_TRUE(unsettled.ok) << unsettled.error;
    EXPECT_EQ(unsettled.unsettled_steps, 7);
    EXPECT_EQ(unsettled.first_unsettled_time, 0.194);
    EXPECT_NE(unsettled.console.find("STEPS ACCEPTED UNSETTLED \t\t=  7   (the first at t = 0.194 s)"),
              std::string::npos);
    SimulationResult settled = run_block("s_vfed_series_load", {10, 0.01, 0, 1e9}, {100, 0}, 1e-5, 1e-3);
    ASSERT_TRUE(settled.ok) << settled.error;
    EXPECT_EQ(settled.unsettled_steps, 0);
}
