// The host: loads a deliverable and drives it through the method sequence of
// a fixed-step simulation (parameter check, sizing, width propagation, sample
// times, start, outputs at every step, terminate).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_host.h"

// File names are text in UTF-8 throughout the host, as the command line gives
// them; the system takes them as they are (on Windows in their wide form, so
// that a name in any letters is kept).
std::filesystem::path path_from_text(const std::string& name);
// A path as such text.
std::string text_from_path(const std::filesystem::path& path);

#if defined(_WIN32)
// UTF-8 text from a wide text of the system and back (an unpaired surrogate
// becomes U+FFFD, a byte that is not UTF-8 the same).
std::string utf8_from_wide(std::wstring_view text);
std::wstring wide_from_utf8(std::string_view text);
#endif

// A loaded plug-in; several instances of one deliverable share its file-static
// values, as they do in the simulator.
class Plugin {
public:
    // Null, with the reason in error, when the file is not a plug-in of this
    // platform: it cannot be loaded, exports no mexFunction, does not answer
    // the platform's call or carries an S-function name other than its file's.
    static std::unique_ptr<Plugin> open(const std::string& path, std::string& error);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    MexFunction entry() const { return entry_; }
    const std::string& name() const { return name_; }

private:
    Plugin() = default;
    void* handle_ = nullptr;
    MexFunction entry_ = nullptr;
    std::string name_;
};

// One dialog parameter as the simulator would hand it over.
struct DialogParameter {
    std::vector<double> values;
    bool complex = false;
    bool numeric = true;
};

// One block instance in a model, driven method by method.
class BlockInstance {
public:
    BlockInstance(const Plugin& plugin, std::vector<DialogParameter> parameters);
    ~BlockInstance();
    BlockInstance(const BlockInstance&) = delete;
    BlockInstance& operator=(const BlockInstance&) = delete;

    void set_variable_step_solver(bool variable) { S_.variable_step_solver = variable; }
    void set_start_time(double t0) { S_.start_time = t0; }

    // Sizing, parameter check, input width propagation for a signal of the
    // given width and sample times.  False when the block or the host refused.
    bool configure(int input_signal_width);
    bool start();
    // One call of mdlOutputs at time t with the given input signal.
    bool outputs(double t, bool major, const std::vector<double>& inputs);
    // mdlTerminate, once, if the block was sized without error or its start-up
    // was entered (as the simulator ends a model update or a run).
    void terminate();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Every output port's values, ports in order.
    std::vector<double> output_values() const;
    // The same into a buffer the caller reuses from step to step.
    void output_values(std::vector<double>& into) const;
    std::vector<int> output_port_widths() const;
    SimStruct& simstruct() { return S_; }
    // Replaces parameter 0's values, as a tuned dialog parameter would.
    void retune_parameter(const std::vector<double>& values);

private:
    bool call(MethodFlag flag, int port = 0, int width = 0);
    bool fail(const std::string& message);

    const Plugin& plugin_;
    std::vector<std::unique_ptr<mxArray>> parameter_arrays_;
    SimStruct S_;
    std::vector<double> input_signal_;
    double unconnected_ = 0.0;  // what an element beyond the signal reads
    std::string error_;
    bool sized_ = false, started_ = false, terminated_ = false;
};

// Inputs held from each row's time until the next row (zero-order hold).
struct InputSchedule {
    std::vector<double> times;
    std::vector<std::vector<double>> rows;

    static InputSchedule constant(std::vector<double> values) { return {{0.0}, {std::move(values)}}; }
    int width() const { return rows.empty() ? 0 : static_cast<int>(rows.front().size()); }
    // The row in force at t: the last whose time is at most t + tolerance (the
    // first row also before its time).
    const std::vector<double>& at(double t, double tolerance = 0.0) const;
};

// Inputs handed to a run as it goes, asked for at times that never decrease
// (a reader of a file need not go back).
struct InputFeed {
    int width = 0;  // the input signal's width
    // The row in force at t, by the rule of InputSchedule::at; null stops the
    // run, with the reason.
    std::function<const std::vector<double>*(double t, double tolerance, std::string& reason)> at;
};

