// Turning written lines into transmissions, and the objects that carry output.
#include "ProtocolTestSupport.h"

#include "om/OutputSink.h"
#include "om/ProtocolFactory.h"
#include "om/ThreadRecord.h"

#include <gmock/gmock.h>

#include <stdexcept>
#include <thread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// SendPacket and SendBuffered act only on text that has been written, while SendResponse adds its
// own end line and so delivers even from an empty packet.
TEST(Transmission, EmptyPacketSendsNothingButAResponseIsAlwaysSent)
{
    TRecordingSink sink;
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate());
    packet->SendPacket();
    packet->SendBuffered();
    packet->SendPacket();
    EXPECT_THAT(sink.Texts(), IsEmpty());
    packet->SendResponse();
    EXPECT_THAT(sink.Texts(), ElementsAre("::ENDRESPONSE\n"));
    // The second response holds only the new line and its end mark, so a delivery leaves nothing
    // behind for the next one.
    packet->SetPollTime(5);
    packet->SendResponse();
    EXPECT_THAT(sink.Texts(), ElementsAre("::ENDRESPONSE\n", "PT:5\n::ENDRESPONSE\n"));
}

TEST(Transmission, BufferedBlocksJoinIntoOneMessageAndRestartTheNames)
{
    TRecordingSink sink;
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate());
    char out[64];
    // A line leaves out the window name when the line before it set the same one: A1 gives
    // "N:W:A1:0:1", A2 gives "N::A2:0:2". The last two arguments of SetComponentValueAt come out
    // in reverse order, so 1, 2 reads "loc/2,1/s".
    packet->SetComponentValue("W", "A1", "1", 0, 0);
    packet->SetComponentValue("W", "A2", "2", 0, 0);
    packet->SetComponentValueAt("W", "loc", "s", "3", 0, 0, 1, 2);
    // The answer goes to out; nothing of it may turn up in the delivered text below. The same
    // holds for SendAttributeLine.
    packet->AddCellPanel("P", "Panel", "t", 1, 2, 3, 4, out);
    packet->SendBuffered();
    packet->SendBuffered();  // nothing new: no empty block
    // The buffered block closed the run of names, so W and loc are written in full again although
    // the first block already set them.
    packet->SetComponentValue("W", "B1", "1", 0, 0);
    packet->SetComponentValueAt("W", "loc", "s", "3", 0, 0, 1, 2);
    packet->SendAttributeLine("P", "a", "", "v", out);
    EXPECT_STREQ(out, ":P:A:a:v\n");
    packet->SendBuffered();
    packet->SetComponentValue("W", "C1", "1", 0, 0);
    EXPECT_THAT(sink.Texts(), IsEmpty());
    // Joins both queued blocks and the unbuffered C1 line into one message. The blocks carry no
    // end mark of their own, so "::END" appears once, at the very end.
    packet->SendPacket();
    EXPECT_THAT(sink.Texts(), ElementsAre("N:W:A1:0:1\nN::A2:0:2\nN::loc/2,1/s:0:3\n"
                                          "N:W:B1:0:1\nN::loc/2,1/s:0:3\n"
                                          "N:W:C1:0:1\n::END\n"));
    packet->SetComponentValue("W", "D1", "1", 0, 0);
    packet->SendResponse();
    EXPECT_EQ(sink.Texts().back(), "N:W:D1:0:1\n::ENDRESPONSE\n");
}

// TakeText answers the queued blocks first, then the text still in the buffer, without an end
// mark. Nothing is left for a later SendPacket.
TEST(Transmission, TakeTextEmptiesBufferAndQueue)
{
    TRecordingSink sink;
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate());
    packet->SetPollTime(1);
    packet->SendBuffered();
    packet->SetPollTime(2);
    EXPECT_EQ(packet->TakeText(), "PT:1\nPT:2\n");
    EXPECT_EQ(packet->TakeText(), "");
    packet->SendPacket();
    EXPECT_THAT(sink.Texts(), IsEmpty());
}

