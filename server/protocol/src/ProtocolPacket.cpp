/*
 * Turns a host's calls into text lines and hands them on as messages. Most line methods append to
 * a shared buffer; SendBuffered moves it into a queue, and SendPacket, EndPacket and SendResponse
 * join queue and buffer, add an end marker and deliver the result to the sink. A few methods
 * format into the caller's memory instead. The held window, location and component names shorten
 * repeated names to empty fields and are cleared when the buffer is taken. One lock covers buffer,
 * queue, names and sink; another covers the thread record, which tells whether the calling thread
 * may write.
 */
#include "om/ProtocolPacket.h"

#include "LineText.h"
#include "om/Exceptions.h"
#include "om/ProtocolTexts.h"
#include "om/ProtocolTokens.h"
#include "om/SystemLog.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using om_protocol::AppendNumber;
using om_protocol::AppendPlain;
using om_protocol::PlainLine;
using om_protocol::View;
namespace texts = om::protocol;
namespace tokens = om::tokens;

namespace {

// A text that outlives the call returning it. The count starts at one, which belongs to the
// receiver; the private destructor leaves Release as the way to free it.
class TOmSharedText final : public IOmSharedText {
public:
    explicit TOmSharedText(std::string text) noexcept : FText(std::move(text)) {}

    int32_t AddRef() override { return FRefCount.Increment(); }
    int32_t Release() override
    {
        const int32_t count = FRefCount.Decrement();
        if (count == 0)
            delete this;
        return count;
    }
    const char* GetText() const override { return FText.c_str(); }

private:
    ~TOmSharedText() override = default;

    const std::string FText;
    TOmAtomicCounter FRefCount{1};
};

// The text and its terminating NUL into a caller's buffer.
void CopyOut(std::string_view text, char* out)
{
    if (out == nullptr)
        return;
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes. The
    // caller's buffer needs room for the text and one more character.
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

// The empty text when the name repeats the held one; otherwise the name, which
// becomes the held one.
std::string_view NextName(std::string& held, std::string_view name)
{
    // Successive names "W1", "W1", "W2" give "W1", "", "W2". The caller must hold FLock, since the
    // held name has to match the order of the lines.
    if (name == held)
        return {};
    held.assign(name);
    return name;
}

// Note the order: m is written before n. Name "G", suffix "x", n 2 and m 5 give "G/5,2/x".
std::string LocationText(std::string_view name, std::string_view suffix, int32_t n, int32_t m)
{
    std::string text(name);
    text += '/';
    AppendNumber(text, m);
    text += ',';
    AppendNumber(text, n);
    text += '/';
    text += suffix;
    return text;
}

// Leading decimal number as atoi reads it, kept within 32 bits.
int32_t LeadingNumber(const char* text)
{
    // strtol stops at the first character that is no digit, so "5,2/x" reads as 5, and text
    // without a number reads as 0. The clamp matters where long is wider than 32 bits.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

}  // namespace

TOmProtocolPacket::TOmProtocolPacket(TOmThreadRecordRef record, const TOmDelegate& sink)
    : FSink(sink), FVersion(texts::kInitialVersion), FThreadRecord(std::move(record))
{
}

TOmProtocolPacket::~TOmProtocolPacket()
{
    // Messages still queued are released without being sent.
    for (TOmOutgoingMessage* message : FQueue)
        message->Release();
    FSink = TOmDelegate{};
}

int32_t TOmProtocolPacket::Release()
{
    const int32_t count = FRefCount.Decrement();
    if (count == 0)
        delete this;
    return count;
}

// ---- Escaping and appending ----

std::string TOmProtocolPacket::EscapeText(std::string_view text, std::string_view specials) const
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, specials);
    return out;
}

