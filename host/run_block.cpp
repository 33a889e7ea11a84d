// run-block: runs one deliverable through a fixed-step simulation and writes
// its outputs as CSV; the block's console text goes to stderr.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/block_host.h"

namespace {

const char* const usage =
    "usage: run-block DELIVERABLE --params \"p0,p1,...\" --step H --stop T [--start T0] "
    "[--input \"u0,u1,...\" | --inputs FILE.csv] [--output FILE.csv] [--minor-steps N] [--variable-step]\n";

int usage_error()
{
    std::fputs(usage, stderr);
    return 2;
}

bool parse_number(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    while (end && *end == ' ') ++end;
    return end != begin && end && *end == '\0' && errno != ERANGE;
}

// A comma-separated list of numbers; the empty text is the empty list.
bool parse_list(const std::string& text, std::vector<double>& values)
{
    values.clear();
    if (text.find_first_not_of(" \t") == std::string::npos) return true;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        double v;
        if (!parse_number(item, v)) return false;
        values.push_back(v);
    }
    return !text.empty() && text.back() != ',';
}

// Header "t,u0,u1,..." then rows in increasing time.
bool read_inputs(const std::string& path, InputSchedule& schedule, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    if (!std::getline(file, line) || line.rfind("t", 0) != 0) {
        error = path + ": the first line must be the header t,u0,u1,...";
        return false;
    }
    int row_number = 1;
    while (std::getline(file, line)) {
        ++row_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<double> values;
        if (!parse_list(line, values) || values.empty()) {
            error = path + ": line " + std::to_string(row_number) + " is not a list of numbers";
            return false;
        }
        double t = values.front();
        values.erase(values.begin());
        if (!schedule.rows.empty() &&
            (values.size() != schedule.rows.front().size() || !(t > schedule.times.back()))) {
            error = path + ": line " + std::to_string(row_number) +
                    " must have the width of the first row and a later time";
            return false;
        }
        schedule.times.push_back(t);
        schedule.rows.push_back(std::move(values));
    }
    if (schedule.rows.empty()) {
        error = path + ": no input rows";
        return false;
    }
    return true;
}

std::string format_csv(const SimulationResult& result)
{
    std::string out = "t";
    size_t width = result.outputs.empty() ? 0 : result.outputs.front().size();
    for (size_t k = 0; k < width; ++k) out += ",y" + std::to_string(k);
    out += "\n";
    char number[40];
    for (size_t row = 0; row < result.times.size(); ++row) {
        std::snprintf(number, sizeof number, "%.17g", result.times[row]);
        out += number;
        for (double y : result.outputs[row]) {
            std::snprintf(number, sizeof number, ",%.17g", y);
            out += number;
        }
        out += "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') return usage_error();
    std::string deliverable = argv[1];
    std::vector<double> parameters;
    InputSchedule inputs;
    SimulationOptions options;
    std::string output_path, inputs_path;
    bool have_params = false, have_step = false, have_stop = false, have_input = false;

    for (int i = 2; i < argc; ++i) {
        std::string flag = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        double number;
        if (flag == "--params") {
            if (!value(text) || !parse_list(text, parameters)) return usage_error();
            have_params = true;
        } else if (flag == "--step") {
            if (!value(text) || !parse_number(text, number) || !(number > 0) || !std::isfinite(number))
                return usage_error();
            options.step = number;
            have_step = true;
        } else if (flag == "--stop") {
            if (!value(text) || !parse_number(text, number) || !std::isfinite(number)) return usage_error();
            options.stop = number;
            have_stop = true;
        } else if (flag == "--start") {
            if (!value(text) || !parse_number(text, number) || !std::isfinite(number)) return usage_error();
            options.start = number;
        } else if (flag == "--input") {
            std::vector<double> values;
            if (have_input || !value(text) || !parse_list(text, values)) return usage_error();
            inputs = InputSchedule::constant(std::move(values));
            have_input = true;
        } else if (flag == "--inputs") {
            if (have_input || !value(inputs_path)) return usage_error();
            have_input = true;
        } else if (flag == "--output") {
            if (!value(output_path)) return usage_error();
        } else if (flag == "--minor-steps") {
            if (!value(text) || !parse_number(text, number) || number < 0 || number > 1000 ||
                number != std::floor(number))
                return usage_error();
            options.minor_steps = static_cast<int>(number);
        } else if (flag == "--variable-step") {
            options.variable_step = true;
        } else {
            return usage_error();
        }
    }
    if (!have_params || !have_step || !have_stop || options.stop < options.start) return usage_error();

    if (!inputs_path.empty()) {
        std::string error;
        if (!read_inputs(inputs_path, inputs, error)) {
            std::fprintf(stderr, "run-block: %s\n", error.c_str());
            return 2;
        }
    }
    if (find_plugin(deliverable).empty()) {
        std::fprintf(stderr, "run-block: no deliverable named %s\n", deliverable.c_str());
        return 2;
    }

    SimulationResult result = simulate(deliverable, parameters, inputs, options);
    std::fputs(result.console.c_str(), stderr);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    std::string csv = format_csv(result);
    if (output_path.empty()) {
        std::fputs(csv.c_str(), stdout);
        return 0;
    }
    std::ofstream out(output_path);
    out << csv;
    if (!out) {
        std::fprintf(stderr, "run-block: cannot write %s\n", output_path.c_str());
        return 1;
    }
    return 0;
}
