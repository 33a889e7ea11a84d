// run-block: runs one deliverable through a fixed-step simulation and writes
// its outputs as CSV, each row as soon as its step is accepted; an inputs
// file is checked whole first, then read again as the run goes; the block's
// console text goes to stderr.
//
// Exit status: 0 when the run completed with every step settled, 1 when the
// block (or the host: an allocation failure, a write that failed) stopped it,
// 2 for a usage error, which is reported as one line saying what is wrong,
// then the usage line, 3 when the run completed but the block accepted steps
// unsettled.  SIGINT, SIGTERM and SIGHUP end the output at a whole row, then
// end the program by the same signal.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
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

// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP), 0 while
// none did.  The handler only sets it; the run looks at it between rows.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

bool stop_requested() { return stop_signal.load(std::memory_order_relaxed) != 0; }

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

// How much of a text from the command line or a file a message shows.
constexpr size_t longest_shown_text = 60;

// The text with every byte outside printable ASCII escaped (\r, \n, \t, else
// \xNN), cut after at most longest characters, "..." marking the cut.
std::string escaped(std::string_view text, size_t longest)
{
    std::string out;
    for (char c : text) {
        char piece[8];
        auto byte = static_cast<unsigned char>(c);
        int length = 1;
        if (byte == '\r' || byte == '\n' || byte == '\t')
            length = std::snprintf(piece, sizeof piece, "\\%c", byte == '\r' ? 'r' : byte == '\n' ? 'n' : 't');
        else if (byte < 0x20 || byte > 0x7e)
            length = std::snprintf(piece, sizeof piece, "\\x%02x", byte);
        else
            piece[0] = c;
        if (out.size() + static_cast<size_t>(length) > longest) return out + "...";
        out.append(piece, static_cast<size_t>(length));
    }
    return out;
}

// A text from the command line or a file as a message names it: printable
// and short, so that the message stays one short line whatever the text.
std::string shown(std::string_view text) { return escaped(text, longest_shown_text); }

// The text as a message quotes it.
std::string quoted(std::string_view text) { return "'" + shown(text) + "'"; }

// The length of the UTF-8 sequence that text starts with when it spells one
// printable character beyond ASCII; 0 for a byte that starts no such
// sequence (not UTF-8: a stray continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, cut short) and for the controls U+0080-U+009F.
size_t printable_utf8_length(std::string_view text)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    if (length == 0 || text.size() < length) return 0;
    // The second byte's range shuts out the C1 controls (after 0xc2), the
    // overlong forms (after 0xe0, 0xf0), the surrogates (after 0xed) and what
    // lies beyond U+10FFFF (after 0xf4).
    const unsigned char low = lead == 0xc2 || lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xc0) != 0x80) return 0;
    return length;
}

// A file or folder as a message names it: whole, so that the user sees which
// was meant, its printable characters (UTF-8 among them) as they are; a
// control byte and a byte that is not UTF-8 are escaped as shown() does.
std::string shown_path(std::string_view path)
{
    std::string out;
    for (size_t at = 0; at < path.size();) {
        auto byte = static_cast<unsigned char>(path[at]);
        size_t length = byte >= 0x80 ? printable_utf8_length(path.substr(at)) : byte >= 0x20 && byte < 0x7f ? 1 : 0;
        if (length == 0) {
            out += escaped(path.substr(at, 1), std::string::npos);
            length = 1;
        } else {
            out.append(path.substr(at, length));
        }
        at += length;
    }
    return out;
}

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
// empty list.  Only the first most_kept values are kept; the rest are checked
// and counted all the same, so that a line far wider than it may be costs no
// memory beyond its own text.  Returns an empty reason on success, else what
// is wrong; count is the number of values read.
std::string parse_list(std::string_view text, std::vector<double>& values, size_t& count, size_t most_kept)
{
    values.clear();
    count = 0;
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
        if (count < most_kept) values.push_back(v);
        ++count;
        if (next == end) return "";
        p = next + 1;
    }
}

