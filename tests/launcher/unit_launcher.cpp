// How the tests start programs: the arguments, folder, environment, standard
// streams and signal a test asks for are what the program gets, whatever
// blanks, quotes or letters they hold.  Driven with the system's own small
// tools.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A system tool by name, where Debian keeps it.
std::string tool(const std::string& name)
{
    for (const char* folder : {"/usr/bin/", "/bin/"})
        if (fs::exists(folder + name)) return folder + name;
    return "/usr/bin/" + name;
}

// A folder whose name has a blank, quotes, a shell's special characters and
// non-ASCII letters.
struct AwkwardFolder {
    fs::path path = temp_path("it's \"odd\" $(x) é проект");
    AwkwardFolder() { fs::create_directories(path); }
    ~AwkwardFolder() { fs::remove_all(path); }
};

}  // namespace

TEST(Launcher, GivesTheArgumentsAsTheyAre)
{
    const std::vector<std::string> arguments = {"a b", "", "'single'", "\"double\"", "$(false)", "*", "é проект",
                                                ";|&<>", "\\"};
    std::vector<std::string> words = {"%s|"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    RunnerOutcome r = run_program(tool("printf"), words);
    std::string expected;
    for (const auto& argument : arguments) expected += argument + "|";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST(Launcher, StartsInTheFolderGiven)
{
    AwkwardFolder folder;
    RunnerOutcome r = run_program(tool("pwd"), {"-P"}, ProgramOptions{.working_directory = folder.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fs::canonical(folder.path).string() + "\n");
}

TEST(Launcher, SetsTheVariablesGivenOverThisEnvironment)
{
    RunnerOutcome r = run_program(
        tool("env"), {}, ProgramOptions{.environment = {{"LAUNCHER_TEST", "a b 'c' é"}, {"HOME", "/elsewhere"}}});
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = split_lines(r.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LAUNCHER_TEST=a b 'c' é"), 1) << r.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("HOME=", 0) == 0; }), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "HOME=/elsewhere"), 1) << r.out;
}

TEST(Launcher, FeedsStandardInputFromAFileOrTheNullDevice)
{
    AwkwardFolder folder;
    const std::string file = (folder.path / "in put.txt").string();
    std::ofstream(file, std::ios::binary) << std::string(200000, 'x') << "\nend\n";
    RunnerOutcome piped = run_program(tool("cat"), {}, ProgramOptions{.stdin_pipe_from = file});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, slurp(file));
    RunnerOutcome empty = run_program(tool("cat"), {});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
}

TEST(Launcher, StartsAProgramWithAStandardStreamClosed)
{
    RunnerOutcome r = run_program(tool("echo"), {"hello"}, ProgramOptions{.closed_descriptors = {1}});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(run_program(tool("echo"), {"hello"}).out, "hello\n");
}

TEST(Launcher, SendsTheSignalAskedFor)
{
    RunnerOutcome r =
        run_program(tool("sleep"), {"60"}, ProgramOptions{.signal = SIGTERM, .signal_after_milliseconds = 50});
    EXPECT_EQ(r.status, 128 + SIGTERM);
}

TEST(Launcher, ReportsAProgramThatCannotBeStarted)
{
    RunnerOutcome r = run_program(temp_path("no such program"), {});
    EXPECT_EQ(r.status, 127);
    EXPECT_NE(r.err.find("exec failed"), std::string::npos) << r.err;
}

// What a one-line message may hold: UTF-8 letters yes; control characters,
// stray or cut-short sequences, overlong forms and surrogates no.
TEST(PrintableUtf8, TellsPrintableTextFromControlsAndBrokenSequences)
{
    struct Case {
        const char* text;
        bool printable;
    };
    for (Case c : {Case{"run-block: /home/me/my projects/caf\xc3\xa9/\xd0\xbf\xd1\x80\xd0\xbe", true},
                   Case{"emoji \xf0\x9f\x94\x8c", true}, Case{"a\tb", false}, Case{"\x1b[31m", false},
                   Case{"del \x7f", false}, Case{"C1 \xc2\x85", false}, Case{"cut \xc3", false},
                   Case{"stray \xa9", false}, Case{"overlong \xc0\xaf", false}, Case{"surrogate \xed\xa0\x80", false},
                   Case{"beyond \xf4\x90\x80\x80", false}})
        EXPECT_EQ(printable_utf8(c.text), c.printable) << c.text;
}
