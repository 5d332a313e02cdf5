// Keeps identical log lines from flooding the system log: a loop that fails
// at every turn writes ten of them, then one a minute with the count of those
// held back. No line goes uncounted: a count still owed a minute after the
// last line written is written alone, and so is every count owed when the log
// stops; a text quiet for a minute starts afresh with its ten lines. Lines
// that carry what a client chose are counted by a key of their kind instead,
// so that a client varying its text cannot defeat the limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

// The counting, on the clock it is given; writes nothing itself.
class TOmLogLimit {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    using TDuration = std::chrono::steady_clock::duration;

    // Lines of one text written before the limit begins.
    static constexpr int kFirstLines = 10;
    // Under the limit, one line of the text per period.
    static constexpr std::chrono::minutes kPeriod{1};
    // Texts tracked at once: a flood of distinct texts cannot grow the table.
    static constexpr size_t kTexts = 1000;

    // A count of held-back lines written alone, with the level and the
    // category of their text.
    struct TOwed {
        std::string Level;
        std::string Category;
        std::string Line;
        bool operator==(const TOwed&) const = default;
    };

    explicit TOmLogLimit(TClock clock = &std::chrono::steady_clock::now, TDuration period = kPeriod);

    // The line to write for this one (the text, or the text with a note), or
    // nothing when it is held back. With a key, lines of that key count as
    // one text, whatever their own; a count written alone repeats the last.
    std::optional<std::string> Admit(const std::string& level, const std::string& category, const std::string& text,
                                     const std::string* key = nullptr);
    // The counts owed for a period since their text's last line written; each
    // counts as that text's line of the period.
    std::vector<TOwed> TakeDue();
    // Every count owed, due or not (the log stops).
    std::vector<TOwed> TakeAll();
    // When the first count owed falls due; nothing while none is owed.
    std::optional<std::chrono::steady_clock::time_point> NextDue();
    // Every line held back so far, whether its count has been written or not.
    uint64_t HeldBackTotal() const noexcept { return FHeldBackTotal.load(std::memory_order_relaxed); }

private:
    struct TSeen {
        std::string Level;
        std::string Category;
        std::string Text;
        bool Keyed = false;
        int Written = 0;
        long long HeldBack = 0;
        // The last line written, and the last one seen.
        std::chrono::steady_clock::time_point Last;
        std::chrono::steady_clock::time_point LastSeen;
    };

    // False when every tracked text owes a count: the line is then written
    // untracked rather than a count lost.
    bool MakeRoom(std::chrono::steady_clock::time_point now);
    std::vector<TOwed> Take(bool all);

    TClock FClock;
    TDuration FPeriod;
    std::atomic<uint64_t> FHeldBackTotal{0};
    std::mutex FLock;
    std::unordered_map<std::string, TSeen> FSeen;
};

// A limit that writes through `sink`, with a thread that writes the counts as
// they fall due. The thread starts with the first line held back and sleeps
// without a time-out while nothing is owed, so an idle process never wakes.
class TOmLimitedLog {
public:
    using TSink = std::function<void(const std::string& level, const std::string& category, const std::string& line)>;

    explicit TOmLimitedLog(TSink sink, TOmLogLimit::TDuration period = TOmLogLimit::kPeriod);
    // Flushes.
    ~TOmLimitedLog();
    TOmLimitedLog(const TOmLimitedLog&) = delete;
    TOmLimitedLog& operator=(const TOmLimitedLog&) = delete;

    // Writes the line or holds it back; answers whether it was written. Never
    // throws. `key`, when given, as for TOmLogLimit::Admit.
    bool Log(const std::string& level, const std::string& category, const std::string& text,
             const std::string* key = nullptr);
    // Counts the line as Log does, but neither writes it nor starts the thread.
    bool Count(const std::string& level, const std::string& category, const std::string& text,
               const std::string* key = nullptr);
    // Ends the thread, then writes every count owed. A line held back later
    // starts the thread again.
    void Flush();
    uint64_t HeldBackTotal() const noexcept { return FLimit.HeldBackTotal(); }

private:
    void Arm();
    void Wake();
    void Write(const std::vector<TOmLogLimit::TOwed>& owed);

    TOmLogLimit FLimit;
    TSink FSink;
    std::mutex FFlushing;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::thread FWaker;
    // The thread sleeps until a line is held back.
    bool FIdle = false;
    bool FStopping = false;
};

// Writes the line through the limit of the program (or of the plug-in that
// links this library); answers whether it was written.
bool OmLogLimited(const char* level, const std::string& category, const std::string& text);
// OmLogLimited for a line that carries what a client chose: counted by `key`
// (the line's kind and the client's address, say), never by its text.
bool OmLogLimitedAs(const char* level, const std::string& category, const std::string& key, const std::string& text);
// Text a client chose as a log line may carry it: control characters and
// bytes that make no UTF-8 character as "\xNN", a backslash doubled, and at most OmLoggedClientText characters, a
// longer text cut and marked so.
inline constexpr size_t OmLoggedClientText = 64;
inline constexpr char OmClientTextCut[] = "...(cut)";
std::string OmClientText(std::string_view text);
// The lines the program's limit has held back since the process began.
uint64_t OmLogLinesHeldBack();
// Writes the counts that OmLogLimited still owes; the system log's stop calls
// it, so each copy of this library counts its lines before its log ends.
void OmFlushLogLimits();