std::string parse_list(std::string_view text, std::vector<double>& values)
{
    size_t count = 0;
    return parse_list(text, values, count, SIZE_MAX);
}

// The value of a numeric option, refused unless valid says it is usable.
double number_option(const std::string& flag, const char* text, bool (*valid)(double), const char* requirement)
{
    double value = 0.0;
    std::string reason = parse_number(text, value);
    if (!reason.empty() || !valid(value))
        throw UsageError{flag + " must be " + requirement + ", got " + shown(text)};
    return value;
}

// A second reading of a file found other bytes than the first.
struct FileChanged {};

// A file opened by its name (on Windows through the wide form of the name).
FILE* open_file(const std::string& path, const char* mode)
{
#if defined(_WIN32)
    return _wfopen(wide_from_utf8(path).c_str(), wide_from_utf8(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Which regular file an open descriptor is, as the system tells files apart
// whatever the path they were opened by (links included): its device and
// inode, on Windows its volume's serial number and its file index.
struct FileIdentity {
    bool regular = false;  // a regular file; nothing else is compared
    std::uint64_t device = 0, index = 0;
};

FileIdentity file_identity(int descriptor)
{
    FileIdentity id;
#if defined(_WIN32)
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        id.regular = true;
        id.device = info.dwVolumeSerialNumber;
        id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
#else
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        id.regular = true;
        id.device = static_cast<std::uint64_t>(status.st_dev);
        id.index = static_cast<std::uint64_t>(status.st_ino);
    }
#endif
    return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.regular && b.regular && a.device == b.device && a.index == b.index;
}

// A fingerprint of one block of a file: every step is one-to-one in the
// running value, so a block that differs from the first reading's in a single
// word always gives another fingerprint (and in more, all but surely).
std::uint64_t block_fingerprint(const char* data, size_t size)
{
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ size;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    for (; at < size; ++at) h = (h ^ static_cast<unsigned char>(data[at])) * 0x100000001b3ull;
    return h ^ (h >> 29);
}

// The lines of a file, read block by block through one buffer that is
// reused, so that a long file costs no more memory than a block and its
// longest line.  The file can be read a second time from its start, and that
// reading must find the bytes of the first: each block's fingerprint (8 bytes
// per MiB of file) is kept for it.
class LineReader {
public:
    explicit LineReader(const std::string& path) : path_(path), file_(open_file(path, "rb"), &std::fclose)
    {
        if (!file_) throw UsageError{"cannot read " + shown_path(path) + ": " + std::strerror(errno)};
        identity_ = file_identity(fileno(file_.get()));
    }

    // The file as it was opened.
    const FileIdentity& identity() const { return identity_; }

    // The file will be read once only: its blocks need no fingerprints.
    void read_once() { fingerprinted_ = false; }

    // Back to the start of the file, for the second reading.
    void reread()
    {
        errno = 0;
        if (std::fseek(file_.get(), 0, SEEK_SET) != 0)
            throw UsageError{"cannot read " + shown_path(path_) + " again: " + std::strerror(errno)};
        begin_ = end_ = 0;
        at_end_ = false;
        blocks_read_ = 0;
        rereading_ = true;
    }

    // The next line without its line end, valid until the next call; false
    // at the end of the file.  Throws FileChanged when a second reading finds
    // other bytes than the first.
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
    static constexpr size_t block_bytes = size_t{1} << 20;

    // Moves the unfinished line to the front and reads the next block after it.
    void refill()
    {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        if (buffer_.size() - end_ < block_bytes) buffer_.resize(std::max(2 * buffer_.size(), end_ + block_bytes));
        size_t got = std::fread(buffer_.data() + end_, 1, block_bytes, file_.get());
        if (got < block_bytes && std::ferror(file_.get()))
            throw UsageError{"cannot read " + shown_path(path_) + ": " + std::strerror(errno)};
        at_end_ = got == 0;
        if (!at_end_ && fingerprinted_) {
            std::uint64_t fingerprint = block_fingerprint(buffer_.data() + end_, got);
            if (!rereading_)
                fingerprints_.push_back(fingerprint);
            else if (blocks_read_ >= fingerprints_.size() || fingerprints_[blocks_read_] != fingerprint)
                throw FileChanged{};
            ++blocks_read_;
        } else if (at_end_ && rereading_ && blocks_read_ != fingerprints_.size()) {
            throw FileChanged{};
        }
        end_ += got;
    }

    std::string path_;
    std::unique_ptr<FILE, int (*)(FILE*)> file_;
    FileIdentity identity_;
    std::vector<char> buffer_ = std::vector<char>(block_bytes);
    size_t begin_ = 0, end_ = 0;
    bool at_end_ = false;
    bool rereading_ = false;
    bool fingerprinted_ = true;
    std::vector<std::uint64_t> fingerprints_;
    size_t blocks_read_ = 0;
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
    if (!ok) throw UsageError{shown_path(path) + ": the header must be t,u0,u1,... in order, got " + quoted(header)};
    return width;
}

// The rows of an inputs file in order, each checked as it is read: header
// "t,u0,u1,..." then rows of the header's width in increasing, finite time,
// parsed in place.  Blank lines are skipped.
class InputRows {
public:
    // Reads the header; the reader stays the caller's.
    InputRows(LineReader& file, const std::string& path) : file_(file), path_(path)
    {
        std::string_view line;
        if (!file_.next(line)) throw UsageError{shown_path(path) + ": the first line must be the header t,u0,u1,..."};
        // Editors that save UTF-8 may put a byte-order mark before it.
        constexpr std::string_view byte_order_mark = "\xef\xbb\xbf";
        if (line.starts_with(byte_order_mark)) line.remove_prefix(byte_order_mark.size());
        width_ = header_width(line, path);
    }

    size_t width() const { return width_; }

    // The next row into values (its time first); false at the end of the file.
    // Throws UsageError for a refused line.
    bool next(std::vector<double>& values)
    {
        std::string_view line;
        do {
            if (!file_.next(line)) return false;
            ++line_number_;
        } while (trimmed(line).empty());
        auto where = [&]() { return shown_path(path_) + ": line " + std::to_string(line_number_); };
        size_t count = 0;
        std::string reason = parse_list(line, values, count, width_ + 1);
        if (!reason.empty()) throw UsageError{where() + ": " + reason};
        if (count != width_ + 1)
            throw UsageError{where() + " has " + std::to_string(count) + " values, the header " +
                             std::to_string(width_ + 1)};
        double t = values.front();
        if (!std::isfinite(t)) throw UsageError{where() + ": the time must be a finite number"};
        if (have_row_ && !(t > previous_time_))
            throw UsageError{where() + ": its time is not after the previous row's"};
        previous_time_ = t;
        have_row_ = true;
        return true;
    }

private:
    LineReader& file_;
    const std::string& path_;
    size_t width_ = 0;
    long line_number_ = 1;
    double previous_time_ = 0.0;
    bool have_row_ = false;
};

// An --inputs file, checked whole before the run and read again as the run
// goes, so that its length costs no memory: the checking pass refuses what a
// row would be refused for and keeps none of the rows.  A file that cannot be
// read twice (a pipe) is held in memory instead, and so is a small one, whose
// rows cost less memory than the reader's block: parsing it once is cheaper.
class InputFile {
public:
    explicit InputFile(const std::string& path) : path_(path), file_(path)
    {
        std::error_code ec;
        const std::filesystem::path file = path_from_text(path);
        if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) <= held_file_bytes) {
            held_.emplace();
            file_.read_once();
        }
        InputRows rows(file_, path_);
        width_ = rows.width();
        bool any = false;
        while (rows.next(values_)) {
            any = true;
            if (held_) {
                held_->times.push_back(values_.front());
                held_->rows.emplace_back(values_.begin() + 1, values_.end());
            }
        }
        if (!any) throw UsageError{shown_path(path) + ": no input rows"};
    }

    int width() const { return static_cast<int>(width_); }
    const std::string& path() const { return path_; }
    const FileIdentity& identity() const { return file_.identity(); }

    // The row in force at t (the last whose time is at most t + tolerance,
    // the first also before its time), for times that never decrease; null,
    // with the reason, when the file no longer reads as it was checked.
    const std::vector<double>* at(double t, double tolerance, std::string& reason)
    {
        if (held_) return &held_->at(t, tolerance);
        try {
            if (!rows_) begin_second_reading();
            while (have_next_ && next_time_ <= t + tolerance) {
                current_.swap(next_);
                read_next();
            }
            return &current_;
        } catch (const FileChanged&) {
            reason = "run-block: " + shown_path(path_) + " changed after it was checked (found at t = " + shortest(t) +
                     "); the run stops";
        } catch (const UsageError& e) {
            reason = "run-block: " + e.what;
        }
        return nullptr;
    }

private:
    // From the top again: the header, the first row (in force from the start)
    // and the one after it.
    void begin_second_reading()
    {
        file_.reread();
        rows_.emplace(file_, path_);
        if (rows_->width() != width_) throw FileChanged{};
        read_next();
        if (!have_next_) throw FileChanged{};
        current_.swap(next_);
        read_next();
    }

    void read_next()
    {
        have_next_ = rows_->next(values_);
        if (!have_next_) return;
        next_time_ = values_.front();
        next_.assign(values_.begin() + 1, values_.end());
    }

    std::string path_;
    LineReader file_;
    size_t width_ = 0;
    static constexpr std::uintmax_t held_file_bytes = std::uintmax_t{1} << 20;

    std::optional<InputSchedule> held_;  // a file that cannot be read twice, or a small one
    std::optional<InputRows> rows_;      // the second reading
    std::vector<double> values_, current_, next_;
    double next_time_ = 0.0;
    bool have_next_ = false;
};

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
        // A writer held up by a reader that takes nothing must not keep a
        // stop signal from being seen.
        auto room_or_stop = [this] { return queued_.size() < max_queued_blocks || failed_ || stop_requested(); };
        while (!room_.wait_for(lock, std::chrono::milliseconds(100), room_or_stop)) {
        }
        if (failed_) {
            reason = reason_;
            return false;
        }
        // Stopping: the rows stay in the block being filled, which close()
        // hands over; the run takes no further row.
        if (queued_.size() >= max_queued_blocks) return true;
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
    InputSchedule inputs;                    // a constant --input
    std::unique_ptr<InputFile> inputs_file;  // or an --inputs file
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
    if (argv[1][0] == '-') throw UsageError{"the first argument must be the deliverable, got " + shown(argv[1])};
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
            if (inputs_path.empty()) throw UsageError{"--inputs needs a file name"};
        } else if (flag == "--output") {
            c.output_path = value();
            if (c.output_path.empty()) throw UsageError{"--output needs a file name"};
        } else if (flag == "--minor-steps") {
            c.options.minor_steps = static_cast<int>(
                number_option(flag, value(), minor_step_count, "a whole number from 0 to 1000"));
        } else if (flag == "--variable-step") {
            c.options.variable_step = true;
        } else {
            throw UsageError{"unknown option " + shown(flag)};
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
    if (!inputs_path.empty()) c.inputs_file = std::make_unique<InputFile>(inputs_path);
    return c;
}

