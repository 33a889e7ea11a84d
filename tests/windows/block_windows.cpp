// The Windows build against this one: every deliverable run through
// run-block.exe under wine gives the CSV of run-block here, number for number
// within a relative 1e-9, the same console text and the same exit status;
// bad input is refused with the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/windows/wine_runs.h"

namespace fs = std::filesystem;

namespace {

// An upper bound that itself passes, applied to a difference already divided by its scale: 100
// against 100.00000005 gives 5e-10 and is accepted, 100 against 100.000001 gives 1e-8 and is not.
constexpr double relative_tolerance = 1e-9;

// WINDOWS_BUILD_DIR has to be defined by the build as a string. The folder serves twice: as the
// place of run-block.exe, and as a working folder from which ..\plugins leads to the Windows
// plug-ins.
const std::string windows_bin = std::string(WINDOWS_BUILD_DIR) + "/bin";

using Arguments = std::vector<std::string>;
using Environment = std::vector<std::pair<std::string, std::string>>;

// Both builds are started in the same folder, so a relative file name in the arguments means the
// same file to each and can appear in the same words in their messages.
RunnerOutcome run_linux(const Arguments& arguments, const WorkFolder& folder)
{
    return run_runner(arguments, ProgramOptions{.working_directory = folder.path.string()});
}

// run-block.exe, its plug-ins found beside it, under wine.
RunnerOutcome run_windows(const Arguments& arguments, const std::string& working_directory,
                          const Environment& environment = {})
{
    return run_under_wine(windows_bin + "/run-block.exe", arguments,
                          ProgramOptions{.working_directory = working_directory, .environment = environment});
}

// Takes the folder object most tests hold. The string overload stays separate for a run started
// elsewhere, as TakesWindowsPaths does from the program's own folder.
RunnerOutcome run_windows(const Arguments& arguments, const WorkFolder& folder, const Environment& environment = {})
{
    return run_windows(arguments, folder.path.string(), environment);
}

// The words of a deliverable's name and the rest of its command line.
Arguments command(const std::string& deliverable, const Arguments& rest)
{
    // Built as a vector rather than as one text for words(), because an argument may be empty:
    // s_npc_leg passes "" as its --params value, which splitting at blanks would lose.
    Arguments all = {deliverable};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// One CSV text as its header and its rows of numbers.
struct Csv {
    // lines and rows both leave out the header and share one index, so lines[r] is the text that
    // rows[r] was parsed from. The text is kept so that equal rows can be recognised without
    // comparing numbers.
    std::string header;
    std::vector<std::string> lines;
    std::vector<std::vector<double>> rows;
};

Csv read_csv(const std::string& text)
{
    Csv csv;
    std::vector<std::string> lines = split_lines(text);
    // An empty text gives an empty header and no rows. The return also protects lines[0] and
    // begin() + 1 below, which need at least one line; a text with just a header passes through
    // and yields no rows.
    if (lines.empty()) return csv;
    csv.header = lines[0];
    csv.lines.assign(lines.begin() + 1, lines.end());
    for (const auto& line : csv.lines) csv.rows.push_back(csv_row(line));
    return csv;
}

// Compares two run-block CSV texts: the same header and rows, each number
// within the relative tolerance of the other.  A number below a millionth of
// its column's largest magnitude (round-off left by a cancellation) is
// measured against that millionth.  Returns the largest relative difference.
double expect_same_csv(const std::string& expected, const std::string& actual)
{
    Csv want = read_csv(expected), got = read_csv(actual);
    // The checks here are EXPECT and not ASSERT because gtest's ASSERT macros return without a
    // value, which a function returning double cannot do. The early return below takes over the
    // stopping.
    EXPECT_FALSE(want.rows.empty());
    EXPECT_EQ(got.header, want.header);
    EXPECT_EQ(got.rows.size(), want.rows.size()) << "row counts differ";
    // Repeats the two checks as a guard, since the code below indexes want.rows[0] and reads got
    // at each row number of want. Infinity marks the texts as not comparable in the figure the
    // callers print.
    if (want.rows.empty() || got.rows.size() != want.rows.size()) return INFINITY;
    // The largest magnitude per column, taken from the expected text alone. It gives numbers near
    // zero something meaningful to be measured against.
    std::vector<double> column_scale(want.rows[0].size(), 0.0);
    for (const auto& row : want.rows)
        for (size_t k = 0; k < row.size() && k < column_scale.size(); ++k)
            column_scale[k] = std::max(column_scale[k], std::abs(row[k]));
    double largest = 0.0;
    int reported = 0;
    for (size_t r = 0; r < want.rows.size(); ++r) {
        // Rows with identical text agree whatever they hold, even a NaN, which would fail a
        // numeric comparison with itself.
        if (want.lines[r] == got.lines[r]) continue;
        const auto &a = want.rows[r], &b = got.rows[r];
        // A width mismatch is recorded as a failure, and the columns both rows have are still
        // compared.
        EXPECT_EQ(b.size(), a.size()) << "row " << r + 1;
        for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
            // Needed before the division: two zeros in a column that is zero throughout would give
            // 0/0, and two equal infinities would give a NaN difference.
            if (a[k] == b[k]) continue;
            // With a column peak of 100 the floor is 1e-4. So 0 here against 5e-14 there counts as
            // 5e-10 and passes, where measuring against the larger of the two numbers would give
            // 1.
            double scale = std::max({std::abs(a[k]), std::abs(b[k]), column_scale[k] * 1e-6});
            double difference = std::abs(a[k] - b[k]) / scale;
            largest = std::max(largest, difference);
            // Written as a negated <= so that a NaN difference counts as a failure too; std::max
            // above leaves largest unchanged for a NaN. The counter moves on out-of-tolerance
            // numbers alone, so at most five are printed per comparison, while largest goes on
            // covering the rest.
            if (!(difference <= relative_tolerance) && reported++ < 5)
                ADD_FAILURE() << "row " << r + 1 << " column " << k << ": " << a[k] << " here, " << b[k]
                              << " on Windows";
        }
    }
    return largest;
}

// A run's outcome on both builds: the same status and console text, CSV
// numbers within the tolerance.
void expect_same_run(const Arguments& arguments, const WorkFolder& folder)
{
    RunnerOutcome here = run_linux(arguments, folder);
    RunnerOutcome there = run_windows(arguments, folder);
    // Success is required of the Linux run first; otherwise two runs failing alike would satisfy
    // the status and console comparisons that follow.
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(there.status, here.status);
    // Standard error is compared character for character. The tolerance applies to the CSV on
    // standard output.
    EXPECT_EQ(there.err, here.err);
    double largest = expect_same_csv(here.out, there.out);
    // Printed for information, to show how near the limit a passing run is; the verdict comes from
    // the checks.
    std::printf("largest relative difference: %.3g over %zu bytes of CSV\n", largest, here.out.size());
}

// The name is used three ways: as the program's first argument, as the work folder's name and as
// the gtest parameter name. It must therefore be unique in the table and made of letters, digits
// and underscores.
struct Scenario {
    const char* deliverable;
    Arguments arguments;
};

// Has to stand in the same namespace as Scenario, where gtest finds it by argument-dependent
// lookup; without it gtest falls back on a dump of the object's bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.deliverable; }

// Every deliverable for a few steps from a held input that drives it.
const Scenario scenarios[] = {
    {"s_vfed_series_load", words("--params 10,0.01,0,1e9 --input 100,0 --step 1e-4 --stop 2e-3")},
    {"s_ifed_series_load", words("--params 10,0.01,0,1e9 --input 5,0 --step 1e-4 --stop 2e-3")},
    {"s_vfed_series_load3", words("--params 10,0.01,1e9 --input 100,-50,-50,0,0,0 --step 1e-4 --stop 2e-3")},
    {"s_ifed_series_load3", words("--params 10,0.01,1e9 --input 5,-2.5,-2.5,0,0,0 --step 1e-4 --stop 2e-3")},
    {"s_vfed_shunt_load", words("--params 10,1e-3,0,0.1 --input 100,1 --step 1e-4 --stop 2e-3")},
    {"s_ifed_shunt_load", words("--params 10,1e-3,0 --input 10,1 --step 1e-4 --stop 2e-3")},
    {"s_vfed_shunt_load3", words("--params 10,1e-3,0.1 --input 100,-50,-50,1,0,0 --step 1e-4 --stop 2e-3")},
    {"s_ifed_shunt_load3", words("--params 10,1e-3 --input 10,-5,-5,0,0,0 --step 1e-4 --stop 2e-3")},
    {"s_npc_threephase_bridge",
     words("--params 0.01,0.01,100,1e9 --input 1,1,0,0,0,1,1,0,0,0,1,1,0,0,0,2 --step 1e-5 --stop 2e-4")},
    {"s_npc_full_bridge", words("--params 0.01,0.01,100,1e9 --input 1,1,0,0,0,0,1,1,20,2 --step 1e-5 --stop 2e-4")},
    {"s_ttype_threephase_bridge",
     words("--params 0.01,0.01,100,1e9 --input 1,0,1,0,0,1,1,0,0,1,0,1,0,0,0,2 --step 1e-5 --stop 2e-4")},
    {"s_ttype_full_bridge", words("--params 0.01,0.01,100,1e9 --input 1,0,1,0,0,1,0,1,20,2 --step 1e-5 --stop 2e-4")},
    {"s_grid_tied_bridge",
     words("--params 0.01,0.01,600,1e9 --input 1,0,0,1,0,1,300,-150,-150,2 --step 1e-5 --stop 2e-4")},
    {"s_grid_tied_bridge_alt",
     words("--params 0.01,0.01,600,1e9 --input 1,0,0,1,0,1,300,-150,-150,2 --step 1e-5 --stop 2e-4")},
    {"s_emf_load_bridge",
     words("--params 0.01,0,0,0.01,100,1e9 --input 1,0,0,1,0,1,20,-10,-10,2 --step 1e-5 --stop 2e-4")},
    {"s_h_bridge", words("--params 0.01,0.01,100,1e9 --input 1,0,0,1,20,0 --step 1e-5 --stop 2e-4")},
    {"s_multilevel_station",
     words("--params 10e-3,1e-3,2.0,2e-3,4.0,2.0,0.01,2.0,0.5,0.5 --input 100,100,120,80,90,110,50,-25,-25,1,1,0,0,0 "
           "--step 1e-5 --stop 2e-4")},
    {"s_npc_leg", {"--params", "", "--input", "1,1,0,0,100,5", "--step", "1e-5", "--stop", "2e-4"}},
    {"s_injection_bridge", words("--params 100 --input 1,0,0,1,0,1,2,-1,-1,100 --step 1e-5 --stop 2e-4")},
    {"s_field_sync_machine",
     words("--params 0.5,0.002,1.0,0.003,0.003,0.02,0.03,2.0,0.003,4,0.01,0 --input 100,-50,-50,10,1 --step 1e-4 "
           "--stop 2e-3")},
    {"s_magnet_sync_machine",
     words("--params 0.5,0.006,0.004,4,0.01,0,0 --input 100,-50,-50,1,0.1 --step 1e-4 --stop 2e-3")},
    {"s_excited_dc_machine", words("--params 1,0.005,100,1,1,1,0.01,0.01 --input 100,100,1 --step 1e-4 --stop 2e-3")},
    {"s_wound_rotor_induction",
     words("--params 0.5,0.002,0.125,0.0005,0.05,2.0,4,0.01,0 --input 100,-50,-50,0,0,0,1 --step 1e-4 --stop 2e-3")},
    {"s_cage_induction",
     words("--params 0.5,0.002,0.5,0.002,0.05,4,0.01,0 --input 100,-50,-50,1 --step 1e-4 --stop 2e-3")},
    {"s_phase_section_line",
     words("--params 2,1e-3,1e-6,10,5,100,0.1 --input 1000,-500,-500,2,-1 --step 1e-4 --stop 2e-3")},
    {"s_modal_section_line",
     words("--params 2,2,1e-3,1e-3,1e-6,1e-6,10,5,100,0.1 --input 1000,-500,-500,2,-1 --step 1e-4 --stop 2e-3")},
    {"s_photovoltaic_array", words("--params 8.21,32.9,0.0032,-0.123,1.3,0.221,415.4,54,2,3,1e-5,0,2.5 --input "
                                   "1000,25,0 --step 1e-5 --stop 2e-4")},
    {"cell_sort_balance", words("--params 6 --input 2,2,2,10,12,9,5 --step 1e-4 --stop 1e-3")},
    {"cell_sort_balance4", words("--params 6 --input 1,1,1,10,12,9,-5 --step 1e-4 --stop 1e-3")},
    {"carrier_bank", words("--params 3,1e-3 --step 1e-4 --stop 2e-3")},
};

class EveryDeliverable : public ::testing::TestWithParam<Scenario> {};

TEST_P(EveryDeliverable, RunsAsOnLinux)
{
    const Scenario& s = GetParam();
    // Created afresh for each scenario and removed when the test ends, so nothing one run leaves
    // behind can reach another.
    WorkFolder folder(s.deliverable);
    expect_same_run(command(s.deliverable, s.arguments), folder);
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryDeliverable, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.deliverable); });