TEST(Transmission, WithoutSinkEachTransmissionLogsOneWarning)
{
    TLogSandbox log;
    // Without a sink and without a thread record, the log entry names its application as
    // "<unknown>".
    TPacketPtr packet = MakePacket(0x10007, {});
    packet->SetPollTime(1);
    packet->SendPacket();
    packet->SendPacket();  // nothing written: no transmission
    packet->SendResponse();

    // The record's application name, "Demo", becomes the first field of the log entry.
    TOmThreadRecordRef record = OmCreateThreadRecord();
    record->SetNames("Demo", "bob");
    TPacketPtr named = MakePacket(0x10007, {}, record);
    named->SendResponse();
    // The sink can be installed later.
    TRecordingSink sink;
    // The response lost before the sink was installed is not kept: only the one sent afterwards
    // arrives.
    named->SetPacketSink(sink.Delegate());
    TOmDelegate copy;
    // GetPacketSink fills the caller's delegate and answers a reference to that same object.
    EXPECT_EQ(&named->GetPacketSink(copy), &copy);
    EXPECT_TRUE(copy == sink.Delegate());
    named->SendResponse();
    EXPECT_THAT(sink.Texts(), ElementsAre("::ENDRESPONSE\n"));

    // Three warnings are due: two from the first packet, whose second SendPacket had nothing to
    // send, and one from the named packet before it got its sink.
    std::vector<std::string> warnings;
    for (const std::string& entry : log.Entries())
        if (entry.find("|WARNING|") != std::string::npos)
            warnings.push_back(entry);
    EXPECT_THAT(warnings, ElementsAre("<unknown>|WARNING|Protocol packet released without send",
                                      "<unknown>|WARNING|Protocol packet released without send",
                                      "Demo|WARNING|Protocol packet released without send"));
}

TEST(Transmission, DestroyingAPacketReleasesWhatIsQueued)
{
    TRecordingSink sink;
    TOmThreadRecordRef record = OmCreateThreadRecord();
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate(), record);
    // Leaves two queued blocks and one unbuffered line, so that the destructor meets both kinds of
    // unsent text. It must free them without delivering them.
    packet->SetPollTime(1);
    packet->SendBuffered();
    packet->SetPollTime(2);
    packet->SendBuffered();
    packet->SetPollTime(3);
    packet.reset();  // LeakSanitizer reports a message that was not released
    EXPECT_THAT(sink.Texts(), IsEmpty());
    // AddRef answers the count after adding, so 2 means that one reference, the test's own, was
    // held before the call. The Release that follows undoes the probe.
    EXPECT_EQ(record->AddRef(), 2);  // the packet gave its reference back
    record->Release();
}

TEST(Transmission, ExchangeThreadRecordAnswersThePreviousOne)
{
    TRecordingSink sink;
    TOmThreadRecordRef first = OmCreateThreadRecord();
    TOmThreadRecordRef second = OmCreateThreadRecord();
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate(), first);
    EXPECT_EQ(first->AddRef(), 3);  // ours, the packet's, this one
    first->Release();

    // The packet's reference to the first record passes to the caller, so previous must be reset
    // before the count below can fall to the test's own.
    TOmThreadRecordRef previous = packet->ExchangeThreadRecord(second);
    EXPECT_EQ(previous.Get(), first.Get());
    EXPECT_EQ(packet->ExchangeThreadRecord(second).Get(), second.Get());  // same record: kept
    // An empty reference detaches the record; the next exchange then has no record to answer.
    EXPECT_EQ(packet->ExchangeThreadRecord({}).Get(), second.Get());
    EXPECT_EQ(packet->ExchangeThreadRecord({}).Get(), nullptr);
    previous.Reset();
    EXPECT_EQ(first->AddRef(), 2);  // only ours is left
    first->Release();
    EXPECT_EQ(second->AddRef(), 2);
    second->Release();
}

TEST(Transmission, WithoutEnforcementAnyThreadWrites)
{
    TRecordingSink sink;
    TOmThreadRecordRef record = OmCreateThreadRecord();
    record->Bind();
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate(), record);
    // The record is bound to the test's thread, yet another thread writes. The join makes sure the
    // line is in the buffer before SendPacket.
    std::thread([&] { packet->SetPollTime(7); }).join();
    packet->SendPacket();
    EXPECT_FALSE(OmIsThreadingModelEnforced());
    EXPECT_THAT(sink.Texts(), ElementsAre("PT:7\n::END\n"));
}

