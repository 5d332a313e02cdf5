/*
 * Keeps repeated log lines from flooding the log. A table with an entry for each text, or for each
 * kind when the caller gives a key, decides whether a line is written, written with a count, or
 * held back. The count of lines held back comes out later, with the next line let through or from
 * a waker thread that sleeps until a count is due. A flush stops that thread and writes what is
 * still owed. A process-wide instance feeds the system log, and a separate function makes client
 * text printable and bounded in length.
 */
#include "om/LogLimit.h"

#include "om/SystemLog.h"
#include "om/Thread.h"

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <signal.h>
#include <utility>

namespace {

// The notes a limited text is written with.
const char kLimitBegins[] = " (further identical lines: one a minute, with the count of those held back)";
const char kHeldBackBefore[] = " (";
const char kHeldBack[] = " identical lines held back since the last one)";
const char kHeldBackAlone[] = " identical lines held back since the last one; this line only counts them)";
// The same for lines counted by their kind: each may differ from the last.
const char kKindLimitBegins[] = " (further lines of this kind: one a minute, with the count of those held back)";
const char kKindHeldBack[] = " similar lines held back since the last one)";
const char kKindHeldBackAlone[] = " similar lines held back since the last one; this line only counts them)";

// Shown by ps and top beside the process's other threads.
const char kWakerName[] = "om-log-limit";

std::string WithCount(const std::string& text, long long held, const char* note)
{
    return text + kHeldBackBefore + std::to_string(held) + note;
}

}  // namespace

TOmLogLimit::TOmLogLimit(TClock clock, TDuration period) : FClock(std::move(clock)), FPeriod(period) {}

// Called with the lock held. An entry that owes a count is not dropped, so when all of them owe
// one this gives false and Admit lets the new text through without limiting it.
bool TOmLogLimit::MakeRoom(std::chrono::steady_clock::time_point now)
{
    if (FSeen.size() < kTexts)
        return true;
    // Texts quiet for a period start afresh anyway; then any that owes no count.
    std::erase_if(FSeen, [&](const auto& seen) {
        return seen.second.HeldBack == 0 && now - seen.second.LastSeen >= FPeriod;
    });
    if (FSeen.size() >= kTexts)
        std::erase_if(FSeen, [](const auto& seen) { return seen.second.HeldBack == 0; });
    return FSeen.size() < kTexts;
}

