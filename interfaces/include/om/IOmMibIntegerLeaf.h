// A 32-bit integer value that the server's SNMP agent answers for one OID.
#pragma once

#include <cstdint>

class IOmMibIntegerLeaf {
public:
    virtual ~IOmMibIntegerLeaf() = default;
    virtual int32_t AddRef() = 0;
    // The last release removes the leaf from the agent.
    virtual int32_t Release() = 0;
    virtual void Set(int32_t value) = 0;
    virtual int32_t Get() = 0;
    virtual void Increment() = 0;
    virtual void Decrement() = 0;
};

// Releases a held leaf and clears the holder; an empty holder stays empty.
inline void OmReleaseMibLeaf(IOmMibIntegerLeaf*& leaf)
{
    if (IOmMibIntegerLeaf* held = leaf) {
        leaf = nullptr;
        held->Release();
    }
}
