// How run-block names files and folders in its messages (whole, printable
// UTF-8 as it is, control bytes and bytes that are not UTF-8 escaped), and
// its refusal of an --output that is the inputs file by whatever path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> series_load = {"s_vfed_series_load", "--params", "10,0.01,0,1e9"};
const std::vector<std::string> short_run = {"--step", "1e-4", "--stop", "1e-3"};

// A folder with a long name in letters beyond ASCII and a blank, as a user's
// project folder may be; removed with all it holds.
struct ProjectFolder : WorkFolder {
    ProjectFolder()
        : WorkFolder("customer acme 2024 power-electronics café проект with a name of well over sixty characters")
    {
    }
};

// A usage error: its first line as given (or starting so), printable, then
// the usage line; nothing on stdout, status 2.
void expect_refused(const RunnerOutcome& r, const std::string& first_line, bool whole_line = true)
{
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    auto lines = split_lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_TRUE(printable_utf8(lines[0])) << lines[0];
    if (whole_line)
        EXPECT_EQ(lines[0], first_line);
    else
        EXPECT_EQ(lines[0].rfind(first_line, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("usage: run-block ", 0), 0u) << lines[1];
}

// A run started in this folder.
ProgramOptions in_folder(const fs::path& folder)
{
    ProgramOptions options;
    options.working_directory = folder.string();
    return options;
}

fs::path build_folder() { return fs::path(RUN_BLOCK_PATH).parent_path().parent_path(); }

}  // namespace

// Every file and folder a message names is shown whole, however long, with
// its letters as they are.
TEST(RunBlockPaths, AMissingInputsFileIsNamedWhole)
{
    ProjectFolder folder;
    const std::string inputs = folder / "données d'entrée.csv";
    expect_refused(run_runner(joined(series_load, joined({"--inputs", inputs}, short_run))),
                   "run-block: cannot read " + inputs + ": No such file or directory");
}

TEST(RunBlockPaths, AnUnwritableOutputIsNamedWhole)
{
    ProjectFolder folder;
    const std::string output = folder / "résultats/sortie.csv";
    expect_refused(run_runner(joined(series_load, joined({"--input", "100,0", "--output", output}, short_run))),
                   "run-block: cannot write " + output + ": No such file or directory");
}

TEST(RunBlockPaths, AMissingPluginFileIsNamedWhole)
{
    ProjectFolder folder;
    const std::string plugin = folder / "s_vfed_series_load.mexa64";
    expect_refused(run_runner(joined({plugin, "--params", "1"}, short_run)), "run-block: no plug-in file " + plugin);
}

// The loader's own message names the file too: both are whole.
TEST(RunBlockPaths, AFileThatCannotBeLoadedIsNamedWhole)
{
    ProjectFolder folder;
    folder.write("t_text.mexa64", "not a shared object\n");
    const std::string plugin = folder / "t_text.mexa64";
    RunnerOutcome r = run_runner(joined({plugin, "--params", "1"}, short_run));
    expect_refused(r, "run-block: not a plug-in of these blocks: cannot load " + plugin + ": " + plugin + ": ", false);
}

TEST(RunBlockPaths, APluginUnderAnotherNameIsNamedWhole)
{
    ProjectFolder folder;
    fs::copy_file(build_folder() / "plugins" / "s_vfed_series_load.mexa64", folder.path / "t_renamed.mexa64");
    const std::string plugin = folder / "t_renamed.mexa64";
    expect_refused(run_runner(joined({plugin, "--params", "1"}, short_run)),
                   "run-block: not a plug-in of these blocks: " + plugin +
                       ": S-function name 's_vfed_series_load' does not match the file name 't_renamed'.");
}