// Appends text so that it cannot end its line, nor its field when the separator is among the
// specials. From kEscapingVersion on, a backslash goes before each special character and
// backslash, and LF becomes a backslash and "n". Below it, LF becomes a form feed, special
// characters are dropped and other backslashes stay. CR is dropped in both forms. With ":" as
// special, "a:b" becomes "a\:b" or "ab".
void TOmProtocolPacket::AppendEscaped(std::string& out, std::string_view text, std::string_view specials) const
{
    // Read once, so a version change during the call cannot mix both forms in one field.
    const bool escapes = FVersion.load(std::memory_order_relaxed) >= texts::kEscapingVersion;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool special = specials.find(c) != std::string_view::npos;
        if (!special && c != '\\' && c != '\n' && c != '\r')
            continue;
        // Flushes the untouched run before this character; the character itself is then written,
        // replaced or dropped below.
        out.append(text, start, i - start);
        start = i + 1;
        if (c == '\r')
            continue;
        if (escapes) {
            out += '\\';
            out += c == '\n' ? 'n' : c;
        } else if (c == '\n') {
            out += '\f';
        } else if (!special) {
            out += c;
        }
    }
    out.append(text, start);
}

// Writes a colon before each field and escapes colons inside it, so the number of fields stays
// readable. A null field still takes its place as an empty one.
void TOmProtocolPacket::AppendColonFields(std::string& line, std::initializer_list<const char*> fields) const
{
    for (const char* field : fields) {
        line += ':';
        AppendEscaped(line, View(field), ":");
    }
}

void TOmProtocolPacket::AppendColonLine(std::string_view token, std::initializer_list<const char*> fields)
{
    std::string line(token);
    AppendColonFields(line, fields);
    line += '\n';
    AppendLine(line);
}

TOmThreadRecordRef TOmProtocolPacket::ThreadRecord() const
{
    std::lock_guard guard(FRecordLock);
    return FThreadRecord;
}

// Swaps in another record and returns the one held before; passing the same record changes
// nothing.
TOmThreadRecordRef TOmProtocolPacket::ExchangeThreadRecord(TOmThreadRecordRef record)
{
    std::lock_guard guard(FRecordLock);
    // This extra reference keeps the old record alive past the assignment, so it is not destroyed
    // while the lock is held.
    TOmThreadRecordRef previous = FThreadRecord;
    if (record.Get() != FThreadRecord.Get())
        FThreadRecord = std::move(record);
    return previous;
}

// Throws EExLogic when the calling thread may not write into this session. It passes when the
// threading model is not enforced or the packet has no record.
void TOmProtocolPacket::CheckLine(std::string_view line)
{
    if (!OmIsThreadingModelEnforced())
        return;
    // Works on its own reference, so an exchange by another thread cannot free the record during
    // the check.
    const TOmThreadRecordRef record = ThreadRecord();
    if (!record)
        return;
    const std::string refusal = record->CheckWriter();
    if (refusal.empty())
        return;
    // The line itself may carry a ticket or a user's value: only its token is logged.
    OmLogError(record->ApplicationName(), texts::kOffendingProtocol + ('"' + om_protocol::MaskLine(line) + '"'));
    // Refused to the writer: the session written to, and its client, go on untouched.
    throw EExLogic(refusal.c_str());
}

void TOmProtocolPacket::AppendChecked(std::string_view line)
{
    FBuffer += line;
}

void TOmProtocolPacket::AppendLine(std::string_view line)
{
    // Comes before the buffer is touched, so a refused line leaves no part of itself behind.
    CheckLine(line);
    TOmLockGuard guard(FLock);
    AppendChecked(line);
}

// ---- Transmission ----

void TOmProtocolPacket::ResetNames()
{
    // The next block of text must stand on its own: its first line has to carry full names,
    // because an empty field refers to an earlier line.
    FCurrentWindow.clear();
    FCurrentLocation.clear();
    FCurrentComponent.clear();
}

// Closes the buffered text as one queued message without delivering it. An empty buffer queues
// nothing.
void TOmProtocolPacket::SendBuffered()
{
    TOmLockGuard guard(FLock);
    if (FBuffer.empty())
        return;
    // Room is made first, so that push_back cannot fail after the message is allocated and lose
    // it.
    FQueue.reserve(FQueue.size() + 1);
    FQueue.push_back(new TOmOutgoingMessage(FBuffer));
    FBuffer.clear();
    ResetNames();
}

