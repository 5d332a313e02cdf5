// Applies the dialect shim to a preprocessed program: opp-shim SOURCE OUTPUT.
#include "CobcShim.h"
#include "OppDrive.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Each failure of the tool ends with status 2.
int Fail(const std::string& message) {
    std::cerr << "opp-shim: " << message << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("wrong number of arguments\nusage: opp-shim SOURCE OUTPUT");
    const std::string source = argv[1], output = argv[2];
    std::string program;
    // The whole program is in memory before the output is truncated, so both arguments may name
    // the same file.
    if (!oppdrive::ReadSource(source, program)) return Fail("cannot read " + source + ": " + std::strerror(errno));
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) return Fail("cannot write " + output + ": " + std::strerror(errno));
    out << ombrel::cobc::ApplyDialectShim(program);
    // Closed by hand, since a write error at the final flush would go unnoticed in the destructor.
    out.close();
    if (!out) return Fail("cannot write " + output);
    return 0;
}
