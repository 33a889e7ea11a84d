// The command-line runner: its CSV, its exit statuses and its input files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RunnerOutcome {
    int status;
    std::string out, err;
};

std::string temp_path(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("run_block_test_" + std::to_string(getpid()) + "_" + name))
        .string();
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

RunnerOutcome run(const std::string& arguments)
{
    std::string out = temp_path("out"), err = temp_path("err");
    std::string command = std::string(RUN_BLOCK_PATH) + " " + arguments + " > " + out + " 2> " + err;
    int raw = std::system(command.c_str());
    RunnerOutcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) all.push_back(line);
    return all;
}

std::vector<double> row(const std::string& line)
{
    std::vector<double> values;
    std::stringstream s(line);
    std::string item;
    while (std::getline(s, item, ',')) values.push_back(std::stod(item));
    return values;
}

}  // namespace

TEST(RunBlock, WritesTheRlStepAsCsvAndTheStatisticsToStderr)
{
    RunnerOutcome r = run("s_vfed_series_load --params \"10,0.01,0,1e9\" --input \"100,0\" --step 1e-5 --stop 0.01");
    ASSERT_EQ(r.status, 0) << r.err;
    auto all = lines(r.out);
    ASSERT_EQ(all.size(), 1002u);
    EXPECT_EQ(all[0], "t,y0,y1,y2");
    auto last = row(all.back());
    EXPECT_NEAR(last[0], 0.01, 1e-12);
    EXPECT_NEAR(last[1], 10.0 * (1 - std::exp(-10.0)), 0.01);
    EXPECT_NE(r.err.find("              S-Function NAME          \t\t=   vfed_series_load\n"), std::string::npos);
    EXPECT_NE(r.err.find("              System Matrix Dimentions \t\t=   5  *  5\n"), std::string::npos);
    EXPECT_NE(r.err.find("              MATRIX-INVERSION COUNT   \t\t=  1\n\n"), std::string::npos);
}

TEST(RunBlock, HoldsEachInputRowUntilTheNext)
{
    // Current-fed shunt load without capacitance to speak of: vC = R (feed - sink),
    // but for the first step, which reports the initial capacitor voltage.
    std::string inputs = temp_path("inputs.csv");
    std::ofstream(inputs) << "t,u0,u1\n0,1,0\n0.0025,2,0\n0.005,3,1\n";
    std::string output = temp_path("output.csv");
    RunnerOutcome r = run("s_ifed_shunt_load --params \"10,0,0\" --inputs " + inputs + " --step 1e-3 --stop 0.008 --output " +
                output);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    auto all = lines(slurp(output));
    ASSERT_EQ(all.size(), 10u);
    const double expected_vc[] = {0, 0, 10, 20, 20, 20, 20, 20, 20};
    for (int k = 1; k <= 8; ++k) EXPECT_NEAR(row(all[k + 1])[2], expected_vc[k], 1e-3) << "t=" << k * 1e-3;
    std::filesystem::remove(inputs);
    std::filesystem::remove(output);
}

TEST(RunBlock, BlockErrorExitsWithStatusOneAndNoCsv)
{
    RunnerOutcome r = run("s_vfed_series_load --params \"10,0.01\" --input \"100,0\" --step 1e-5 --stop 0.01");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(" s_vfed_series_load: the parameter vector needs 4 values, got 2."), std::string::npos);

    RunnerOutcome v = run("s_vfed_series_load --params \"10,0.01,0,1e9\" --input \"100,0\" --step 1e-5 --stop 0.01 "
                "--variable-step");
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.out, "");
    EXPECT_NE(v.err.find(" ......PLEASE USE THE FIXED STEP SOLVER .....\n"), std::string::npos);
}

class RunBlockUsage : public ::testing::TestWithParam<const char*> {};

TEST_P(RunBlockUsage, ExitsWithStatusTwoAndOneUsageLine)
{
    RunnerOutcome r = run(GetParam());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    auto all = lines(r.err);
    ASSERT_GE(all.size(), 1u);
    EXPECT_EQ(all[0].rfind("usage: run-block DELIVERABLE", 0), 0u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(RunBlock, RunBlockUsage,
                         ::testing::Values("", "s_vfed_series_load --step 1e-5 --stop 1",
                                           "s_vfed_series_load --params \"1,2\" --stop 1",
                                           "s_vfed_series_load --params \"1,x\" --step 1e-5 --stop 1",
                                           "s_vfed_series_load --params \"1\" --step 0 --stop 1",
                                           "s_vfed_series_load --params \"1\" --step 1e-5 --stop 1 --bogus",
                                           "s_vfed_series_load --params \"1\" --step 1e-5 --stop 1 --input \"1\" "
                                           "--inputs f.csv"));

TEST(RunBlock, UnknownDeliverableIsAUsageError)
{
    RunnerOutcome r = run("s_no_such_block --params \"1\" --step 1e-5 --stop 1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no deliverable named s_no_such_block"), std::string::npos);
}
