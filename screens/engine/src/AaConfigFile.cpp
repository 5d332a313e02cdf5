// The engine configuration file "ombrelsadis.cfg": keys that end every accept,
// overrides of key codes, the log switch and the program's code page. The file
// is outside input: it is read as bytes, a line at a time, and nothing in it
// stops the lines after it.
#include "adis/AaAppRepository.h"

#include "adis/AaLog.h"
#include "adis/AaTextMap.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

const char kConfigFile[] = "ombrelsadis.cfg";
// A longer line is handled in pieces of this many characters, each as a line.
constexpr std::size_t kMaxLine = 10239;

// Reads the next line, newline included, or at most kMaxLine characters of
// it; false at the end of the file. A Windows line end reads as "\n", as a
// file opened as text there does.
bool ReadLine(std::FILE* file, std::string& line)
{
    line.clear();
    int c;
    while (line.size() < kMaxLine && (c = std::getc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (std::ferror(file))
        throw std::runtime_error("configuration file read failed");
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.erase(line.size() - 2, 1);
    return !line.empty();
}

// Decimal text as the C library reads it: leading white space and a sign, then
// digits up to the first other character; no digits give 0. Saturates at the
// ends of the 32-bit range.
int32_t CodeNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const int64_t limit =
        negative ? -int64_t{std::numeric_limits<int32_t>::min()} : std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(limit, value * 10 + (text[i] - '0'));
    return static_cast<int32_t>(negative ? -value : value);
}

} // namespace

void TAaAppRepository::ReadConfiguration()
{
    // Read afresh: what the file does not name keeps its default.
    m_defaultKeys.clear();
    m_keyTable = TAaKeyTable();
    m_logging = 1;

    // The program's texts are UTF-8 unless the file names a code page.
    std::string codePage;
    std::FILE* file = std::fopen(kConfigFile, "rb");
    if (!file) {
        AaLog("Could not open ADIS configuration file \"%s\"\n", kConfigFile);
        AaSetCodePage(codePage);
        return;
    }
    try {
        std::string line;
        while (ReadLine(file, line)) {
            AaLog("Read config file: %.*s\n", static_cast<int>(line.size()), line.data());
            if (line.back() == '\n')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
            if (key == "EnableKey" && !value.empty()) {
                const std::size_t colon = value.find(':');
                if (colon == std::string::npos) {
                    m_defaultKeys.insert(value);
                    continue;
                }
                const std::string name = value.substr(0, colon), codeText = value.substr(colon + 1);
                const int32_t code = CodeNumber(codeText);
                m_defaultKeys.insert(name);
                AaLog("Default key enabled: \"%s\":\"%s\" (%d)\n", name.c_str(), codeText.c_str(), code);
                m_keyTable.SetCode(name, code);
            } else if (key == "Logging" && (value == "off" || value == "false" || value == "0")) {
                m_logging = 0;
            } else if (key == "CodePage") {
                codePage = value;
            }
        }
    } catch (...) {
        AaLog("Could not read configuration file: %s", kConfigFile);
    }
    std::fclose(file);
    AaSetCodePage(codePage);
}
