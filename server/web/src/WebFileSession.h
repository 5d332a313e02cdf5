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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TOmWebFileSession : public std::enable_shared_from_this<TOmWebFileSession> {
public:
    // The browser's address and the server's, as the session's connection has them.
    TOmWebFileSession(std::string client, std::string local);
    TOmWebFileSession(const TOmWebFileSession&) = delete;
    TOmWebFileSession& operator=(const TOmWebFileSession&) = delete;

    // The session of the identifier while its connection is open; none else.
    static std::shared_ptr<TOmWebFileSession> Find(std::string_view id);

    const std::string& Client() const noexcept { return FClient; }
    const std::string& Local() const noexcept { return FLocal; }
    std::string Id() const;

    // --- The session's lines ---
    // Output to the browser, cut anywhere: one call at a time, in order.
    void Output(std::string_view text);
    // A line from the browser: the line to give the session in its place,
    // when another (an answer naming a file not sent for its dialog).
    std::optional<std::string> Input(std::string_view line);
    // The input has ended: uploads under way stop, the files stored and not
    // taken go; answers the lines that tell the application "Failed". Once.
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
    struct TDialog {
        std::string Window;
        uint64_t Upload = 0;  // 0: none under way or stored
        bool Stored = false;
        std::string Path;
        uint64_t Length = 0;
        std::function<void()> Stop;
    };
    void OutputLine(std::string_view line);
    void Register(std::string id);
    // Under FLock: the dialog goes; what it had under way stops (outside
    // the lock: `stops`) and what it stored goes.
    void CloseDialog(std::size_t index, std::vector<std::function<void()>>& stops, std::vector<std::string>& remove);

    const std::string FClient;
    const std::string FLocal;
    // The output's line so far, when a text ended within one that may
    // matter; a longer one matters not.
    std::string FPartial;
    bool FPartialDropped = false;
    mutable std::mutex FLock;
    std::string FId;
    std::vector<TDialog> FDialogs;
    std::vector<std::string> FOffers;
    uint64_t FSent = 0;
    uint64_t FReserved = 0;
    bool FEnded = false;
};
