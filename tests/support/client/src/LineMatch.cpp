/*
 * Tests the lines in order against a pattern compiled once per call; Capture is Match followed by
 * taking group 1.
 */
#include "omtest/LineMatch.h"

namespace omtest {

std::size_t Match(const TLines& lines, const std::string& pattern, std::smatch* captures, std::size_t from)
{
    const std::regex re(pattern);
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, re)) {
            // The captures hold iterators into lines[i], so they are usable only while that string
            // lives unchanged.
            if (captures)
                *captures = m;
            return i;
        }
    }
    return std::string::npos;
}

std::string Capture(const TLines& lines, const std::string& pattern, std::size_t from)
{
    std::smatch m;
    return Match(lines, pattern, &m, from) == std::string::npos ? "" : m[1].str();
}

}  // namespace omtest