// The plug-in for the deliverable argument, refused with the reason when it
// is missing or not a plug-in of this project.
std::unique_ptr<Plugin> open_plugin(const std::string& deliverable)
{
    std::string path = find_plugin(deliverable);
    if (path.empty()) {
        if (names_a_path(deliverable)) throw UsageError{"no plug-in file " + shown_path(deliverable)};
        std::string folders;
        for (const auto& dir : plugin_folders()) folders += (folders.empty() ? "" : ", ") + shown_path(dir);
        throw UsageError{"no deliverable named " + shown(deliverable) + " in " +
                         (folders.empty() ? std::string("any plug-in folder") : folders)};
    }
    std::string error;
    std::unique_ptr<Plugin> plugin = Plugin::open(path, error);
    // The loader's message names the file: shown whole, as the path is.
    if (!plugin) throw UsageError{"not a plug-in of these blocks: " + shown_path(error)};
    return plugin;
}

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#if !defined(_WIN32)
    case SIGHUP: return "SIGHUP";
#endif
    default: return "a signal";
    }
}

#if !defined(_WIN32)
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The first stop signal is noted, for the run to end at a whole row; a
// second one ends the program at once, as the signal would have.
extern "C" void note_stop_signal(int signal)
{
    int none = 0;
    if (!stop_signal.compare_exchange_strong(none, signal)) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigaction(signal, &plain, nullptr);
        raise(signal);  // delivered once the handler returns
    }
}

