// The server's replies to the form-and-protocol handshake and to the
// authentication exchange after it: a line collector with its own lock and sink.
#pragma once

#include "om/Delegate.h"
#include "om/Locks.h"
#include "om/RefCount.h"

#include <cstdint>
#include <string>
#include <string_view>

class TOmHandshakePacket : public TOmCountedBase {
public:
    // The sink is called as OmInvokeDelegate<void(TOmOutgoingMessage*)> and
    // takes over the message's reference. An empty sink drops every reply.
    explicit TOmHandshakePacket(const TOmDelegate& sink) noexcept : FSink(sink) {}
    // An unsent reply is dropped.
    ~TOmHandshakePacket() override = default;

    // Closes the reply with "::END" (before its "::ENDRESPONSE" line, if any)
    // and delivers it, calling the sink under the reply lock; nothing when
    // nothing was written.
    virtual void Send();
    virtual void WriteProduct(uint32_t number);
    virtual void WriteForm(const char* form);
    virtual void WriteProtocol(uint32_t version);
    // 0 "ok", 1 "ad", 2 "xc", 3 "xa", 4 "xf"; any other code an empty verdict.
    virtual void WriteCompat(int32_t code);
    virtual void WriteSessionId(const char* sessionId);
    virtual void EndResponse();
    virtual void WriteServerVersion(const char* text);
    virtual void WriteVersion(const char* text);
    virtual void RequestAuthentication(const char* text1, const char* text2);
    virtual void SendAuthTicket(const char* ticket);
    // Both URLs URL-encoded.
    virtual void WriteAuthUrls(const char* url1, const char* url2);
    virtual void WriteError(const char* text);
    // Nothing unless show is non-zero.
    virtual void WriteStartupWorkingDialog(uint8_t show, const char* title, const char* text);
    // Nothing for an empty expression.
    virtual void WriteAuthExpr(const char* expression);
    virtual void WriteSecure(int32_t port);
    // Nothing for an empty context.
    virtual void WriteLoginContext(const char* context, const char* list);

    // Appends one line to the reply under the reply lock.
    void AppendLine(std::string_view line);
    // A backslash before every ":" and every backslash.
    static std::string EscapeColons(std::string_view text);

private:
    const TOmDelegate FSink;
    std::string FText;
    TOmRecursiveLock FLock;
};

class TOmHandshakePacketFactory {
public:
    // Created on first use, never destroyed.
    static TOmHandshakePacketFactory* Instance();
    // A new packet owned by the caller, or null when memory runs out.
    TOmHandshakePacket* Create(const TOmDelegate& sink) const noexcept;

private:
    TOmHandshakePacketFactory() = default;
};