// Sine-triangle PWM of a grid-tied bridge over two grid periods: 4000 steps
// of switching, gates and grid voltages from a file.
std::string pwm_inputs(const char* line_end)
{
    // The carrier period is 2e-4 s, or 20 steps, and the 50 Hz grid period is 20 ms, or 2000
    // steps.
    const double step = 1e-5, carrier_frequency = 5000, omega = 2 * std::numbers::pi * 50;
    std::string text = std::string("t,u0,u1,u2,u3,u4,u5,u6,u7,u8,u9") + line_end;
    char row[512];
    // The end is included: 4001 rows from t = 0 to t = 0.04, which is the --stop of the runs that
    // read them. Computing t as k * step keeps rounding from accumulating over the rows.
    for (int k = 0; k <= 4000; ++k) {
        double t = k * step;
        double gate[3], grid[3];
        for (int leg = 0; leg < 3; ++leg) {
            double angle = omega * t - leg * 2 * std::numbers::pi / 3;
            // The reference leads the grid voltage by 0.1 rad at 0.8 of the carrier's amplitude.
            // At t = 0 the carrier is -1 and the references are about 0.08, -0.73 and 0.65, so all
            // three legs start with gate 1, beside grid voltages of 0, -281.5 and 281.5.
            gate[leg] = 0.8 * std::sin(angle + 0.1) > carrier(t, carrier_frequency) ? 1 : 0;
            grid[leg] = 325 * std::sin(angle);
        }
        // Seventeen significant digits bring a double back exactly, so both builds can start from
        // the same inputs. Each leg writes its gate and the complement, with no dead time between
        // them, and the last input is held at 0.
        std::snprintf(row, sizeof row, "%.17g,%g,%g,%g,%g,%g,%g,%.17g,%.17g,%.17g,0%s", t, gate[0], 1 - gate[0],
                      gate[1], 1 - gate[1], gate[2], 1 - gate[2], grid[0], grid[1], grid[2], line_end);
        text += row;
    }
    return text;
}

