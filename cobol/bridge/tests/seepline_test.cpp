// The push channel: the COBOL channel object, its events and the Base
// functions, down to the lines of the server's real protocol writer.
#include "bridge_fixture.h"

#include <om/ProtocolPacket.h>

#include <functional>
#include <mutex>

namespace {

using namespace bridge_test;
using cobrt::PicX;

using Seepline = TBridgedApp;

// Arguments go to the channel in fields of 100 bytes, as a COBOL caller would pass them. The
// expected lines hold just the text, so the rest of the field must not reach the protocol.
PicX<100> Text(std::string_view text)
{
    PicX<100> field;
    field.set_z(text);
    return field;
}

// An application over the server's protocol writer; what the writer sends is kept.
class SeeplineLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordFactoryClass("test-appfactory");
        OmAppInitialize2(nullptr);
        FWriter = new TOmProtocolPacket(OmCreateThreadRecord(), OmMakeDelegate(this, &SeeplineLines::Sink));
        char error[500] = {};
        // The writer exists before the application because it is passed in here, and the channel
        // is then asked of the application object that this call created.
        FApp = OmAppCreateApp2("Bridged", FWriter, nullptr, error, sizeof error);
        ASSERT_NE(FApp, nullptr);
        FChannel = cobrt::invoke(bridge_doubles::LastApplication(), "get-seepline").ref();
        // Drops what was recorded while the application was created, so a test compares just the
        // calls it causes itself.
        bridge_doubles::ClearCalls();
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp failed, and FApp is null then. The
        // application goes before the writer it was given.
        if (FApp)
            FApp->Release();
        FWriter->Release();
        OmAppFinalize();
    }
    void Sink(TOmOutgoingMessage* message)
    {
        // FLock guards FSent between this method and Lines, whichever thread the writer calls it
        // on.
        std::lock_guard guard(FLock);
        FSent += message->Text();
        // The sink owns the message it receives, so the text is taken first and the reference
        // given up afterwards.
        message->Release();
    }
    // What one request wrote.
    std::string Lines(const std::function<void()>& request)
    {
        {
            // The lock is held for the clearing alone. Sink takes the same mutex, which is not
            // recursive, so a message sent during the request would wait for ever if it were still
            // held.
            std::lock_guard guard(FLock);
            FSent.clear();
        }
        request();
        // The request leaves its line with the writer, and SendPacket sends it on to Sink, closed
        // by "::END".
        FWriter->SendPacket();
        std::lock_guard guard(FLock);
        return FSent;
    }

    THostSandbox Box;
    std::mutex FLock;
    std::string FSent;
    TOmProtocolPacket* FWriter = nullptr;
    IOmHostApp* FApp = nullptr;
    Ref FChannel;
};

TEST_F(SeeplineLines, EachRequestWritesItsLineFromTheClientsVersionOn)
{
    PicX<100> a = Text("a"), b = Text("b"), c = Text("c"), d = Text("d"), e = Text("e"), f = Text("f");
    PicX<100> ch = Text("ch"), tok = Text("tok");
    const int32_t seven = 7;
    struct TCase {
        const char* Line;
        std::function<void()> Request;
    };
    // Each argument is a different letter, so the expected line also proves the order of the
    // fields. In AWP, for example, the number comes fifth, between d and e.
    const TCase cases[] = {
        {"CDA:a:b:c:d:e:1", [&] { cobrt::invoke(FChannel, "register-seepline-channel", a, b, c, d, e, Flag(1)); }},
        {"AWI:a:b:c:d:e", [&] { cobrt::invoke(FChannel, "alert-with-icon", a, b, c, d, e); }},
        {"AWAI:a:b:7:c:d:e", [&] { cobrt::invoke(FChannel, "alert-with-animated-icons", a, b, seven, c, d, e); }},
        {"DLHI:a", [&] { cobrt::invoke(FChannel, "hide-icon", a); }},
        {"AWP:a:b:c:d:7:e:f", [&] { cobrt::invoke(FChannel, "alert-with-popup", a, b, c, d, seven, e, f); }},
        {"AWBTF:a:b", [&] { cobrt::invoke(FChannel, "alert-with-bring-to-front", a, b); }},
        {"DLSI:a:b:c:d", [&] { cobrt::invoke(FChannel, "show-icon", a, b, c, d); }},
        {"SCHOK:ch:tok", [&] { cobrt::invoke(FChannel, "set-channel-token", ch, tok); }},
    };
    // The upper 16 bits hold the major version and the lower 16 the minor one: 0x1000E is 1 and
    // 14, and 0x1000D below is 1 and 13.
    FWriter->SetProtocolVersion(0x1000E);
    for (const TCase& c : cases)
        EXPECT_EQ(Lines(c.Request), std::string(c.Line) + "\n::END\n") << c.Line;

    // Before 1.14 nothing is written, yet the token's listeners hear of it.
    FWriter->SetProtocolVersion(0x1000D);
    const Ref app = bridge_doubles::LastApplication();
    cobrt::invoke(FChannel, "add-token-change-listener", app, "heard-a");
    for (const TCase& c : cases)
        EXPECT_EQ(Lines(c.Request), "") << c.Line;
    // All the requests ran a second time, but set-channel-token is the one that tells these
    // listeners, so exactly one call is recorded although its line was held back.
    EXPECT_EQ(bridge_doubles::Calls(), Strings{"heard:a|ch|tok"});
}