// Two folders that differ only at their ends are told apart.
TEST(RunBlockPaths, EveryFolderSearchedIsNamedWhole)
{
    ProjectFolder folder;
    const std::string first = folder / "plug-ins of the first kind", second = folder / "plug-ins of the second kind";
    ProgramOptions options;
    options.environment = {{"BLOCK_PLUGIN_PATH", first + ":" + second}};
    RunnerOutcome r = run_runner(joined({"s_nothing", "--params", "1"}, short_run), options);
    expect_refused(r, "run-block: no deliverable named s_nothing in " + first + ", " + second + ", " +
                          (build_folder() / "plugins").string());
}

// What is quoted from inside the file is still cut at 60 characters; the
// file's name before it is not.
TEST(RunBlockPaths, TheFileIsNamedWholeAndItsHeaderCut)
{
    ProjectFolder folder;
    const std::string header = "t," + std::string(100, 'x');
    folder.write("entrées.csv", header + "\n0,1\n");
    const std::string inputs = folder / "entrées.csv";
    expect_refused(run_runner(joined(series_load, joined({"--inputs", inputs}, short_run))),
                   "run-block: " + inputs + ": the header must be t,u0,u1,... in order, got '" + header.substr(0, 60) +
                       "...'");
}

struct ShownName {
    const char* label;
    std::string name;   // the file's name, as bytes
    std::string shown;  // as the message shows it
};

void PrintTo(const ShownName& s, std::ostream* os) { *os << s.label; }

class RunBlockShowsName : public ::testing::TestWithParam<ShownName> {};

