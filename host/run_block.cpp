// run-block: runs one deliverable through a fixed-step simulation and writes
// its outputs as CSV, each row as soon as its step is accepted; the block's
// console text goes to stderr.
//
// Exit status: 0 when the run completed, 1 when the block (or the host: an
// allocation failure, a write that failed) stopped it, 2 for a usage error,
// which is reported as one line saying what is wrong, then the usage line.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host/block_host.h"

namespace {

const char* const usage =
    "usage: run-block DELIVERABLE --params \"p0,p1,...\" --step H --stop T [--start T0] "
    "[--input \"u0,u1,...\" | --inputs FILE.csv] [--output FILE.csv] [--minor-steps N] [--variable-step]\n";

// The largest step count whose step indices a double still holds exactly.
constexpr double max_step_count = 9007199254740992.0;  // 2^53
constexpr int max_minor_steps = 1000;
const char* const out_of_memory_text = "run-block: out of memory (an allocation failed)";

// What went wrong on the command line or in a file it names.
struct UsageError {
    std::string what;
};

int report_usage_error(const std::string& what)
{
    std::fprintf(stderr, "run-block: %s\n", what.c_str());
    std::fputs(usage, stderr);
    return 2;
}

// The shortest text that reads back as the same double.
std::string shortest(double value)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The text as a message quotes it.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text without the blanks around it.
std::string_view trimmed(std::string_view text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Past a leading '+', which from_chars does not take (it takes only '-').
const char* after_plus(const char* p, const char* end)
{
    return end - p > 1 && *p == '+' && p[1] != '-' && p[1] != '+' ? p + 1 : p;
}

// One number, blanks around it allowed, read in place.  Returns an empty
// reason on success, else what is wrong with the text.
std::string parse_number(std::string_view text, double& value)
{
    text = trimmed(text);
    if (text.empty()) return "an empty field is not a number";
    const char* const end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(after_plus(text.data(), end), end, value);
    if (ec == std::errc::result_out_of_range) return quoted(text) + " is out of the range of a double";
    if (ec != std::errc() || stop != end) return quoted(text) + " is not a number";
    return "";
}

// A comma-separated list of numbers, read in place; the empty text is the
// empty list.  Returns an empty reason on success, else what is wrong.
std::string parse_list(std::string_view text, std::vector<double>& values)
{
    values.clear();
    if (trimmed(text).empty()) return "";
    const char* p = text.data();
    const char* const end = p + text.size();
    while (true) {
        const char* field = p;
        while (p < end && is_blank(*p)) ++p;
        double v = 0.0;
        auto [next, ec] = std::from_chars(after_plus(p, end), end, v);
        while (ec == std::errc() && next < end && is_blank(*next)) ++next;
        if (ec != std::errc() || (next < end && *next != ',')) {
            // Only a refused field pays for finding its extent and naming what is wrong.
            std::string_view rest(field, static_cast<size_t>(end - field));
            std::string reason = parse_number(rest.substr(0, rest.find(',')), v);
            return reason.empty() ? quoted(rest.substr(0, rest.find(','))) + " is not a number" : reason;
        }
        values.push_back(v);
        if (next == end) return "";
        p = next + 1;
    }
}

// The value of a numeric option, refused unless valid says it is usable.
double number_option(const std::string& flag, const char* text, bool (*valid)(double), const char* requirement)
{
    double value = 0.0;
    std::string reason = parse_number(text, value);
    if (!reason.empty() || !valid(value)) throw UsageError{flag + " must be " + requirement + ", got " + text};
    return value;
}

// The lines of a file, read through one buffer that is reused, so that a long
// file costs no more memory than a chunk and its longest line.
class LineReader {
public:
    explicit LineReader(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "rb"), &std::fclose)
    {
        if (!file_) throw UsageError{"cannot read " + path + ": " + std::strerror(errno)};
    }

    // The next line without its line end, valid until the next call; false
    // at the end of the file.
    bool next(std::string_view& line)
    {
        while (true) {
            const char* data = buffer_.data();
            auto newline = static_cast<const char*>(std::memchr(data + begin_, '\n', end_ - begin_));
            if (newline || (at_end_ && begin_ < end_)) {
                size_t stop = newline ? static_cast<size_t>(newline - data) : end_;
                line = std::string_view(data + begin_, stop - begin_);
                begin_ = newline ? stop + 1 : end_;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                return true;
            }
            if (at_end_) return false;
            refill();
        }
    }

private:
    // Moves the unfinished line to the front and reads the next chunk after it.
    void refill()
    {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        if (end_ == buffer_.size()) buffer_.resize(2 * buffer_.size());
        size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_.get());
        if (got == 0 && std::ferror(file_.get()))
            throw UsageError{"cannot read " + path_ + ": " + std::strerror(errno)};
        at_end_ = got == 0;
        end_ += got;
    }

