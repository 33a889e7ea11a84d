// The Windows build in folders and files named in letters beyond ASCII:
// run-block.exe copied into such a folder finds its own plug-ins, reads and
// writes such files, finds plug-ins through such a BLOCK_PLUGIN_PATH and
// names every file and folder whole, in the words of the Linux build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/windows/wine_runs.h"

namespace fs = std::filesystem;

namespace {

const fs::path windows_build = WINDOWS_BUILD_DIR;

// A copy of the Windows build's program and of two of its plug-ins, in a
// folder whose path has accents, Cyrillic letters and a blank:
// .../windows café/проект/{bin,plugins}, and a second plug-in folder
// .../windows café/плагины beside it.
struct NonAsciiInstall {
    fs::path top = temp_path("windows café");
    fs::path project = top / "проект";
    fs::path other_plugins = top / "плагины";
    NonAsciiInstall()
    {
        fs::remove_all(top);
        fs::create_directories(project / "bin");
        fs::create_directories(project / "plugins");
        fs::create_directories(other_plugins);
        for (const char* file : {"run-block.exe", "libsimplatform.dll"})
            fs::copy_file(windows_build / "bin" / file, project / "bin" / file);
        fs::copy_file(windows_build / "plugins" / "s_vfed_series_load.mexw64",
                      project / "plugins" / "s_vfed_series_load.mexw64");
        fs::copy_file(windows_build / "plugins" / "s_h_bridge.mexw64", other_plugins / "s_h_bridge.mexw64");
    }
    ~NonAsciiInstall() { fs::remove_all(top); }
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(project / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const { return slurp((project / name).string()); }
};

// run-block.exe of the copy under wine, started in the project folder.
RunnerOutcome run_windows(const NonAsciiInstall& install, const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    ProgramOptions options;
    options.working_directory = install.project.string();
    options.environment = environment;
    return run_under_wine((install.project / "bin" / "run-block.exe").string(), arguments, options);
}

// run-block here, in the same folder.
RunnerOutcome run_linux(const NonAsciiInstall& install, const std::vector<std::string>& arguments)
{
    ProgramOptions options;
    options.working_directory = install.project.string();
    return run_runner(arguments, options);
}

// The same CSV: the same header and row count, every number within a
// relative 1e-9 of the other.
void expect_same_csv(const std::string& expected, const std::string& actual)
{
    std::vector<std::string> want = split_lines(expected), got = split_lines(actual);
    ASSERT_GT(want.size(), 1u);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[0], want[0]);
    for (size_t r = 1; r < want.size(); ++r) {
        std::vector<double> a = csv_row(want[r]), b = csv_row(got[r]);
        ASSERT_EQ(b.size(), a.size()) << "row " << r;
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_LE(std::abs(a[k] - b[k]), 1e-9 * std::max({std::abs(a[k]), std::abs(b[k]), 1e-300}))
                << "row " << r << " column " << k;
    }
}

const std::vector<std::string> series_load = {"--params", "10,0.01,0,1e9", "--step", "1e-4", "--stop", "2e-3"};

const std::string series_load_inputs = "t,u0,u1\r\n0,100,0\r\n1e-3,50,10\r\n";

// The folder as Windows names it under wine: drive Z: is the Linux root.
std::string windows_name(const fs::path& path)
{
    std::string name = "Z:" + path.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

}  // namespace

// Its own plug-in found beside it, the inputs read from and the rows written
// to files named in Cyrillic: the run of the Linux build.
TEST(WindowsPaths, RunsFromANonAsciiFolderWithANonAsciiInputsFile)
{
    NonAsciiInstall install;
    install.write("данные.csv", series_load_inputs);
    auto writing_to = [](const std::string& output) {
        return joined({"s_vfed_series_load", "--inputs", "данные.csv", "--output", output}, series_load);
    };
    RunnerOutcome here = run_linux(install, writing_to("выход_linux.csv"));
    RunnerOutcome there = run_windows(install, writing_to("выход.csv"));
    ASSERT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(there.err, here.err);
    EXPECT_EQ(there.out, "");
    expect_same_csv(install.read("выход_linux.csv"), install.read("выход.csv"));
    EXPECT_EQ(split_lines(install.read("выход.csv")).size(), 22u);
}

// A plug-in found through a BLOCK_PLUGIN_PATH folder named in Cyrillic, and
// the same plug-in named by a path through that folder.
TEST(WindowsPaths, LoadsAPluginFromANonAsciiFolder)
{
    NonAsciiInstall install;
    const std::vector<std::string> run = {"--params", "0.01,0.01,100,1e9", "--input", "1,0,0,1,20,0",
                                          "--step",   "1e-5",              "--stop",  "1e-4"};
    RunnerOutcome here = run_linux(install, joined({"s_h_bridge"}, run));
    ASSERT_EQ(here.status, 0) << here.err;
    RunnerOutcome by_list =
        run_windows(install, joined({"s_h_bridge"}, run), {{"BLOCK_PLUGIN_PATH", windows_name(install.other_plugins)}});
    EXPECT_EQ(by_list.status, 0) << by_list.err;
    EXPECT_EQ(by_list.err, here.err);
    expect_same_csv(here.out, by_list.out);
    RunnerOutcome by_path = run_windows(install, joined({"..\\плагины\\s_h_bridge.mexw64"}, run));
    EXPECT_EQ(by_path.status, 0) << by_path.err;
    expect_same_csv(here.out, by_path.out);
}

// The folder searched is named whole, its letters as they are.
TEST(WindowsPaths, NamesTheNonAsciiPluginsFolderWhole)
{
    NonAsciiInstall install;
    RunnerOutcome r = run_windows(install, {"s_nothing", "--params", "1", "--step", "1e-5", "--stop", "1e-3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(split_lines(r.err).at(0), "run-block: no deliverable named s_nothing in " +
                                            windows_name(install.project / "plugins"));
}

// Refusals that name files in the same words as the Linux build: an inputs
// file that is not there, an --output that is the inputs file (which is kept
// as it was) and an --output in a folder that is not there.
TEST(WindowsPaths, RefusesWithTheNonAsciiNamesOfLinux)
{
    NonAsciiInstall install;
    install.write("данные.csv", series_load_inputs);
    struct NamedRefusal {
        std::vector<std::string> files;
        std::string message;
    };
    const NamedRefusal refusals[] = {
        {{"--inputs", "нет.csv"}, "run-block: cannot read нет.csv: No such file or directory"},
        {{"--inputs", "данные.csv", "--output", "../проект/данные.csv"},
         "run-block: --output ../проект/данные.csv and --inputs данные.csv are the same file"},
        {{"--input", "100,0", "--output", "нет/выход.csv"},
         "run-block: cannot write нет/выход.csv: No such file or directory"},
    };
    for (const NamedRefusal& refusal : refusals) {
        const std::vector<std::string> arguments = joined(joined({"s_vfed_series_load"}, refusal.files), series_load);
        RunnerOutcome here = run_linux(install, arguments);
        RunnerOutcome there = run_windows(install, arguments);
        EXPECT_EQ(here.status, 2);
        EXPECT_EQ(split_lines(here.err).front(), refusal.message);
        EXPECT_EQ(there.status, 2);
        EXPECT_EQ(there.err, here.err);
        EXPECT_EQ(there.out, "");
    }
    EXPECT_EQ(install.read("данные.csv"), series_load_inputs);
}
