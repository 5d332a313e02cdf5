// A text value that the server's SNMP agent answers for one OID.
#pragma once

#include <cstdint>
#include <string>

class IOmMibTextLeaf {
public:
    virtual ~IOmMibTextLeaf() = default;
    virtual int32_t AddRef() = 0;
    // The last release removes the leaf from the agent.
    virtual int32_t Release() = 0;
    // A null text is the empty text.
    virtual void Set(const char* text) = 0;
    virtual std::string Get() = 0;
};

// Releases a held leaf and clears the holder; an empty holder stays empty.
inline void OmReleaseMibLeaf(IOmMibTextLeaf*& leaf)
{
    if (IOmMibTextLeaf* held = leaf) {
        leaf = nullptr;
        held->Release();
    }
}
