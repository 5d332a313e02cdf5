/*
 * Turns calls on a session into texts that a test can compare, and passes formatting work to a
 * protocol writer. A recording method builds its text in a temporary TArgs and gives it to Record,
 * which appends it to FCalls under FLock and runs the hook once the lock is free. Methods that
 * fill a caller's buffer, parse a location or format an item list go to FWriter and record
 * nothing. FVersion answers version queries while the writer formats by its own version, so the
 * two are set together. FLock is not recursive: no method may call Record or Calls while holding
 * it.
 */
#include "omtest/RecordingSession.h"

#include "om/ProtocolPacket.h"

#include <string_view>

namespace omtest {

// One call as "Name|argument|argument"; a null text is recorded as empty.
class TRecordingSession::TArgs {
public:
    // Copies the name into FText, so the view need not outlive the constructor.
    explicit TArgs(std::string_view name) : FText(name) {}
    // Returns the object itself so that arguments can be chained in one expression. The bar is
    // added even for a null text, which keeps the later arguments in their places; null and ""
    // therefore look the same in a record. A bar inside an argument is not escaped, so compare
    // whole texts instead of splitting them.
    TArgs& operator()(const char* text)
    {
        FText += '|';
        if (text != nullptr)
            FText += text;
        return *this;
    }
    // Numbers are written in decimal with their sign: -1 becomes "|-1".
    TArgs& operator()(int32_t number)
    {
        FText += '|';
        FText += std::to_string(number);
        return *this;
    }
    // The cast selects the int32_t overload. Without it the call would match this overload again
    // and recurse without end. A flag of 1 is thus recorded as the digit 1.
    TArgs& operator()(uint8_t flag) { return (*this)(static_cast<int32_t>(flag)); }
    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

TRecordingSession::TRecordingSession(uint32_t clientVersion)
    : FVersion(clientVersion), FWriter(new TOmProtocolPacket({}, {}))
{
    // Gives the writer the version that FVersion already has, so that lines are formatted for the
    // same client that QueryVersion answers for.
    FWriter->SetProtocolVersion(clientVersion);
}

TRecordingSession::~TRecordingSession()
{
    // The writer is reference counted, so the double lets go of its reference instead of deleting
    // the object.
    FWriter->Release();
}

void TRecordingSession::SetClientVersion(uint32_t version)
{
    // Later queries see the new version from here on; the next line brings the writer's formatting
    // to the same version.
    FVersion.store(version);
    FWriter->SetProtocolVersion(version);
}

std::vector<std::string> TRecordingSession::Calls() const
{
    // The returned copy is made before the guard is destroyed, so the caller gets a consistent
    // snapshot even while other threads record.
    std::lock_guard<std::mutex> guard(FLock);
    return FCalls;
}

// Compares plain text from the first character, so "SetComponentValue" also finds
// SetComponentValueAt calls; "SetComponentValue|" finds only the former. An empty prefix matches
// each call.
std::vector<std::string> TRecordingSession::Calls(const std::string& prefix) const
{
    std::vector<std::string> matching;
    // Loops over the snapshot that Calls() returns, so moving texts out of it leaves FCalls
    // untouched. Taking FLock in this method as well would deadlock, because Calls() locks it.
    for (std::string& call : Calls())
        if (call.rfind(prefix, 0) == 0)
            matching.push_back(std::move(call));
    return matching;
}

void TRecordingSession::Clear()
{
    std::lock_guard<std::mutex> guard(FLock);
    FCalls.clear();
}

void TRecordingSession::Record(const TArgs& call)
{
    // A local copy serves the hook after the lock is gone, when another thread may already have
    // cleared FCalls or made it grow.
    std::string text = call.Text();
    {
        // The lock covers the append alone. The order of texts in FCalls is the order in which
        // threads get this lock.
        std::lock_guard<std::mutex> guard(FLock);
        FCalls.push_back(text);
    }
    // Since the lock is free by now, the hook may block, or call Calls() and Clear(), without
    // stopping other threads from recording. A hook that makes a recording call itself comes back
    // here and must end that recursion.
    if (FAfterRecord)
        FAfterRecord(text);
}

// Arguments are recorded in parameter order: ("W1", "0", "v", 1, 1) gives
// "SetComponentValue|W1|0|v|1|1". The other recording methods follow the same pattern, and tests
// compare these exact texts, so a changed name or order breaks them.
void TRecordingSession::SetComponentValue(const char* window, const char* component, const char* value,
                                          int32_t number, uint8_t flag)
{
    Record(TArgs("SetComponentValue")(window)(component)(value)(number)(flag));
}

void TRecordingSession::SetComponentAttribute(const char* window, const char* component, const char* attribute,
                                              const char* value)
{
    Record(TArgs("SetComponentAttribute")(window)(component)(attribute)(value));
}

void TRecordingSession::CreateWindowType(const char* type, const char* definition)
{
    Record(TArgs("CreateWindowType")(type)(definition));
}

// A null text gives "ServerError|" with its bar, unlike a call without arguments, such as
// SendPacket, which is recorded as the bare name.
void TRecordingSession::ServerError(const char* text)
{
    Record(TArgs("ServerError")(text));
}

void TRecordingSession::EndOfFields(const char* token, const char* definition, int32_t x, int32_t y,
                                    int32_t width, int32_t height, const char* title)
{
    Record(TArgs("EndOfFields")(token)(definition)(x)(y)(width)(height)(title));
}

void TRecordingSession::CreateWindow(const char* token, const char* type, int32_t x, int32_t y, int32_t width,
                                     int32_t height, const char* title)
{
    Record(TArgs("CreateWindow")(token)(type)(x)(y)(width)(height)(title));
}

void TRecordingSession::ShowDocument(const char* url, const char* target)
{
    Record(TArgs("ShowDocument")(url)(target));
}

void TRecordingSession::DestroyWindow(const char* token)
{
    Record(TArgs("DestroyWindow")(token));
}

void TRecordingSession::SendPacket()
{
    Record(TArgs("SendPacket"));
}

// Left to the writer so that a test sees the line in the server's own format; the result is in out
// and nothing is recorded.
void TRecordingSession::AddCellPanel(const char* name, const char* type, const char* text, int32_t x, int32_t y,
                                     int32_t width, int32_t height, char* out)
{
    FWriter->AddCellPanel(name, type, text, x, y, width, height, out);
}

void TRecordingSession::SendAttributeLine(const char* component, const char* attribute, const char* qualifier,
                                          const char* value, char* out)
{
    FWriter->SendAttributeLine(component, attribute, qualifier, value, out);
}

TOmDelegate& TRecordingSession::GetPacketSink(TOmDelegate& out)
{
    // Held until out has its copy, so that a SetPacketSink on another thread cannot change the
    // sink halfway through.
    std::lock_guard<std::mutex> guard(FLock);
    out = FSink;
    return out;
}

void TRecordingSession::SetPacketSink(TOmDelegate sink)
{
    {
        // This inner block ends before Record is called, because Record takes the same lock and
        // would otherwise wait for itself.
        std::lock_guard<std::mutex> guard(FLock);
        FSink = sink;
    }
    // Only the name is recorded; a test that wants the sink itself reads it with GetPacketSink.
    Record(TArgs("SetPacketSink"));
}

// The parts of the location are recorded one by one, n before m at the end, and are not joined.
// With name "grid", suffix "x", n 1 and m 2 the text holds "|grid|x|" and ends in "|1|2", whereas
// FormatLocation would write "grid/2,1/x".
void TRecordingSession::SetComponentValueAt(const char* window, const char* name, const char* suffix,
                                            const char* value, int32_t number, uint8_t flag, int32_t n, int32_t m)
{
    Record(TArgs("SetComponentValueAt")(window)(name)(suffix)(value)(number)(flag)(n)(m));
}

void TRecordingSession::SetComponentAttributeAt(const char* window, const char* name, const char* suffix,
                                                const char* attribute, const char* value, int32_t n, int32_t m)
{
    Record(TArgs("SetComponentAttributeAt")(window)(name)(suffix)(attribute)(value)(n)(m));
}

const char* TRecordingSession::FormatLocation(const char* name, const char* suffix, int32_t n, int32_t m,
                                              char* out)
{
    return FWriter->FormatLocation(name, suffix, n, m, out);
}

bool TRecordingSession::IsLocation(const char* text)
{
    return FWriter->IsLocation(text);
}

void TRecordingSession::ParseLocation(const char* text, char* name, int32_t* n, int32_t* m, char* suffix)
{
    FWriter->ParseLocation(text, name, n, m, suffix);
}

void TRecordingSession::SendBuffered()
{
    Record(TArgs("SendBuffered"));
}

void TRecordingSession::OpenDialog(const char* token)
{
    Record(TArgs("OpenDialog")(token));
}

void TRecordingSession::SendFile(const char* token, const char* text1, int32_t number, const char* text2)
{
    Record(TArgs("SendFile")(token)(text1)(number)(text2));
}

void TRecordingSession::CreatePage(const char* text1, const char* text2, const char* text3, const char* text4)
{
    Record(TArgs("CreatePage")(text1)(text2)(text3)(text4));
}

void TRecordingSession::SendResponse()
{
    Record(TArgs("SendResponse"));
}

void TRecordingSession::SetPollTime(int32_t pollTime)
{
    Record(TArgs("SetPollTime")(pollTime));
}

void TRecordingSession::RequestAuthentication(const char* text1, const char* text2)
{
    Record(TArgs("RequestAuthentication")(text1)(text2));
}

void TRecordingSession::SendAuthTicket(const char* ticket)
{
    Record(TArgs("SendAuthTicket")(ticket));
}

void TRecordingSession::ExecuteMenuItem(const char* command)
{
    Record(TArgs("ExecuteMenuItem")(command));
}

void TRecordingSession::Exit()
{
    Record(TArgs("Exit"));
}

IOmHostSession* TRecordingSession::QueryVersion(uint32_t version)
{
    // The major number sits above the low 16 bits, so one integer comparison orders major first,
    // then minor. A client at 0x10007 gets the object for 0x10007 and null for 0x10008.
    return version <= FVersion.load() ? this : nullptr;
}

void TRecordingSession::SaveUrlToFile(const char* url, const char* fileName)
{
    Record(TArgs("SaveUrlToFile")(url)(fileName));
}

void TRecordingSession::Print(const char* text1, const char* text2)
{
    Record(TArgs("Print")(text1)(text2));
}

IOmSharedText* TRecordingSession::FormatItemList(const IOmItemList* list)
{
    // The writer's text is passed on with its reference, which the caller releases.
    return FWriter->FormatItemList(list);
}

void TRecordingSession::ShowWorkingDialog(const char* title, const char* text, uint8_t show)
{
    Record(TArgs("ShowWorkingDialog")(title)(text)(show));
}

void TRecordingSession::CloseWorkingDialog()
{
    Record(TArgs("CloseWorkingDialog"));
}

void TRecordingSession::ShowErrorDialog(const char* text)
{
    Record(TArgs("ShowErrorDialog")(text));
}

void TRecordingSession::RegisterSeeplineChannel(const char* t1, const char* t2, const char* t3, const char* t4,
                                                const char* t5, uint8_t flag)
{
    Record(TArgs("RegisterSeeplineChannel")(t1)(t2)(t3)(t4)(t5)(flag));
}

void TRecordingSession::AlertWithIcon(const char* t1, const char* t2, const char* t3, const char* t4,
                                      const char* t5)
{
    Record(TArgs("AlertWithIcon")(t1)(t2)(t3)(t4)(t5));
}

// The number is recorded between the texts, where the parameter stands, not after them.
void TRecordingSession::AlertWithAnimatedIcons(const char* t1, const char* t2, int32_t number, const char* t3,
                                               const char* t4, const char* t5)
{
    Record(TArgs("AlertWithAnimatedIcons")(t1)(t2)(number)(t3)(t4)(t5));
}

void TRecordingSession::HideIcon(const char* t1)
{
    Record(TArgs("HideIcon")(t1));
}

void TRecordingSession::AlertWithPopup(const char* t1, const char* t2, const char* t3, const char* t4,
                                       int32_t number, const char* t5, const char* t6)
{
    Record(TArgs("AlertWithPopup")(t1)(t2)(t3)(t4)(number)(t5)(t6));
}

void TRecordingSession::AlertWithBringToFront(const char* t1, const char* t2)
{
    Record(TArgs("AlertWithBringToFront")(t1)(t2));
}

void TRecordingSession::ShowIcon(const char* t1, const char* t2, const char* t3, const char* t4)
{
    Record(TArgs("ShowIcon")(t1)(t2)(t3)(t4));
}

void TRecordingSession::SetSeeplineChannelToken(const char* t1, const char* t2)
{
    Record(TArgs("SetSeeplineChannelToken")(t1)(t2));
}

void TRecordingSession::StartOmbrel(const char* t1, int32_t number, const char* t2, const char* t3,
                                    const char* t4, const char* t5)
{
    Record(TArgs("StartOmbrel")(t1)(number)(t2)(t3)(t4)(t5));
}

}  // namespace omtest
