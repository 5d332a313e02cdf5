/*
 * Feeds command lines to a session context and checks which event fires and with which arguments.
 * TRecorder listens to the events and turns each notification into a list of strings, so a test
 * dispatches a line and compares the recorded call; TListeners instead throws, counts or
 * dispatches again from inside a notification. Contexts are made anew for each case or block,
 * which keeps listeners and protocol version from leaking between them.
 */
#include "om/SessionContext.h"

#include "om/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One listener on each of the thirteen events; records "Member arg arg ...".
class TRecorder {
public:
    // The listeners are not removed again, so the context must dispatch nothing once the recorder
    // is gone; the tests declare the context first and dispatch while both exist.
    explicit TRecorder(TOmSessionContext& context) : FContext(context)
    {
        context.ValueChangedEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::ValueChanged));
        context.AttributeChangedEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::AttributeChanged));
        context.ActionEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::Action));
        context.SessionControlEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::SessionControl));
        context.StartEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::Start));
        context.BeginTunnelEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::BeginTunnel));
        context.EndTunnelEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::EndTunnel));
        context.CloseWindowEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::CloseWindow));
        context.ClientVariableEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::ClientVariable));
        context.HandshakeEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::Handshake));
        context.UnknownCommandEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::UnknownCommand));
        context.AuthNameEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::AuthName));
        context.AuthTicketEvent()->AddListener(OmMakeSessionDelegate(this, &TRecorder::AuthTicket));
    }

    // One entry per notification, in order of arrival: the event's member name at index 0, its
    // arguments from index 1.
    std::vector<std::vector<std::string>> Calls;

private:
    void Record(std::vector<std::string> call) { Calls.push_back(std::move(call)); }
    void ValueChanged(std::string w, std::string c, std::string v) { Record({"FValueChangedEvent", w, c, v}); }
    void AttributeChanged(std::string w, std::string c, std::string a, std::string v)
    {
        Record({"FAttributeChangedEvent", w, c, a, v});
    }
    void Action(std::string w, std::string c, std::string a, std::string v) { Record({"FActionEvent", w, c, a, v}); }
    void SessionControl(std::string line) { Record({"FSessionControlEvent", line}); }
    void Start() { Record({"FStartEvent"}); }
    void BeginTunnel() { Record({"FBeginTunnelEvent"}); }
    void EndTunnel() { Record({"FEndTunnelEvent"}); }
    void CloseWindow(std::string w) { Record({"FCloseWindowEvent", w}); }
    void ClientVariable(std::string n, std::string v) { Record({"FClientVariableEvent", n, v}); }
    void Handshake() { Record({"FHandshakeEvent"}); }
    void UnknownCommand(std::string line) { Record({"FUnknownCommandEvent", line}); }
    void AuthName(std::string t) { Record({"FAuthNameEvent", t}); }
    void AuthTicket(std::string t) { Record({"FAuthTicketEvent", t}); }

    TOmSessionContext& FContext;
};

// Expected has the form that TRecorder records: the event's member name, then its arguments.
struct TDispatchCase {
    std::string Line;
    std::vector<std::string> Expected;
};

TEST(SessionContextTest, DispatchesEachLineToItsEvent)
{
    // The rows cover exact matching (case counts, and "Start|x" is not "Start"), missing fields,
    // which arrive empty, and surplus bars, which stay in the last field except for ANAM and
    // ADTKT, where the rest is dropped. In "A|w|c||v" the empty third field becomes "Click". A
    // backslash does not shield a bar from the split, and CV values are not unescaped, so "a\|b"
    // arrives with its backslash.
    const std::vector<TDispatchCase> cases = {
        {"EXIT", {"FSessionControlEvent", "EXIT"}},
        {"PERSIST", {"FSessionControlEvent", "PERSIST"}},
        {"SUSPEND", {"FSessionControlEvent", "SUSPEND"}},
        {"Start", {"FStartEvent"}},
        {"BEGINTUNNEL", {"FBeginTunnelEvent"}},
        {"ENDTUNNEL", {"FEndTunnelEvent"}},
        {"FPSHAKE", {"FHandshakeEvent"}},
        {"EXIT|now", {"FUnknownCommandEvent", "EXIT|now"}},
        {"exit", {"FUnknownCommandEvent", "exit"}},
        {"Start|x", {"FUnknownCommandEvent", "Start|x"}},
        {"FPSHAKE|x", {"FUnknownCommandEvent", "FPSHAKE|x"}},
        {"", {"FUnknownCommandEvent", ""}},
        {"XY|1", {"FUnknownCommandEvent", "XY|1"}},
        {"dw|w", {"FUnknownCommandEvent", "dw|w"}},
        {"DW", {"FCloseWindowEvent", ""}},
        {"DW|w1|extra", {"FCloseWindowEvent", "w1|extra"}},
        {"CV|Protocol|10007", {"FClientVariableEvent", "Protocol", "10007"}},
        {"CV|Browser", {"FClientVariableEvent", "Browser", ""}},
        {"CV|n|a\\|b", {"FClientVariableEvent", "n", "a\\|b"}},
        {"VC|w|c|a|b", {"FValueChangedEvent", "w", "c", "a|b"}},
        {"VC|w", {"FValueChangedEvent", "w", "", ""}},
        {"AC|w|c|at|v|x", {"FAttributeChangedEvent", "w", "c", "at", "v|x"}},
        {"A|w|c||v", {"FActionEvent", "w", "c", "Click", "v"}},
        {"A|w|c|Dbl|v|", {"FActionEvent", "w", "c", "Dbl", "v|"}},
        {"A", {"FActionEvent", "", "", "Click", ""}},
        {"ANAM|user|more", {"FAuthNameEvent", "user"}},
        {"ANAM", {"FAuthNameEvent", ""}},
        {"ADTKT|t|x", {"FAuthTicketEvent", "t"}},
    };
    for (const TDispatchCase& c : cases) {
        TOmSessionContext context;
        TRecorder recorder(context);
        context.DispatchCommand(c.Line);
        // Exactly one event per line, so a line that also reached a second event would fail. The
        // assertion stops the test before Calls[0] is read from an empty list.
        ASSERT_EQ(recorder.Calls.size(), 1u) << c.Line;
        EXPECT_EQ(recorder.Calls[0], c.Expected) << c.Line;
    }
}

