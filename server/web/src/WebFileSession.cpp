/*
 * Keeps what one WebSocket session may do with the folder of files, and learns it from the text
 * passing both ways. TOmWebFileLines reads the server's output for the identifier, dialogs and
 * offers, and checks the browser's answers; at the first dialog or offer it makes a
 * TOmWebFileSession, which HTTP requests reach through Find. An upload moves a dialog from waiting
 * through TakeDialog to Stored, or back to waiting through Failed, until Answered or End closes
 * it. The state is shared between threads: lists change under a lock, while stop functions and
 * file removals run after it is released.
 */
#include "WebFileSession.h"

#include "om/WebFiles.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

namespace {

constexpr std::string_view SessionIdLine = "SessionId:";
constexpr std::string_view OpenDialogLine = "OpenDialog:";
constexpr std::string_view SendFileLine = "SendFile:";
// The longest line of the output kept while it comes in pieces: what is
// looked for is a short line.
constexpr std::size_t MaxPartialLine = 64 * 1024;

std::mutex GSessionsLock;
// Weak pointers, so that an entry does not keep a session alive: the owning TOmWebFileLines and
// requests in progress do. Files() takes this map's lock while it holds the FLock of
// TOmWebFileLines, so code under the map's lock must not reach for that one.
std::map<std::string, std::weak_ptr<TOmWebFileSession>, std::less<>> GSessions;

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

// A line that may be one looked for, or the start of one.
bool MayMatter(std::string_view line)
{
    // Tested both ways because the line may still be incomplete: "OpenDialog:7" starts with a
    // start looked for, while "Open" is itself the beginning of one. "Hello" is neither and can be
    // dropped.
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
    // A colon within the file must not end it. In "3:C:\out\a.txt:12,a.txt" the colon after "C"
    // has no digit behind it and is passed over; the next is followed by "12,", so the file is
    // "C:\out\a.txt". A minus sign before the digits is accepted, but at least one digit is
    // needed.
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
    // One counter for all sessions, raised atomically. The first number handed out is 1, because 0
    // in a dialog means that it has no upload.
    static std::atomic<uint64_t> next{0};
    return ++next;
}

}  // namespace

TOmWebFileSession::TOmWebFileSession(std::string id, std::string client, std::string local)
    : FId(std::move(id)), FClient(std::move(client)), FLocal(std::move(local))
{
}

std::shared_ptr<TOmWebFileSession> TOmWebFileSession::Make(std::string id, std::string client, std::string local)
{
    std::shared_ptr<TOmWebFileSession> session(
        new TOmWebFileSession(std::move(id), std::move(client), std::move(local)));
    std::lock_guard guard(GSessionsLock);
    // Two connections never hold one session; a later one resumes it.
    GSessions[session->FId] = session;
    return session;
}

std::shared_ptr<TOmWebFileSession> TOmWebFileSession::Find(std::string_view id)
{
    // A request without the session header arrives here with an empty identifier, and must not
    // match an entry.
    if (id.empty())
        return nullptr;
    std::lock_guard guard(GSessionsLock);
    const auto found = GSessions.find(id);
    return found == GSessions.end() ? nullptr : found->second.lock();
}

void TOmWebFileSession::DialogOpened(std::string window)
{
    std::lock_guard guard(FLock);
    if (!FEnded)
        FDialogs.emplace_back().Window = std::move(window);
}

void TOmWebFileSession::FileOffered(std::string file)
{
    std::lock_guard guard(FLock);
    if (!FEnded)
        FOffers.push_back(std::move(file));
}

bool TOmWebFileSession::Answered(std::string_view window, std::string_view action)
{
    std::vector<std::function<void()>> stops;
    std::vector<std::string> remove;
    bool named;
    {
        std::lock_guard guard(FLock);
        // The path must equal the one given to Stored, in a dialog of the same window. A path
        // stored for another window, or an upload still under way, does not match and falls to the
        // branch below.
        auto dialog = std::find_if(FDialogs.begin(), FDialogs.end(), [&](const TDialog& each) {
            return each.Window == window && each.Stored && each.Path == action;
        });
        named = dialog != FDialogs.end();
        if (named) {
            // The application takes the file: it is its own from now on.
            FDialogs.erase(dialog);
        } else {
            // A window may have several dialogs in the list; the first of them, the oldest,
            // closes. Its stored file goes even when the answer is a plain cancel, as the
            // application will not learn its name.
            dialog = std::find_if(FDialogs.begin(), FDialogs.end(),
                                  [&](const TDialog& each) { return each.Window == window; });
            if (dialog != FDialogs.end())
                CloseDialog(static_cast<std::size_t>(dialog - FDialogs.begin()), stops, remove);
        }
    }
    // Run after the lock is released: a stop function is the caller's code, and removing files may
    // take time that other threads would spend waiting.
    RunAll(stops);
    RemoveFiles(remove);
    return named || action == webFiles::Cancelled || action == webFiles::Failed;
}

std::vector<std::string> TOmWebFileSession::End()
{
    std::vector<std::string> windows;
    std::vector<std::function<void()>> stops;
    std::vector<std::string> remove;
    {
        std::lock_guard guard(FLock);
        if (FEnded)
            return windows;
        // Set before the dialogs close, so that later calls add or take nothing, and a second End
        // returns an empty list.
        FEnded = true;
        while (!FDialogs.empty()) {
            // Both an upload under way and a stored file have a number here. A dialog still
            // waiting for a file closes without being reported.
            if (FDialogs.front().Upload != 0)
                windows.push_back(FDialogs.front().Window);
            CloseDialog(0, stops, remove);
        }
        FOffers.clear();
    }
    {
        std::lock_guard guard(GSessionsLock);
        // A later connection may have put its own session under the same identifier. Comparing the
        // pointer keeps the end of the older one from removing the newer one's entry.
        if (const auto found = GSessions.find(FId); found != GSessions.end() && found->second.lock().get() == this)
            GSessions.erase(found);
    }
    RunAll(stops);
    RemoveFiles(remove);
    return windows;
}

