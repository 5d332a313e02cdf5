// What GnuCOBOL needs changed in a preprocessed program before it compiles it.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::cobc {

// Applies the dialect rewrites to a preprocessed program (one record a line),
// line for line: turns `usage object reference`, `<level> <name> handle.` and
// `usage handle` into pointers, and puts in place of the object-reference
// typedef line an item that the start of `oa-initialize` sets as the terminal
// type, one that does not exist: the run time's own screen then fails at its
// first use with a message that says so, and never draws into the program's
// output.
std::string ApplyDialectShim(std::string_view program);

}  // namespace ombrel::cobc
