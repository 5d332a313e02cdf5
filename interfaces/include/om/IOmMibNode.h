// A management node: where server code and application hosts create the leaves
// that the server's SNMP agent answers. Every leaf is read-only over SNMP.
#pragma once

#include "om/Delegate.h"
#include "om/IOmMibIntegerLeaf.h"
#include "om/IOmMibTextLeaf.h"

#include <cstdint>

class IOmMibNode {
public:
    virtual ~IOmMibNode() = default;
    // A new node for the same agent, with one reference for the caller.
    virtual IOmMibNode* CreateNode(const char* oid) = 0;
    // With an out reference: a new leaf with one reference, stored there and
    // answered. With null: a constant leaf that the agent keeps, and null.
    // Null as well when the node has no agent, or the OID is not usable
    // (fewer than two sub-identifiers, one above 4294967295) or already taken.
    // The delegate is kept with the leaf and never called.
    virtual IOmMibIntegerLeaf* CreateIntegerLeaf(IOmMibIntegerLeaf** leaf, const char* oid, int32_t value,
                                                 TOmDelegate onSet) = 0;
    virtual int32_t AddRef() = 0;
    // The last release deletes the node; its leaves live on.
    virtual int32_t Release() = 0;
    // As CreateIntegerLeaf, for a text.
    virtual IOmMibTextLeaf* CreateTextLeaf(IOmMibTextLeaf** leaf, const char* oid, const char* text,
                                           TOmDelegate onSet) = 0;
};

// Releases a held node and clears the holder; an empty holder stays empty.
inline void OmReleaseMibNode(IOmMibNode*& node)
{
    if (IOmMibNode* held = node) {
        node = nullptr;
        held->Release();
    }
}
