// The event queue's management values: seven leaves under one base OID.
#pragma once

#include "om/IOmMibNode.h"

#include <cstdint>
#include <string>

class TOmEventQueueMibGroup {
public:
    static constexpr const char* BaseOid = "1.3.6.1.4.1.32473.3.1.1.2";

    // Leaves the node cannot make stay null; their updates are skipped.
    TOmEventQueueMibGroup(IOmMibNode* node, const std::string& baseOid, int32_t threads);
    ~TOmEventQueueMibGroup();
    TOmEventQueueMibGroup(const TOmEventQueueMibGroup&) = delete;
    TOmEventQueueMibGroup& operator=(const TOmEventQueueMibGroup&) = delete;

    void SetThreads(int32_t threads);
    void EventPosted();
    void EventProcessed();
    // Counts the failure and empties the error text.
    void EventFailed();
    void SetLatency(int32_t milliseconds);

private:
    IOmMibIntegerLeaf* FThreads = nullptr;
    IOmMibIntegerLeaf* FPosted = nullptr;
    IOmMibIntegerLeaf* FProcessed = nullptr;
    IOmMibIntegerLeaf* FOutstanding = nullptr;
    IOmMibIntegerLeaf* FFailed = nullptr;
    IOmMibTextLeaf* FErrorText = nullptr;
    IOmMibIntegerLeaf* FLatency = nullptr;
};
