#include "host/block_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>

#ifndef PLUGIN_DIR
#define PLUGIN_DIR ""
#endif

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
constexpr std::string_view plugin_suffix = ".mexw64";
constexpr char folder_list_separator = ';';
#else
constexpr std::string_view plugin_suffix = ".mexa64";
constexpr char folder_list_separator = ':';
#endif
constexpr const char* out_of_memory_message = " the host ran out of memory (an allocation failed).";

std::string width_text(int width) { return width == DYNAMICALLY_SIZED ? "dynamic" : std::to_string(width); }

bool has_plugin_suffix(const std::string& file)
{
    return file.size() > plugin_suffix.size() &&
           file.compare(file.size() - plugin_suffix.size(), plugin_suffix.size(), plugin_suffix) == 0;
}

// --- the system's loader: a handle for a file, a symbol from it, its release ---

#if defined(_WIN32)

// The system's own text for a Windows error code, without its line end.
std::string system_error_text(DWORD code)
{
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason =
        length && text ? utf8_from_wide(std::wstring_view(text, length)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

// The plug-in's own folder, the program's and the system's are searched for
// the DLLs it needs, never the current folder or PATH; no error box is shown.
void* load_library(const std::string& path, std::string& reason)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path_from_text(path), ec);
    if (ec) absolute = path_from_text(path);
    DWORD old_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    HMODULE handle = LoadLibraryExW(absolute.wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    DWORD code = GetLastError();
    SetThreadErrorMode(old_mode, nullptr);
    if (!handle) reason = system_error_text(code);
    return reinterpret_cast<void*>(handle);
}

MexFunction library_entry(void* handle)
{
    return reinterpret_cast<MexFunction>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), "mexFunction")));
}

void unload_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

// The folder that holds the running program (not the current folder).
fs::path program_folder()
{
    std::wstring file(MAX_PATH, L'\0');
    while (true) {
        DWORD length = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
        if (length == 0) return {};
        if (length < file.size()) {
            file.resize(length);
            return fs::path(file).parent_path();
        }
        file.resize(2 * file.size());
    }
}

#else

void* load_library(const std::string& path, std::string& reason)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        reason = text ? text : "unknown error";
    }
    return handle;
}

MexFunction library_entry(void* handle) { return reinterpret_cast<MexFunction>(dlsym(handle, "mexFunction")); }

void unload_library(void* handle) { dlclose(handle); }

#endif

}  // namespace

// --- file names -----------------------------------------------------------------

#if defined(_WIN32)