    std::string path_;
    std::unique_ptr<FILE, int (*)(FILE*)> file_;
    std::vector<char> buffer_ = std::vector<char>(size_t{1} << 18);
    size_t begin_ = 0, end_ = 0;
    bool at_end_ = false;
};

// The header must name the time, then the inputs u0, u1, ... in order.
size_t header_width(std::string_view header, const std::string& path)
{
    size_t width = 0;
    std::string_view rest = header;
    size_t comma = rest.find(',');
    bool ok = trimmed(rest.substr(0, comma)) == "t";
    while (ok && comma != std::string_view::npos) {
        rest.remove_prefix(comma + 1);
        comma = rest.find(',');
        ok = trimmed(rest.substr(0, comma)) == "u" + std::to_string(width);
        ++width;
    }
    if (!ok) throw UsageError{path + ": the header must be t,u0,u1,... in order, got " + quoted(header)};
    return width;
}

// Header "t,u0,u1,..." then rows of the header's width in increasing time,
// parsed in place.
InputSchedule read_inputs(const std::string& path)
{
    LineReader file(path);
    InputSchedule schedule;
    size_t width = 0;
    std::vector<double> values;
    bool have_header = false;
    std::string_view line;
    for (long line_number = 1; file.next(line); ++line_number) {
        if (!have_header) {
            width = header_width(line, path);
            have_header = true;
            continue;
        }
        if (trimmed(line).empty()) continue;
        auto where = [&]() { return path + ": line " + std::to_string(line_number); };
        std::string reason = parse_list(line, values);
        if (!reason.empty()) throw UsageError{where() + ": " + reason};
        if (values.size() != width + 1)
            throw UsageError{where() + " has " + std::to_string(values.size()) + " values, the header " +
                             std::to_string(width + 1)};
        double t = values.front();
        if (!std::isfinite(t)) throw UsageError{where() + ": the time must be a finite number"};
        if (!schedule.times.empty() && !(t > schedule.times.back()))
            throw UsageError{where() + ": its time is not after the previous row's"};
        schedule.times.push_back(t);
        schedule.rows.emplace_back(values.begin() + 1, values.end());
    }
    if (!have_header) throw UsageError{path + ": the first line must be the header t,u0,u1,..."};
    if (schedule.rows.empty()) throw UsageError{path + ": no input rows"};
    return schedule;
}

// CSV text through a fixed buffer, flushed in large writes.
class CsvWriter {
public:
    CsvWriter(FILE* file, std::string name) : file_(file), name_(std::move(name)) {}

    void header(size_t width)
    {
        text("t");
        for (size_t k = 0; k < width; ++k) {
            text(",y");
            text(std::to_string(k));
        }
        text("\n");
    }

    // One row; false (with the reason) when the file could not take it.
    bool row(double t, std::span<const double> values, std::string& reason)
    {
        number(t);
        for (double y : values) {
            room(1);
            buffer_[used_++] = ',';
            number(y);
        }
        room(1);
        buffer_[used_++] = '\n';
        if (failed_) reason = write_error();
        return !failed_;
    }