void TOmWebFileSession::CloseDialog(std::size_t index, std::vector<std::function<void()>>& stops,
                                    std::vector<std::string>& remove)
{
    TDialog& dialog = FDialogs[index];
    // A stored file has already moved its bytes from FReserved to FSent, so only an unfinished
    // upload gives its reserve back. The stop function is moved out before the erase destroys the
    // dialog.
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
    // Looked up again although DialogWaits may have said yes: another request can have taken the
    // dialog in between. Finding and marking it under one lock gives it to a single upload.
    const auto dialog = std::find_if(FDialogs.begin(), FDialogs.end(), [&](const TDialog& each) {
        return each.Window == window && each.Upload == 0;
    });
    if (FEnded || dialog == FDialogs.end())
        return TTake::NoDialog;
    // Written as a subtraction so that the sum with the length cannot overflow; the first test
    // keeps the subtraction from wrapping. With a limit of 100, 50 sent and 30 reserved, a length
    // of 20 passes (80 > 80 is false) and 21 is refused (80 > 79).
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
    // The reserve taken by TakeDialog turns into bytes sent, which are not given back even if the
    // file is later removed. The dialog keeps its number, and so no longer counts as waiting.
    FReserved -= dialog->Length;
    FSent += bytes;
    dialog->Stored = true;
    dialog->Path = path;
    dialog->Stop = nullptr;
    return true;
}

void TOmWebFileSession::Failed(uint64_t number)
{
    // A request that took no dialog reports with 0. Waiting dialogs carry 0 as well, so the search
    // below would find one of those.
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
    // One entry goes for each take, so a file offered twice can be taken twice.
    if (take)
        FOffers.erase(offer);
    return true;
}

// --- The lines ----------------------------------------------------------------------

std::string TOmWebFileLines::Id() const
{
    std::lock_guard guard(FLock);
    return FId;
}

std::shared_ptr<TOmWebFileSession> TOmWebFileLines::Files()
{
    std::lock_guard guard(FLock);
    // After the end nothing new is made, and without an identifier no request could find the
    // session. Once made, the session keeps the identifier it began with.
    if (!FFiles && !FEnded && !FId.empty())
        FFiles = TOmWebFileSession::Make(FId, FClient, FLocal);
    return FFiles;
}

void TOmWebFileLines::Output(std::string_view text)
{
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        const std::string_view line = text.substr(start, end - start);
        // The first newline ends a line begun in an earlier text. "Open" followed by "Dialog:7\n"
        // is joined and read as one line; if the beginning was dropped, the rest up to the newline
        // is dropped too.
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
        // Judged again with each piece, so text that has stopped resembling a start is not
        // collected. The dropped mark then holds until the next newline.
        FPartial.append(text.substr(start));
        if (FPartial.size() > MaxPartialLine || !MayMatter(FPartial)) {
            FPartial.clear();
            FPartialDropped = true;
        }
    }
}

void TOmWebFileLines::OutputLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A cheap test of the first letter, which spares most other output the comparisons below.
    if (line.empty() || (line[0] != 'S' && line[0] != 'O'))
        return;
    if (StartsWith(line, SessionIdLine)) {
        std::lock_guard guard(FLock);
        FId = line.substr(SessionIdLine.size());
    } else if (StartsWith(line, OpenDialogLine)) {
        if (const auto files = Files())
            files->DialogOpened(std::string(line.substr(OpenDialogLine.size())));
    } else if (StartsWith(line, SendFileLine)) {
        const auto file = OfferedFile(line.substr(SendFileLine.size()));
        if (const auto files = file ? Files() : nullptr)
            files->FileOffered(std::string(*file));
    }
}

bool TOmWebFileLines::Input(std::string_view line, std::string& replacement)
{
    // "A|<window>|OpenDialog|<action>|<value>": the action is the file, or
    // a word for none.
    if (!StartsWith(line, "A|"))
        return false;
    std::string_view rest = line.substr(2);
    // Cuts the next field off `rest`. When no bar is left, the field is all that remains and later
    // calls give empty fields.
    const auto take = [&rest] {
        const auto bar = rest.find('|');
        const std::string_view field = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        return field;
    };
    const std::string_view window = take();
    if (take() != "OpenDialog")
        return false;
    const std::string_view action = take();
    std::shared_ptr<TOmWebFileSession> files;
    {
        // Only the pointer is copied under the lock; Answered then runs without it, and the copy
        // keeps the session alive should End come at the same time.
        std::lock_guard guard(FLock);
        files = FFiles;
    }
    // With no dialog ever opened, only a word for no file goes.
    if (files ? files->Answered(window, action) : action == webFiles::Cancelled || action == webFiles::Failed)
        return false;
    replacement = "A|" + std::string(window) + "|OpenDialog|" + webFiles::Failed + "|" + webFiles::NotSentReason;
    return true;
}

std::vector<std::string> TOmWebFileLines::End()
{
    std::shared_ptr<TOmWebFileSession> files;
    {
        std::lock_guard guard(FLock);
        // Set together with taking the pointer away, so that an output line read at the same
        // moment cannot make a new session through Files(). A second call finds no session and
        // returns nothing.
        FEnded = true;
        files = std::move(FFiles);
    }
    std::vector<std::string> told;
    if (files)
        for (const std::string& window : files->End())
            told.push_back("A|" + window + "|OpenDialog|" + webFiles::Failed + "|" + webFiles::EndedReason);
    return told;
}