// From here on the stop signals are noted rather than ending the program at
// once; one that the program was started ignoring (nohup) stays ignored.
void catch_stop_signals()
{
    for (int signal : stop_signals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction noted {};
        noted.sa_handler = note_stop_signal;
        sigemptyset(&noted.sa_mask);
        noted.sa_flags = SA_RESTART;  // the writer's writes go on where they were
        sigaction(signal, &noted, nullptr);
    }
}

// Ends the program by the signal that stopped the run, so that its parent
// sees the usual status (128 + the signal).
int end_by_stop_signal()
{
    int signal = stop_signal.load();
    std::fflush(stderr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    raise(signal);
    return 128 + signal;
}

// A standard stream that was closed (as by 2>&-) is opened on the null
// device, so that no file the run opens takes its number: the output file as
// descriptor 2 would get the console text.  False when that cannot be done.
bool open_closed_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) return false;  // the lower ones are open, so it takes fd unless it failed
    }
    return true;
}
#else
// Windows' run-time library ends the program at a Ctrl+C itself; its
// standard streams keep their numbers, open or not.
void catch_stop_signals() {}
int end_by_stop_signal() { return 128 + stop_signal.load(); }
#endif

// The line that says which rows a run with unsettled steps may have wrong.
std::string unsettled_text(long long steps, double first_time)
{
    return "run-block: " + std::to_string(steps) + (steps == 1 ? " step was" : " steps were") +
           " accepted unsettled, the first at t = " + shortest(first_time) + "; the rows from t = " +
           shortest(first_time) + " on may be wrong";
}