// Only what a terminal would not show as it is gets escaped: control bytes
// (C0, DEL and the C1 controls U+0080 to U+009F) and bytes that are not UTF-8.
TEST_P(RunBlockShowsName, EscapingOnlyWhatIsNotPrintableUtf8)
{
    const ShownName& s = GetParam();
    RunnerOutcome r = run_runner(joined(series_load, joined({"--inputs", s.name}, short_run)),
                                 in_folder(fs::temp_directory_path()));
    expect_refused(r, "run-block: cannot read " + s.shown + ": No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(
    RunBlockPaths, RunBlockShowsName,
    ::testing::Values(
        ShownName{"accents_and_cyrillic", "données_данные.csv", "données_данные.csv"},
        ShownName{"four_byte_letters", "\xf0\x9f\x98\x80_\xf0\x90\x8d\x88.csv",
                  "\xf0\x9f\x98\x80_\xf0\x90\x8d\x88.csv"},
        ShownName{"blank_quote_backslash", "a b'c\\d.csv", "a b'c\\d.csv"},
        ShownName{"control_bytes", "a\tb\rc\nd\x1b[31m\x7f.csv", "a\\tb\\rc\\nd\\x1b[31m\\x7f.csv"},
        ShownName{"c1_control", "a\xc2\x85\xc2\x9b" "b\xc2\xa0.csv", "a\\xc2\\x85\\xc2\\x9bb\xc2\xa0.csv"},
        ShownName{"latin1_byte", "caf\xe9.csv", "caf\\xe9.csv"},
        ShownName{"stray_continuation", "a\x80\xbf.csv", "a\\x80\\xbf.csv"},
        ShownName{"overlong_slash", "a\xc0\xaf\xe0\x80\xaf.csv", "a\\xc0\\xaf\\xe0\\x80\\xaf.csv"},
        ShownName{"surrogate", "a\xed\xa0\x80.csv", "a\\xed\\xa0\\x80.csv"},
        ShownName{"beyond_unicode", "a\xf4\x90\x80\x80\xf5\x80.csv", "a\\xf4\\x90\\x80\\x80\\xf5\\x80.csv"},
        ShownName{"cut_short", "a.csv\xe2\x82", "a.csv\\xe2\\x82"},
        ShownName{"long", std::string(200, 'n') + "/" + std::string(200, 'n') + "é.csv",
                  std::string(200, 'n') + "/" + std::string(200, 'n') + "é.csv"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RunBlockPaths, AnEmptyInputsNameIsRefused)
{
    expect_refused(run_runner(joined(series_load, joined({"--inputs", ""}, short_run))),
                   "run-block: --inputs needs a file name");
}

// --output naming the inputs file --------------------------------------------

// Inputs for the series load: the header and rows up to the given count, a
// file of over 1 MiB from 70 000 rows on.
std::string series_load_inputs(int rows)
{
    std::string text = "t,u0,u1\n";
    for (int k = 0; k < rows; ++k) text += std::to_string(k) + "e-4,100,0\n";
    return text;
}

struct SameFile {
    const char* label;
    int rows;
    // How the output names the inputs file "in.csv" from the folder the run starts in.
    std::string (*output)(const ProjectFolder& folder);
};

void PrintTo(const SameFile& s, std::ostream* os) { *os << s.label; }

class RunBlockSameFile : public ::testing::TestWithParam<SameFile> {};

// Refused before anything is written, naming both, as cp refuses to copy a
// file onto itself: the inputs file keeps every byte.
TEST_P(RunBlockSameFile, IsRefusedAndTheInputsKept)
{
    ProjectFolder folder;
    const std::string text = series_load_inputs(GetParam().rows);
    folder.write("in.csv", text);
    fs::create_symlink("in.csv", folder.path / "link.csv");
    fs::create_hard_link(folder.path / "in.csv", folder.path / "hard.csv");
    fs::create_directories(folder.path / "sub");
    const std::string output = GetParam().output(folder);
    RunnerOutcome r = run_runner(joined(series_load, joined({"--inputs", "in.csv", "--output", output}, short_run)),
                                 in_folder(folder.path));
    expect_refused(r, "run-block: --output " + output + " and --inputs in.csv are the same file");
    EXPECT_TRUE(slurp(folder / "in.csv") == text);
    EXPECT_EQ(fs::file_size(folder.path / "in.csv"), text.size());
}

INSTANTIATE_TEST_SUITE_P(
    RunBlockPaths, RunBlockSameFile,
    ::testing::Values(
        SameFile{"same_name", 10, [](const ProjectFolder&) { return std::string("in.csv"); }},
        SameFile{"same_name_long_file", 100000, [](const ProjectFolder&) { return std::string("in.csv"); }},
        SameFile{"another_path", 10, [](const ProjectFolder&) { return std::string("./sub/../in.csv"); }},
        SameFile{"absolute_path", 10, [](const ProjectFolder& f) { return f / "in.csv"; }},
        SameFile{"symbolic_link", 10, [](const ProjectFolder&) { return std::string("link.csv"); }},
        SameFile{"symbolic_link_long_file", 100000, [](const ProjectFolder&) { return std::string("link.csv"); }},
        SameFile{"hard_link", 10, [](const ProjectFolder&) { return std::string("hard.csv"); }},
        SameFile{"through_the_proc_descriptor_folder", 10,
                 [](const ProjectFolder& f) { return "/proc/self/root" + (f / "in.csv"); }}),
    [](const auto& info) { return std::string(info.param.label); });

// The same rows go to a file that does not exist yet, to another file of the
// same bytes (which is replaced) and to the standard output by name.
TEST(RunBlockPaths, AnOutputThatIsAnotherFileIsWritten)
{
    ProjectFolder folder;
    const std::string text = series_load_inputs(10);
    folder.write("in.csv", text);
    folder.write("copy.csv", text);
    const ProgramOptions here = in_folder(folder.path);
    const std::vector<std::string> run = joined(series_load, joined({"--inputs", "in.csv"}, short_run));
    RunnerOutcome to_stdout = run_runner(run, here);
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(split_lines(to_stdout.out).size(), 12u);
    for (const std::string output : {"new.csv", "copy.csv", "/dev/stdout"}) {
        RunnerOutcome r = run_runner(joined(run, {"--output", output}), here);
        EXPECT_EQ(r.status, 0) << output << ": " << r.err;
        EXPECT_EQ(output == "/dev/stdout" ? r.out : slurp(folder / output), to_stdout.out) << output;
    }
    EXPECT_TRUE(slurp(folder / "in.csv") == text);
}
