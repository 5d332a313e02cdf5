// What the agent's tests share: net-snmp's command-line tools run against
// the agent (its port is om_test::TestPort()).
#pragma once

#include <test_port.h>

#include <string>

namespace snmp_support {

// Where the tools keep their own state (they create folders there).
void SetToolStateDir(const std::string& dir);

// Runs an snmp tool ("snmpget", "snmpwalk", "snmpset") with v2c against
// 127.0.0.1:port, numeric OIDs, no MIBs, no configuration of the user or the
// machine, one try with a short time-out; answers standard output and error.
std::string Snmp(const std::string& tool, int port, const std::string& arguments,
                 const std::string& community = "public");

// The value part ("INTEGER: 5") of the line for oid in tool output, or "".
std::string ValueOf(const std::string& output, const std::string& oid);

}  // namespace snmp_support
