/*
 * Puts preprocessed COBOL through the shim, writes the result to disk and has cobc compile it
 * through the shell. The file helpers throw when a read or write fails, whereas a failed compile
 * shows only in the returned status.
 */
#include "DialectShim.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ombrel::cobc {

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

int CompileShimmed(const std::string& folder, const std::string& name, std::string_view preprocessed,
                   const std::string& options) {
    const std::string source = folder + "/" + name + ".cbl";
    WriteFile(source, ApplyDialectShim(preprocessed));
    // The folder and name must hold no single quote, which would end the quoting early. The
    // options stay unquoted so that the shell splits them into separate arguments.
    return RunCommand("cd '" + folder + "' && cobc -std=mf " + options + " '" + name + ".cbl' >'" + name +
                      ".cobc.txt' 2>&1");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace ombrel::cobc
