// Shared pieces of the protocol writer's tests: a sink that records what it
// receives, packet ownership, and a private system log with its registry file.
#pragma once

#include "om/OutgoingMessage.h"
#include "om/ProtocolFactory.h"
#include "om/ProtocolPacket.h"
#include "om/SystemLog.h"

#include <compat/registry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Records the text of every message it receives and releases the message.
class TRecordingSink {
public:
    TOmDelegate Delegate() { return OmMakeDelegate(this, &TRecordingSink::Receive); }

    void Receive(TOmOutgoingMessage* message)
    {
        std::lock_guard guard(FLock);
        FTexts.emplace_back(message->GetText());
        message->Release();
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard guard(FLock);
        return FTexts;
    }
    std::string Joined() const
    {
        std::string joined;
        for (const std::string& text : Texts())
            joined += text;
        return joined;
    }

private:
    mutable std::mutex FLock;
    std::vector<std::string> FTexts;
};

struct TPacketRelease {
    void operator()(TOmProtocolPacket* packet) const { packet->Release(); }
};
using TPacketPtr = std::unique_ptr<TOmProtocolPacket, TPacketRelease>;

inline TPacketPtr MakePacket(uint32_t version, const TOmDelegate& sink, TOmThreadRecordRef record = {})
{
    return TPacketPtr(TOmProtocolFactory::Instance()->CreatePacket(std::move(record), sink, version));
}

// Splits a text after each line feed; a last piece without one is kept.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// A private folder with a registry file whose Logs key points into it, and the
// system log started there ("OmbrelServer", quiet). `extraReg` adds keys.
class TLogSandbox {
public:
    explicit TLogSandbox(const std::string& extraReg = "")
    {
        char pattern[] = "/tmp/protocol-test.XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        FDir = dir ? dir : "";
        std::ofstream(RegFile()) << "Windows Registry Editor Version 5.00\n\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n"
                                    "\"LogDir\"=\""
                                 << FDir << "\"\n\"SystemLogDir\"=\"system\"\n\n"
                                 << extraReg;
        compat::registry::UseFile(RegFile());
        OmStartLogging("OmbrelServer", true);
    }
    ~TLogSandbox()
    {
        OmStopLogging();
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    TLogSandbox(const TLogSandbox&) = delete;
    TLogSandbox& operator=(const TLogSandbox&) = delete;

    const std::string& Dir() const { return FDir; }
    std::string RegFile() const { return FDir + "/ombrel.reg"; }

    // Every entry of the log as "category|LEVEL|message".
    std::vector<std::string> Entries() const { return ReadEntries(FDir + "/system"); }

    static std::vector<std::string> ReadEntries(const std::string& folder)
    {
        std::vector<std::string> entries;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                std::vector<std::string> fields;
                std::stringstream stream(line);
                for (std::string field; std::getline(stream, field, '\t');)
                    fields.push_back(field);
                if (fields.size() >= 5)
                    entries.push_back(fields[2] + "|" + fields[3] + "|" + fields[4]);
            }
        }
        return entries;
    }

private:
    std::string FDir;
};