TEST(SessionContextTest, UnescapesValuesByProtocolVersion)
{
    struct TCase {
        uint32_t Version;
        std::string Raw;
        std::string Value;
    };
    // The rows pin the boundary: 0x10006 still turns a form feed into a line feed and keeps
    // backslashes, 0x10007 does the reverse. A lone backslash at the end vanishes, and an unknown
    // escape such as "\x" leaves just the "x". 0x80000000 must count as a later version, which
    // holds only while versions are compared unsigned.
    const std::vector<TCase> cases = {
        {0x10007, "a\\nb", "a\nb"},   {0x10007, "a\\\\b", "a\\b"}, {0x10007, "a\\|b", "a|b"},
        {0x10007, "ab\\", "ab"},      {0x10007, "a\\xb", "axb"},   {0x10007, "a\fb", "a\fb"},
        {0x30000, "a\\nb", "a\nb"},   {0x30000, "a\\\\b", "a\\b"}, {0x30000, "a\\|b", "a|b"},
        {0x30000, "ab\\", "ab"},      {0x10006, "a\fb", "a\nb"},   {0x10006, "a\\nb", "a\\nb"},
        {0x10001, "a\fb", "a\nb"},    {0x10001, "a\\nb", "a\\nb"}, {0x80000000, "a\\nb", "a\nb"},
    };
    for (const TCase& c : cases) {
        TOmSessionContext context;
        context.SetProtocolVersion(c.Version);
        TRecorder recorder(context);
        // The raw text is the last field of the line, so the bar in "a\|b" is not taken as a
        // separator and reaches the unescaping.
        context.DispatchCommand("VC|w|c|" + c.Raw);
        ASSERT_EQ(recorder.Calls.size(), 1u);
        // Index 3 is the value, after the event's name, the window and the component.
        EXPECT_EQ(recorder.Calls[0][3], c.Value) << std::hex << c.Version << " " << c.Raw;
    }
    // A context whose version was never set starts below 0x10007 and so follows the form feed
    // rule.
    EXPECT_EQ(TOmSessionContext().ProtocolVersion(), 0x10001u);
}

TEST(SessionContextTest, OnlyTheLastFieldOfValueCommandsIsUnescaped)
{
    TOmSessionContext context;
    context.SetProtocolVersion(0x10007);
    TRecorder recorder(context);
    // The C++ literals hold a backslash followed by n, not a line feed. Under 0x10007 only the
    // value turns it into one; window, component, attribute and action keep both characters.
    context.DispatchCommand("AC|w\\n|c|at\\n|v\\n");
    context.DispatchCommand("A|w|c\\n|act\\n|v\\n");
    context.DispatchCommand("DW|w\\n");
    context.DispatchCommand("ANAM|u\\n");
    ASSERT_EQ(recorder.Calls.size(), 4u);
    EXPECT_EQ(recorder.Calls[0], (std::vector<std::string>{"FAttributeChangedEvent", "w\\n", "c", "at\\n", "v\n"}));
    EXPECT_EQ(recorder.Calls[1], (std::vector<std::string>{"FActionEvent", "w", "c\\n", "act\\n", "v\n"}));
    // DW and ANAM carry no value field, so their text arrives raw even under a version that
    // unescapes.
    EXPECT_EQ(recorder.Calls[2][1], "w\\n");
    EXPECT_EQ(recorder.Calls[3][1], "u\\n");
}

