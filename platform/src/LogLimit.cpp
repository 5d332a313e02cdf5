#include "om/LogLimit.h"

#include "om/SystemLog.h"

#include <utility>

TOmLogLimit::TOmLogLimit(TClock clock) : FClock(std::move(clock)) {}

std::optional<std::string> TOmLogLimit::Admit(const std::string& level, const std::string& category,
                                              const std::string& text)
{
    const auto now = FClock();
    const std::lock_guard<std::mutex> guard(FLock);
    if (FSeen.size() >= kTexts) {
        std::erase_if(FSeen, [&](const auto& seen) {
            return seen.second.HeldBack == 0 && now - seen.second.Last >= kPeriod;
        });
        if (FSeen.size() >= kTexts)
            FSeen.clear();
    }
    TSeen& seen = FSeen[level + '\t' + category + '\t' + text];
    if (seen.Written < kFirstLines) {
        seen.Last = now;
        if (++seen.Written < kFirstLines)
            return text;
        return text + " (further identical lines: one a minute, with the count of those held back)";
    }
    if (now - seen.Last < kPeriod) {
        ++seen.HeldBack;
        return std::nullopt;
    }
    seen.Last = now;
    const long long held = std::exchange(seen.HeldBack, 0);
    if (held == 0)
        return text;
    return text + " (" + std::to_string(held) + " identical lines held back since the last one)";
}

bool OmLogLimited(const char* level, const std::string& category, const std::string& text)
{
    static TOmLogLimit* limit = new TOmLogLimit;  // machine threads may log until the process ends
    const std::optional<std::string> line = limit->Admit(level, category, text);
    if (line)
        OmLog(level, category, *line);
    return line.has_value();
}
