// The access log: one daily file "access%Y%m%d.log" (local date) in the W3C
// extended format, with a header block at every start and in every new file,
// and one line per application start or end or refused login, with one value
// per field of the header ("-" for an empty one) and UTC times. The file stays open; one
// renamed or removed (log rotation) is followed at the next entry. Entries
// are written under one process-wide lock, each line whole or not at all; a
// file that cannot be opened or written drops the entry, says so once on
// standard error with the system's reason, and the next entry tries again.
// Nothing here throws to the caller.
#pragma once

#include "om/LogLimit.h"
#include "om/SystemLog.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// What one entry records; the client session fills it from its attributes
// and its connection.
struct TOmUsageEntry {
    std::string UserName;
    std::string AppName;
    std::string ClientIp;
    std::string ServerIp;
    std::string Browser = "unknown";
    std::string Os = "unknown";
    // The session's bytes to and from its client, for its end entry.
    uint64_t BytesSent = 0;
    uint64_t BytesReceived = 0;
};

// The browser and operating system that a User-Agent text names: the text
// without its first comment, and that comment's inside ("Mozilla/5.0 (X11;
// Linux) Firefox/115.0": "Mozilla/5.0 Firefox/115.0" and "X11; Linux"); a
// text without a comment leaves the operating system empty.
void OmSplitUserAgent(const std::string& agent, std::string& browser, std::string& os);

class TOmUsageLog {
public:
    // The process-wide log, created on first use and never destroyed.
    static TOmUsageLog* Instance();

    // Reads Logs\AccessLogDir and Logs\LogDir, creates the directory and
    // opens today's file. Tests make their own; the server uses Instance.
    TOmUsageLog();
    ~TOmUsageLog();
    TOmUsageLog(const TOmUsageLog&) = delete;
    TOmUsageLog& operator=(const TOmUsageLog&) = delete;

    // ".../Start" and ".../End" entries; callable from any thread.
    void LogStart(const TOmUsageEntry& entry);
    void LogEnd(const TOmUsageEntry& entry);
    // A refused login: ".../LoginRefused/<reason>" (a word, such as
    // "IncorrectPassword") with the status that says it (401, say). Counted
    // by the client's address as the system log's lines that a client
    // causes are: ten, then one a period with the others left out (the
    // system log's line of the refusal counts them).
    void LogRefused(const TOmUsageEntry& entry, const std::string& reason, int status);
    // A file that went through the web port: "POST /<application>/Upload/<name>"
    // with its bytes received, or "GET /<application>/Download/<name>" with
    // its bytes sent.
    void LogFile(const TOmUsageEntry& entry, bool upload, const std::string& name, uint64_t bytes);

    // The folder of the files, written with "/"; empty: the working directory.
    const std::string& Directory() const noexcept { return FDirectory; }
    // The folder for the two settings: an absolute AccessLogDir alone, else
    // below LogDir. Either separator is read; "/" is written.
    static std::string MakeDirectory(const std::string& logDir, const std::string& accessDir);
    // The folder that Logs\LogDir and Logs\AccessLogDir name, and the file of
    // the day of `now` in it.
    static std::string ConfiguredDirectory();
    static std::string PathFor(std::time_t now);

private:
    void WriteEntry(const TOmUsageEntry& entry, const std::string& action, int status = 200,
                    const char* method = "GET");
    // Makes the file for `now` the open one; false (reported) when it cannot
    // be opened.
    bool Follow(std::time_t now);
    // Writes to the open file; a failure is reported.
    void Append(const std::string& text);
    // On standard error, once until an entry is written again.
    void ReportFailure(const std::string& path, int error);

    TOmLogFile FFile;
    // The open file still lacks its header.
    bool FHeaderDue = false;
    bool FFailing = false;
    std::string FDirectory;
    std::string FFileName;
    TOmLogLimit FRefusals;
};