// The --output file for writing, made when it is missing but not yet
// emptied; a descriptor, negative (errno set) when it cannot be opened.
int open_for_writing(const std::string& path)
{
#if defined(_WIN32)
    return _wopen(wide_from_utf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
#endif
}

// The file emptied and taken on as a stream; null (errno set) on failure.
FILE* emptied_stream(int descriptor, const FileIdentity& identity)
{
#if defined(_WIN32)
    bool empty = !identity.regular || _chsize_s(descriptor, 0) == 0;
    return empty ? _fdopen(descriptor, "wb") : nullptr;
#else
    bool empty = !identity.regular || ftruncate(descriptor, 0) == 0;
    return empty ? fdopen(descriptor, "wb") : nullptr;
#endif
}

// The --output file, opened before the run.  It is emptied only once it is
// known not to be the inputs file by any path (links included): the rows
// written would destroy the rows still to be read.
FILE* open_output(const std::string& path, const InputFile* inputs)
{
    auto cannot_write = [&path]() {
        return UsageError{"cannot write " + shown_path(path) + ": " + std::strerror(errno)};
    };
    int descriptor = open_for_writing(path);
    if (descriptor < 0) throw cannot_write();
    FileIdentity identity = file_identity(descriptor);
    if (inputs && same_file(identity, inputs->identity())) {
        close(descriptor);
        throw UsageError{"--output " + shown_path(path) + " and --inputs " + shown_path(inputs->path()) +
                         " are the same file"};
    }
    FILE* file = emptied_stream(descriptor, identity);
    if (!file) {
        int error = errno;
        close(descriptor);
        errno = error;
        throw cannot_write();
    }
    return file;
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
        if (!command.output_path.empty()) file.reset(open_output(command.output_path, command.inputs_file.get()));
    } catch (const UsageError& e) {
        return report_usage_error(e.what);
    }
    CsvWriter csv(file ? file.get() : stdout, file ? shown_path(command.output_path) : "the standard output");
    std::unique_ptr<RowPipe> pipe;
    RowSink sink;
    sink.begin = [&csv, &pipe](const std::vector<int>& widths) {
        size_t width = 0;
        for (int w : widths) width += static_cast<size_t>(w);
        csv.header(width);
        pipe = std::make_unique<RowPipe>(csv, width);
    };
    bool stopped_by_write = false;
    sink.row = [&pipe, &stopped_by_write](double t, std::span<const double> outputs, std::string& reason) {
        // A stop signal is seen between rows: the row of t is not taken.
        if (!stop_requested() && pipe->push(t, outputs, reason)) return true;
        if (stop_requested()) {
            reason = std::string("run-block: ") + signal_name(stop_signal.load()) + " stopped the run at t = " +
                     shortest(t) + "; the rows before it are written";
            return false;
        }
        stopped_by_write = true;
        return false;
    };
    sink.console = [](const char* text) { std::fputs(text, stderr); };

    SimulationResult result;
    catch_stop_signals();
    if (InputFile* inputs = command.inputs_file.get()) {
        InputFeed feed;
        feed.width = inputs->width();
        feed.at = [inputs](double t, double tolerance, std::string& reason) { return inputs->at(t, tolerance, reason); };
        result = simulate(*plugin, command.parameters, feed, command.options, sink);
    } else {
        result = simulate(*plugin, command.parameters, command.inputs, command.options, sink);
    }
    std::string write_failure;
    bool written = (!pipe || pipe->close(write_failure)) && csv.finish(write_failure);
    if (file && std::fclose(file.release()) != 0 && written) {
        written = false;
        write_failure = "run-block: cannot write " + shown_path(command.output_path) + ": " + std::strerror(errno);
    }
    // Both are said when both happened: the block's stop, then the failed
    // write; a write failure that stopped the run is the run's error, said once.
    if (!result.ok && !(stopped_by_write && !written)) std::fprintf(stderr, "%s\n", result.error.c_str());
    if (!written) std::fprintf(stderr, "%s\n", write_failure.c_str());
    if (stop_requested()) return end_by_stop_signal();
    if (!result.ok || !written) return 1;
    // Every row was written, but those from the first unsettled step on
    // may not be what the circuit does.
    if (result.unsettled_steps > 0) {
        std::fprintf(stderr, "%s\n", unsettled_text(result.unsettled_steps, result.first_unsettled_time).c_str());
        return 3;
    }
    return 0;
}

#if defined(_WIN32)
// The arguments in UTF-8, from the wide command line: the narrow one holds
// only what the system's code page can spell.  Empty when there is none.
std::vector<std::string> utf8_arguments()
{
    int count = 0;
    std::unique_ptr<wchar_t*, HLOCAL (*)(HLOCAL)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                       [](HLOCAL memory) { return LocalFree(memory); });
    std::vector<std::string> arguments;
    for (int i = 0; wide && i < count; ++i) arguments.push_back(utf8_from_wide(wide.get()[i]));
    return arguments;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
#if !defined(_WIN32)
    if (!open_closed_standard_streams()) return 1;
#endif
#if defined(_WIN32)
    // Lines end in a bare line feed on every system, so the CSV and the
    // console text are the same bytes wherever the block ran.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
#if defined(_WIN32)
        std::vector<std::string> arguments = utf8_arguments();
        std::vector<char*> words;
        for (auto& argument : arguments) words.push_back(argument.data());
        words.push_back(nullptr);
        if (!arguments.empty()) {
            argc = static_cast<int>(arguments.size());
            argv = words.data();
        }
#endif
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", out_of_memory_text);
        return 1;
    }
}
