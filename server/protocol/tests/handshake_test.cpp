// The handshake reply and its factory.
#include "ProtocolTestSupport.h"

#include "om/HandshakePacket.h"

#include <gmock/gmock.h>

#include <functional>
#include <thread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A reply made by the factory collects lines from its Write calls and hands them to its sink as
// one message on Send. The tests compare that whole text, including the ::END line that Send adds.
// ReplyOf covers the plain case of one reply and one Send; tests about repeated sends, a missing
// sink or writes during delivery call MakeReply themselves. THandshakeDelete lets THandshakePtr
// own the raw pointer that the factory returns.
struct THandshakeDelete {
    void operator()(TOmHandshakePacket* packet) const { delete packet; }
};
using THandshakePtr = std::unique_ptr<TOmHandshakePacket, THandshakeDelete>;

THandshakePtr MakeReply(const TOmDelegate& sink)
{
    return THandshakePtr(TOmHandshakePacketFactory::Instance()->Create(sink));
}

// The text one call writes, closed by Send.
std::string ReplyOf(const std::function<void(TOmHandshakePacket&)>& write)
{
    // Declared before the reply, so the sink outlives the object that holds its delegate.
    TRecordingSink sink;
    THandshakePtr reply = MakeReply(sink.Delegate());
    write(*reply);
    reply->Send();
    return sink.Joined();
}

TEST(HandshakeReply, Lines)
{
    using W = std::function<void(TOmHandshakePacket&)>;
    // Numbers are written in upper-case hexadecimal without a prefix, so 0x1000F gives 1000F.
    // Compat has a text for 0 to 4 and an empty field for 5 and -1. AURL fields are
    // percent-encoded, with a blank as +, while LgCxt and SWDS put a backslash before colons and
    // backslashes in their fields; the last LgCxt field keeps its colon, as l:m shows.
    const std::vector<std::pair<W, std::string>> cases = {
        {[](auto& r) { r.WriteProduct(0x10000); }, "Ombrel:10000\n"},
        {[](auto& r) { r.WriteProtocol(0x10007); }, "Protocol:10007\n"},
        {[](auto& r) { r.WriteProtocol(0x1000F); }, "Protocol:1000F\n"},
        {[](auto& r) { r.WriteProtocol(0x30000); }, "Protocol:30000\n"},
        {[](auto& r) { r.WriteProtocol(0xFFFFFFFF); }, "Protocol:FFFFFFFF\n"},
        {[](auto& r) { r.WriteCompat(0); }, "Compat:ok\n"},
        {[](auto& r) { r.WriteCompat(1); }, "Compat:ad\n"},
        {[](auto& r) { r.WriteCompat(2); }, "Compat:xc\n"},
        {[](auto& r) { r.WriteCompat(3); }, "Compat:xa\n"},
        {[](auto& r) { r.WriteCompat(4); }, "Compat:xf\n"},
        {[](auto& r) { r.WriteCompat(5); }, "Compat:\n"},
        {[](auto& r) { r.WriteCompat(-1); }, "Compat:\n"},
        {[](auto& r) { r.WriteAuthUrls("http://x/reg?a=1 b", ""); }, "AURL:http%3A%2F%2Fx%2Freg%3Fa%3D1+b:\n"},
        {[](auto& r) { r.WriteAuthUrls(nullptr, "a\nb"); }, "AURL::a%0Ab\n"},
        {[](auto& r) { r.WriteLoginContext("a:b", "x,y"); }, "LgCxt:a\\:b:x,y\n"},
        {[](auto& r) { r.WriteLoginContext("c\\", "l:m"); }, "LgCxt:c\\\\:l:m\n"},
        {[](auto& r) { r.WriteStartupWorkingDialog(1, "T:1", "a\\b"); }, "SWDS:T\\:1:a\\\\b\n"},
        {[](auto& r) {
             r.WriteError("This Ombrel server does not support the requested application.");
         },
         "FPERR:This Ombrel server does not support the requested application.\n"},
        {[](auto& r) { r.WriteAuthExpr("a|b"); }, "AuthExpr:a|b\n"},
        {[](auto& r) {
             r.RequestAuthentication("u", "p");
             r.SendAuthTicket("tk");
         },
         "AREQ:u:p\nATKT:tk\n"},
        // Outside text never splits a line.
        {[](auto& r) {
             // A carriage return is dropped and a line feed becomes a blank, so the text after it
             // stays in the same field and cannot pass for an OMVT line.
             r.WriteError("bad\r\nOMVT:9");
             r.WriteVersion("Demo\n1.0");
             r.WriteLoginContext("a\nb", "x\ny");
             r.WriteStartupWorkingDialog(1, "t\n", "u\r");
         },
         "FPERR:bad OMVT:9\nOVT:Demo 1.0\nLgCxt:a b:x y\nSWDS:t :u\n"},
    };
    for (const auto& [write, expected] : cases)
        EXPECT_EQ(ReplyOf(write), expected + "::END\n");
}