std::optional<std::string> TOmLogLimit::Admit(const std::string& level, const std::string& category,
                                              const std::string& text, const std::string* kind)
{
    const auto now = FClock();
    const std::lock_guard<std::mutex> guard(FLock);
    // A kind's key cannot meet a text's: no text holds the separator.
    std::string key = level + '\t' + category + (kind ? "\t\x01" + *kind : '\t' + text);
    auto found = FSeen.find(key);
    if (found == FSeen.end()) {
        if (!MakeRoom(now))
            return text;
        found = FSeen.emplace(std::move(key), TSeen{level, category, text, kind != nullptr, 0, 0, {}, {}}).first;
    }
    TSeen& seen = found->second;
    // Take later builds its count line from this text, so for a kind it shows the latest one.
    if (seen.Keyed)
        seen.Text = text;
    const char* const heldBack = seen.Keyed ? kKindHeldBack : kHeldBack;
    long long held = 0;
    // LastSeen moves with each arrival, Last with each line written, so it takes a full quiet
    // period to get here: a text repeated faster than that does not start afresh, however long it
    // goes on.
    if (seen.Written > 0 && now - seen.LastSeen >= FPeriod) {
        held = std::exchange(seen.HeldBack, 0);
        seen.Written = 0;
    }
    seen.LastSeen = now;
    if (seen.Written < kFirstLines) {
        seen.Last = now;
        ++seen.Written;
        if (held != 0)
            return WithCount(text, held, heldBack);
        // With kFirstLines at 3, say, the first two go out plain and the third carries the note
        // that limiting begins.
        if (seen.Written < kFirstLines)
            return text;
        return text + (seen.Keyed ? kKindLimitBegins : kLimitBegins);
    }
    if (now - seen.Last < FPeriod) {
        ++seen.HeldBack;
        FHeldBackTotal.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    seen.Last = now;
    held = std::exchange(seen.HeldBack, 0);
    if (held == 0)
        return text;
    return WithCount(text, held, heldBack);
}

std::vector<TOmLogLimit::TOwed> TOmLogLimit::Take(bool all)
{
    const auto now = FClock();
    const std::lock_guard<std::mutex> guard(FLock);
    std::vector<TOwed> owed;
    for (auto& [key, seen] : FSeen) {
        if (seen.HeldBack == 0 || (!all && now - seen.Last < FPeriod))
            continue;
        owed.push_back({seen.Level, seen.Category, WithCount(seen.Text, seen.HeldBack, seen.Keyed ? kKindHeldBackAlone : kHeldBackAlone)});
        seen.HeldBack = 0;
        // The count line takes the place of the period's line: while the text keeps coming, the
        // next one is due a period from now.
        seen.Last = now;
    }
    return owed;
}

std::vector<TOmLogLimit::TOwed> TOmLogLimit::TakeDue()
{
    return Take(false);
}

std::vector<TOmLogLimit::TOwed> TOmLogLimit::TakeAll()
{
    return Take(true);
}

std::optional<std::chrono::steady_clock::time_point> TOmLogLimit::NextDue()
{
    const std::lock_guard<std::mutex> guard(FLock);
    std::optional<std::chrono::steady_clock::time_point> due;
    // The same sum as the test in Take, so a waker that sleeps until this time finds the count
    // due.
    for (const auto& [key, seen] : FSeen)
        if (seen.HeldBack != 0 && (!due || seen.Last + FPeriod < *due))
            due = seen.Last + FPeriod;
    return due;
}

TOmLimitedLog::TOmLimitedLog(TSink sink, TOmLogLimit::TDuration period)
    : FLimit(&std::chrono::steady_clock::now, period), FSink(std::move(sink))
{
}

TOmLimitedLog::~TOmLimitedLog()
{
    Flush();
}

bool TOmLimitedLog::Log(const std::string& level, const std::string& category, const std::string& text,
                        const std::string* key)
{
    try {
        if (const std::optional<std::string> line = FLimit.Admit(level, category, text, key)) {
            FSink(level, category, *line);
            return true;
        }
        Arm();
    } catch (...) {
        // Logging never fails its caller; a count not yet due is written at the stop.
    }
    return false;
}

bool TOmLimitedLog::Count(const std::string& level, const std::string& category, const std::string& text,
                          const std::string* key)
{
    try {
        return FLimit.Admit(level, category, text, key).has_value();
    } catch (...) {
        return false;
    }
}

void TOmLimitedLog::Arm()
{
    const std::lock_guard<std::mutex> guard(FLock);
    // The flush under way clears FStopping before it collects what is owed, so the count behind
    // this call is among it.
    if (FStopping)
        return;
    if (FWaker.joinable()) {
        // A waker that sleeps until a due time looks at all counts again then; an idle one has no
        // such time and must be woken.
        if (FIdle) {
            FIdle = false;
            FChanged.notify_one();
        }
        return;
    }
    // The thread takes no signal: the process's own thread waits for them.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so signals are blocked around the creation and the
    // caller's mask is put back on both ways out.
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
        FWaker = std::thread([this] { Wake(); });
        pthread_setname_np(FWaker.native_handle(), kWakerName);
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void TOmLimitedLog::Wake()
{
    OmMarkThreadOwn();
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStopping) {
        const auto due = FLimit.NextDue();
        if (!due) {
            // Set under the lock under which NextDue found nothing: a line held back since then
            // waits for the lock in Arm and sees the flag, so its wake-up is not lost.
            FIdle = true;
            FChanged.wait(lock, [this] { return !FIdle || FStopping; });
            continue;
        }
        // True only at a stop; Flush then writes the counts itself, due or not.
        if (FChanged.wait_until(lock, *due, [this] { return FStopping; }))
            break;
        // The sink runs without the lock, so a slow write does not keep Arm, and with it a logging
        // caller, waiting.
        lock.unlock();
        Write(FLimit.TakeDue());
        lock.lock();
    }
}

void TOmLimitedLog::Write(const std::vector<TOmLogLimit::TOwed>& owed)
{
    for (const TOmLogLimit::TOwed& count : owed) {
        try {
            FSink(count.Level, count.Category, count.Line);
        } catch (...) {
        }
    }
}

void TOmLimitedLog::Flush()
{
    // Two flushes at once take turns; otherwise one could clear FStopping before the other's waker
    // had seen it.
    const std::lock_guard<std::mutex> flushing(FFlushing);
    std::thread waker;
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FStopping = true;
        // Taken out and joined outside the lock, which Wake needs to get back before it can end.
        waker = std::move(FWaker);
        FChanged.notify_all();
    }
    if (waker.joinable())
        waker.join();
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FStopping = false;
        FIdle = false;
    }
    try {
        Write(FLimit.TakeAll());
    } catch (...) {
    }
}

