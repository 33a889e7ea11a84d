// Helpers shared by the tests: locating plug-ins, running a block through the
// host, and reading back the statistics it prints.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/block_host.h"

// Full path of a deliverable (build/plugins) or test-only deliverable
// (build/test-plugins) by name.
std::string plugin_path(const std::string& name);

// One simulation with a constant input vector.
SimulationResult run_block(const std::string& name, const std::vector<double>& parameters,
                           const std::vector<double>& inputs, double step, double stop, double start = 0.0);
// One simulation with a schedule of inputs.
SimulationResult run_block(const std::string& name, const std::vector<double>& parameters,
                           const InputSchedule& inputs, const SimulationOptions& options);

// Inputs computed from the time: one row per major step 0, step, ..., stop,
// so that step k sees inputs(k * step).
using InputFunction = std::function<std::vector<double>(double t)>;
InputSchedule sampled_inputs(const InputFunction& inputs, double step, double stop);

// The four statistics lines of one block instance, read back.
struct Statistics {
    std::string block_name;
    int system_size = -1;
    int solver_count = -1;
    int inversion_count = -1;
};
// Every block of statistics lines in the console text, in print order.
std::vector<Statistics> parse_statistics(const std::string& console);

// The four lines exactly as the engine prints them.
std::string statistics_text(const std::string& block_name, int size, int solver_count, int inversion_count);

// A path in the temporary folder, unique to this process and name.
std::string temp_path(const std::string& name);
// A whole file's text ("" when it cannot be read).
std::string slurp(const std::string& path);

// What the run-block process left: its exit status (-1 when it did not
// exit), its standard output and its standard error.
struct RunnerOutcome {
    int status;
    std::string out, err;
};
// Runs a program with the given arguments through the shell; prefix goes
// before the command (a cd, an environment setting).
RunnerOutcome run_program(const std::string& program, const std::string& arguments, const std::string& prefix = "");
// The same for this build's run-block.
RunnerOutcome run_runner(const std::string& arguments, const std::string& prefix = "");

// The lines of a text, without their line ends.
std::vector<std::string> split_lines(const std::string& text);
// The numbers of one CSV line, field by field.
std::vector<double> csv_row(const std::string& line);

// Sine-triangle PWM's carrier: a triangle from -1 (at whole periods) to +1
// (half way).
inline double carrier(double t, double frequency)
{
    double phase = t * frequency - std::floor(t * frequency);
    return 1.0 - 4.0 * std::fabs(phase - 0.5);
}

// Output y[slot] over the run: one value per major step.
std::vector<double> output_series(const SimulationResult& result, int slot);