    // Writes out what is buffered; false (with the reason) when that failed.
    bool finish(std::string& reason)
    {
        flush();
        if (!failed_ && std::fflush(file_) != 0) fail();
        if (failed_) reason = write_error();
        return !failed_;
    }

private:
    static constexpr size_t capacity = 1 << 16;
    static constexpr size_t longest_number = 32;  // "-1.2345678901234567e-308" and the like

    void room(size_t needed)
    {
        if (capacity - used_ < needed) flush();
    }
    void number(double value)
    {
        room(longest_number);
        auto end = std::to_chars(buffer_.get() + used_, buffer_.get() + capacity, value).ptr;
        used_ = static_cast<size_t>(end - buffer_.get());
    }
    void text(std::string_view s)
    {
        for (char c : s) {
            room(1);
            buffer_[used_++] = c;
        }
    }
    void flush()
    {
        if (!failed_ && used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) fail();
        used_ = 0;
    }
    void fail()
    {
        failed_ = true;
        errno_ = errno;
    }
    std::string write_error() const { return "run-block: cannot write " + name_ + ": " + std::strerror(errno_); }

    FILE* file_;
    std::string name_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(capacity);
    size_t used_ = 0;
    bool failed_ = false;
    int errno_ = 0;
};

// Hands the run's rows to a thread of its own that formats and writes them,
// so that the text costs the simulation (which stays on the calling thread,
// the only one that calls the block) no time.  Rows travel as blocks of raw
// doubles, the time first; at most a few blocks are in flight, so memory
// stays flat however long the run.
class RowPipe {
public:
    RowPipe(CsvWriter& csv, size_t width)
        : csv_(csv), width_(width), block_values_((std::max<size_t>(1, block_doubles / (width + 1))) * (width + 1))
    {
        filling_.reserve(block_values_);
        spare_.reserve(max_queued_blocks);
        reason_.reserve(256);
        try {
            writer_ = std::thread(&RowPipe::drain, this);
        } catch (const std::system_error&) {
            // No thread to be had: every row is written as it comes.
        }
    }
    ~RowPipe()
    {
        std::string ignored;
        close(ignored);
    }
    RowPipe(const RowPipe&) = delete;
    RowPipe& operator=(const RowPipe&) = delete;

    // Queues one row; false (with the reason) once writing has failed.
    bool push(double t, std::span<const double> values, std::string& reason)
    {
        if (!writer_.joinable()) {
            if (csv_.row(t, values, reason)) return true;
            failed_ = true;
            reason_ = reason;
            return false;
        }
        filling_.push_back(t);
        filling_.insert(filling_.end(), values.begin(), values.end());
        return filling_.size() < block_values_ || hand_over(reason);
    }

    // Hands over the last rows and waits until every row is written; false
    // (with the reason) when writing failed.  Runs once; later calls only
    // report the outcome.
    bool close(std::string& reason)
    {
        if (writer_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                try {
                    if (!filling_.empty() && !failed_) queued_.push_back(std::move(filling_));
                } catch (const std::bad_alloc&) {
                    failed_ = true;
                    reason_ = out_of_memory_text;  // within the capacity reserved for it
                }
                closing_ = true;
            }
            ready_.notify_one();
            writer_.join();
        }
        if (failed_) reason = reason_;
        return !failed_;
    }

