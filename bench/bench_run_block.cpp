// What a run costs per step: the simulation alone (in process, rows
// discarded) against the whole run-block process (spawned, writing its CSV to
// a file), for a PWM bridge, the station, a 201-section line, a machine
// start-up and the photovoltaic array; run-block's peak memory at two run
// lengths; and a long inputs file (10 kHz PWM edges over 10 s at 1 us, about
// 600 000 rows) against a constant --input, peak memory and time per step.
// Run with `make bench`; RUN_BLOCK=path measures another runner
// binary with the same cases.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cases.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string number_text(double v)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string list_text(const std::vector<double>& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + number_text(values[i]);
    return text;
}

fs::path scratch_dir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bench_run_block_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The case's inputs file, written once.
std::string inputs_file(const BenchCase& c, const InputSchedule& s)
{
    fs::path path = scratch_dir() / (std::string(c.label) + "_inputs.csv");
    if (fs::exists(path)) return path.string();
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "w"), &std::fclose);
    std::string header = "t";
    for (int k = 0; k < s.width(); ++k) header += ",u" + std::to_string(k);
    std::fprintf(f.get(), "%s\n", header.c_str());
    for (size_t r = 0; r < s.rows.size(); ++r)
        std::fprintf(f.get(), "%s,%s\n", number_text(s.times[r]).c_str(), list_text(s.rows[r]).c_str());
    return path.string();
}

std::string runner_path()
{
    if (const char* env = std::getenv("RUN_BLOCK")) return env;
    return RUN_BLOCK_DEFAULT;
}

struct ChildRun {
    bool ok = false;
    double seconds = 0.0;
    long peak_rss_kb = 0;
};

// Starts the runner with its console text discarded and waits for it; wall
// time and the child's peak resident memory.
ChildRun run_child(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::string runner = runner_path();
    argv.push_back(runner.data());
    std::vector<std::string> copies = arguments;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    auto begin = std::chrono::steady_clock::now();
    pid_t pid;
    int spawned = posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_rss_kb = usage.ru_maxrss;
    return run;
}