// The same inputs with Windows line ends on Windows: a file saved there reads
// the same.
TEST(WindowsBuild, LongerPwmBridgeRunAgrees)
{
    WorkFolder folder("pwm");
    folder.write("pwm.csv", pwm_inputs("\n"));
    folder.write("pwm_crlf.csv", pwm_inputs("\r\n"));
    const std::string common = " --params 0.01,0.05,600,1e9 --step 1e-5 --stop 0.04 --output out.csv";
    RunnerOutcome here = run_linux(words("s_grid_tied_bridge --inputs pwm.csv" + common), folder);
    // Must be read before the Windows run starts, because both runs write the same out.csv in the
    // same folder.
    std::string linux_csv = slurp((folder.path / "out.csv").string());
    RunnerOutcome there = run_windows(words("s_grid_tied_bridge --inputs pwm_crlf.csv" + common), folder);
    std::string windows_csv = slurp((folder.path / "out.csv").string());
    // Without a successful Linux run there is nothing to compare with, so the test stops here.
    ASSERT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(there.err, here.err);
    // With --output the rows go to the file, so nothing may be left on standard output.
    EXPECT_EQ(there.out, "");
    // One header line and 4001 rows: 0.04 / 1e-5 is 4000 steps, plus the row at the start time.
    EXPECT_EQ(std::count(linux_csv.begin(), linux_csv.end(), '\n'), 4002);
    // The Windows build has to write bare line feeds, even though its inputs file came with
    // carriage returns.
    EXPECT_EQ(windows_csv.find('\r'), std::string::npos);
    double largest = expect_same_csv(linux_csv, windows_csv);
    std::printf("largest relative difference: %.3g over %zu bytes of CSV\n", largest, linux_csv.size());
}