std::string TOmProtocolPacket::TakeText()
{
    return TakeText(0);
}

// Empties queue and buffer and returns their text in the order it was written. The reserve is
// extra room for the end marker the caller appends, which saves a second allocation.
std::string TOmProtocolPacket::TakeText(size_t reserve)
{
    TOmLockGuard guard(FLock);
    std::string text;
    if (FQueue.empty()) {
        // One block: no queued message needed in between.
        if (FBuffer.empty())
            return text;
        text.reserve(FBuffer.size() + reserve);
        text.append(FBuffer);
        FBuffer.clear();
        ResetNames();
        return text;
    }
    // Moves the rest of the buffer behind the queued messages, which keeps the order. It takes
    // FLock again while this method holds it, so the lock must be re-entrant.
    SendBuffered();
    size_t size = reserve;
    for (const TOmOutgoingMessage* message : FQueue)
        size += message->Text().size();
    text.reserve(size);
    for (TOmOutgoingMessage* message : FQueue) {
        text.append(message->Text());
        message->Release();
    }
    FQueue.clear();
    return text;
}

TOmDelegate TOmProtocolPacket::Sink() const
{
    TOmLockGuard guard(FLock);
    return FSink;
}

TOmDelegate& TOmProtocolPacket::GetPacketSink(TOmDelegate& out)
{
    out = Sink();
    return out;
}

void TOmProtocolPacket::SetPacketSink(TOmDelegate sink)
{
    TOmLockGuard guard(FLock);
    FSink = sink;
}

// Gives the message and its reference to the sink, which must release it. Without a sink, the loss
// is logged and the reference is dropped here.
void TOmProtocolPacket::Deliver(TOmOutgoingMessage* message)
{
    // The sink is copied under the lock but called outside it, so a slow sink does not block
    // writers.
    const TOmDelegate sink = Sink();
    if (sink.IsSet()) {
        OmInvokeDelegate<void(TOmOutgoingMessage*)>(sink, message);
        return;
    }
    const TOmThreadRecordRef record = ThreadRecord();
    OmLogWarning(record ? record->ApplicationName() : std::string(texts::kUnknownApplication),
                 texts::kReleasedWithoutSend);
    message->Release();
}

void TOmProtocolPacket::Transmit(std::string text, bool urgent)
{
    auto* message = new TOmOutgoingMessage(std::move(text));
    // Must come before Deliver: the sink may already have released the message when that returns.
    if (urgent)
        message->SetUrgent();
    Deliver(message);
}

void TOmProtocolPacket::SendPacket()
{
    SendPacket(false);
}

// The writer is checked before any text is taken, so a refused call leaves the gathered text in
// place for the session's own thread.
void TOmProtocolPacket::SendPacket(bool urgent)
{
    if (OmIsThreadingModelEnforced()) {
        const TOmThreadRecordRef record = ThreadRecord();
        if (const std::string refusal = record ? record->CheckWriter() : std::string(); !refusal.empty())
            throw EExLogic(refusal.c_str());
    }
    ClosePacket(urgent);
}

// Closes the packet like SendPacket(false), but without checking the calling thread.
void TOmProtocolPacket::EndPacket()
{
    ClosePacket(false);
}

void TOmProtocolPacket::ClosePacket(bool urgent)
{
    // The end marker's size is counted without its terminating NUL.
    std::string text = TakeText(sizeof texts::kEnd - 1);
    // Nothing gathered means nothing is sent, not even an end marker.
    if (text.empty())
        return;
    text += texts::kEnd;
    Transmit(std::move(text), urgent);
}

// Unlike ClosePacket, this sends a message even when nothing was gathered; it then holds the end
// marker alone.
void TOmProtocolPacket::SendResponse()
{
    std::string text = TakeText(sizeof texts::kEndResponse - 1);
    text += texts::kEndResponse;
    Transmit(std::move(text));
}

// ---- Lines with context names ----

