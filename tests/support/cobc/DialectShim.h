// Test support: preprocessed programs shimmed and compiled with cobc.
#pragma once

#include <string>
#include <string_view>

#include "CobcShim.h"

namespace ombrel::cobc {

// Runs `command` through the shell; returns its exit status (-1 when it
// did not exit normally).
int RunCommand(const std::string& command);

// Shims `preprocessed`, writes it to `folder`/`name`.cbl and compiles it with
// `cobc -std=mf` and `options` (for example "-x" or "-m"); cobc's messages go
// to `folder`/`name`.cobc.txt. Returns cobc's exit status.
int CompileShimmed(const std::string& folder, const std::string& name, std::string_view preprocessed,
                   const std::string& options);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view text);

}  // namespace ombrel::cobc
