// run-block.exe under wine against run-block here: a run with unsettled
// steps exits 3 on both with the same words, and output into a closed pipe
// is where the two differ (SIGPIPE here, a failed write on Windows).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

const std::string windows_run_block = std::string(WINDOWS_BUILD_DIR) + "/bin/run-block.exe";

// How wine runs here: quiet, in the build's own prefix.
const std::vector<std::pair<std::string, std::string>> wine_environment = {{"WINEDEBUG", "-all"},
                                                                          {"WINEPREFIX", WINE_PREFIX}};

RunnerOutcome run_windows(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{windows_run_block};
    words.insert(words.end(), arguments.begin(), arguments.end());
    ProgramOptions options;
    options.environment = wine_environment;
    return run_program(WINE_PROGRAM, words, options);
}

// A program whose standard output is a pipe with no reader left (SIGPIPE as
// the program's default); its status as a shell reports it and its stderr.
RunnerOutcome run_into_closed_pipe(const std::string& program, const std::vector<std::string>& arguments,
                                   bool under_wine)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings;
    for (char** e = environ; *e; ++e) settings.emplace_back(*e);
    if (under_wine)
        for (const auto& [name, value] : wine_environment) settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);

    std::string err_path = temp_path("closed_pipe_err");
    RunnerOutcome r{-1, "", ""};
    int pipe_fds[2] = {-1, -1};
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in >= 0 && err >= 0 && pipe2(pipe_fds, O_CLOEXEC) == 0) {
        close(pipe_fds[0]);
        pid_t child = fork();
        if (child == 0) {
            if (dup2(in, 0) < 0 || dup2(pipe_fds[1], 1) < 0 || dup2(err, 2) < 0) _exit(127);
            signal(SIGPIPE, SIG_DFL);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(pipe_fds[1]);
        int raw = 0;
        while (child > 0 && waitpid(child, &raw, 0) < 0 && errno == EINTR) {
        }
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    }
    for (int fd : {in, err})
        if (fd >= 0) close(fd);
    r.err = slurp(err_path);
    fs::remove(err_path);
    return r;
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
    RunnerOutcome here = run_into_closed_pipe(RUN_BLOCK_PATH, arguments, false);
    EXPECT_EQ(here.status, 128 + SIGPIPE) << here.err;
    std::vector<std::string> wine_arguments{windows_run_block};
    wine_arguments.insert(wine_arguments.end(), arguments.begin(), arguments.end());
    RunnerOutcome there = run_into_closed_pipe(WINE_PROGRAM, wine_arguments, true);
    EXPECT_EQ(there.status, 1) << there.err;
    auto err = split_lines(there.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back().rfind("run-block: cannot write the standard output: ", 0), 0u) << there.err;
    EXPECT_NE(there.err.find("              S-Function NAME          \t\t=   vfed_series_load\n"), std::string::npos);
}
