#include "WebFileSession.h"

#include "om/WebFiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

namespace {

constexpr std::string_view SessionIdLine = "SessionId:";
constexpr std::string_view OpenDialogLine = "OpenDialog:";
constexpr std::string_view SendFileLine = "SendFile:";
// The longest line of the output kept while it comes in pieces: what is
// looked for is a short line.
constexpr std::size_t MaxPartialLine = 64 * 1024;

std::mutex GSessionsLock;
std::map<std::string, std::weak_ptr<TOmWebFileSession>, std::less<>> GSessions;

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

// A line that may be one looked for, or the start of one.
bool MayMatter(std::string_view line)
{
    for (const std::string_view start : {SessionIdLine, OpenDialogLine, SendFileLine})
        if (StartsWith(line, start) || StartsWith(start, line))
            return true;
    return false;
}

// The file of "SendFile:<window>:<file>:<number>,<name>", read as the page
// reads it: the file ends at the first ":" followed by a number and a ",".
std::optional<std::string_view> OfferedFile(std::string_view fields)
{
    const auto first = fields.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    for (auto colon = fields.find(':', first + 1); colon != std::string_view::npos;
         colon = fields.find(':', colon + 1)) {
        std::size_t at = colon + 1;
        if (at < fields.size() && fields[at] == '-')
            ++at;
        const std::size_t digits = at;
        while (at < fields.size() && fields[at] >= '0' && fields[at] <= '9')
            ++at;
        if (at > digits && at < fields.size() && fields[at] == ',')
            return fields.substr(first + 1, colon - first - 1);
    }
    return std::nullopt;
}

void RemoveFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

void RunAll(const std::vector<std::function<void()>>& stops)
{
    for (const auto& stop : stops)
        if (stop)
            stop();
}

uint64_t NextUpload()
{
    static std::atomic<uint64_t> next{0};
    return ++next;
}

}  // namespace

TOmWebFileSession::TOmWebFileSession(std::string client, std::string local)
    : FClient(std::move(client)), FLocal(std::move(local))
{
}

std::shared_ptr<TOmWebFileSession> TOmWebFileSession::Find(std::string_view id)
{
    if (id.empty())
        return nullptr;
    std::lock_guard guard(GSessionsLock);
    const auto found = GSessions.find(id);
    return found == GSessions.end() ? nullptr : found->second.lock();
}

std::string TOmWebFileSession::Id() const
{
    std::lock_guard guard(FLock);
    return FId;
}

void TOmWebFileSession::Register(std::string id)
{
    std::string previous;
    {
        std::lock_guard guard(FLock);
        if (FEnded || id == FId)
            return;
        previous = std::exchange(FId, id);
    }
    std::lock_guard guard(GSessionsLock);
    if (const auto found = GSessions.find(previous); found != GSessions.end() && found->second.lock().get() == this)
        GSessions.erase(found);
    // Two connections never hold one session; a later one resumes it.
    GSessions[std::move(id)] = weak_from_this();
}

// --- The lines ----------------------------------------------------------------------

void TOmWebFileSession::Output(std::string_view text)
{
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        std::string_view line = text.substr(start, end - start);
        if (!FPartial.empty() || FPartialDropped) {
            if (!FPartialDropped) {
                FPartial.append(line);
                OutputLine(FPartial);
            }
            FPartial.clear();
            FPartialDropped = false;
            continue;
        }
        OutputLine(line);
    }
    // A line continued by the next text: kept only while it may matter.
    if (start < text.size() && !FPartialDropped) {
        FPartial.append(text.substr(start));
        if (FPartial.size() > MaxPartialLine || !MayMatter(FPartial)) {
            FPartial.clear();
            FPartialDropped = true;
        }
    }
}

void TOmWebFileSession::OutputLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty() || (line[0] != 'S' && line[0] != 'O'))
        return;
    if (StartsWith(line, SessionIdLine)) {
        Register(std::string(line.substr(SessionIdLine.size())));
    } else if (StartsWith(line, OpenDialogLine)) {
        std::lock_guard guard(FLock);
        if (!FEnded)
            FDialogs.emplace_back().Window = line.substr(OpenDialogLine.size());
    } else if (StartsWith(line, SendFileLine)) {
        const auto file = OfferedFile(line.substr(SendFileLine.size()));
        std::lock_guard guard(FLock);
        if (file && !FEnded)
            FOffers.emplace_back(*file);
    }
}

