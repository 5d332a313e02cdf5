// Lines of a response found by a regular expression that matches them whole.
#pragma once

#include "omtest/ScriptedClient.h"

#include <cstddef>
#include <regex>
#include <string>

namespace omtest {

// The index of the first line at or after `from` that matches, and its
// captures; std::string::npos when none does.
std::size_t Match(const TLines& lines, const std::string& pattern, std::smatch* captures = nullptr,
                  std::size_t from = 0);
// The first capture of the first line at or after `from` that matches; ""
// when none does.
std::string Capture(const TLines& lines, const std::string& pattern, std::size_t from = 0);

}  // namespace omtest
