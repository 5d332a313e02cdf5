/*
 * Publishes an event queue's figures as management leaves under one base OID. The constructor
 * creates the leaves, the queue's calls update them, and the destructor releases them. Updates
 * skip a null leaf.
 */
#include "om/EventQueueMibGroup.h"

namespace {

IOmMibIntegerLeaf* IntegerLeaf(IOmMibNode* node, const std::string& oid, int32_t value)
{
    // Starts null, so a create call that stores nothing yields null, which the update methods
    // skip.
    IOmMibIntegerLeaf* leaf = nullptr;
    node->CreateIntegerLeaf(&leaf, oid.c_str(), value, TOmDelegate{});
    return leaf;
}

}  // namespace

TOmEventQueueMibGroup::TOmEventQueueMibGroup(IOmMibNode* node, const std::string& baseOid, int32_t threads)
{
    if (node == nullptr)
        return;
    FThreads = IntegerLeaf(node, baseOid + ".1.0", threads);
    FPosted = IntegerLeaf(node, baseOid + ".2.0", 0);
    FProcessed = IntegerLeaf(node, baseOid + ".3.0", 0);
    FOutstanding = IntegerLeaf(node, baseOid + ".4.0", 0);
    FFailed = IntegerLeaf(node, baseOid + ".5.0", 0);
    node->CreateTextLeaf(&FErrorText, (baseOid + ".6.0").c_str(), "No Error", TOmDelegate{});
    FLatency = IntegerLeaf(node, baseOid + ".7.0", 0);
}

TOmEventQueueMibGroup::~TOmEventQueueMibGroup()
{
    OmReleaseMibLeaf(FThreads);
    OmReleaseMibLeaf(FPosted);
    OmReleaseMibLeaf(FProcessed);
    OmReleaseMibLeaf(FOutstanding);
    OmReleaseMibLeaf(FFailed);
    OmReleaseMibLeaf(FErrorText);
    OmReleaseMibLeaf(FLatency);
}

void TOmEventQueueMibGroup::SetThreads(int32_t threads)
{
    if (FThreads)
        FThreads->Set(threads);
}

// Outstanding rises here and falls in EventProcessed: five posted and three processed leave two.
// Nothing clamps it at zero, so callers must pair the calls.
void TOmEventQueueMibGroup::EventPosted()
{
    if (FPosted)
        FPosted->Increment();
    if (FOutstanding)
        FOutstanding->Increment();
}

void TOmEventQueueMibGroup::EventProcessed()
{
    if (FProcessed)
        FProcessed->Increment();
    if (FOutstanding)
        FOutstanding->Decrement();
}

// Leaves the outstanding count alone, so a failed event still needs EventProcessed.
void TOmEventQueueMibGroup::EventFailed()
{
    if (FFailed)
        FFailed->Increment();
    if (FErrorText)
        FErrorText->Set("");
}

// Overwrites the previous sample; no average is kept.
void TOmEventQueueMibGroup::SetLatency(int32_t milliseconds)
{
    if (FLatency)
        FLatency->Set(milliseconds);
}