// Refused input: the same exit status and the same words on both builds.
struct Refusal {
    // The label names both the test and its work folder, so it must be unique and fit a gtest
    // name. The arguments go through words(), so none of them may be empty or contain a blank.
    const char* label;
    const char* arguments;
    int status;
};

const Refusal refusals[] = {
    {"ZeroStep", "s_h_bridge --params 0.01,0.01,100,1e9 --input 1,0,0,1,20,0 --step 0 --stop 1e-3", 2},
    {"ParameterNotANumber", "s_h_bridge --params 0.01,x --input 1,0,0,1,20,0 --step 1e-5 --stop 1e-3", 2},
    {"UnknownOption", "s_h_bridge --params 0.01 --stepp 1e-5", 2},
    {"InputRowOfTheWrongWidth", "s_h_bridge --params 0.01,0.01,100,1e9 --inputs short.csv --step 1e-5 --stop 1e-3", 2},
    {"MissingInputFile", "s_h_bridge --params 0.01,0.01,100,1e9 --inputs missing.csv --step 1e-5 --stop 1e-3", 2},
    {"OutputFolderMissing",
     "s_h_bridge --params 0.01,0.01,100,1e9 --input 1,0,0,1,20,0 --step 1e-5 --stop 1e-3 --output nowhere/out.csv", 2},
    {"StopBeforeStart", "s_h_bridge --params 0.01,0.01,100,1e9 --step 1e-5 --stop 1 --start 2", 2},
    {"RefusedParameter", "s_vfed_series_load --params 10,-0.01,0,1e9 --input 100,0 --step 1e-5 --stop 1e-3", 1},
    {"ShortParameterVector", "s_h_bridge --params 0.01 --input 1,0,0,1,20,0 --step 1e-5 --stop 1e-3", 1},
    {"CarrierCountOutOfRange", "carrier_bank --params 1e300,1e-3 --step 1e-5 --stop 1e-3", 1},
    {"NarrowInput", "s_vfed_series_load3 --params 10,0.01,1e9 --input 100,0 --step 1e-5 --stop 1e-3", 1},
    // Stopped at its first step, with figures the block formats itself.
    {"StiffSourceOnAModalLine",
     "s_modal_section_line --params 2,2,1e-3,1e-3,1e-6,1e-6,10,5,0.1,1e-6 --input 1000,-500,-500,0,0 --step 1e-4 "
     "--stop 1e-3",
     1},
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class RefusedInput : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedInput, GivesTheSameError)
{
    const Refusal& r = GetParam();
    WorkFolder folder(r.label);
    // The header and first row have seven fields, the second row five, so the width is wrong only
    // from the second row on. It is written for each case, though a single one names it;
    // missing.csv and the folder nowhere are deliberately not created.
    folder.write("short.csv", "t,u0,u1,u2,u3,u4,u5\r\n0,1,0,0,1,20,0\r\n1e-4,1,0,0,1\r\n");
    RunnerOutcome here = run_linux(words(r.arguments), folder);
    RunnerOutcome there = run_windows(words(r.arguments), folder);
    EXPECT_EQ(here.status, r.status) << here.err;
    EXPECT_EQ(there.status, here.status);
    EXPECT_EQ(there.err, here.err);
    // Equal messages alone would also be satisfied by two silent failures.
    EXPECT_NE(here.err, "");
}