TEST(HandshakeReply, OptionalLinesWriteNothing)
{
    TRecordingSink sink;
    THandshakePtr reply = MakeReply(sink.Delegate());
    // The leading 0 turns this line off; the calls below are skipped for an empty or null first
    // text. With nothing collected, Send delivers no message at all, not even ::END.
    reply->WriteStartupWorkingDialog(0, "t", "x");
    reply->WriteAuthExpr("");
    reply->WriteAuthExpr(nullptr);
    reply->WriteLoginContext("", "x,y");
    reply->WriteLoginContext(nullptr, "x,y");
    reply->Send();
    EXPECT_THAT(sink.Texts(), IsEmpty());
}

TEST(HandshakeReply, SecureRedirectionEndsTheResponse)
{
    TRecordingSink sink;
    THandshakePtr reply = MakeReply(sink.Delegate());
    reply->WriteSecure(8443);
    reply->EndResponse();
    reply->Send();
    reply->Send();  // emptied: nothing more
    EXPECT_THAT(sink.Texts(), ElementsAre("SECURE:8443\n::END\n::ENDRESPONSE\n"));
}

TEST(HandshakeReply, AcceptedReplyEndsWithEnd)
{
    const std::string text = ReplyOf([](TOmHandshakePacket& r) {
        r.WriteProduct(0x10000);
        r.WriteForm("ASCII");
        r.WriteProtocol(0x10007);
        r.WriteAuthUrls("", "");
        r.WriteCompat(0);
        r.WriteServerVersion("3.00");
        r.WriteVersion("Demo 1.0");
        r.WriteSessionId("abc=");
    });
    EXPECT_EQ(text, "Ombrel:10000\nForm:ASCII\nProtocol:10007\nAURL::\nCompat:ok\nOMVT:3.00\nOVT:Demo 1.0\n"
                    "SessionId:abc=\n::END\n");
}

TEST(HandshakeReply, EndGoesBeforeTheEndResponseLineOnly)
{
    // A field that merely contains the text does not move the end.
    const std::string text = ReplyOf([](TOmHandshakePacket& r) {
        // A plain search for the marker would stop inside this field; it counts only as a line of
        // its own.
        r.WriteError("x::ENDRESPONSE");
        r.EndResponse();
        // This line lands after ::ENDRESPONSE, so ::END is inserted in the middle of the text and
        // not appended.
        r.WriteVersion("after");
    });
    EXPECT_EQ(text, "FPERR:x::ENDRESPONSE\n::END\n::ENDRESPONSE\nOVT:after\n");
}

TEST(HandshakeReply, WithoutSinkSendEmptiesTheTextSilently)
{
    TLogSandbox log;
    THandshakePtr reply = MakeReply({});
    reply->WriteProduct(0x10000);
    reply->Send();  // LeakSanitizer reports a message that was not released
    reply->WriteVersion("pending");
    // Destroyed before the log is read, so that an entry written on destruction would be seen too.
    reply.reset();  // unsent text is dropped
    EXPECT_THAT(log.Entries(), IsEmpty());
}

TEST(HandshakeReply, SinkMayWriteToTheSameReply)
{
    struct TEcho {
        TOmHandshakePacket* Reply = nullptr;
        std::vector<std::string> Texts;
        void Receive(TOmOutgoingMessage* message)
        {
            // The text is copied before Release gives up the receiver's reference to the message.
            Texts.emplace_back(message->GetText());
            message->Release();
            if (Texts.size() == 1)
                Reply->WriteForm("again");  // recursive lock: no deadlock
        }
    } echo;
    THandshakePtr reply = MakeReply(OmMakeDelegate(&echo, &TEcho::Receive));
    // Set afterwards because the two need each other: the reply is built with echo's delegate, and
    // echo writes to the reply.
    echo.Reply = reply.get();
    reply->WriteForm("first");
    reply->Send();
    // Delivers the line that was written while the first Send was still delivering, which shows
    // that emptying the reply does not lose it.
    reply->Send();
    EXPECT_THAT(echo.Texts, ElementsAre("Form:first\n::END\n", "Form:again\n::END\n"));
}

TEST(HandshakePacketFactory, OneInstance)
{
    TOmHandshakePacketFactory* seen[2] = {};
    // Each thread fills its own element, and the array is read after both joins, so no lock is
    // needed.
    std::thread first([&] { seen[0] = TOmHandshakePacketFactory::Instance(); });
    std::thread second([&] { seen[1] = TOmHandshakePacketFactory::Instance(); });
    first.join();
    second.join();
    // Without this check two null pointers would pass as the same instance.
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