std::string utf8_from_wide(std::wstring_view text)
{
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring wide_from_utf8(std::string_view text)
{
    if (text.empty()) return {};
    int size = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

fs::path path_from_text(const std::string& name) { return fs::path(wide_from_utf8(name)); }

std::string text_from_path(const fs::path& path) { return utf8_from_wide(path.native()); }

#else

// The bytes as they are: a Linux name need not be UTF-8 at all.
fs::path path_from_text(const std::string& name) { return fs::path(name); }

std::string text_from_path(const fs::path& path) { return path.native(); }

#endif

// --- Plugin ---------------------------------------------------------------------

std::unique_ptr<Plugin> Plugin::open(const std::string& path, std::string& error)
{
    std::string reason;
    void* handle = load_library(path, reason);
    if (!handle) {
        error = "cannot load " + path + ": " + reason;
        return nullptr;
    }
    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->handle_ = handle;
    plugin->entry_ = library_entry(handle);
    if (!plugin->entry_) {
        error = path + " exports no mexFunction";
        return nullptr;
    }
    std::string stem = text_from_path(path_from_text(path).filename());
    if (has_plugin_suffix(stem)) stem.resize(stem.size() - plugin_suffix.size());
    plugin->name_ = stem;
    // Ask the platform's dispatcher who the block is before anything runs.
    SimStruct probe;
    probe.loaded_name = stem;
    if (!platform_call(plugin->entry_, &probe, MethodFlag::identify, 0, 0)) {
        error = path + " is not an S-function of this platform (its mexFunction did not answer)";
        return nullptr;
    }
    if (const char* status = ssGetErrorStatus(&probe)) {
        error = path + ":" + status;
        return nullptr;
    }
    return plugin;
}

Plugin::~Plugin()
{
    if (handle_) unload_library(handle_);
}

std::vector<std::string> plugin_folders()
{
    std::vector<std::string> dirs;
#if defined(_WIN32)
    const wchar_t* wide_env = _wgetenv(L"BLOCK_PLUGIN_PATH");
    std::string utf8_env = wide_env ? utf8_from_wide(wide_env) : "";
    if (const char* env = wide_env ? utf8_env.c_str() : nullptr) {
#else
    if (const char* env = std::getenv("BLOCK_PLUGIN_PATH")) {
#endif
        std::string list = env;
        size_t begin = 0;
        while (begin <= list.size()) {
            size_t end = list.find(folder_list_separator, begin);
            if (end == std::string::npos) end = list.size();
            if (end > begin) dirs.push_back(list.substr(begin, end - begin));
            begin = end + 1;
        }
    }
#if defined(_WIN32)
    // The plug-ins travel with the program: a folder beside its own.
    fs::path program = program_folder();
    if (!program.empty()) dirs.push_back(text_from_path((program / PLUGIN_DIR).lexically_normal()));
#else
    if (*PLUGIN_DIR) dirs.push_back(PLUGIN_DIR);
#endif
    return dirs;
}

bool names_a_path(const std::string& name_or_path)
{
#if defined(_WIN32)
    return name_or_path.find_first_of("/\\") != std::string::npos;
#else
    return name_or_path.find('/') != std::string::npos;
#endif
}

std::string find_plugin(const std::string& name_or_path)
{
    std::error_code ec;
    if (names_a_path(name_or_path))
        return fs::is_regular_file(path_from_text(name_or_path), ec) ? name_or_path : "";
    if (name_or_path.empty()) return "";
    std::string file = name_or_path;
    if (!has_plugin_suffix(file)) file += plugin_suffix;
    for (const auto& dir : plugin_folders()) {
        fs::path candidate = path_from_text(dir) / path_from_text(file);
        if (fs::is_regular_file(candidate, ec)) return text_from_path(candidate);
    }
    return "";
}

// --- BlockInstance ------------------------------------------------------------------

BlockInstance::BlockInstance(const Plugin& plugin, std::vector<DialogParameter> parameters) : plugin_(plugin)
{
    S_.loaded_name = plugin.name();
    for (auto& p : parameters) {
        auto array = std::make_unique<mxArray>();
        array->rows = p.values.empty() ? 0 : 1;
        array->cols = p.values.size();
        array->complex = p.complex;
        array->numeric = p.numeric;
        array->real = std::move(p.values);
        S_.params.push_back(array.get());
        parameter_arrays_.push_back(std::move(array));
    }
}

BlockInstance::~BlockInstance() { terminate(); }

bool BlockInstance::fail(const std::string& message)
{
    error_ = message;
    return false;
}

// Runs one method; a set error status stops the run.
bool BlockInstance::call(MethodFlag flag, int port, int width)
{
    if (!platform_call(plugin_.entry(), &S_, flag, port, width)) return fail(" the plug-in did not answer the call");
    if (const char* status = ssGetErrorStatus(&S_)) return fail(status);
    return true;
}

bool BlockInstance::configure(int input_signal_width)
{
    if (!call(MethodFlag::initialize_sizes)) return false;
    if (S_.declared_param_count != static_cast<int>(S_.params.size()))
        return fail(" " + plugin_.name() + " expects " + std::to_string(S_.declared_param_count) +
                    " dialog parameter(s), " + std::to_string(S_.params.size()) + " given.");
    if (!S_.input_ports_declared || !S_.output_ports_declared)
        return fail(" " + plugin_.name() + " declared no ports.");
    sized_ = true;
    if (S_.methods->check_parameters && !call(MethodFlag::check_parameters)) return false;

    for (int port = 0; port < static_cast<int>(S_.inputs.size()); ++port) {
        int declared = S_.inputs[port].width;
        if (declared == DYNAMICALLY_SIZED) {
            if (!call(MethodFlag::set_input_port_width, port, input_signal_width)) return false;
        } else if (port == 0 && declared != input_signal_width) {
            return fail(" input port " + std::to_string(port) + " of " + plugin_.name() + " has width " +
                        width_text(declared) + ", but the signal fed to it has width " +
                        std::to_string(input_signal_width) + ".");
        }
    }
    for (int port = 0; port < static_cast<int>(S_.outputs.size()); ++port) {
        if (S_.outputs[port].width == DYNAMICALLY_SIZED && !call(MethodFlag::set_output_port_width, port, 1))
            return false;
        if (S_.outputs[port].width < 0)
            return fail(" output port " + std::to_string(port) + " of " + plugin_.name() + " has no width.");
        S_.outputs[port].signal.assign(S_.outputs[port].width, 0.0);
    }
    // Wire the input signal: one pointer per element of each port.
    input_signal_.assign(input_signal_width > 0 ? input_signal_width : 0, 0.0);
    for (auto& port : S_.inputs) {
        port.signal_ptrs.assign(port.width > 0 ? port.width : 0, nullptr);
        for (int i = 0; i < port.width; ++i)
            port.signal_ptrs[i] = i < input_signal_width ? &input_signal_[i] : &unconnected_;
    }
    return call(MethodFlag::initialize_sample_times);
}

bool BlockInstance::start()
{
    started_ = true;
    return call(MethodFlag::start);
}

bool BlockInstance::outputs(double t, bool major, const std::vector<double>& inputs)
{
    for (size_t i = 0; i < input_signal_.size() && i < inputs.size(); ++i) input_signal_[i] = inputs[i];
    S_.time = t;
    S_.major_time_step = major;
    return call(MethodFlag::outputs);
}

void BlockInstance::terminate()
{
    if (!(sized_ || started_) || terminated_) return;
    terminated_ = true;
    platform_call(plugin_.entry(), &S_, MethodFlag::terminate, 0, 0);
}

std::vector<double> BlockInstance::output_values() const
{
    std::vector<double> values;
    output_values(values);
    return values;
}

void BlockInstance::output_values(std::vector<double>& into) const
{
    into.clear();
    for (const auto& port : S_.outputs) into.insert(into.end(), port.signal.begin(), port.signal.end());
}

std::vector<int> BlockInstance::output_port_widths() const
{
    std::vector<int> widths;
    for (const auto& port : S_.outputs) widths.push_back(port.width);
    return widths;
}

void BlockInstance::retune_parameter(const std::vector<double>& values)
{
    if (parameter_arrays_.empty()) return;
    parameter_arrays_[0]->real = values;
    parameter_arrays_[0]->cols = values.size();
    parameter_arrays_[0]->rows = values.empty() ? 0 : 1;
}

// --- inputs and the simulation loop ----------------------------------------------------

const std::vector<double>& InputSchedule::at(double t, double tolerance) const
{
    static const std::vector<double> none;
    if (rows.empty()) return none;
    // The last row whose time is not after t + tolerance; the first row before it starts.
    auto later = std::upper_bound(times.begin(), times.end(), t + tolerance);
    size_t row = later == times.begin() ? 0 : static_cast<size_t>(later - times.begin()) - 1;
    return rows[std::min(row, rows.size() - 1)];
}

ConsoleCapture::ConsoleCapture(std::function<void(const char*)> receiver) : receiver_(std::move(receiver))
{
    platform_set_console(&ConsoleCapture::append, this);
}

ConsoleCapture::~ConsoleCapture() { platform_set_console(nullptr, nullptr); }

// Called from inside the block's methods: an allocation failure must not
// escape into the block, so text that cannot be kept is dropped.
void ConsoleCapture::append(const char* text, void* self)
{
    auto* capture = static_cast<ConsoleCapture*>(self);
    capture->note_unsettled_steps(text);
    try {
        if (capture->receiver_)
            capture->receiver_(text);
        else
            capture->text_ += text;
    } catch (const std::bad_alloc&) {
    }
}

// A circuit block's statistics end with a line on the steps it accepted
// unsettled, when there were any (printed whole by one call):
// "              STEPS ACCEPTED UNSETTLED \t\t=  N   (the first at t = T s)".
void ConsoleCapture::note_unsettled_steps(std::string_view text)
{
    constexpr std::string_view label = "STEPS ACCEPTED UNSETTLED", count_after = "=", time_after = "the first at t = ";
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos || text.substr(begin, label.size()) != label) return;
    text.remove_prefix(begin + label.size());
    size_t at_count = text.find(count_after), at_time = text.find(time_after);
    if (at_count == std::string_view::npos || at_time == std::string_view::npos) return;
    std::string_view count_text = text.substr(at_count + count_after.size());
    count_text.remove_prefix(std::min(count_text.find_first_not_of(' '), count_text.size()));
    std::string_view time_text = text.substr(at_time + time_after.size());
    long long count = 0;
    double first = 0.0;
    if (std::from_chars(count_text.data(), count_text.data() + count_text.size(), count).ec != std::errc() ||
        std::from_chars(time_text.data(), time_text.data() + time_text.size(), first).ec != std::errc() || count <= 0)
        return;
    if (unsettled_steps_ == 0 || first < first_unsettled_time_) first_unsettled_time_ = first;
    unsettled_steps_ += count;
}

namespace {

// Steps from start to stop inclusive; the host's options are checked by the
// caller, so a count beyond a double's whole numbers is left to it.
long long major_step_count(const SimulationOptions& options)
{
    return static_cast<long long>(std::floor((options.stop - options.start) / options.step + 1e-9));
}

// The method sequence of one run: sizing, start, each major step (with its
// minor steps before the next) handed to the sink, terminate.
void run_steps(BlockInstance& block, const InputFeed& inputs, const SimulationOptions& options,
               const RowSink& sink, SimulationResult& result)
{
    block.set_variable_step_solver(options.variable_step);
    block.set_start_time(options.start);
    bool ok = block.configure(inputs.width) && block.start();
    result.port_widths = block.output_port_widths();
    if (ok && sink.begin) sink.begin(result.port_widths);
    const long long steps = major_step_count(options);
    const double tolerance = input_time_tolerance * options.step;
    std::vector<double> row;
    std::string reason;
    // The host's own stop (a feed or the sink failed): the block is ended as
    // the simulator ends a stopped run.
    auto end_run_early = [&]() {
        result.error = reason;
        block.terminate();
    };
    for (long long k = 0; ok && k <= steps; ++k) {
        double t = options.start + static_cast<double>(k) * options.step;
        const std::vector<double>* in = inputs.at(t, tolerance, reason);
        if (!in) return end_run_early();
        ok = block.outputs(t, true, *in);
        if (!ok) break;
        block.output_values(row);
        if (sink.row && !sink.row(t, row, reason)) return end_run_early();
        for (int j = 1; ok && k < steps && j <= options.minor_steps; ++j) {
            double tm = t + options.step * j / (options.minor_steps + 1);
            if (!(in = inputs.at(tm, tolerance, reason))) return end_run_early();
            ok = block.outputs(tm, false, *in);
        }
    }
    block.terminate();
    result.ok = ok;
    result.error = block.error();
}

}  // namespace

SimulationResult simulate(const Plugin& plugin, const std::vector<double>& parameters,
                          const InputSchedule& inputs, const SimulationOptions& options, const RowSink& sink)
{
    InputFeed feed;
    feed.width = inputs.width();
    feed.at = [&inputs](double t, double tolerance, std::string&) { return &inputs.at(t, tolerance); };
    return simulate(plugin, parameters, feed, options, sink);
}

SimulationResult simulate(const Plugin& plugin, const std::vector<double>& parameters, const InputFeed& inputs,
                          const SimulationOptions& options, const RowSink& sink)
{
    SimulationResult result;
    ConsoleCapture console(sink.console);
    try {
        BlockInstance block(plugin, {DialogParameter{parameters}});
        try {
            run_steps(block, inputs, options, sink, result);
        } catch (const std::bad_alloc&) {
            // The block is terminated by its destructor; the rows handed over stand.
            result.ok = false;
            result.error = out_of_memory_message;
        }
    } catch (const std::bad_alloc&) {
        result.ok = false;
        result.error = out_of_memory_message;
    }
    result.console = console.text();
    result.unsettled_steps = console.unsettled_steps();
    result.first_unsettled_time = console.first_unsettled_time();
    return result;
}

SimulationResult simulate(const std::string& plugin_name, const std::vector<double>& parameters,
                          const InputSchedule& inputs, const SimulationOptions& options)
{
    SimulationResult result;
    std::string path = find_plugin(plugin_name);
    if (path.empty()) {
        result.error = " no plug-in named " + plugin_name;
        return result;
    }
    std::unique_ptr<Plugin> plugin = Plugin::open(path, result.error);
    if (!plugin) return result;
    RowSink collect;
    collect.row = [&result](double t, std::span<const double> outputs, std::string&) {
        result.times.push_back(t);
        result.outputs.emplace_back(outputs.begin(), outputs.end());
        return true;
    };
    SimulationResult run = simulate(*plugin, parameters, inputs, options, collect);
    run.times = std::move(result.times);
    run.outputs = std::move(result.outputs);
    return run;
}