std::optional<std::string> TOmWebFileSession::Input(std::string_view line)
{
    // "A|<window>|OpenDialog|<action>|<value>": the action is the file, or
    // a word for none.
    if (!StartsWith(line, "A|"))
        return std::nullopt;
    std::string_view rest = line.substr(2);
    const auto take = [&rest] {
        const auto bar = rest.find('|');
        const std::string_view field = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        return field;
    };
    const std::string_view window = take();
    if (take() != "OpenDialog")
        return std::nullopt;
    const std::string_view action = take();
    std::vector<std::function<void()>> stops;
    std::vector<std::string> remove;
    bool named;
    {
        std::lock_guard guard(FLock);
        auto dialog = std::find_if(FDialogs.begin(), FDialogs.end(), [&](const TDialog& each) {
            return each.Window == window && each.Stored && each.Path == action;
        });
        named = dialog != FDialogs.end();
        if (named) {
            // The application takes the file: it is its own from now on.
            FDialogs.erase(dialog);
        } else {
            dialog = std::find_if(FDialogs.begin(), FDialogs.end(),
                                  [&](const TDialog& each) { return each.Window == window; });
            if (dialog != FDialogs.end())
                CloseDialog(static_cast<std::size_t>(dialog - FDialogs.begin()), stops, remove);
        }
    }
    RunAll(stops);
    RemoveFiles(remove);
    if (named || action == webFiles::Cancelled || action == webFiles::Failed)
        return std::nullopt;
    return "A|" + std::string(window) + "|OpenDialog|" + webFiles::Failed + "|" + webFiles::NotSentReason;
}

std::vector<std::string> TOmWebFileSession::End()
{
    std::vector<std::string> told;
    std::vector<std::function<void()>> stops;
    std::vector<std::string> remove;
    std::string id;
    {
        std::lock_guard guard(FLock);
        if (FEnded)
            return told;
        FEnded = true;
        id = FId;
        while (!FDialogs.empty()) {
            if (FDialogs.front().Upload != 0)
                told.push_back("A|" + FDialogs.front().Window + "|OpenDialog|" + webFiles::Failed + "|" +
                               webFiles::EndedReason);
            CloseDialog(0, stops, remove);
        }
        FOffers.clear();
    }
    {
        std::lock_guard guard(GSessionsLock);
        if (const auto found = GSessions.find(id); found != GSessions.end() && found->second.lock().get() == this)
            GSessions.erase(found);
    }
    RunAll(stops);
    RemoveFiles(remove);
    return told;
}

void TOmWebFileSession::CloseDialog(std::size_t index, std::vector<std::function<void()>>& stops,
                                    std::vector<std::string>& remove)
{
    TDialog& dialog = FDialogs[index];
    if (dialog.Stored)
        remove.push_back(dialog.Path);
    else if (dialog.Upload != 0) {
        FReserved -= dialog.Length;
        stops.push_back(std::move(dialog.Stop));
    }
    FDialogs.erase(FDialogs.begin() + static_cast<std::ptrdiff_t>(index));
}

// --- Requests -----------------------------------------------------------------------

bool TOmWebFileSession::DialogWaits(std::string_view window) const
{
    std::lock_guard guard(FLock);
    return !FEnded && std::any_of(FDialogs.begin(), FDialogs.end(), [&](const TDialog& dialog) {
               return dialog.Window == window && dialog.Upload == 0;
           });
}

TOmWebFileSession::TTake TOmWebFileSession::TakeDialog(std::string_view window, uint64_t length, uint64_t limit,
                                                        std::function<void()> stop, uint64_t& number)
{
    std::lock_guard guard(FLock);
    const auto dialog = std::find_if(FDialogs.begin(), FDialogs.end(), [&](const TDialog& each) {
        return each.Window == window && each.Upload == 0;
    });
    if (FEnded || dialog == FDialogs.end())
        return TTake::NoDialog;
    if (length > limit || FSent + FReserved > limit - length)
        return TTake::SessionFull;
    number = NextUpload();
    dialog->Upload = number;
    dialog->Length = length;
    dialog->Stop = std::move(stop);
    FReserved += length;
    return TTake::Taken;
}