// A row applies from the first step at or after its time less this fraction of
// the step, so a row at a decimal time is not missed by the rounding of k·h.
constexpr double input_time_tolerance = 1e-6;

struct SimulationOptions {
    double start = 0.0;
    double step = 1e-5;
    double stop = 0.0;
    int minor_steps = 0;  // minor time steps between two major ones
    bool variable_step = false;
};

struct SimulationResult {
    bool ok = false;
    std::string error;    // the block's error status, or the host's reason
    std::string console;  // everything the block printed
    // Steps the block accepted without settling, as its statistics reported
    // them (0 when it reported none), and the time of the first.
    long long unsettled_steps = 0;
    double first_unsettled_time = 0.0;
    std::vector<double> times;
    std::vector<std::vector<double>> outputs;  // one row per major step
    std::vector<int> port_widths;
};

// Where a run's rows go, each as soon as its major step is accepted.
struct RowSink {
    // Once the block has started, before the first row: its output port
    // widths.  Optional.
    std::function<void(const std::vector<int>& port_widths)> begin;
    // One accepted major step: its time and every output slot, ports in order.
    // False stops the run; the sink's reason then becomes the result's error.
    // Empty: the rows are dropped.
    std::function<bool(double t, std::span<const double> outputs, std::string& reason)> row;
    // What the block prints, as it prints it.  Optional: when empty the text
    // is collected into the result's console.
    std::function<void(const char* text)> console;
};

// Runs one simulation of a loaded plug-in from start to stop, handing every
// row to the sink; the result carries no rows.  A run that fails after its
// first steps has handed over the rows of those steps.
SimulationResult simulate(const Plugin& plugin, const std::vector<double>& parameters,
                          const InputSchedule& inputs, const SimulationOptions& options, const RowSink& sink);

// The same with inputs fed as the run goes; a feed that fails stops the run
// (the block is terminated) with the feed's reason as the result's error.
SimulationResult simulate(const Plugin& plugin, const std::vector<double>& parameters, const InputFeed& inputs,
                          const SimulationOptions& options, const RowSink& sink);

// Loads the plug-in (a path, or a deliverable name found by find_plugin) and
// runs one simulation from start to stop, keeping every row in the result.
SimulationResult simulate(const std::string& plugin, const std::vector<double>& parameters,
                          const InputSchedule& inputs, const SimulationOptions& options);

// The folders a bare deliverable name is looked up in, in order: those of
// BLOCK_PLUGIN_PATH (separated by ':', on Windows by ';'), then the build's
// plug-in folder (on Windows the plugins folder beside the program's own).
std::vector<std::string> plugin_folders();

// True when the argument is a path to a file rather than a deliverable name:
// it holds a '/' (on Windows also a backslash).
bool names_a_path(const std::string& name_or_path);

// The plug-in file for a deliverable name (NAME or NAME.mexa64, on Windows
// NAME.mexw64), or the argument itself when it names a path; empty when
// nothing is found.  The current folder is searched only through a path such
// as ./NAME.mexa64.
std::string find_plugin(const std::string& name_or_path);

// Captures mexPrintf text for the lifetime of the object, or hands it on as
// it is printed when given a receiver.
class ConsoleCapture {
public:
    explicit ConsoleCapture(std::function<void(const char*)> receiver = {});
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const std::string& text() const { return text_; }
    // What the statistics printed so far said of steps accepted unsettled:
    // their count over every instance, and the earliest first time.
    long long unsettled_steps() const { return unsettled_steps_; }
    double first_unsettled_time() const { return first_unsettled_time_; }

private:
    static void append(const char* text, void* self);
    void note_unsettled_steps(std::string_view text);
    std::function<void(const char*)> receiver_;
    std::string text_;
    long long unsettled_steps_ = 0;
    double first_unsettled_time_ = 0.0;
};
