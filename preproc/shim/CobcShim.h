// What GnuCOBOL needs changed in a preprocessed program before it compiles it.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::cobc {

// Applies the four dialect rewrites to a preprocessed program (one record a
// line): drops the object-reference typedef line, and turns `usage object
// reference`, `<level> <name> handle.` and `usage handle` into pointers.
std::string ApplyDialectShim(std::string_view program);

}  // namespace ombrel::cobc