// Four threads write to one packet and send every 100 lines. Every line
// arrives whole, and every line whose window or location field is empty
// follows, in its message, the line that set that name.
TEST(Transmission, ConcurrentWritersKeepLinesAndTheirNamesTogether)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 10000;
    TRecordingSink sink;
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it; the rest may be
        // captured by reference since the threads are joined before it goes away.
        threads.emplace_back([&, t] {
            const std::string window = "W" + std::to_string(t);
            const std::string location = "L" + std::to_string(t);
            for (int i = 0; i < kLines; ++i) {
                const std::string value = std::to_string(t) + "." + std::to_string(i);
                if (i % 2 == 0)
                    packet->SetComponentValue(window.c_str(), "C", value.c_str(), t, 1);
                else
                    packet->SetComponentValueAt(window.c_str(), location.c_str(), "s", value.c_str(), t, 1, 1, 1);
                // A send takes whatever the packet holds, other threads' lines included, so one
                // message may mix all four writers.
                if (i % 100 == 99)
                    packet->SendPacket();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    packet->SendPacket();

    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines));
    int total = 0;
    for (const std::string& message : sink.Texts()) {
        // The end mark "::END\n" is six characters long; the size is checked first so that the
        // subtraction below cannot wrap.
        ASSERT_GE(message.size(), 6u);
        ASSERT_EQ(message.substr(message.size() - 6), "::END\n");
        // Declared for each message, because names restart there: a line relying on a name from an
        // earlier message fails the checks below.
        std::string window, location;
        for (const std::string& line : SplitLines(message.substr(0, message.size() - 6))) {
            // Y:<window>:<component>:<t>:<t>.<i>
            int t = -1, i = -1;
            // The search starts after "Y:". In "Y:W2:C:2:2.150" the window ends at index 4 and the
            // component at 6; with the window left out, windowEnd is 2 and the name is empty.
            const size_t windowEnd = line.find(':', 2);
            const size_t componentEnd = line.find(':', windowEnd + 1);
            // The value's first number is read but not stored, so sscanf counts two results: 2 and
            // 150 for "2:2.150".
            ASSERT_EQ(std::sscanf(line.c_str() + componentEnd + 1, "%d:%*d.%d", &t, &i), 2) << line;
            ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kLines) << line;
            const std::string lineWindow = line.substr(2, windowEnd - 2);
            if (!lineWindow.empty())
                window = lineWindow;
            // An empty field stands for the last name set. Had another thread's line come between,
            // the remembered window would belong to that thread and not match.
            EXPECT_EQ(window, "W" + std::to_string(t)) << line;
            const std::string component = line.substr(windowEnd + 1, componentEnd - windowEnd - 1);
            if (component != "C") {
                // The component is "L2/1,1/s", or "/1,1/s" when the location is left out.
                const std::string name = component.substr(0, component.find('/'));
                if (!name.empty())
                    location = name;
                EXPECT_EQ(location, "L" + std::to_string(t)) << line;
                EXPECT_EQ(component.substr(component.find('/')), "/1,1/s") << line;
            }
            // Rebuilding the whole line from its parsed parts also checks the number that sscanf
            // skipped and shows any text torn or mixed in.
            EXPECT_EQ(line, "Y:" + lineWindow + ":" + component + ":" + std::to_string(t) + ":" + std::to_string(t) +
                                "." + std::to_string(i) + "\n");
            EXPECT_FALSE(seen[t][i]) << line;
            seen[t][i] = true;
            ++total;
        }
    }
    // No line was seen twice, so reaching 40000 also proves that none was lost.
    EXPECT_EQ(total, kThreads * kLines);
}