void TOmProtocolPacket::SetComponentValue(const char* window, const char* component, const char* value,
                                          int32_t number, uint8_t flag)
{
    const std::string_view prefix = flag ? "Y:" : "N:";
    // The prefix is enough, as a log shows no more than the token. Checking here, before NextName
    // runs, keeps a refused call from changing the held window.
    CheckLine(prefix);
    // Held from choosing the window field to appending the line. Otherwise another thread's line
    // could slip in between, and an empty window field would refer to the wrong window.
    TOmLockGuard guard(FLock);
    std::string line(prefix);
    AppendPlain(line, NextName(FCurrentWindow, View(window)));
    line += ':';
    AppendPlain(line, View(component));
    line += ':';
    AppendNumber(line, number);
    line += ':';
    // As the last field, the value keeps its colons; backslashes and line breaks are still
    // treated.
    AppendEscaped(line, View(value), {});
    line += '\n';
    AppendChecked(line);
}

// Writes the value unescaped, unlike SetComponentValue, so its backslashes reach the line as
// given, apart from the one added at the end when needed.
void TOmProtocolPacket::SetComponentAttribute(const char* window, const char* component, const char* attribute,
                                              const char* value)
{
    CheckLine("Y:");
    TOmLockGuard guard(FLock);
    std::string line("Y:");
    AppendPlain(line, NextName(FCurrentWindow, View(window)));
    line += ':';
    AppendPlain(line, View(component));
    line += ':';
    AppendPlain(line, View(attribute));
    line += ':';
    const size_t valueStart = line.size();
    // The backslashes are counted in the written line, because AppendPlain drops a final CR and
    // may leave a backslash last.
    AppendPlain(line, View(value));
    // A value ending in an odd number of backslashes would escape the line end.
    size_t backslashes = 0;
    while (line.size() - backslashes > valueStart && line[line.size() - 1 - backslashes] == '\\')
        ++backslashes;
    // One trailing backslash becomes two, and three become four; two stay as they are, since they
    // already form a pair.
    if (backslashes % 2 != 0)
        line += '\\';
    line += '\n';
    AppendChecked(line);
}

void TOmProtocolPacket::SetComponentValueAt(const char* window, const char* name, const char* suffix,
                                            const char* value, int32_t number, uint8_t flag, int32_t n, int32_t m)
{
    // Keeps the held location and the line that uses it together. SetComponentValue takes the same
    // lock again, which relies on it being re-entrant.
    TOmLockGuard guard(FLock);
    // A repeated name leaves only the position: after "G/5,2/x", the next cell may read "/6,2/x".
    const std::string location = LocationText(NextName(FCurrentLocation, View(name)), View(suffix), n, m);
    SetComponentValue(window, location.c_str(), value, number, flag);
}

void TOmProtocolPacket::SetComponentAttributeAt(const char* window, const char* name, const char* suffix,
                                                const char* attribute, const char* value, int32_t n, int32_t m)
{
    TOmLockGuard guard(FLock);
    // Shares the held location with SetComponentValueAt, so a name written by either one shortens
    // the next use in both.
    const std::string location = LocationText(NextName(FCurrentLocation, View(name)), View(suffix), n, m);
    SetComponentAttribute(window, location.c_str(), attribute, value);
}

// Formats the line into the caller's buffer and does not add it to the packet. The buffer must
// hold the whole line, escapes included, and its NUL; a null buffer is skipped.
void TOmProtocolPacket::AddCellPanel(const char* name, const char* type, const char* text, int32_t x, int32_t y,
                                     int32_t width, int32_t height, char* out)
{
    // For this type the caller gets an empty text, and the held component stays as it was.
    if (View(type) == "CellPanel") {
        CopyOut({}, out);
        return;
    }
    std::string line(":");
    AppendPlain(line, View(name));
    line += ':';
    AppendPlain(line, View(type));
    line += ':';
    AppendEscaped(line, View(text), ":");
    line += ':';
    AppendNumber(line, x);
    line += ',';
    AppendNumber(line, y);
    line += ':';
    AppendNumber(line, width);
    line += ',';
    AppendNumber(line, height);
    line += ":L\n";
    CopyOut(line, out);
    TOmLockGuard guard(FLock);
    // The name was written in full, so attribute lines for this component that follow can leave it
    // out.
    FCurrentComponent.assign(View(name));
}

