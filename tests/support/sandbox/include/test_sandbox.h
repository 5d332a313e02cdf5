// Test support: a private temporary folder with its own registry file, and
// the system log's and the access log's entries read back.
#pragma once

#include <compat/registry.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace om_test {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The whole text of every file in `folder`, one file after another.
inline std::string ReadFolderText(const std::string& folder)
{
    std::string text;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error))
        text += ReadFile(file.path().string());
    return text;
}

// The lines a shell command writes on standard output, without their
// newlines; the command must succeed.
inline std::vector<std::string> CommandLines(const std::string& command)
{
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (!pipe)
        return lines;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        text.erase(text.find_last_not_of('\n') + 1);
        lines.push_back(text);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return lines;
}

// One entry of the system log.
struct TLogEntry {
    std::string Name;
    std::string Category;
    std::string Level;
    std::string Message;
};

inline bool operator==(const TLogEntry& a, const TLogEntry& b)
{
    return a.Name == b.Name && a.Category == b.Category && a.Level == b.Level && a.Message == b.Message;
}

inline std::ostream& operator<<(std::ostream& out, const TLogEntry& e)
{
    return out << e.Name << " | " << e.Category << " | " << e.Level << " | " << e.Message;
}

// The entries of every log file in `folder`, file by file, each in order. A
// line is time, name, category, level and message, cut at tabs (the log
// escapes tabs inside its fields); other lines are passed over.
inline std::vector<TLogEntry> ReadLogEntries(const std::string& folder)
{
    std::vector<TLogEntry> entries;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
        const std::string text = ReadFile(file.path().string());
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::vector<std::string> fields;
            const std::string line = text.substr(start, end - start);
            size_t from = 0;
            for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
                fields.push_back(line.substr(from, tab - from));
            fields.push_back(line.substr(from));
            if (fields.size() == 5)
                entries.push_back({fields[1], fields[2], fields[3], fields[4]});
        }
    }
    return entries;
}

// An access log entry read against its header's "#Fields:" line: each
// column's value by the name the header gives it. Columns are cut at single
// blanks (an empty value is an empty column); when the header names another
// number of columns than the entry has, the answer says so under "#columns".
inline std::map<std::string, std::string> AccessLogColumns(const std::string& fieldsLine, const std::string& entry)
{
    const auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t blank; (blank = text.find(' ', from)) != std::string::npos; from = blank + 1)
            parts.push_back(text.substr(from, blank - from));
        parts.push_back(text.substr(from));
        return parts;
    };
    constexpr std::string_view Prefix = "#Fields: ";
    const std::vector<std::string> names =
        split(fieldsLine.starts_with(Prefix) ? fieldsLine.substr(Prefix.size()) : fieldsLine);
    const std::vector<std::string> values = split(entry);
    if (names.size() != values.size())
        return {{"#columns", std::to_string(names.size()) + " named, " + std::to_string(values.size()) + " written"}};
    std::map<std::string, std::string> columns;
    for (size_t i = 0; i < names.size(); ++i)
        columns[names[i]] = values[i];
    return columns;
}

// The registry keys that put the system log under `dir`/system.
inline std::string LogSettings(const std::string& dir)
{
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n\"LogDir\"=\"" + dir +
           "\"\n\"SystemLogDir\"=\"system\"\n\n";
}

// The folder as the current directory for the life of the object.
class TCurrentDir {
public:
    explicit TCurrentDir(const std::string& dir) : FOld(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~TCurrentDir() { std::filesystem::current_path(FOld); }
    TCurrentDir(const TCurrentDir&) = delete;
    TCurrentDir& operator=(const TCurrentDir&) = delete;

private:
    std::filesystem::path FOld;
};

// A private folder "/tmp/<prefix>.XXXXXX" with its own registry file, which
// the registry layer reads from construction on. The folder goes with it.
class TRegistrySandbox {
public:
    // `reg`: the keys of the registry file (empty: no file, an empty registry).
    explicit TRegistrySandbox(const std::string& reg = "", const std::string& prefix = "ombrel-test")
    {
        std::string pattern = "/tmp/" + prefix + ".XXXXXX";
        const char* dir = ::mkdtemp(pattern.data());
        EXPECT_NE(dir, nullptr);
        FDir = dir ? dir : "";
        if (!reg.empty())
            WriteFile(RegFile(), "Windows Registry Editor Version 5.00\n\n" + reg);
        compat::registry::UseFile(RegFile());
    }
    ~TRegistrySandbox()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    TRegistrySandbox(const TRegistrySandbox&) = delete;
    TRegistrySandbox& operator=(const TRegistrySandbox&) = delete;

    const std::string& Dir() const { return FDir; }
    std::string RegFile() const { return FDir + "/ombrel.reg"; }

    // Rewrites the registry file with these keys and reads it from now on.
    void WriteRegistry(const std::string& reg) const
    {
        WriteFile(RegFile(), "Windows Registry Editor Version 5.00\n\n" + reg);
        compat::registry::UseFile(RegFile());
    }

    // The keys that put the system log in this folder, under "system".
    std::string LogSettings() const { return om_test::LogSettings(FDir); }
    // The system log's text and entries when it writes to this folder's "system"
    // (LogSettings(), or a LogDir of this folder with the default SystemLogDir).
    std::string LogText() const { return ReadFolderText(FDir + "/system"); }
    std::vector<TLogEntry> LogEntries() const { return ReadLogEntries(FDir + "/system"); }

private:
    std::string FDir;
};

} // namespace om_test