TEST(SessionContextTest, SplitFirstField)
{
    struct TCase {
        std::string Text, First, Rest;
    };
    // "abc" and "a|" both leave an empty rest, so the outputs alone do not tell whether a bar was
    // there.
    for (const TCase& c : std::vector<TCase>{{"a|b|c", "a", "b|c"}, {"abc", "abc", ""}, {"a|", "a", ""},
                                             {"|b", "", "b"}, {"", "", ""}}) {
        // Filled beforehand to show that both outputs are overwritten, even when the result is
        // empty.
        std::string first = "old", rest = "old";
        OmSplitFirstField(c.Text, first, rest);
        EXPECT_EQ(first, c.First) << c.Text;
        EXPECT_EQ(rest, c.Rest) << c.Text;
    }
    std::string text = "x|y";
    // With one string in all three roles, "x" is assigned first and "y" last, so "y" remains.
    // Assigning before both parts were built would destroy the text while it is still being read.
    OmSplitFirstField(text, text, text);  // the text may be an output too
    EXPECT_EQ(text, "y");
}

TEST(SessionContextTest, HugeValueArrivesIntact)
{
    TOmSessionContext context;
    context.SetProtocolVersion(0x10007);
    std::string value(1000000, 'v');
    // Puts a bar at index 0 and at every 997th place after it, 1004 in all, the last at 999991.
    // The value thus starts with a bar, right after the one that ends the component, and all of
    // them must survive the split.
    for (size_t i = 0; i < value.size(); i += 997)
        value[i] = '|';
    TRecorder recorder(context);
    context.DispatchCommand("VC|w|c|" + value);
    ASSERT_EQ(recorder.Calls.size(), 1u);
    EXPECT_EQ(recorder.Calls[0][3], value);
}

// Listeners with side effects, for the rules that notification passes through.
class TListeners {
public:
    // Keeps the context so that the Dispatching listeners can send a further line while a
    // notification is still running.
    explicit TListeners(TOmSessionContext& context) : Context(context) {}

    void Throwing(std::string, std::string, std::string) { throw EExException("listener failed"); }
    // Shares Calls with Attribute, so a test can tell from one counter whether a later listener or
    // a nested dispatch was reached.
    void Counting(std::string, std::string, std::string) { ++Calls; }
    void DispatchingValue(std::string, std::string, std::string) { Context.DispatchCommand("VC|w|c|v"); }
    void DispatchingAttribute(std::string, std::string, std::string) { Context.DispatchCommand("AC|w|c|a|v"); }
    void Attribute(std::string, std::string, std::string, std::string) { ++Calls; }

    TOmSessionContext& Context;
    int Calls = 0;
};

TEST(SessionContextTest, ListenerRulesPassThroughDispatch)
{
    {
        // Listeners of two targets are called in target-address order.
        TOmSessionContext context;
        TListeners first(context);
        TListeners second(context);
        // Which of two locals has the lower address is up to the compiler, so the roles are given
        // out at run time: the throwing listener must be the one called first.
        TListeners* low = &first < &second ? &first : &second;
        TListeners* high = low == &first ? &second : &first;
        context.ValueChangedEvent()->AddListener(OmMakeSessionDelegate(low, &TListeners::Throwing));
        context.ValueChangedEvent()->AddListener(OmMakeSessionDelegate(high, &TListeners::Counting));
        try {
            context.DispatchCommand("VC|w|c|v");
            FAIL() << "no exception";
        } catch (const EExException& e) {
            EXPECT_STREQ(e.Message(), "listener failed");
        }
        // The exception leaves DispatchCommand at once, and the listener next in order is not
        // called.
        EXPECT_EQ(high->Calls, 0);
    }
    {
        TOmSessionContext context;
        TListeners listeners(context);
        // The listener dispatches another VC line, which notifies the very event that is still
        // notifying on this thread. The event answers with EExLogic, and that passes out through
        // both dispatches.
        context.ValueChangedEvent()->AddListener(OmMakeSessionDelegate(&listeners, &TListeners::DispatchingValue));
        try {
            context.DispatchCommand("VC|w|c|v");
            FAIL() << "no exception";
        } catch (const EExLogic& e) {
            EXPECT_STREQ(e.Message(), "Event: Nested Notifications in the same thread");
        }
    }
    {
        TOmSessionContext context;
        TListeners listeners(context);
        // Nesting is refused per event, not per context: a VC listener may dispatch an AC line,
        // since that notifies a different event.
        context.ValueChangedEvent()->AddListener(
            OmMakeSessionDelegate(&listeners, &TListeners::DispatchingAttribute));
        context.AttributeChangedEvent()->AddListener(OmMakeSessionDelegate(&listeners, &TListeners::Attribute));
        context.DispatchCommand("VC|w|c|v");
        // Exactly one call shows that the inner line was delivered, and delivered once.
        EXPECT_EQ(listeners.Calls, 1);
    }
    {
        TOmSessionContext context;  // no listeners: nothing happens
        EXPECT_NO_THROW(context.DispatchCommand("VC|w|c|v"));
        // An unknown command is reported through an event like the others, so without a listener
        // it passes silently.
        EXPECT_NO_THROW(context.DispatchCommand("XY"));
    }
}

}  // namespace
