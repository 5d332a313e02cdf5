// The one place where protocol packets are made, and the protocol forms
// (text encodings) that they support.
#pragma once

#include "om/Delegate.h"
#include "om/ProtocolPacket.h"
#include "om/Text.h"
#include "om/ThreadRecord.h"

#include <cstdint>

class TOmProtocolFactory {
public:
    // Created on first use, never destroyed.
    static TOmProtocolFactory* Instance();

    // A packet with one reference, owned by the caller, writing for the client
    // protocol version ((major << 16) | minor). Never null; throws
    // std::bad_alloc when memory is exhausted.
    TOmProtocolPacket* CreatePacket(TOmThreadRecordRef record, const TOmDelegate& sink, uint32_t version) const;

    // Appends "ASCII", "UTF-8" and "UNSUPPORTED-BY-CLIENT" after what the list holds.
    void GetSupportedForms(TOmTextList& forms) const;

    virtual ~TOmProtocolFactory() = default;

private:
    TOmProtocolFactory() = default;
};