TEST_F(Seepline, ListenersHearEachEventOncePerRegistration)
{
    const Ref channel = cobrt::invoke(Cobol, "get-seepline").ref();
    PicX<100> ch = Text("ch"), tok = Text("tok");
    // No listener: nobody hears.
    cobrt::invoke(channel, "notify-token-change", ch, tok);
    EXPECT_TRUE(Calls().empty());

    // The returned reference stands for this one registration and is what the removal below needs.
    // Registering the same object and method again adds a second registration rather than
    // replacing the first.
    const Ref first = cobrt::invoke(channel, "add-token-change-listener", Cobol, "heard-a").ref();
    cobrt::invoke(channel, "add-token-change-listener", Cobol, "heard-a");
    cobrt::invoke(channel, "add-seepline-invoke-listener", Cobol, "heard-b");
    cobrt::invoke(channel, "set-channel-token", ch, tok);
    // Both registrations hear the token, and "heard-b" stays silent because it listens to the
    // other event.
    EXPECT_EQ(Calls(), (Strings{"heard:a|ch|tok", "heard:a|ch|tok"}));
    // The session gets the token once, however many listeners there are.
    EXPECT_EQ(Session.Calls("SetSeeplineChannelToken"), Strings{"SetSeeplineChannelToken|ch|tok"});

    ClearCalls();
    // Removing the first registration leaves its twin in place, so the next token is heard once
    // instead of twice.
    cobrt::invoke(channel, "remove-token-change-listener", first);
    cobrt::invoke(channel, "notify-token-change", ch, tok);
    // A text longer than its field reaches the listeners as its first 100 bytes.
    const std::string longText(150, 'x');
    cobrt::invoke(channel, "notify-seepline-invoke", longText, longText);
    EXPECT_EQ(Calls(), (Strings{"heard:a|ch|tok", "heard:b|" + longText.substr(0, 100) + "|" + longText.substr(0, 100)}));
}

TEST_F(Seepline, FlagsPassAsTheirByteAndTheGuardNamesEachFunction)
{
    const Ref channel = cobrt::invoke(Cobol, "get-seepline").ref();
    PicX<100> t = Text("t");
    // The value 2 must arrive as 2. Turning the flag into a truth value on the way would make it
    // 1.
    for (const Flag flag : {Flag(0), Flag(1), Flag(2)})
        cobrt::invoke(channel, "register-seepline-channel", t, t, t, t, t, flag);
    EXPECT_EQ(Session.Calls("RegisterSeeplineChannel"),
              (Strings{"RegisterSeeplineChannel|t|t|t|t|t|0", "RegisterSeeplineChannel|t|t|t|t|t|1",
                       "RegisterSeeplineChannel|t|t|t|t|t|2"}));

    // A stale application handle: each function reports itself and returns.
    testing::internal::CaptureStdout();
    BaseRegisterSeeplineChannel(0, "", "", "", "", "", 0);
    BaseAlertWithIcon(0, "", "", "", "", "");
    BaseAlertWithAnimatedIcons(0, "", "", 0, "", "", "");
    BaseHideIcon(0, "");
    BaseAlertWithPopup(0, "", "", "", "", 0, "", "");
    BaseAlertWithBringToFront(0, "", "");
    BaseShowIcon(0, "", "", "", "");
    BaseSetSeeplineChannelToken(0, "", "");
    // The messages stand in the order of the calls above, so a function that reports another's
    // name shows up here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Exception in BaseRegisterSeeplineChannel()\nException in BaseAlertWithIcon()\n"
              "Exception in BaseAlertWithAnimatedIcons()\nException in BaseHideIcon()\n"
              "Exception in BaseAlertWithPopup()\nException in BaseAlertWithBringToFront()\n"
              "Exception in BaseShowIcon()\nException in BaseSetSeeplineChannelToken()\n");
}

} // namespace
