#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string plugin_path(const std::string& name)
{
    std::string test_plugin = std::string(TEST_PLUGIN_DIR) + "/" + name + ".mexa64";
    if (std::filesystem::exists(test_plugin)) return test_plugin;
    return find_plugin(name);
}

SimulationResult run_block(const std::string& name, const std::vector<double>& parameters,
                           const std::vector<double>& inputs, double step, double stop, double start)
{
    SimulationOptions options;
    options.step = step;
    options.stop = stop;
    options.start = start;
    return run_block(name, parameters, InputSchedule::constant(inputs), options);
}

SimulationResult run_block(const std::string& name, const std::vector<double>& parameters,
                           const InputSchedule& inputs, const SimulationOptions& options)
{
    std::string path = plugin_path(name);
    if (path.empty()) {
        SimulationResult missing;
        missing.error = "no plug-in " + name;
        return missing;
    }
    return simulate(path, parameters, inputs, options);
}

InputSchedule sampled_inputs(const InputFunction& inputs, double step, double stop)
{
    InputSchedule schedule;
    long steps = static_cast<long>(std::floor(stop / step + 1e-9));
    for (long k = 0; k <= steps; ++k) {
        double t = static_cast<double>(k) * step;
        schedule.times.push_back(t);
        schedule.rows.push_back(inputs(t));
    }
    return schedule;
}

std::vector<Statistics> parse_statistics(const std::string& console)
{
    std::vector<Statistics> all;
    std::istringstream in(console);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (line.find("S-Function NAME") != std::string::npos) {
            all.emplace_back();
            all.back().block_name = value.substr(value.find_first_not_of(' '));
        } else if (all.empty()) {
            continue;
        } else if (line.find("System Matrix Dimentions") != std::string::npos) {
            std::sscanf(value.c_str(), "%d", &all.back().system_size);
        } else if (line.find("SOLVER COUNT") != std::string::npos) {
            std::sscanf(value.c_str(), "%d", &all.back().solver_count);
        } else if (line.find("MATRIX-INVERSION COUNT") != std::string::npos) {
            std::sscanf(value.c_str(), "%d", &all.back().inversion_count);
        }
    }
    return all;
}

std::string statistics_text(const std::string& block_name, int size, int solver_count, int inversion_count)
{
    std::string s = "              S-Function NAME          \t\t=   " + block_name + "\n";
    s += "              System Matrix Dimentions \t\t=   " + std::to_string(size) + "  *  " + std::to_string(size) +
         "\n";
    s += "              SOLVER COUNT\t\t\t\t\t=  " + std::to_string(solver_count) + "\n";
    s += "              MATRIX-INVERSION COUNT   \t\t=  " + std::to_string(inversion_count) + "\n\n";
    return s;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> all;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) all.push_back(line);
    return all;
}

std::vector<double> csv_row(const std::string& line)
{
    std::vector<double> values;
    std::stringstream s(line);
    std::string item;
    while (std::getline(s, item, ',')) values.push_back(std::strtod(item.c_str(), nullptr));
    return values;
}

std::vector<double> apply_dead_time(DeadTime& dead_time, const std::vector<double>& requested)
{
    std::vector<double> applied = requested;
    const bool first = dead_time.on_for.empty();
    dead_time.on_for.resize(requested.size(), 0);
    for (size_t g = 0; g < requested.size(); ++g) {
        int& on_for = dead_time.on_for[g];
        on_for = requested[g] > 0.5 ? (first ? dead_time.dead_steps + 1 : on_for + 1) : 0;
        if (requested[g] > 0.5 && on_for <= dead_time.dead_steps) applied[g] = 0.0;
    }
    return applied;
}

std::vector<double> output_series(const SimulationResult& result, int slot)
{
    std::vector<double> series;
    for (const auto& row : result.outputs) series.push_back(slot < static_cast<int>(row.size()) ? row[slot] : 0.0);
    return series;
}

double peak_magnitude(const SimulationResult& result, const std::vector<int>& slots)
{
    double largest = 0;
    for (const auto& row : result.outputs)
        for (int slot : slots)
            if (slot < static_cast<int>(row.size())) largest = std::max(largest, std::fabs(row[slot]));
    return largest;
}

std::string temp_path(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("block_test_" + std::to_string(getpid()) + "_" + name))
        .string();
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

RunnerOutcome run_runner(const std::string& arguments, const std::string& prefix)
{
    return run_program(RUN_BLOCK_PATH, arguments, prefix);
}

RunnerOutcome run_program(const std::string& program, const std::string& arguments, const std::string& prefix)
{
    std::string out = temp_path("out"), err = temp_path("err");
    std::string command = prefix + program + " " + arguments + " > " + out + " 2> " + err;
    int raw = std::system(command.c_str());
    RunnerOutcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}