private:
    static constexpr size_t block_doubles = 1 << 15;
    static constexpr size_t max_queued_blocks = 4;

    bool hand_over(std::string& reason)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queued_.size() < max_queued_blocks || failed_; });
        if (failed_) {
            reason = reason_;
            return false;
        }
        queued_.push_back(std::move(filling_));
        if (spare_.empty()) {
            filling_ = std::vector<double>();
        } else {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        ready_.notify_one();
        filling_.clear();
        filling_.reserve(block_values_);
        return true;
    }

    // The writer thread: writes each queued block and keeps its storage for
    // reuse.  Nothing it does allocates but the failure's reason.
    void drain()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            ready_.wait(lock, [this] { return !queued_.empty() || closing_; });
            if (queued_.empty()) return;
            std::vector<double> block = std::move(queued_.front());
            queued_.pop_front();
            lock.unlock();
            room_.notify_one();
            std::string reason;
            bool ok = true;
            try {
                for (size_t at = 0; ok && at + width_ < block.size(); at += width_ + 1)
                    ok = csv_.row(block[at], std::span<const double>(block.data() + at + 1, width_), reason);
            } catch (const std::bad_alloc&) {
                ok = false;
                reason = out_of_memory_text;
            }
            lock.lock();
            if (!ok) {
                failed_ = true;
                reason_.assign(reason, 0, std::min(reason.size(), reason_.capacity()));
                queued_.clear();
                room_.notify_all();
            }
            if (spare_.size() < max_queued_blocks) spare_.push_back(std::move(block));
        }
    }

    CsvWriter& csv_;
    const size_t width_;
    const size_t block_values_;
    std::vector<double> filling_;  // the run's thread only
    std::mutex mutex_;             // guards everything below
    std::condition_variable ready_, room_;
    std::deque<std::vector<double>> queued_;
    std::vector<std::vector<double>> spare_;
    bool closing_ = false, failed_ = false;
    std::string reason_;
    std::thread writer_;
};

struct Command {
    std::string deliverable;
    std::vector<double> parameters;
    InputSchedule inputs;
    SimulationOptions options;
    std::string output_path;
};

bool positive_finite(double v) { return v > 0 && std::isfinite(v); }
bool finite(double v) { return std::isfinite(v); }
bool finite_not_negative(double v) { return v >= 0 && std::isfinite(v); }
bool minor_step_count(double v) { return v >= 0 && v <= max_minor_steps && v == std::floor(v); }

Command parse_command(int argc, char** argv)
{
    if (argc < 2) throw UsageError{"no deliverable given"};
    if (argv[1][0] == '-') throw UsageError{std::string("the first argument must be the deliverable, got ") + argv[1]};
    Command c;
    c.deliverable = argv[1];
    std::string inputs_path;
    bool have_params = false, have_step = false, have_stop = false, have_input = false;
    for (int i = 2; i < argc; ++i) {
        std::string flag = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw UsageError{flag + " needs a value"};
            return argv[++i];
        };
        auto one_input_source = [&]() {
            if (have_input) throw UsageError{"give one of --input and --inputs, once"};
            have_input = true;
        };
        if (flag == "--params") {
            const char* text = value();
            std::string reason = parse_list(text, c.parameters);
            if (!reason.empty()) throw UsageError{"--params must be a comma-separated list of numbers: " + reason};
            have_params = true;
        } else if (flag == "--step") {
            c.options.step = number_option(flag, value(), positive_finite, "a positive finite number");
            have_step = true;
        } else if (flag == "--stop") {
            c.options.stop = number_option(flag, value(), finite, "a finite number");
            have_stop = true;
        } else if (flag == "--start") {
            c.options.start = number_option(flag, value(), finite_not_negative, "a finite number at or above 0");
        } else if (flag == "--input") {
            one_input_source();
            std::vector<double> values;
            std::string reason = parse_list(value(), values);
            if (!reason.empty()) throw UsageError{"--input must be a comma-separated list of numbers: " + reason};
            c.inputs = InputSchedule::constant(std::move(values));
        } else if (flag == "--inputs") {
            one_input_source();
            inputs_path = value();
        } else if (flag == "--output") {
            c.output_path = value();
            if (c.output_path.empty()) throw UsageError{"--output needs a file name"};
        } else if (flag == "--minor-steps") {
            c.options.minor_steps = static_cast<int>(
                number_option(flag, value(), minor_step_count, "a whole number from 0 to 1000"));
        } else if (flag == "--variable-step") {
            c.options.variable_step = true;
        } else {
            throw UsageError{"unknown option " + flag};
        }
    }
    if (!have_params) throw UsageError{"--params is required"};
    if (!have_step) throw UsageError{"--step is required"};
    if (!have_stop) throw UsageError{"--stop is required"};
    if (c.options.stop < c.options.start)
        throw UsageError{"--stop must not be before --start, got --start " + shortest(c.options.start) + " --stop " +
                         shortest(c.options.stop)};
    double steps = std::floor((c.options.stop - c.options.start) / c.options.step);
    if (!(steps <= max_step_count))
        throw UsageError{"(stop - start) / step makes " + shortest(steps) + " steps, more than the " +
                         shortest(max_step_count) + " a run can count"};
    // Each step must move the time on: a step of two units in the last place
    // of the run's largest time keeps every T0 + k·H apart after rounding.
    const double last_place = std::nextafter(c.options.stop, INFINITY) - c.options.stop;
    if (!(c.options.step >= 2 * last_place))
        throw UsageError{"--step " + shortest(c.options.step) + " does not move the time on at --stop " +
                         shortest(c.options.stop)};
    if (!inputs_path.empty()) c.inputs = read_inputs(inputs_path);
    return c;
}