bool read_all(int fd, void* data, size_t size)
{
    for (auto* p = static_cast<char*>(data); size > 0;) {
        ssize_t got = read(fd, p, size);
        if (got <= 0) return false;
        p += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool write_all(int fd, const void* data, size_t size)
{
    for (auto* p = static_cast<const char*>(data); size > 0;) {
        ssize_t put = write(fd, p, size);
        if (put <= 0) return false;
        p += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// The runs are started by a helper process forked before the benchmarks grow
// this one: a child's peak resident size starts from its parent's, so a run
// started from here would read at least this process's size.
struct Launcher {
    int requests = -1, replies = -1;
};

Launcher& launcher()
{
    static Launcher l;
    return l;
}

// The helper's loop: an argument count, the arguments (length, text), then
// the run's outcome back; ends when the requests end.
void serve_runs(int requests, int replies)
{
    std::uint32_t count;
    while (read_all(requests, &count, sizeof count)) {
        std::vector<std::string> arguments(count);
        for (auto& a : arguments) {
            std::uint32_t length;
            if (!read_all(requests, &length, sizeof length)) return;
            a.resize(length);
            if (!read_all(requests, a.data(), length)) return;
        }
        ChildRun run = run_child(arguments);
        if (!write_all(replies, &run, sizeof run)) return;
    }
}

void start_launcher()
{
    int to_helper[2], from_helper[2];
    if (pipe(to_helper) != 0 || pipe(from_helper) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(to_helper[1]);
        close(from_helper[0]);
        serve_runs(to_helper[0], from_helper[1]);
        _exit(0);
    }
    close(to_helper[0]);
    close(from_helper[1]);
    if (pid > 0) launcher() = {to_helper[1], from_helper[0]};
}

// One run of the runner, through the helper when there is one.
ChildRun spawn_runner(const std::vector<std::string>& arguments)
{
    const Launcher& l = launcher();
    if (l.requests < 0) return run_child(arguments);
    ChildRun run;
    auto count = static_cast<std::uint32_t>(arguments.size());
    bool sent = write_all(l.requests, &count, sizeof count);
    for (const auto& a : arguments) {
        auto length = static_cast<std::uint32_t>(a.size());
        sent = sent && write_all(l.requests, &length, sizeof length) && write_all(l.requests, a.data(), length);
    }
    if (!sent || !read_all(l.replies, &run, sizeof run)) return ChildRun{};
    return run;
}

std::vector<std::string> runner_arguments(const BenchCase& c, const InputSchedule& s, const std::string& output)
{
    std::vector<std::string> a = {c.deliverable, "--params", list_text(c.parameters), "--step", number_text(c.step),
                                  "--stop", number_text(static_cast<double>(c.steps) * c.step), "--output", output};
    if (c.inputs_at) {
        a.push_back("--inputs");
        a.push_back(inputs_file(c, s));
    } else {
        a.push_back("--input");
        a.push_back(list_text(c.inputs));
    }
    return a;
}

// Microseconds per step of the fastest iteration of each measurement (the
// least disturbed by other work on the machine), for the closing table.
std::map<std::string, std::map<std::string, double>>& per_step_table()
{
    static std::map<std::string, std::map<std::string, double>> table;
    return table;
}

void record_per_step(benchmark::State& state, const BenchCase& c, const char* column, double seconds)
{
    double us = seconds / static_cast<double>(c.steps + 1) * 1e6;
    state.counters["us_per_step"] = us;
    auto [entry, first] = per_step_table()[c.label].try_emplace(column, us);
    if (!first) entry->second = std::min(entry->second, us);  // over repetitions too
}

// The simulation alone: the host's loop with a sink that drops every row.
void simulation_alone(benchmark::State& state, const BenchCase& c)
{
    InputSchedule schedule = schedule_of(c);
    std::string error;
    std::unique_ptr<Plugin> plugin = Plugin::open(find_plugin(c.deliverable), error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    SimulationOptions options;
    options.step = c.step;
    options.stop = static_cast<double>(c.steps) * c.step;
    RowSink discard;
    double last = 0.0;
    discard.row = [&last](double, std::span<const double> y, std::string&) {
        if (!y.empty()) last = y[0];
        return true;
    };
    discard.console = [](const char*) {};
    double fastest = INFINITY;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        SimulationResult r = simulate(*plugin, c.parameters, schedule, options, discard);
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(last);
    }
    record_per_step(state, c, "simulation", fastest);
}

// Spawns the runner once per benchmark iteration, timed by hand; the fastest
// run and the largest peak memory.  False (the benchmark skipped) when a run
// failed.
bool time_runner(benchmark::State& state, const std::vector<std::string>& arguments, double& fastest,
                 long& peak_kb)
{
    fastest = INFINITY;
    peak_kb = 0;
    for (auto _ : state) {
        ChildRun run = spawn_runner(arguments);
        if (!run.ok) {
            state.SkipWithError("run-block failed");
            return false;
        }
        fastest = std::min(fastest, run.seconds);
        peak_kb = std::max(peak_kb, run.peak_rss_kb);
        state.SetIterationTime(run.seconds);
    }
    return true;
}

// The whole runner: start-up, plug-in load, inputs file, the run, the CSV.
void whole_process(benchmark::State& state, const BenchCase& c)
{
    InputSchedule schedule = schedule_of(c);
    std::string output = (scratch_dir() / (std::string(c.label) + "_output.csv")).string();
    double fastest;
    long peak_kb;
    if (time_runner(state, runner_arguments(c, schedule, output), fastest, peak_kb))
        record_per_step(state, c, "process", fastest);
}

// Peak resident memory of the runner over a run of the given length of a
// cheap load block.
void peak_memory(benchmark::State& state, long steps)
{
    std::string output = (scratch_dir() / "load_output.csv").string();
    const double step = 1e-6;
    std::vector<std::string> arguments = {"s_vfed_series_load", "--params", "10,0.01,0,1e9", "--input", "100,0",
                                          "--step", number_text(step), "--stop",
                                          number_text(static_cast<double>(steps) * step), "--output", output};
    double fastest;
    long peak_kb;
    if (time_runner(state, arguments, fastest, peak_kb))
        state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
}

// The grid-tied bridge under 10 kHz sine-triangle PWM for 10 s at 1 us, as
// an inputs file of one row per step at which a gate changes (six per carrier
// period), the grid voltages and the DC load current held from row to row.
namespace long_run {
constexpr double step = 1e-6, carrier_frequency = 10e3;
constexpr long steps = 10000000;
const std::vector<double> parameters = {0.01, 0.05, 600, 1e9};

std::vector<double> inputs_at(double t) { return bench_inputs::pwm_grid_bridge(t, carrier_frequency); }

// Written once; the number of rows in rows.
std::string edges_file(long& rows)
{
    static long count = 0;
    fs::path path = scratch_dir() / "pwm_edges_inputs.csv";
    if (!fs::exists(path)) {
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "w"), &std::fclose);
        std::fprintf(f.get(), "t,u0,u1,u2,u3,u4,u5,u6,u7,u8,u9\n");
        std::vector<double> previous;
        for (long k = 0; k <= steps; ++k) {
            double t = static_cast<double>(k) * step;
            std::vector<double> u = inputs_at(t);
            if (!previous.empty() && std::equal(u.begin(), u.begin() + 6, previous.begin())) continue;
            std::fprintf(f.get(), "%s,%s\n", number_text(t).c_str(), list_text(u).c_str());
            previous = u;
            ++count;
        }
    }
    rows = count;
    return path.string();
}

// One run of the long case, from the file or with the first row held.
void run(benchmark::State& state, bool from_file)
{
    long rows = 0;
    std::string inputs = edges_file(rows);
    std::vector<std::string> arguments = {"s_grid_tied_bridge", "--params", list_text(parameters), "--step",
                                          number_text(step), "--stop", number_text(static_cast<double>(steps) * step),
                                          "--output", "/dev/null"};
    if (from_file) {
        arguments.insert(arguments.end(), {"--inputs", inputs});
        state.counters["input_rows"] = static_cast<double>(rows);
    } else {
        arguments.insert(arguments.end(), {"--input", list_text(inputs_at(0.0))});
    }
    double fastest;
    long peak_kb;
    if (!time_runner(state, arguments, fastest, peak_kb)) return;
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["us_per_step"] = fastest / static_cast<double>(steps + 1) * 1e6;
}
}  // namespace long_run

void print_table()
{
    std::printf("\n%-16s %14s %14s %8s\n", "case", "simulation", "run-block", "ratio");
    std::printf("%-16s %14s %14s %8s\n", "", "us/step", "us/step", "");
    std::printf("%-16s %14s %14s %8s\n", "", "(fastest run)", "(fastest run)", "");
    for (const auto& [name, columns] : per_step_table()) {
        auto sim = columns.find("simulation"), process = columns.find("process");
        if (sim == columns.end() || process == columns.end()) continue;
        std::printf("%-16s %14.3f %14.3f %8.2f\n", name.c_str(), sim->second, process->second,
                    process->second / sim->second);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    start_launcher();
    for (const BenchCase& c : bench_cases()) {
        if (!c.through_runner) continue;
        benchmark::RegisterBenchmark((std::string("simulation/") + c.label).c_str(),
                                     [&c](benchmark::State& s) { simulation_alone(s, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("run_block/") + c.label).c_str(),
                                     [&c](benchmark::State& s) { whole_process(s, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    for (long steps : {100000L, 1000000L})
        benchmark::RegisterBenchmark(("run_block_memory/load_steps:" + std::to_string(steps)).c_str(),
                                     [steps](benchmark::State& s) { peak_memory(s, steps); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    for (bool from_file : {true, false})
        benchmark::RegisterBenchmark(from_file ? "run_block_long_inputs/pwm_edges_file" : "run_block_long_inputs/constant_input",
                                     [from_file](benchmark::State& s) { long_run::run(s, from_file); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    if (launcher().requests >= 0) {
        close(launcher().requests);  // the helper ends
        waitpid(-1, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(scratch_dir(), ec);
    return 0;
}