// Formats into the caller's buffer, like AddCellPanel, and needs the same room there. For
// component "B1", attribute "Color" and value "red", the line is ":B1:A:Color:red"; the next one
// for "B1" starts with "::A:".
void TOmProtocolPacket::SendAttributeLine(const char* component, const char* attribute, const char* qualifier,
                                          const char* value, char* out)
{
    std::string line(":");
    {
        // The lock covers only the held name, as the rest of the line is local.
        TOmLockGuard guard(FLock);
        AppendPlain(line, NextName(FCurrentComponent, View(component)));
    }
    line += ":A:";
    AppendPlain(line, View(attribute));
    line += ':';
    // A qualifier goes between dollar signs directly before the value: "$q$red". An empty or null
    // one leaves out the signs too.
    if (!View(qualifier).empty()) {
        line += '$';
        AppendPlain(line, View(qualifier));
        line += '$';
    }
    AppendPlain(line, View(value));
    line += '\n';
    CopyOut(line, out);
}

// ---- Locations and lists ----

const char* TOmProtocolPacket::FormatLocation(const char* name, const char* suffix, int32_t n, int32_t m, char* out)
{
    // Writes the name in full each time, without using the held location.
    CopyOut(LocationText(View(name), View(suffix), n, m), out);
    return out;
}

// Looks only at the order of the separators: a slash, a later comma, then another slash. "G/5,2/x"
// passes and "G/5,2" does not, while "a/,/" passes too, as the numbers are not checked.
bool TOmProtocolPacket::IsLocation(const char* text)
{
    const std::string_view location = View(text);
    const size_t slash = location.find('/');
    if (slash == std::string_view::npos)
        return false;
    const size_t comma = location.find(',', slash);
    return comma != std::string_view::npos && location.find('/', comma + 1) != std::string_view::npos;
}

// Takes apart what LocationText builds: "G/5,2/x" gives name "G", m 5, n 2 and suffix "x". It
// writes each part as soon as its separator is found, so text that ends early leaves the remaining
// outputs untouched. Callers should set them beforehand or ask IsLocation first. Null outputs are
// skipped.
void TOmProtocolPacket::ParseLocation(const char* text, char* name, int32_t* n, int32_t* m, char* suffix)
{
    const std::string_view location = View(text);
    const size_t slash = location.find('/');
    if (slash == std::string_view::npos)
        return;
    CopyOut(location.substr(0, slash), name);
    const size_t comma = location.find(',', slash + 1);
    if (comma == std::string_view::npos)
        return;
    // Reading from the original pointer is sound because the view starts at it and the text ends
    // with a NUL; the number stops at the comma.
    if (m != nullptr)
        *m = LeadingNumber(text + slash + 1);
    const size_t second = location.find('/', comma + 1);
    if (second == std::string_view::npos)
        return;
    if (n != nullptr)
        *n = LeadingNumber(text + comma + 1);
    CopyOut(location.substr(second + 1), suffix);
}

// Joins the items with commas and treats commas inside them as special: "a,b" and "c" give
// "a\,b,c" with escaping and "ab,c" without. A null list gives an empty text. The caller must
// release the result.
IOmSharedText* TOmProtocolPacket::FormatItemList(const IOmItemList* list)
{
    std::string text;
    const int32_t count = list ? list->Count() : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        AppendEscaped(text, View(list->Item(i)), ",");
    }
    return new TOmSharedText(std::move(text));
}

IOmHostSession* TOmProtocolPacket::QueryVersion(uint32_t version)
{
    // A version equal to the packet's own is accepted; a higher one gives null. No reference is
    // added here.
    return version <= GetProtocolVersion() ? this : nullptr;
}

// ---- Plain lines ----

void TOmProtocolPacket::CreateWindowType(const char* type, const char* definition)
{
    std::string line("CreateWindowType:");
    AppendPlain(line, View(type));
    line += '\n';
    // The definition is copied raw because its line breaks are part of it; the type name above
    // must stay on one line.
    line += View(definition);
    line += texts::kEndOfFields;
    AppendLine(line);
}

