// How the Windows tests start a program under wine: quiet, in the Windows
// build's own prefix, with its own temporary folder there (wine leaves its
// server's folder behind in the temporary folder), and told that Linux names
// are UTF-8 (wine spells them by the locale).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

// The options with wine's own settings under the ones they already name.
inline ProgramOptions under_wine(ProgramOptions options = {})
{
    std::vector<std::pair<std::string, std::string>> environment = {
        {"WINEDEBUG", "-all"}, {"WINEPREFIX", WINE_PREFIX}, {"TMPDIR", WINE_TEMP}, {"LC_ALL", "C.UTF-8"}};
    for (const auto& setting : options.environment) {
        bool replaced = false;
        for (auto& known : environment)
            if (known.first == setting.first) known.second = setting.second, replaced = true;
        if (!replaced) environment.push_back(setting);
    }
    options.environment = std::move(environment);
    return options;
}

// A Windows program (a path) with its arguments, run under wine.
inline RunnerOutcome run_under_wine(const std::string& windows_program, const std::vector<std::string>& arguments,
                                    const ProgramOptions& options = {})
{
    std::vector<std::string> words{windows_program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_program(WINE_PROGRAM, words, under_wine(options));
}
