/*
 * Collects the lines of a handshake reply in one string and hands them to the sink as a single
 * message. Each writer formats its line first and takes the lock only to append it, so lines from
 * several threads can alternate but not mix. Send closes the text, empties the collector and
 * delivers, after which the same packet can gather the next reply.
 */
#include "om/HandshakePacket.h"

#include "LineText.h"
#include "om/OutgoingMessage.h"
#include "om/ProtocolTexts.h"
#include "om/ProtocolTokens.h"
#include "om/Text.h"

#include <new>

using om_protocol::AppendNumber;
using om_protocol::PlainLine;
using om_protocol::View;
namespace texts = om::protocol;
namespace tokens = om::tokens;

namespace {

// Where "::END" goes: before the first "::ENDRESPONSE" line, else at the end.
size_t EndPosition(const std::string& text)
{
    constexpr std::string_view endResponse = texts::kEndResponse;
    // Only a match at the start of a line counts, so the same characters inside a value are passed
    // over. "Form:x\n::ENDRESPONSE\n" gives 7, which puts "::END" between the two lines.
    for (size_t at = text.find(endResponse); at != std::string::npos; at = text.find(endResponse, at + 1))
        if (at == 0 || text[at - 1] == '\n')
            return at;
    return text.size();
}

}  // namespace

// Adds no line end: the caller's text must already finish with LF, or the next line runs into it
// and EndPosition misses a marker there.
void TOmHandshakePacket::AppendLine(std::string_view line)
{
    TOmLockGuard guard(FLock);
    FText += line;
}

std::string TOmHandshakePacket::EscapeColons(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The backslash is escaped too, so that an escaped colon stays distinct from a backslash
        // before a plain one: a:b\c becomes a\:b\\c.
        if (c == ':' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

void TOmHandshakePacket::Send()
{
    TOmLockGuard guard(FLock);
    if (FText.empty())
        return;
    // Taken out before the sink runs: the lock is recursive, so a sink that writes to this packet
    // on the same thread starts the next reply.
    std::string text = std::move(FText);
    FText.clear();
    text.insert(EndPosition(text), texts::kEnd);
    auto* message = new TOmOutgoingMessage(std::move(text));
    // The sink takes over the creator's reference; without a sink, releasing it here deletes the
    // message.
    if (FSink.IsSet())
        OmInvokeDelegate<void(TOmOutgoingMessage*)>(FSink, message);
    else
        message->Release();
}

void TOmHandshakePacket::WriteProduct(uint32_t number)
{
    std::string line("Ombrel:");
    om_protocol::AppendHex(line, number);
    line += '\n';
    AppendLine(line);
}

void TOmHandshakePacket::WriteForm(const char* form)
{
    AppendLine(PlainLine("Form", {View(form)}));
}

void TOmHandshakePacket::WriteProtocol(uint32_t version)
{
    std::string line("Protocol:");
    om_protocol::AppendHex(line, version);
    line += '\n';
    AppendLine(line);
}

void TOmHandshakePacket::WriteCompat(int32_t code)
{
    static constexpr const char* verdicts[] = {"ok", "ad", "xc", "xa", "xf"};
    // The code is signed, so both ends are checked before indexing: 4 gives "xf", while -1 and 5
    // give an empty verdict.
    const bool known = code >= 0 && code < static_cast<int32_t>(std::size(verdicts));
    AppendLine(PlainLine("Compat", {known ? verdicts[code] : ""}));
}

void TOmHandshakePacket::WriteSessionId(const char* sessionId)
{
    AppendLine(PlainLine("SessionId", {View(sessionId)}));
}

void TOmHandshakePacket::EndResponse()
{
    // Only appends the marker. Lines written after it would land behind "::END", so this comes
    // last before Send.
    AppendLine(texts::kEndResponse);
}

void TOmHandshakePacket::WriteServerVersion(const char* text)
{
    AppendLine(PlainLine(tokens::OMVT, {View(text)}));
}

void TOmHandshakePacket::WriteVersion(const char* text)
{
    AppendLine(PlainLine(tokens::OVT, {View(text)}));
}

void TOmHandshakePacket::RequestAuthentication(const char* text1, const char* text2)
{
    AppendLine(PlainLine(tokens::AREQ, {View(text1), View(text2)}));
}

void TOmHandshakePacket::SendAuthTicket(const char* ticket)
{
    AppendLine(PlainLine(tokens::ATKT, {View(ticket)}));
}

void TOmHandshakePacket::WriteAuthUrls(const char* url1, const char* url2)
{
    AppendLine(PlainLine(tokens::AURL, {OmUrlEncode(std::string(View(url1))), OmUrlEncode(std::string(View(url2)))}));
}

void TOmHandshakePacket::WriteError(const char* text)
{
    AppendLine(PlainLine(tokens::FPERR, {View(text)}));
}

void TOmHandshakePacket::WriteStartupWorkingDialog(uint8_t show, const char* title, const char* text)
{
    if (!show)
        return;
    AppendLine(PlainLine(tokens::SWDS, {EscapeColons(View(title)), EscapeColons(View(text))}));
}

void TOmHandshakePacket::WriteAuthExpr(const char* expression)
{
    if (View(expression).empty())
        return;
    AppendLine(PlainLine(tokens::AuthExpr, {View(expression)}));
}

void TOmHandshakePacket::WriteSecure(int32_t port)
{
    std::string number;
    AppendNumber(number, port);
    AppendLine(PlainLine(tokens::SECURE, {number}));
}

void TOmHandshakePacket::WriteLoginContext(const char* context, const char* list)
{
    if (View(context).empty())
        return;
    // Only the context is escaped here; the list is passed on as given.
    AppendLine(PlainLine(tokens::LgCxt, {EscapeColons(View(context)), View(list)}));
}

TOmHandshakePacketFactory* TOmHandshakePacketFactory::Instance()
{
    static TOmHandshakePacketFactory* const instance = new TOmHandshakePacketFactory;
    return instance;
}

TOmHandshakePacket* TOmHandshakePacketFactory::Create(const TOmDelegate& sink) const noexcept
{
    return new (std::nothrow) TOmHandshakePacket(sink);
}
