// Keeps identical log lines from flooding the system log: a loop that fails
// at every turn writes ten of them, then one a minute with the count of those
// held back.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <mutex>

class TOmLogLimit {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // Lines of one text written before the limit begins.
    static constexpr int kFirstLines = 10;
    // Under the limit, one line of the text per period.
    static constexpr std::chrono::minutes kPeriod{1};
    // Texts tracked at once: a flood of distinct texts cannot grow the table.
    static constexpr size_t kTexts = 1000;

    explicit TOmLogLimit(TClock clock = &std::chrono::steady_clock::now);

    // The line to write for this one (the text, or the text with a note), or
    // nothing when it is held back.
    std::optional<std::string> Admit(const std::string& level, const std::string& category, const std::string& text);

private:
    struct TSeen {
        int Written = 0;
        long long HeldBack = 0;
        std::chrono::steady_clock::time_point Last;
    };

    TClock FClock;
    std::mutex FLock;
    std::unordered_map<std::string, TSeen> FSeen;
};

// Writes the line through the limit of the program (or of the plug-in that
// links this library); answers whether it was written.
bool OmLogLimited(const char* level, const std::string& category, const std::string& text);
