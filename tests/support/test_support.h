// Helpers shared by the tests: locating plug-ins, running a block through the
// host, and reading back the statistics it prints.
#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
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

// What a program's process left: its exit status (128 + the signal when a
// signal ended it), its standard output and its standard error.
struct RunnerOutcome {
    int status;
    std::string out, err;
};

// How a program is started.  It is never given to a shell: the arguments
// reach it as they are, whatever blanks, quotes or letters they hold.
struct ProgramOptions {
    // The folder it starts in; empty: this process's own.
    std::string working_directory{};
    // Variables set in its environment (over this process's).
    std::vector<std::pair<std::string, std::string>> environment{};
    // What it reads on standard input: this file's bytes through a pipe
    // (so that it cannot seek them); empty: the null device.
    std::string stdin_pipe_from{};
    // Its address-space limit in bytes; 0: none.
    long long address_space_limit = 0;
    // Standard descriptors (0, 1, 2) it starts without: closed, as a shell's
    // 2>&- leaves them.
    std::vector<int> closed_descriptors{};
    // A signal sent to it once it has run this many milliseconds (0: none).
    int signal = 0;
    int signal_after_milliseconds = 0;
    // With a signal: sent once this file holds bytes instead (not sent when
    // the program ends first).
    std::string signal_once_file_has_bytes{};
    // Signals it starts ignoring, as under nohup or from a parent that
    // ignores SIGPIPE; the others it starts with at their defaults.
    std::vector<int> ignored_signals{};
    // Its standard output a pipe whose reader has gone (out is then empty).
    bool stdout_to_closed_pipe = false;
};

// Runs program (a path) with its argument vector and waits for it.
RunnerOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const ProgramOptions& options = {});
// The same for this build's run-block.
RunnerOutcome run_runner(const std::vector<std::string>& arguments, const ProgramOptions& options = {});

// A file in the temporary folder that exists for the lifetime of the object.
struct TempFile {
    std::string path;
    TempFile(const std::string& name, const std::string& text);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

// A folder of the test's own in the temporary folder, made empty and removed
// with the object.  Runs started in it name its files relatively, so that
// what a message says of a file does not hold the temporary folder's path.
struct WorkFolder {
    std::filesystem::path path;
    explicit WorkFolder(const std::string& name);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // A file of the folder, by its path.
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    void write(const std::string& name, const std::string& text) const;
    // This build's run-block started in the folder.
    RunnerOutcome run(const std::vector<std::string>& arguments, ProgramOptions options) const;
    RunnerOutcome run(const std::vector<std::string>& arguments) const;
};

// The words of a command line split at blanks (no quoting: a word with a
// blank in it, or an empty one, is given in a vector instead).
std::vector<std::string> words(const std::string& text);

// The words of head, then those of tail.
std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail);

// True when the text is valid UTF-8 without control characters (C0, DEL,
// C1): what a one-line message may hold, the whole paths it names included.
bool printable_utf8(const std::string& text);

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

// Gates of a three-level leg under phase-disposition PWM: the reference
// against an upper carrier in [0, 1] and a lower one in [-1, 0], in phase
// (carrier_value in [-1, 1]).  Switches 1-4 from DC+: 1 and 3, 2 and 4
// complementary.  An NPC leg's positive state is S1+S2, zero S2+S3, negative
// S3+S4; a T-type leg's (S1 to DC+, S2 and S3 the midpoint pair, S4 to DC-)
// S1+S2, S2+S3, S3+S4: the midpoint pair conducts both ways in the zero state
// and never against a conducting outer switch.
inline std::vector<double> phase_disposition_gates(double reference, double carrier_value)
{
    double upper = reference > (carrier_value + 1) / 2 ? 1 : 0, lower = reference > (carrier_value - 1) / 2 ? 1 : 0;
    return {upper, lower, 1 - upper, 1 - lower};
}

// The light-load PWM the converter tests run: carrier frequency, dead time in
// steps, and the load's EMF as a fraction of the converter's fundamental.
struct PwmVariant {
    const char* name;
    double carrier_frequency;
    int dead_steps;
    double emf_ratio;
};
// gtest prints a variant by this.
inline void PrintTo(const PwmVariant& v, std::ostream* os) { *os << v.name; }
// 10 kHz and 5 kHz, one and two steps of dead time (at 1e-5 s), the EMF from
// 0.9 to 1.03 of the fundamental.
inline const std::vector<PwmVariant>& light_load_pwm_variants()
{
    static const std::vector<PwmVariant> variants = {{"10kHz_dead1_emf0p90", 10e3, 1, 0.90},
                                                     {"10kHz_dead2_emf1p00", 10e3, 2, 1.00},
                                                     {"5kHz_dead1_emf1p03", 5e3, 1, 1.03},
                                                     {"5kHz_dead2_emf0p95", 5e3, 2, 0.95}};
    return variants;
}

// Dead time on gate signals sampled step by step: a gate that turns on waits
// dead_steps samples, one that turns off does so at once.  Gates on at the
// first sample count as on for long.
struct DeadTime {
    int dead_steps = 1;
    std::vector<int> on_for;  // samples each gate has been asked on, the last included
};
// The gates applied at this sample for the gates requested.
std::vector<double> apply_dead_time(DeadTime& dead_time, const std::vector<double>& requested);

// Output y[slot] over the run: one value per major step.
std::vector<double> output_series(const SimulationResult& result, int slot);
// The largest magnitude any of the slots reaches over the run.
double peak_magnitude(const SimulationResult& result, const std::vector<int>& slots);
