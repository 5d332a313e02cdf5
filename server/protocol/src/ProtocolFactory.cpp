/*
 * Makes protocol packets set to a given version and lists text forms.
 */
#include "om/ProtocolFactory.h"

TOmProtocolFactory* TOmProtocolFactory::Instance()
{
    // Initialised once even when threads race here; no destructor runs at exit, so late callers
    // still find it.
    static TOmProtocolFactory* const instance = new TOmProtocolFactory;
    return instance;
}

TOmProtocolPacket* TOmProtocolFactory::CreatePacket(TOmThreadRecordRef record, const TOmDelegate& sink,
                                                    uint32_t version) const
{
    auto* packet = new TOmProtocolPacket(std::move(record), sink);
    packet->SetProtocolVersion(version);
    return packet;
}

void TOmProtocolFactory::GetSupportedForms(TOmTextList& forms) const
{
    forms.insert(forms.end(), {"ASCII", "UTF-8", "UNSUPPORTED-BY-CLIENT"});
}