INSTANTIATE_TEST_SUITE_P(Windows, RefusedInput, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// A name that is no deliverable: the same words up to the folders searched,
// which are each build's own.
TEST(WindowsBuild, UnknownDeliverableNamesTheFolders)
{
    WorkFolder folder("unknown");
    // Has to come before the string named words below, which hides the function of that name for
    // the rest of the test.
    const Arguments arguments = words("s_nothing --params 1 --step 1e-5 --stop 1e-3");
    RunnerOutcome here = run_linux(arguments, folder);
    RunnerOutcome there = run_windows(arguments, folder);
    const std::string words = "run-block: no deliverable named s_nothing in ";
    EXPECT_EQ(here.status, 2);
    EXPECT_EQ(there.status, 2);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test.
    // What follows the prefix differs between the builds.
    EXPECT_EQ(here.err.rfind(words, 0), 0u) << here.err;
    EXPECT_EQ(there.err.rfind(words, 0), 0u) << there.err;
    EXPECT_NE(there.err.find("plugins"), std::string::npos) << there.err;
}

// Windows paths: a plug-in named by a path with backslashes, and a folder
// list separated by ';' whose second folder holds a file that is no plug-in
// (found there, it is refused; missed, the plug-ins beside the program run).
TEST(WindowsBuild, TakesWindowsPaths)
{
    WorkFolder folder("paths");
    const Arguments run = words("--params 0.01,0.01,100,1e9 --input 1,0,0,1,20,0 --step 1e-5 --stop 1e-4");
    RunnerOutcome here = run_linux(command("s_h_bridge", run), folder);
    // Started in the program's own folder, so ..\plugins resolves to the build's plug-in folder
    // beside bin.
    RunnerOutcome by_path = run_windows(command("..\\plugins\\s_h_bridge.mexw64", run), windows_bin);
    EXPECT_EQ(by_path.status, 0) << by_path.err;
    // Compared as exact text, stricter than the tolerance used for the longer runs; this one has
    // just ten steps.
    EXPECT_EQ(by_path.out, here.out);

    // The folder must exist before the file is written into it.
    fs::create_directories(folder.path / "decoy");
    folder.write("decoy/s_h_bridge.mexw64", "not a library\n");
    // The drive letter's colon shows that the list is not split at ':' as well, and the relative
    // name decoy is looked up from the working folder.
    RunnerOutcome by_list =
        run_windows(command("s_h_bridge", run), folder, {{"BLOCK_PLUGIN_PATH", "C:\\nowhere;decoy"}});
    EXPECT_EQ(by_list.status, 2);
    // Only the beginning is checked, up to the colon after the file name, so the reason given for
    // the failed load is left open.
    EXPECT_EQ(by_list.err.rfind("run-block: not a plug-in of these blocks: cannot load decoy\\s_h_bridge.mexw64: ", 0),
              0u)
        << by_list.err;
}

// A plug-in copied under another name is refused for its S-function name,
// in the same words on both builds.
TEST(WindowsBuild, RenamedPluginIsRefused)
{
    WorkFolder folder("renamed");
    // Each build gets a copy of its own kind of plug-in, told apart by extension. copy_file throws
    // when the source is absent, so a plug-in that was not built fails the test here.
    fs::copy_file(plugin_path("s_h_bridge"), folder.path / "renamed.mexa64");
    fs::copy_file(std::string(WINDOWS_BUILD_DIR) + "/plugins/s_h_bridge.mexw64", folder.path / "renamed.mexw64");
    const Arguments run = words("--params 0.01,0.01,100,1e9 --input 1,0,0,1,20,0 --step 1e-5 --stop 1e-4");
    RunnerOutcome here = run_linux(command("./renamed.mexa64", run), folder);
    RunnerOutcome there = run_windows(command("./renamed.mexw64", run), folder);
    EXPECT_EQ(here.status, 2);
    EXPECT_EQ(there.status, 2);
    // The message shows the path as it was given, ./ and extension included, but compares the
    // S-function name with the file name stripped of both: s_h_bridge against renamed.
    auto said = [](const std::string& file) {
        return "run-block: not a plug-in of these blocks: ./" + file +
               ": S-function name 's_h_bridge' does not match the file name 'renamed'.\n";
    };
    EXPECT_EQ(here.err.rfind(said("renamed.mexa64"), 0), 0u) << here.err;
    EXPECT_EQ(there.err.rfind(said("renamed.mexw64"), 0), 0u) << there.err;
}

}  // namespace
