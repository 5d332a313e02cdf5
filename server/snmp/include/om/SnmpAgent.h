// The server's SNMP agent: an embedded net-snmp master agent on its own thread
// that answers the standard system and snmp groups and the leaves that server
// code and application hosts create through management nodes. Every leaf is
// read-only; one v1/v2c community (Network\SnmpCommunity, default "public")
// may read.
#pragma once

#include "om/IOmMibNode.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* OmServerOid = "1.3.6.1.4.1.32473.3.1.1";
inline constexpr const char* OmServerBaseNodeOid = "1.3.6.1.4.1.32473.3.1.1.1";

// Starts the agent thread on the UDP port (all interfaces) and gives the
// registry its base node. Returns without waiting for the thread. Does nothing
// while an agent runs. net-snmp is set up once per process: the community is
// the one the first agent of the process read.
void OmSnmpAgentStart(int port);
// Deletes the registry, asks the agent thread to end, pauses 2000 ms, then
// waits in 50-ms steps until the thread has let the agent go.
void OmSnmpAgentStop();
// A node for the running agent, with one reference for the caller; a node made
// while no agent runs answers null leaves.
IOmMibNode* OmCreateMibLeaf(const char* oid);

// A leaf of the running agent whose value `read` gives at each request, on
// the agent's thread (it must not wait long); it lives as long as the agent.
// False while no agent runs, or for an OID not usable or already taken.
bool OmAddMibGauge(const char* oid, std::function<int32_t()> read);

// Any thread: the values the running agent answers under `under`, each with
// its OID after `under` (".2.1.0"), in OID order; none while no agent runs.
std::vector<std::pair<std::string, std::string>> OmReadMibValues(const char* under);

// The dotted form of an OID text: separators are white space, "(", ")" and
// "."; a token with any other character is dropped from that character on.
std::string OmNormaliseOid(std::string_view text);
// Sub-identifiers of a normalised OID; false for fewer than two or one above
// 4294967295.
bool OmParseOid(const std::string& dotted, std::vector<uint32_t>& subIdentifiers);

// Named values under the server's base node, made on first use.
class TOmMibRegistry {
public:
    static TOmMibRegistry* Instance();
    // Deletes the registry and every leaf it keeps.
    static void Delete();

    virtual ~TOmMibRegistry();
    // Each sets the leaf named by the OID text, creating it on first use, and
    // answers the base node (null while no agent runs).
    virtual IOmMibNode* SetText(const char* oid, const char* text);
    virtual IOmMibNode* SetInteger(const char* oid, int32_t value);

    // Replaces the base node (the agent's start); takes its own reference.
    void SetBaseNode(IOmMibNode* node);

private:
    TOmMibRegistry() = default;

    IOmMibNode* FBaseNode = nullptr;
    std::mutex FLock;
    std::map<std::string, IOmMibIntegerLeaf*> FIntegers;
    std::map<std::string, IOmMibTextLeaf*> FTexts;
};