void TOmProtocolPacket::ServerError(const char* text)
{
    std::string line("ServerError:");
    AppendEscaped(line, View(text), {});
    line += '\n';
    AppendLine(line);
}

// Only the definition reaches the line; the other arguments are ignored.
void TOmProtocolPacket::EndOfFields(const char*, const char* definition, int32_t, int32_t, int32_t, int32_t,
                                    const char*)
{
    std::string line(View(definition));
    line += texts::kEndOfFields;
    AppendLine(line);
}

void TOmProtocolPacket::CreateWindow(const char* token, const char* type, int32_t x, int32_t y, int32_t width,
                                     int32_t height, const char* title)
{
    // A position of -1 is written as "C", so x -1 and y 40 give "C,40". Width and height below are
    // written as plain numbers, even when they are -1.
    const auto position = [](std::string& line, int32_t value) {
        if (value == -1)
            line += 'C';
        else
            AppendNumber(line, value);
    };
    std::string line("CreateWindow:");
    AppendPlain(line, View(type));
    line += ':';
    AppendPlain(line, View(token));
    line += ':';
    position(line, x);
    line += ',';
    position(line, y);
    line += ':';
    AppendNumber(line, width);
    line += ',';
    AppendNumber(line, height);
    line += ':';
    AppendPlain(line, View(title));
    line += '\n';
    AppendLine(line);
}

void TOmProtocolPacket::ShowDocument(const char* url, const char* target)
{
    // The target goes before the address, the reverse of the parameter order. The address comes
    // last because PlainLine does not escape its colons.
    AppendLine(PlainLine("ShowDocument", {View(target), View(url)}));
}

void TOmProtocolPacket::DestroyWindow(const char* token)
{
    AppendLine(PlainLine("DestroyWindow", {View(token)}));
}

void TOmProtocolPacket::OpenDialog(const char* token)
{
    AppendLine(PlainLine("OpenDialog", {View(token)}));
}

void TOmProtocolPacket::SendFile(const char* token, const char* text1, int32_t number, const char* text2)
{
    std::string line("SendFile:");
    AppendPlain(line, View(token));
    line += ':';
    AppendPlain(line, View(text1));
    line += ':';
    AppendNumber(line, number);
    line += ',';
    AppendPlain(line, View(text2));
    line += '\n';
    AppendLine(line);
}

void TOmProtocolPacket::CreatePage(const char* text1, const char* text2, const char* text3, const char* text4)
{
    AppendLine(PlainLine("CreatePage", {View(text1), View(text2), View(text3), View(text4)}));
}

void TOmProtocolPacket::SetPollTime(int32_t pollTime)
{
    std::string line(tokens::PT);
    line += ':';
    AppendNumber(line, pollTime);
    line += '\n';
    AppendLine(line);
}

void TOmProtocolPacket::RequestAuthentication(const char* text1, const char* text2)
{
    AppendLine(PlainLine(tokens::AREQ, {View(text1), View(text2)}));
}

void TOmProtocolPacket::SendAuthTicket(const char* ticket)
{
    AppendLine(PlainLine(tokens::ATKT, {View(ticket)}));
}

void TOmProtocolPacket::ExecuteMenuItem(const char* command)
{
    AppendLine(PlainLine(tokens::DM, {View(command)}));
}

void TOmProtocolPacket::Exit()
{
    ExecuteMenuItem("Exit");
}

void TOmProtocolPacket::SaveUrlToFile(const char* url, const char* fileName)
{
    std::string line(tokens::SvUrl);
    line += ':';
    // The file name comes first with its colons treated, so it cannot be split; the address after
    // it keeps its own colons.
    AppendEscaped(line, View(fileName), ":");
    line += ':';
    AppendPlain(line, View(url));
    line += '\n';
    AppendLine(line);
}

