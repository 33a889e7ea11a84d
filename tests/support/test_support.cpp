#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string plugin_path(const std::string& name)
{
    // The test-only folder is looked in first, so a plug-in there hides a deliverable of the same
    // name.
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
    // An empty path comes back as a result with its error set, so a test sees the missing name in
    // the same field as a failed simulation.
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
    // The 1e-9 keeps the last row when the quotient rounds just below a whole number: 0.3 / 0.1
    // gives 2.9999999999999996, which floor alone would cut to 2 steps instead of 3.
    long steps = static_cast<long>(std::floor(stop / step + 1e-9));
    for (long k = 0; k <= steps; ++k) {
        // Multiplying rather than adding up step keeps rounding errors from accumulating over a
        // long schedule.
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
        // The name line opens a new entry and later lines fill the last one, so figures before the
        // first name are dropped and a figure that is not printed stays -1.
        if (line.find("S-Function NAME") != std::string::npos) {
            all.emplace_back();
            all.back().block_name = value.substr(value.find_first_not_of(' '));
        } else if (all.empty()) {
            continue;
        } else if (line.find("System Matrix Dimentions") != std::string::npos) {
            // For "3  *  3" the %d stops at the first number, giving 3.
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
    // The labels, odd spelling included, must match those parse_statistics searches for.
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
    // A final line end adds no empty line: "a\nb\n" gives two entries.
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
    // A row too short for the slot gives 0.0, so the series keeps one value per output row and its
    // indices still match the steps.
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
    // The process id keeps test programs running side by side apart; within one process the same
    // name gives the same path again.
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

TempFile::TempFile(const std::string& name, const std::string& text) : path(temp_path(name))
{
    std::ofstream(path, std::ios::binary) << text;
}

TempFile::~TempFile() { std::filesystem::remove(path); }

WorkFolder::WorkFolder(const std::string& name) : path(temp_path(name))
{
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

WorkFolder::~WorkFolder() { std::filesystem::remove_all(path); }

void WorkFolder::write(const std::string& name, const std::string& text) const
{
    std::ofstream(path / name, std::ios::binary) << text;
}

RunnerOutcome WorkFolder::run(const std::vector<std::string>& arguments, ProgramOptions options) const
{
    options.working_directory = path.string();
    return run_runner(arguments, options);
}

RunnerOutcome WorkFolder::run(const std::vector<std::string>& arguments) const { return run(arguments, {}); }

RunnerOutcome run_runner(const std::vector<std::string>& arguments, const ProgramOptions& options)
{
    return run_program(RUN_BLOCK_PATH, arguments, options);
}

namespace {

// A failure in the child ends it with status 127 and a word on its stderr.
[[noreturn]] void fail(const char* what)
{
    ssize_t ignored = write(2, what, std::strlen(what));
    (void)ignored;
    _exit(127);
}

// In the child, between fork and exec: only async-signal-safe calls (the
// tests start programs from threads too).
[[noreturn]] void start_child(const char* program, char* const* argv, char* const* envp, const ProgramOptions& options,
                              int stdin_fd, int out_fd, int err_fd)
{
    if (dup2(stdin_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) fail("test launcher: dup2 failed\n");
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
        fail("test launcher: cannot enter the working folder\n");
    if (options.address_space_limit > 0) {
        rlimit limit{static_cast<rlim_t>(options.address_space_limit), static_cast<rlim_t>(options.address_space_limit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) fail("test launcher: setrlimit failed\n");
    }
    for (int fd : options.closed_descriptors) close(fd);
    // A disposition this process holds for a moment (SIGPIPE while it feeds
    // a pipe) must not pass to the program.
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction action{};
        action.sa_handler = std::find(options.ignored_signals.begin(), options.ignored_signals.end(), signal) !=
                                    options.ignored_signals.end()
                                ? SIG_IGN
                                : SIG_DFL;
        sigaction(signal, &action, nullptr);
    }
    execve(program, argv, envp);
    fail("test launcher: exec failed\n");
}

// This process's environment with the given variables set over it, as
// NAME=VALUE strings.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::vector<std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        std::string name = variable.substr(0, variable.find('='));
        bool replaced = std::any_of(settings.begin(), settings.end(),
                                    [&name](const auto& setting) { return setting.first == name; });
        if (!replaced) all.push_back(variable);
    }
    for (const auto& [name, value] : settings) all.push_back(name + "=" + value);
    return all;
}

std::vector<char*> null_ended(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// True when the file exists and holds bytes.
bool has_bytes(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error) && std::filesystem::file_size(path, error) > 0 && !error;
}

// Waits for the child; with a signal asked for, sends it once its time has
// come or its file has bytes (if the child still runs).
int wait_for(pid_t child, const ProgramOptions& options, std::chrono::steady_clock::time_point started)
{
    int raw = 0;
    if (options.signal != 0) {
        auto due = started + std::chrono::milliseconds(options.signal_after_milliseconds);
        const std::string& file = options.signal_once_file_has_bytes;
        while (true) {
            pid_t done = waitpid(child, &raw, WNOHANG);
            if (done == child) return raw;
            if (done < 0 && errno != EINTR) return raw;
            if (file.empty() ? std::chrono::steady_clock::now() >= due : has_bytes(file)) break;
            usleep(1000);
        }
        kill(child, options.signal);
    }
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    return raw;
}

// Writes a file's bytes into a pipe's write end, then closes it; a reader that
// stops early only ends the feed.
void feed_pipe(const std::string& path, int fd)
{
    std::ifstream in(path, std::ios::binary);
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        std::streamsize got = in.gcount();
        for (std::streamsize done = 0; done < got;) {
            ssize_t n = write(fd, buffer + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fd);
                return;
            }
            done += n;
        }
    }
    close(fd);
}

}  // namespace

RunnerOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const ProgramOptions& options)
{
    // Programs may be started from several threads at once: each run's
    // capture files are its own.
    static std::atomic<long> runs{0};
    const std::string run = std::to_string(runs++);
    std::string out = temp_path("out_" + run), err = temp_path("err_" + run);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = null_ended(words);
    std::vector<std::string> environment = child_environment(options.environment);
    std::vector<char*> envp = null_ended(environment);

    RunnerOutcome r{-1, "", ""};
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (options.stdout_to_closed_pipe && out_fd >= 0) {
        int ends[2];
        close(out_fd);
        out_fd = -1;
        if (pipe2(ends, O_CLOEXEC) == 0) {
            close(ends[0]);
            out_fd = ends[1];
        }
    }
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int pipe_fds[2] = {-1, -1};
    bool piped = !options.stdin_pipe_from.empty();
    int stdin_fd = -1;
    if (piped) {
        if (pipe2(pipe_fds, O_CLOEXEC) == 0) stdin_fd = pipe_fds[0];
    } else {
        stdin_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (out_fd >= 0 && err_fd >= 0 && stdin_fd >= 0) {
        auto started = std::chrono::steady_clock::now();
        pid_t child = fork();
        if (child == 0) start_child(program.c_str(), argv.data(), envp.data(), options, stdin_fd, out_fd, err_fd);
        if (child > 0) {
            if (piped) {
                close(pipe_fds[0]);
                pipe_fds[0] = -1;
                // A reader that exits before the end must not end this process.
                struct sigaction ignore{}, previous{};
                ignore.sa_handler = SIG_IGN;
                sigaction(SIGPIPE, &ignore, &previous);
                feed_pipe(options.stdin_pipe_from, pipe_fds[1]);
                pipe_fds[1] = -1;
                sigaction(SIGPIPE, &previous, nullptr);
            }
            int raw = wait_for(child, options, started);
            r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
        }
    }
    for (int fd : {out_fd, err_fd, pipe_fds[0], pipe_fds[1]})
        if (fd >= 0) close(fd);
    if (!piped && stdin_fd >= 0) close(stdin_fd);
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    std::string word;
    while (in >> word) all.push_back(word);
    return all;
}

// True when the text is valid UTF-8 without control characters (C0, DEL,
// C1): what a message may hold, the whole paths it names included.
bool printable_utf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char lead = byte(i);
        int length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        unsigned code = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xc0) != 0x80) return false;
            code = (code << 6) | (byte(i + k) & 0x3f);
        }
        static constexpr unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return false;
        i += length;
    }
    return true;
}