// The plug-in for the deliverable argument, refused with the reason when it
// is missing or not a plug-in of this project.
std::unique_ptr<Plugin> open_plugin(const std::string& deliverable)
{
    std::string path = find_plugin(deliverable);
    if (path.empty()) {
        if (names_a_path(deliverable)) throw UsageError{"no plug-in file " + deliverable};
        std::string folders;
        for (const auto& dir : plugin_folders()) folders += (folders.empty() ? "" : ", ") + dir;
        throw UsageError{"no deliverable named " + deliverable + " in " +
                         (folders.empty() ? std::string("any plug-in folder") : folders)};
    }
    std::string error;
    std::unique_ptr<Plugin> plugin = Plugin::open(path, error);
    if (!plugin) throw UsageError{"not a plug-in of these blocks: " + error};
    return plugin;
}

int run(int argc, char** argv)
{
    Command command;
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, &std::fclose);
    try {
        command = parse_command(argc, argv);
        plugin = open_plugin(command.deliverable);
        // Opened before the run, so a path that cannot be written fails at once.
        if (!command.output_path.empty()) {
            file.reset(std::fopen(command.output_path.c_str(), "wb"));
            if (!file) throw UsageError{"cannot write " + command.output_path + ": " + std::strerror(errno)};
        }
    } catch (const UsageError& e) {
        return report_usage_error(e.what);
    }
    CsvWriter csv(file ? file.get() : stdout, file ? command.output_path : "the standard output");
    std::unique_ptr<RowPipe> pipe;
    RowSink sink;
    sink.begin = [&csv, &pipe](const std::vector<int>& widths) {
        size_t width = 0;
        for (int w : widths) width += static_cast<size_t>(w);
        csv.header(width);
        pipe = std::make_unique<RowPipe>(csv, width);
    };
    sink.row = [&pipe](double t, std::span<const double> outputs, std::string& reason) {
        return pipe->push(t, outputs, reason);
    };
    sink.console = [](const char* text) { std::fputs(text, stderr); };

    SimulationResult result = simulate(*plugin, command.parameters, command.inputs, command.options, sink);
    std::string write_failure;
    bool written = (!pipe || pipe->close(write_failure)) && csv.finish(write_failure);
    if (file && std::fclose(file.release()) != 0 && written) {
        written = false;
        write_failure = "run-block: cannot write " + command.output_path + ": " + std::strerror(errno);
    }
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "%s\n", write_failure.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // Lines end in a bare line feed on every system, so the CSV and the
    // console text are the same bytes wherever the block ran.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", out_of_memory_text);
        return 1;
    }
}