void TOmProtocolPacket::Print(const char* text1, const char* text2)
{
    std::string line(tokens::Print);
    line += ':';
    AppendPlain(line, View(text1));
    line += ':';
    // Only this last field is escaped; the one before it is written as given, colons included.
    AppendEscaped(line, View(text2), {});
    line += '\n';
    AppendLine(line);
}

// Sends everything gathered so far together with this line, marked urgent. Lines written earlier
// therefore go out now, and later ones start a new packet with full names.
void TOmProtocolPacket::ShowWorkingDialog(const char* title, const char* text, uint8_t show)
{
    std::string line(tokens::ShWrkDlg);
    line += show ? ":1" : ":0";
    AppendColonFields(line, {title, text});
    line += '\n';
    AppendLine(line);
    // Shown while the work it announces runs.
    SendPacket(true);
}

void TOmProtocolPacket::CloseWorkingDialog()
{
    std::string line(tokens::ClWrkDlg);
    line += '\n';
    AppendLine(line);
}

void TOmProtocolPacket::ShowErrorDialog(const char* text)
{
    std::string line(tokens::ShErrDlg);
    line += ':';
    // Colons need no escape here, since the text is the only field and runs to the line end.
    AppendEscaped(line, View(text), {});
    line += '\n';
    AppendLine(line);
}

// ---- Server-push channel ----

void TOmProtocolPacket::RegisterSeeplineChannel(const char* t1, const char* t2, const char* t3, const char* t4,
                                                const char* t5, uint8_t flag)
{
    std::string line(tokens::CDA);
    AppendColonFields(line, {t1, t2, t3, t4, t5});
    // The flag follows the five texts as a last field of its own, written as 1 for any value but
    // zero.
    line += flag ? ":1\n" : ":0\n";
    AppendLine(line);
}

void TOmProtocolPacket::AlertWithIcon(const char* t1, const char* t2, const char* t3, const char* t4,
                                      const char* t5)
{
    AppendColonLine(tokens::AWI, {t1, t2, t3, t4, t5});
}

void TOmProtocolPacket::AlertWithAnimatedIcons(const char* t1, const char* t2, int32_t number, const char* t3,
                                               const char* t4, const char* t5)
{
    std::string line(tokens::AWAI);
    AppendColonFields(line, {t1, t2});
    line += ':';
    // The number sits between the second and third text, so the fields are appended in two parts
    // to keep the parameter order.
    AppendNumber(line, number);
    AppendColonFields(line, {t3, t4, t5});
    line += '\n';
    AppendLine(line);
}

void TOmProtocolPacket::HideIcon(const char* t1)
{
    AppendColonLine(tokens::DLHI, {t1});
}

void TOmProtocolPacket::AlertWithPopup(const char* t1, const char* t2, const char* t3, const char* t4,
                                       int32_t number, const char* t5, const char* t6)
{
    std::string line(tokens::AWP);
    AppendColonFields(line, {t1, t2, t3, t4});
    line += ':';
    AppendNumber(line, number);
    // Colons in the texts are escaped on both sides of the number, so it stays the fifth field
    // whatever the texts hold.
    AppendColonFields(line, {t5, t6});
    line += '\n';
    AppendLine(line);
}

void TOmProtocolPacket::AlertWithBringToFront(const char* t1, const char* t2)
{
    AppendColonLine(tokens::AWBTF, {t1, t2});
}

void TOmProtocolPacket::ShowIcon(const char* t1, const char* t2, const char* t3, const char* t4)
{
    AppendColonLine(tokens::DLSI, {t1, t2, t3, t4});
}

void TOmProtocolPacket::SetSeeplineChannelToken(const char* t1, const char* t2)
{
    AppendColonLine(tokens::SCHOK, {t1, t2});
}

void TOmProtocolPacket::StartOmbrel(const char* t1, int32_t number, const char* t2, const char* t3, const char* t4,
                                    const char* t5)
{
    std::string line(tokens::StOmb);
    AppendColonFields(line, {t1});
    line += ':';
    AppendNumber(line, number);
    AppendColonFields(line, {t2, t3, t4, t5});
    line += '\n';
    AppendLine(line);
}