bool TOmWebFileSession::Stored(uint64_t number, const std::string& path, uint64_t bytes)
{
    std::lock_guard guard(FLock);
    const auto dialog = std::find_if(FDialogs.begin(), FDialogs.end(),
                                     [&](const TDialog& each) { return each.Upload == number; });
    if (dialog == FDialogs.end())
        return false;
    FReserved -= dialog->Length;
    FSent += bytes;
    dialog->Stored = true;
    dialog->Path = path;
    dialog->Stop = nullptr;
    return true;
}

void TOmWebFileSession::Failed(uint64_t number)
{
    if (number == 0)
        return;
    std::lock_guard guard(FLock);
    const auto dialog = std::find_if(FDialogs.begin(), FDialogs.end(),
                                     [&](const TDialog& each) { return each.Upload == number; });
    if (dialog == FDialogs.end())
        return;
    FReserved -= dialog->Length;
    dialog->Upload = 0;
    dialog->Length = 0;
    dialog->Stop = nullptr;
}

bool TOmWebFileSession::Offered(std::string_view file, bool take)
{
    std::lock_guard guard(FLock);
    const auto offer = std::find(FOffers.begin(), FOffers.end(), file);
    if (FEnded || offer == FOffers.end())
        return false;
    if (take)
        FOffers.erase(offer);
    return true;
}

// --- The connection -----------------------------------------------------------------

namespace {

class TWebFilesConnection final : public TOmNetworkConnection {
public:
    explicit TWebFilesConnection(TOmNetworkConnection* inner)
        : FInner(inner), FFiles(std::make_shared<TOmWebFileSession>(inner->GetPeerAddress(), inner->GetLocalAddress()))
    {
        FInner->AddRef();
        FInner->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TWebFilesConnection::Relay));
        FInner->GetInputDrainedEvent().AddListener(OmMakeDelegate(this, &TWebFilesConnection::RelayDrained));
    }
    ~TWebFilesConnection() override
    {
        FInner->GetConnectionEvent().RemoveListener(OmMakeDelegate(this, &TWebFilesConnection::Relay));
        FInner->GetInputDrainedEvent().RemoveListener(OmMakeDelegate(this, &TWebFilesConnection::RelayDrained));
        FFiles->End();
        FInner->Release();
    }

    void StartReading() override { FInner->StartReading(); }
    bool Send(std::string text) override
    {
        std::lock_guard guard(FOutputLock);
        FFiles->Output(text);
        return FInner->Send(std::move(text));
    }
    bool Hold(std::string text) override
    {
        std::lock_guard guard(FOutputLock);
        FFiles->Output(text);
        return FInner->Hold(std::move(text));
    }
    std::string GetPeerAddress() override { return FInner->GetPeerAddress(); }
    std::string GetLocalAddress() override { return FInner->GetLocalAddress(); }
    bool HasFailed() override { return FInner->HasFailed(); }
    int32_t GetFailureCode() override { return FInner->GetFailureCode(); }
    bool IsSecure() override { return FInner->IsSecure(); }
    void Shutdown() override { FInner->Shutdown(); }
    bool PeerClosed() override { return FInner->PeerClosed(); }

private:
    // The reading thread's. The session may let this connection go as it
    // takes the end: nothing is touched after the last notification.
    void Relay(const char* line)
    {
        if (line == nullptr) {
            for (const std::string& told : FFiles->End())
                GetConnectionEvent().Notify(told.c_str());
            GetConnectionEvent().Notify(nullptr);
            return;
        }
        if (const auto replaced = FFiles->Input(line)) {
            GetConnectionEvent().Notify(replaced->c_str());
            return;
        }
        GetConnectionEvent().Notify(line);
    }
    void RelayDrained() { GetInputDrainedEvent().Notify(); }

    TOmNetworkConnection* const FInner;
    const std::shared_ptr<TOmWebFileSession> FFiles;
    // The output is seen in the order it goes.
    std::mutex FOutputLock;
};

}  // namespace

TOmNetworkConnection* OmWebFilesConnection(TOmNetworkConnection* connection)
{
    return new TWebFilesConnection(connection);
}
