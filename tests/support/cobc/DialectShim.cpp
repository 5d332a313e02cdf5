#include "DialectShim.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace ombrel::cobc {
namespace {

std::string ReplaceAll(std::string line, const std::regex& pattern, const std::string& by) {
    return std::regex_replace(line, pattern, by);
}

}  // namespace

std::string ApplyDialectShim(std::string_view program) {
    static const std::string kTypedef = "       77 handle       object reference is typedef.";
    static const std::regex kObjectReference(R"(usage object reference)", std::regex::icase);
    static const std::regex kHandleEntry(R"(^(\s+\d+\s+\S+\s+)handle\.(\s*)$)", std::regex::icase);
    static const std::regex kUsageHandle(R"(usage handle(?=[\s.]|$))", std::regex::icase);
    std::istringstream in{std::string(program)};
    std::string out, line;
    while (std::getline(in, line)) {
        if (line == kTypedef) continue;
        line = ReplaceAll(line, kObjectReference, "usage pointer");
        line = ReplaceAll(line, kHandleEntry, "$1usage pointer.$2");
        line = ReplaceAll(line, kUsageHandle, "usage pointer");
        out += line;
        out += '\n';
    }
    return out;
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

int CompileShimmed(const std::string& folder, const std::string& name, std::string_view preprocessed,
                   const std::string& options) {
    const std::string source = folder + "/" + name + ".cbl";
    WriteFile(source, ApplyDialectShim(preprocessed));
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
