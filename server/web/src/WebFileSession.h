// What one WebSocket session may do with the folder of files, as its lines
// tell: the file dialogs its application has open (each takes one upload),
// the files it offered (each taken by one download), and the uploads under
// way or stored and not yet taken by the application. Found by the session's
// identifier, which the server sent that session alone; every call may come
// from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class TOmWebFileSession {
public:
    // A session with its identifier, found by it from now on; the browser's
    // address and the server's, as the session's connection has them.
    static std::shared_ptr<TOmWebFileSession> Make(std::string id, std::string client, std::string local);
    // The session of the identifier while its connection is open and it has
    // had a dialog or an offer; none else.
    static std::shared_ptr<TOmWebFileSession> Find(std::string_view id);
    TOmWebFileSession(const TOmWebFileSession&) = delete;
    TOmWebFileSession& operator=(const TOmWebFileSession&) = delete;

    const std::string& Id() const noexcept { return FId; }
    const std::string& Client() const noexcept { return FClient; }
    const std::string& Local() const noexcept { return FLocal; }

    // --- What the session's lines tell ---
    void DialogOpened(std::string window);
    void FileOffered(std::string file);
    // The page's answer to the dialog of the window: true when it names the
    // file stored for it (the application takes it), a word for none
    // ("Cancel", "Failed"); false when it names anything else. The dialog
    // closes either way.
    bool Answered(std::string_view window, std::string_view action);
    // The input has ended: uploads under way stop, the files stored and not
    // taken go; answers the windows of the dialogs whose application is to
    // be told "Failed". Once.
    std::vector<std::string> End();

    // --- Requests on the folder ---
    enum class TTake { Taken, NoDialog, SessionFull };
    // Whether a dialog of the window waits for a file.
    bool DialogWaits(std::string_view window) const;
    // Takes the waiting dialog of the window for an upload of `length` bytes
    // (within `limit` for all the session sends), with the way to stop it
    // should the session end; `number` then names the upload.
    TTake TakeDialog(std::string_view window, uint64_t length, uint64_t limit, std::function<void()> stop,
                     uint64_t& number);
    // The upload is stored at `path`: false when its dialog went meanwhile
    // (the session ended, the page answered otherwise), and the file is to go.
    bool Stored(uint64_t number, const std::string& path, uint64_t bytes);
    // The upload failed: its dialog waits for the page's answer again.
    void Failed(uint64_t number);
    // Whether the file was offered and is not yet taken; `take` takes it.
    bool Offered(std::string_view file, bool take);

private:
    TOmWebFileSession(std::string id, std::string client, std::string local);

    struct TDialog {
        std::string Window;
        uint64_t Upload = 0;  // 0: none under way or stored
        bool Stored = false;
        std::string Path;
        uint64_t Length = 0;
        std::function<void()> Stop;
    };
    // Under FLock: the dialog goes; what it had under way stops (outside
    // the lock: `stops`) and what it stored goes.
    void CloseDialog(std::size_t index, std::vector<std::function<void()>>& stops, std::vector<std::string>& remove);

    const std::string FId;
    const std::string FClient;
    const std::string FLocal;
    mutable std::mutex FLock;
    std::vector<TDialog> FDialogs;
    std::vector<std::string> FOffers;
    uint64_t FSent = 0;
    uint64_t FReserved = 0;
    bool FEnded = false;
};

// A WebSocket session's lines as its transport carries them, read for what
// concerns files: the server's lines out name the session ("SessionId:"),
// its application's file dialogs ("OpenDialog:") and the files it offers
// ("SendFile:"); the browser's answers to a file dialog
// ("A|<window>|OpenDialog|...") must name the file sent for it. A session
// costs its identifier here until it has a dialog or an offer.
class TOmWebFileLines {
public:
    // The transport's addresses of the browser and the server, which outlive this.
    TOmWebFileLines(const std::string& client, const std::string& local) : FClient(client), FLocal(local) {}
    ~TOmWebFileLines() { End(); }
    TOmWebFileLines(const TOmWebFileLines&) = delete;
    TOmWebFileLines& operator=(const TOmWebFileLines&) = delete;

    // Output to the browser, cut anywhere: one call at a time, in order.
    void Output(std::string_view text);
    // A line from the browser: true with the line the session sees in its
    // place in `replacement`, when another ("Failed" for an answer that
    // names a file not sent for its dialog).
    bool Input(std::string_view line, std::string& replacement);
    // The input has ended (see TOmWebFileSession::End): the lines that tell
    // the application "Failed". Once.
    std::vector<std::string> End();
    // The session's identifier so far.
    std::string Id() const;

private:
    void OutputLine(std::string_view line);
    // The session's files, made at its first dialog or offer.
    std::shared_ptr<TOmWebFileSession> Files();

    const std::string& FClient;
    const std::string& FLocal;
    // The output's line so far, when a text ended within one that may
    // matter; a longer one matters not.
    std::string FPartial;
    bool FPartialDropped = false;
    // Output and input come on their own threads.
    mutable std::mutex FLock;
    std::string FId;
    std::shared_ptr<TOmWebFileSession> FFiles;
    bool FEnded = false;
};