TEST(OutgoingMessage, CompleteCallsTheCallbackOnceAndReleases)
{
    struct TReceiver {
        std::vector<std::string> Texts;
        void Receive(const char* text) { Texts.emplace_back(text); }
        void Fail(const char*) { throw std::runtime_error("send failed"); }
    } receiver;

    auto* message = new TOmOutgoingMessage("PT:1\n::END\n");
    EXPECT_STREQ(message->GetText(), "PT:1\n::END\n");
    message->SetCompletion(OmMakeDelegate(&receiver, &TReceiver::Receive));
    // Complete calls the callback and then gives back one reference. With two held, the text is
    // received twice, and the second call deletes the message, which must not be used afterwards.
    EXPECT_EQ(message->AddRef(), 2);
    EXPECT_EQ(message->Complete(), 1);
    EXPECT_EQ(message->Complete(), 0);  // deleted
    EXPECT_THAT(receiver.Texts, ElementsAre("PT:1\n::END\n", "PT:1\n::END\n"));

    auto* silent = new TOmOutgoingMessage("x");
    EXPECT_EQ(silent->Complete(), 0);  // no callback: only released

    // A failing callback still gives the reference back (LeakSanitizer).
    auto* failing = new TOmOutgoingMessage("y");
    // Complete lets the exception through but has already dropped the only reference, so the test
    // must not release the message itself.
    failing->SetCompletion(OmMakeDelegate(&receiver, &TReceiver::Fail));
    EXPECT_THROW(failing->Complete(), std::runtime_error);
}

TEST(OutputSink, SendHandsTheTextToTheDelegate)
{
    struct TReceiver {
        std::vector<std::string> Texts;
        int32_t Receive(const char* text)
        {
            Texts.emplace_back(text);
            // Answering the number of texts so far lets the test see that Send passes on the
            // delegate's own result: 1, then 2.
            return static_cast<int32_t>(Texts.size());
        }
    } receiver;
    IOmOutputSink* sink = OmCreateOutputSink(OmMakeDelegate(&receiver, &TReceiver::Receive));
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->Send("Y:W:C:0:v\n"), 1);
    // A null text reaches the delegate as an empty string, which the receiver needs because it
    // builds a std::string from the pointer.
    EXPECT_EQ(sink->Send(nullptr), 2);
    EXPECT_EQ(sink->AddRef(), 2);
    EXPECT_EQ(sink->Release(), 1);
    EXPECT_EQ(sink->Release(), 0);
    EXPECT_THAT(receiver.Texts, ElementsAre("Y:W:C:0:v\n", ""));

    IOmOutputSink* empty = OmCreateOutputSink({});
    EXPECT_EQ(empty->Send("x"), 0);
    empty->Release();
}

TEST(ProtocolFactory, OneInstanceAndTheSupportedForms)
{
    // Each thread writes its own element and both are joined before the comparison, so the array
    // needs no lock.
    TOmProtocolFactory* seen[2] = {};
    std::thread first([&] { seen[0] = TOmProtocolFactory::Instance(); });
    std::thread second([&] { seen[1] = TOmProtocolFactory::Instance(); });
    first.join();
    second.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], TOmProtocolFactory::Instance());

    // The supported forms are appended; what the caller's list already held stays in front.
    TOmTextList forms{"X"};
    seen[0]->GetSupportedForms(forms);
    EXPECT_THAT(forms, ElementsAre("X", "ASCII", "UTF-8", "UNSUPPORTED-BY-CLIENT"));
}

TEST(ProtocolFactory, CreatePacketTakesItsOwnRecordReference)
{
    TOmThreadRecordRef record = OmCreateThreadRecord();
    TOmProtocolPacket* packet = TOmProtocolFactory::Instance()->CreatePacket(record, {}, 0x10006);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetProtocolVersion(), 0x10006u);
    // Asking a 0x10006 packet for the newer 0x10007 answers null.
    EXPECT_EQ(packet->QueryVersion(0x10007), nullptr);
    // Three references: the test's, the packet's and this probe's. Once the packet's last release
    // deletes it, the same probe answers 2.
    EXPECT_EQ(record->AddRef(), 3);
    record->Release();
    EXPECT_EQ(packet->Release(), 0);
    EXPECT_EQ(record->AddRef(), 2);
    record->Release();
}

}  // namespace