namespace {

// Set once the program's limit exists, so that a stop without one makes none.
std::atomic<TOmLimitedLog*> gLimited{nullptr};

TOmLimitedLog& Limited()
{
    // Machine threads may log until the process ends: never destroyed.
    static TOmLimitedLog* const limited = [] {
        auto* made = new TOmLimitedLog(
            [](const std::string& level, const std::string& category, const std::string& line) {
                OmLog(level, category, line);
            });
        gLimited.store(made);
        return made;
    }();
    return *limited;
}

}  // namespace

bool OmLogLimited(const char* level, const std::string& category, const std::string& text)
{
    // Without a log no thread is started: a copy of this library that never
    // starts a log never stops one either before it is unloaded.
    if (!OmIsLogging())
        return Limited().Count(level, category, text);
    return Limited().Log(level, category, text);
}

bool OmLogLimitedAs(const char* level, const std::string& category, const std::string& key, const std::string& text)
{
    if (!OmIsLogging())
        return Limited().Count(level, category, text, &key);
    return Limited().Log(level, category, text, &key);
}

uint64_t OmLogLinesHeldBack() { return Limited().HeldBackTotal(); }

namespace {

// The length of the UTF-8 character that starts at `at`, or 0 when its bytes
// make none (a stray continuation, a sequence cut short, an overlong form, a
// surrogate, a code point past U+10FFFF).
size_t Utf8CharacterAt(std::string_view text, size_t at)
{
    // Past the end this reads 0, which is no continuation byte, so a sequence cut short fails the
    // tests below without a length check.
    const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    const unsigned lead = byte(0);
    size_t length = 0;
    // Bounds for the second byte, narrowed for four leads: E0 80 and F0 80 would be overlong, ED
    // A0 begins a surrogate, and F4 90 lies past U+10FFFF.
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::string OmClientText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(std::min(text.size(), OmLoggedClientText) + sizeof OmClientTextCut);
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        // Counted before it is shown, so a text of exactly the limit gets no cut mark. An escape
        // counts as one character, though it fills four places.
        if (++characters > OmLoggedClientText) {
            shown += OmClientTextCut;
            return shown;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        const size_t length = byte < 0x80 ? 1 : Utf8CharacterAt(text, at);
        // A newline shows as \x0a and stays on the log line. Bytes that make no character are
        // escaped one at a time: E2 82 at the end gives \xe2\x82.
        if (byte < 0x20 || byte == 0x7F || length == 0) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else if (byte == '\\') {
            // Doubled so that a backslash the client sent is not taken for an escape made here.
            shown += "\\\\";
        } else {
            shown.append(text.substr(at, length));
            at += length - 1;
        }
    }
    return shown;
}

void OmFlushLogLimits()
{
    try {
        if (TOmLimitedLog* limited = gLimited.load())
            limited->Flush();
    } catch (...) {
        // The stop goes on; what was owed is lost.
    }
}
