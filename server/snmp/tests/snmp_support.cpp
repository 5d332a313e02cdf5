/*
 * Builds a shell command for a net-snmp tool, runs it through a pipe and hands back everything it
 * printed; ValueOf then picks one OID's value out of that text. The state folder is a plain
 * global, to be set before tools run on several threads.
 */
#include "snmp_support.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace snmp_support {

namespace {
std::string GToolStateDir = "/tmp";
}

void SetToolStateDir(const std::string& dir)
{
    GToolStateDir = dir;
}

std::string Snmp(const std::string& tool, int port, const std::string& arguments, const std::string& community)
{
    // An empty configuration path and MIB list: the tools read nothing of the
    // user's or the machine's.
    const std::string command = "env MIBS= SNMPCONFPATH=/nonexistent HOME=/nonexistent SNMP_PERSISTENT_DIR=" +
                                GToolStateDir + " " + tool +
                                " -v2c -c " + community + " -On -r 0 -t 2 127.0.0.1:" + std::to_string(port) + " " +
                                arguments + " 2>&1";
    // Stays empty when the pipe cannot be opened, which ValueOf then answers as "".
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        size_t got;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), got);
        ::pclose(pipe);
    }
    return output;
}

std::string ValueOf(const std::string& output, const std::string& oid)
{
    std::istringstream lines(output);
    // Including " = " keeps ".9.1" from matching the line of ".9.1.0".
    const std::string prefix = oid + " = ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return "";
}

}  // namespace snmp_support
