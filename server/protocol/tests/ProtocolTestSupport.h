// Shared pieces of the protocol writer's tests: a sink that records what it
// receives, packet ownership, and a private system log with its registry file.
#pragma once

#include "om/OutgoingMessage.h"
#include "om/ProtocolFactory.h"
#include "om/ProtocolPacket.h"
#include "om/SystemLog.h"

#include <test_sandbox.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records the text of every message it receives and releases the message.
class TRecordingSink {
public:
    TOmDelegate Delegate() { return OmMakeDelegate(this, &TRecordingSink::Receive); }

    void Receive(TOmOutgoingMessage* message)
    {
        std::lock_guard guard(FLock);
        FTexts.emplace_back(message->GetText());
        FUrgent.push_back(message->IsUrgent());
        message->Release();
    }
    // Whether each text was to go out at once.
    std::vector<bool> Urgent() const
    {
        std::lock_guard guard(FLock);
        return FUrgent;
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard guard(FLock);
        return FTexts;
    }
    std::string Joined() const
    {
        std::string joined;
        for (const std::string& text : Texts())
            joined += text;
        return joined;
    }

private:
    mutable std::mutex FLock;
    std::vector<std::string> FTexts;
    std::vector<bool> FUrgent;
};

struct TPacketRelease {
    void operator()(TOmProtocolPacket* packet) const { packet->Release(); }
};
using TPacketPtr = std::unique_ptr<TOmProtocolPacket, TPacketRelease>;

inline TPacketPtr MakePacket(uint32_t version, const TOmDelegate& sink, TOmThreadRecordRef record = {})
{
    return TPacketPtr(TOmProtocolFactory::Instance()->CreatePacket(std::move(record), sink, version));
}

// Splits a text after each line feed; a last piece without one is kept.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// A private folder with a registry file whose Logs key points into it, and the
// system log started there ("OmbrelServer", quiet). `extraReg` adds keys.
class TLogSandbox : public om_test::TRegistrySandbox {
public:
    explicit TLogSandbox(const std::string& extraReg = "") : TRegistrySandbox("", "protocol-test")
    {
        WriteRegistry(LogSettings() + extraReg);
        OmStartLogging("OmbrelServer", true);
    }
    ~TLogSandbox() { OmStopLogging(); }

    // Every entry of the log as "category|LEVEL|message".
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        for (const om_test::TLogEntry& entry : LogEntries())
            entries.push_back(entry.Category + "|" + entry.Level + "|" + entry.Message);
        return entries;
    }
};
