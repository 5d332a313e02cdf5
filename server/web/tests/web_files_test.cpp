// Files on the web port belong to the WebSocket session they were made for:
// an upload only for a file dialog that the session's application has open,
// a download only of a file offered to it, once, from its own browser; what
// no application took goes with the session. The test's session echoes its
// lines, so that the lines the server would send it ("SessionId:",
// "OpenDialog:", "SendFile:") are the browser's to choose.
#include "om/SystemLog.h"
#include "om/WebFiles.h"
#include "om/WebPort.h"

#include "web_test_support.h"

#include <omtest/HarnessProcess.h>
#include <omtest/WebClient.h>

#include <test_sandbox.h>
#include <test_slowdown.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using om_test::kSlowdown;
using omtest::THttpReply;
using omtest::TWebClient;
using webtest::TEchoSession;

// The JSON answer's "file", as the page reads it.
std::string StoredFile(const THttpReply& reply)
{
    const std::string key = "{\"file\":\"";
    return reply.Body.rfind(key, 0) == 0 ? reply.Body.substr(key.size(), reply.Body.size() - key.size() - 2) : "";
}

class WebFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSandbox.WriteRegistry(FSandbox.LogSettings());
        OmStartLogging("OmbrelServer", true);
        fs::create_directories(Folder());
        Configure();
        TOmWebPortOptions options;
        options.Root = FSandbox.Dir();
        options.BindAddress = "127.0.0.1";
        options.Threads = 2;
        FPort = std::make_unique<TOmWebPort>(options);
        FPort->GetConnectionEvent().AddListener(OmMakeDelegate(this, &WebFilesTest::Accept));
        ASSERT_TRUE(FPort->Open(0, 0, 1024));
    }
    void TearDown() override
    {
        FPort->Stop();
        std::lock_guard guard(FLock);
        FSessions.clear();
        OmConfigureWebFiles({});
        OmStopLogging();
    }
    void Configure(uint64_t sessionLimit = 100 * 1024 * 1024, uint64_t folderLimit = 1024 * 1024 * 1024)
    {
        TOmWebFilesOptions files;
        files.Files = Folder();
        files.SessionLimit = sessionLimit;
        files.FolderLimit = folderLimit;
        files.Owner = [](const std::string& id) { return TOmWebFileOwner{"ann " + id, "FilesApp"}; };
        files.Transferred = [this](const TOmWebFileTransfer& transfer) {
            std::lock_guard guard(FLock);
            FTransfers.push_back(transfer);
        };
        OmConfigureWebFiles(std::move(files));
    }
    void Accept(TOmNetworkConnection* connection)
    {
        std::lock_guard guard(FLock);
        FSessions.push_back(std::make_unique<TEchoSession>(connection));
    }
    // The session of the browser connected as the `index`th.
    TEchoSession& Session(std::size_t index)
    {
        EXPECT_TRUE(omtest::WaitFor([&] {
            std::lock_guard guard(FLock);
            return FSessions.size() > index;
        }));
        std::lock_guard guard(FLock);
        return *FSessions.at(index);
    }
    std::string Folder() const { return FSandbox.Dir() + "/files"; }
    std::vector<std::string> Stored() const
    {
        std::vector<std::string> names;
        for (const auto& file : fs::directory_iterator(Folder()))
            names.push_back(file.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<TOmWebFileTransfer> Transfers()
    {
        std::lock_guard guard(FLock);
        return FTransfers;
    }

    // The server "sends" the lines to the browser: the session echoes them.
    static void Said(TWebClient& browser, const std::string& lines)
    {
        ASSERT_TRUE(browser.SendText(lines));
        std::string received;
        std::string text;
        while (received.size() < lines.size() && browser.ReadMessage(text, 10000 * kSlowdown))
            received += text;
        ASSERT_EQ(received, lines);
    }
    // A browser whose session the server named `id`.
    static void Open(TWebClient& browser, uint16_t port, const std::string& id)
    {
        ASSERT_TRUE(browser.Connect(port));
        Said(browser, "SessionId:" + id + "\n");
    }
    THttpReply Upload(const std::string& id, const std::string& window, const std::string& body,
                      const std::string& source = {}, const std::string& name = "note.txt")
    {
        std::vector<std::pair<std::string, std::string>> headers{{"X-Ombrel-File-Name", name}};
        if (!id.empty())
            headers.emplace_back("X-Ombrel-Session", id);
        if (!window.empty())
            headers.emplace_back("X-Ombrel-Window", window);
        if (body.empty())
            headers.emplace_back("Content-Length", "0");
        return omtest::HttpRequest(FPort->GetPort(), "/files", "POST", headers, body, source);
    }
    THttpReply Download(const std::string& id, const std::string& file, const std::string& source = {},
                        const std::string& method = "GET")
    {
        return omtest::HttpRequest(FPort->GetPort(), "/files", method,
                                   {{"X-Ombrel-Session", id}, {"X-Ombrel-File", file}}, {}, source);
    }

    om_test::TRegistrySandbox FSandbox;
    std::unique_ptr<TOmWebPort> FPort;
    std::mutex FLock;
    std::vector<std::unique_ptr<TEchoSession>> FSessions;
    std::vector<TOmWebFileTransfer> FTransfers;
};

TEST_F(WebFilesTest, AnUploadIsTakenOnlyForAFileDialogItsSessionHasOpen)
{
    TWebClient owner, other;
    Open(owner, FPort->GetPort(), "owner");
    Open(other, FPort->GetPort(), "other");
    Said(owner, "OpenDialog:Main\n");
    ASSERT_TRUE(owner.SendText("parts|OpenDia|log:Parts\n"));
    std::string text;
    ASSERT_TRUE(owner.ReadMessage(text));
    ASSERT_EQ(text, "OpenDialog:Parts\n");
    const struct {
        const char* Name;
        std::string Id;
        std::string Window;
        std::string Source;
        int Status;
    } cases[] = {
        {"no session", "", "Main", "", 403},
        {"a made-up session", "made-up", "Main", "", 403},
        {"a bare session of another browser", "other", "Main", "", 403},
        {"a window with no dialog", "owner", "Other", "", 403},
        {"no window", "owner", "", "", 403},
        {"the session from another address", "owner", "Main", "127.0.0.2", 403},
        {"the dialog", "owner", "Main", "", 200},
        {"the same dialog again", "owner", "Main", "", 403},
        // A dialog whose line the server sent in two parts.
        {"a dialog sent in parts", "owner", "Parts", "", 200},
    };
    for (const auto& c : cases) {
        const THttpReply reply = Upload(c.Id, c.Window, "file's text", c.Source);
        EXPECT_EQ(reply.Status, c.Status) << c.Name << ": " << reply.Body;
        webtest::ExpectProtected(reply.Headers, c.Name);
        if (c.Status == 403) {
            EXPECT_NE(reply.Body.find("no file dialog of the application waits for it"), std::string::npos) << c.Name;
        }
    }
    EXPECT_EQ(Stored().size(), 2u);
    EXPECT_NE(FSandbox.LogText().find("Web port: refused 127.0.0.1: an upload for no file dialog of its session."),
              std::string::npos);
    EXPECT_NE(FSandbox.LogText().find("Web port: refused 127.0.0.2: an upload for no file dialog of its session."),
              std::string::npos);
}

TEST_F(WebFilesTest, AThousandUploadsWithoutADialogAreAllRefusedLoggedWithinTheLimitAndKeepNothing)
{
    TWebClient owner;
    Open(owner, FPort->GetPort(), "owner");
    int refused = 0;
    for (int i = 0; i < 1000; ++i)
        refused += Upload("owner", "Main", std::string(1000, 'x')).Status == 403;
    EXPECT_EQ(refused, 1000);
    EXPECT_TRUE(Stored().empty());
    const std::string log = FSandbox.LogText();
    std::size_t lines = 0;
    for (auto at = log.find("an upload for no file dialog"); at != std::string::npos;
         at = log.find("an upload for no file dialog", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 10u);
}

TEST_F(WebFilesTest, AnyFileUpToTheLimitArrivesWholeAndALargerOneIsRefused)
{
    TWebClient owner;
    Open(owner, FPort->GetPort(), "owner");
    // Past the HTTP reader's own limit of 1 MiB, up to the default limit of 10 MiB.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1024 * 1024 + 1}, std::size_t{9 * 1024 * 1024}}) {
        Said(owner, "OpenDialog:Main\n");
        std::string body(size, 'a');
        for (std::size_t i = 0; i < size; i += 4096)
            body[i] = static_cast<char>('a' + i / 4096 % 26);
        const THttpReply reply = Upload("owner", "Main", body);
        ASSERT_EQ(reply.Status, 200) << size << ": " << reply.Body;
        EXPECT_TRUE(om_test::ReadFile(StoredFile(reply)) == body) << size;
        Said(owner, "A|Main|OpenDialog|" + StoredFile(reply) + "|\n");
    }
    Said(owner, "OpenDialog:Main\n");
    const THttpReply tooLarge = Upload("owner", "Main", std::string(10 * 1024 * 1024 + 1, 'z'));
    EXPECT_EQ(tooLarge.Status, 413) << tooLarge.Body;
    EXPECT_NE(tooLarge.Body.find("larger than the server takes (10485760 bytes)"), std::string::npos);
    EXPECT_EQ(Stored().size(), 3u);
}

// A name from the browser is cleaned, never followed; a name of nothing,
// or one past what the port reads, is refused whole.
TEST_F(WebFilesTest, HostileNamesAreCleanedAndNeverFollowed)
{
    TWebClient owner;
    Open(owner, FPort->GetPort(), "owner");
    const struct {
        std::string Given;
        std::string Kept;  // empty: refused
    } cases[] = {
        {"..%2F..%2Fombrel.reg", "ombrel.reg"},
        {"%00%0Aevil%3Cx%3E.txt", "evilx.txt"},
        {"sub%2Fdir%5Cname.txt", "name.txt"},
        {"%01tab%09bell%07%7F.txt", "tabbell.txt"},
        {std::string(5000, 'x'), std::string(200, 'x')},
        {[] { std::string e; for (int i = 0; i < 150; ++i) e += "%C3%A9"; return e; }(),
         [] { std::string e; for (int i = 0; i < 100; ++i) e += "\xc3\xa9"; return e; }()},
        {"..", ""},
        {"%zz", ""},
    };
    for (const auto& c : cases) {
        Said(owner, "OpenDialog:Main\n");
        const THttpReply reply = Upload("owner", "Main", "data", {}, c.Given);
        if (c.Kept.empty()) {
            EXPECT_EQ(reply.Status, 400) << c.Given;
            Said(owner, "A|Main|OpenDialog|Failed|\n");
            continue;
        }
        ASSERT_EQ(reply.Status, 200) << c.Given << ": " << reply.Body;
        const fs::path file = StoredFile(reply);
        EXPECT_EQ(file.parent_path(), fs::canonical(Folder()));
        EXPECT_EQ(file.filename().string().substr(17), c.Kept);
        Said(owner, "A|Main|OpenDialog|" + file.string() + "|\n");
    }
    // A name of 10,000 characters makes a header past what the port reads.
    Said(owner, "OpenDialog:Main\n");
    const int status = Upload("owner", "Main", "data", {}, std::string(10000, 'y')).Status;
    EXPECT_TRUE(status == 400 || status == 431) << status;
    EXPECT_EQ(Stored().size(), 6u);
}

// An upload cut off half-way keeps nothing, and its dialog takes another;
// one address sends four at once at most.
TEST_F(WebFilesTest, AnUploadCutOffKeepsNothingAndFourAtOnceComeFromOneAddress)
{
    TWebClient owner;
    Open(owner, FPort->GetPort(), "owner");
    Said(owner, "OpenDialog:A\nOpenDialog:B\nOpenDialog:C\nOpenDialog:D\nOpenDialog:E\n");
    const auto parts = [&] {
        const auto names = Stored();
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& name) { return name.starts_with(".upload-"); });
    };
    std::vector<int> sockets;
    for (const char* window : {"A", "B", "C", "D"}) {
        const int fd = omtest::ConnectTo(FPort->GetPort());
        const std::string head = std::string("POST /files HTTP/1.1\r\nHost: localhost\r\nX-Ombrel-Session: owner\r\n") +
                                 "X-Ombrel-Window: " + window + "\r\nX-Ombrel-File-Name: cut.txt\r\n" +
                                 "Content-Length: 1000\r\n\r\n" + std::string(500, 'a');
        ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        sockets.push_back(fd);
    }
    ASSERT_TRUE(omtest::WaitFor([&] { return parts() == 4; }));
    const THttpReply fifth = Upload("owner", "E", "data");
    EXPECT_EQ(fifth.Status, 429) << fifth.Body;
    for (const int fd : sockets)
        ::close(fd);
    EXPECT_TRUE(omtest::WaitFor([&] { return Stored().empty(); }));
    // The cut one's dialog waits again.
    EXPECT_EQ(Upload("owner", "A", "whole").Status, 200);
}

// The answer to a file dialog reaches the application only when it names
// the file sent for that dialog (or no file): a page cannot hand it another
// session's file, or any other path of the server.
TEST_F(WebFilesTest, ADialogsAnswerNamesTheFileSentForItElseTheApplicationIsToldFailed)
{
    TWebClient owner, other;
    Open(owner, FPort->GetPort(), "owner");
    Open(other, FPort->GetPort(), "other");
    Said(owner, "OpenDialog:Main\n");
    const std::string file = StoredFile(Upload("owner", "Main", "the owner's"));
    ASSERT_FALSE(file.empty());
    const std::string failed = std::string("|OpenDialog|Failed|") + webFiles::NotSentReason + "\n";

    // Another session names it: its application never sees the path.
    Said(other, "OpenDialog:Main\n");
    ASSERT_TRUE(other.SendText("A|Main|OpenDialog|" + file + "|\n"));
    std::string text;
    ASSERT_TRUE(other.ReadMessage(text));
    EXPECT_EQ(text, "A|Main" + failed);
    // So does a path the page made up, in the owner's session; the file
    // stored for the dialog goes, as no application took it.
    Said(owner, "OpenDialog:Other\n");
    const std::string second = StoredFile(Upload("owner", "Other", "second"));
    ASSERT_TRUE(fs::exists(second));
    ASSERT_TRUE(owner.SendText("A|Other|OpenDialog|/etc/passwd|\n"));
    ASSERT_TRUE(owner.ReadMessage(text));
    EXPECT_EQ(text, "A|Other" + failed);
    EXPECT_FALSE(fs::exists(second));
    // A cancel, and the file sent, go as they are; the taken file is the
    // application's, and stays after its session.
    Said(owner, "A|Nowhere|OpenDialog|Cancel|\n");
    Said(owner, "A|Main|OpenDialog|" + file + "|\n");
    owner.Drop();
    EXPECT_TRUE(omtest::WaitFor([&] { return Session(0).Ended.load(); }));
    EXPECT_TRUE(fs::exists(file));
}

// A session that ends takes along what no application took: a file stored
// for a dialog not yet answered, and an upload still under way, whose
// application is told "Failed" for each.
TEST_F(WebFilesTest, WhatNoApplicationTookGoesWhenTheSessionEnds)
{
    TWebClient owner;
    Open(owner, FPort->GetPort(), "owner");
    Said(owner, "OpenDialog:Stored\nOpenDialog:Coming\nOpenDialog:Waiting\n");
    const std::string stored = StoredFile(Upload("owner", "Stored", "stored"));
    ASSERT_TRUE(fs::exists(stored));
    const int coming = omtest::ConnectTo(FPort->GetPort());
    ASSERT_GE(coming, 0);
    const std::string head = "POST /files HTTP/1.1\r\nHost: localhost\r\nX-Ombrel-Session: owner\r\n"
                             "X-Ombrel-Window: Coming\r\nX-Ombrel-File-Name: coming.txt\r\n"
                             "Content-Length: 100000\r\n\r\n" +
                             std::string(5000, 'c');
    ASSERT_EQ(::send(coming, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    ASSERT_TRUE(omtest::WaitFor([&] {
        const auto names = Stored();
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return name.starts_with(".upload-"); });
    }));

    owner.Drop();
    TEchoSession& session = Session(0);
    ASSERT_TRUE(omtest::WaitFor([&] { return session.Ended.load(); }));
    // The stored file went with the end; the part file goes as its upload stops.
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_TRUE(omtest::WaitFor([&] { return Stored().empty(); }));
    const std::string failed = std::string("|OpenDialog|Failed|") + webFiles::EndedReason;
    std::vector<std::string> told;
    for (const std::string& line : session.Lines())
        if (line.find("|OpenDialog|") != std::string::npos)
            told.push_back(line);
    EXPECT_EQ(told, (std::vector<std::string>{"A|Stored" + failed, "A|Coming" + failed}));
    // The upload under way stopped.
    char byte;
    EXPECT_TRUE(omtest::WaitFor([&] { return ::recv(coming, &byte, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET; }));
    ::close(coming);
    // Only the stored file went, and is logged as such.
    EXPECT_EQ(Transfers().size(), 1u);
}

TEST_F(WebFilesTest, ADownloadIsServedOnceToTheSessionItWasOfferedTo)
{
    om_test::WriteFile(Folder() + "/report.txt", "the report");
    om_test::WriteFile(Folder() + "/other.txt", "not offered");
    om_test::WriteFile(FSandbox.Dir() + "/secret.txt", "outside");
    TWebClient owner, other;
    Open(owner, FPort->GetPort(), "owner");
    Open(other, FPort->GetPort(), "other");
    Said(owner, "SendFile:Main:report.txt:0,back.txt\nSendFile:Main:../secret.txt:0,secret.txt\n");
    const struct {
        const char* Name;
        std::string Id;
        std::string File;
        std::string Source;
        std::string Method;
        int Status;
    } cases[] = {
        {"another session", "other", "report.txt", "", "GET", 404},
        {"a made-up session", "made-up", "report.txt", "", "GET", 404},
        {"from another address", "owner", "report.txt", "127.0.0.2", "GET", 404},
        {"a file of the folder not offered", "owner", "other.txt", "", "GET", 404},
        {"its path by another name", "owner", Folder() + "/report.txt", "", "GET", 404},
        {"an offer outside the folder", "owner", "../secret.txt", "", "GET", 404},
        {"its size", "owner", "report.txt", "", "HEAD", 200},
        {"the offer", "owner", "report.txt", "", "GET", 200},
        {"the offer again", "owner", "report.txt", "", "GET", 404},
    };
    for (const auto& c : cases) {
        const THttpReply reply = Download(c.Id, c.File, c.Source, c.Method);
        EXPECT_EQ(reply.Status, c.Status) << c.Name << ": " << reply.Body;
        webtest::ExpectProtected(reply.Headers, c.Name);
        if (c.Status == 200 && c.Method == "GET") {
            EXPECT_EQ(reply.Body, "the report");
        }
    }
    // An offer ends with its session.
    Said(owner, "SendFile:Main:report.txt:0,back.txt\n");
    owner.Drop();
    ASSERT_TRUE(omtest::WaitFor([&] { return Session(0).Ended.load(); }));
    EXPECT_EQ(Download("owner", "report.txt").Status, 404);
}

TEST_F(WebFilesTest, EachFileThatGoesIsLoggedOnceWithItsSessionUserAndApplication)
{
    TWebClient owner;
    Open(owner, FPort->GetPort(), "s1");
    Said(owner, "OpenDialog:Main\n");
    const std::string file = StoredFile(Upload("s1", "Main", std::string(1234, 'u'), {}, "my note.txt"));
    Said(owner, "SendFile:Main:" + file + ":0,back.txt\n");
    ASSERT_EQ(Download("s1", file).Status, 200);
    const std::string log = FSandbox.LogText();
    EXPECT_NE(log.find("INFO\tWeb port: upload of \"my note.txt\" (1234 bytes) for session s1, user ann s1, "
                       "application FilesApp, from 127.0.0.1."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("INFO\tWeb port: download of \"" + fs::path(file).filename().string() +
                       "\" (1234 bytes) for session s1, user ann s1, application FilesApp, from 127.0.0.1."),
              std::string::npos)
        << log;
    ASSERT_TRUE(omtest::WaitFor([&] { return Transfers().size() == 2; }));
    const auto transfers = Transfers();
    EXPECT_TRUE(transfers[0].Upload);
    EXPECT_FALSE(transfers[1].Upload);
    for (const auto& transfer : transfers) {
        EXPECT_EQ(transfer.Bytes, 1234u);
        EXPECT_EQ(transfer.Session, "s1");
        EXPECT_EQ(transfer.Owner.Application, "FilesApp");
        EXPECT_EQ(transfer.Client, "127.0.0.1");
    }
}

TEST_F(WebFilesTest, TheSessionsAndTheFoldersLimitsRefuseWithTheirStatus)
{
    Configure(1000, 3000);
    TWebClient first, second;
    Open(first, FPort->GetPort(), "first");
    Said(first, "OpenDialog:A\nOpenDialog:B\n");
    EXPECT_EQ(Upload("first", "A", std::string(600, 'a')).Status, 200);
    const THttpReply sessionFull = Upload("first", "B", std::string(600, 'b'));
    EXPECT_EQ(sessionFull.Status, 429) << sessionFull.Body;
    EXPECT_NE(sessionFull.Body.find("this session has sent as much as the server takes from one (1000 bytes)"),
              std::string::npos);
    // The dialog still waits: a smaller file fits.
    EXPECT_EQ(Upload("first", "B", std::string(400, 'b')).Status, 200);

    // The folder counts the applications' files too.
    om_test::WriteFile(Folder() + "/application's.bin", std::string(1900, 'x'));
    Open(second, FPort->GetPort(), "second");
    Said(second, "OpenDialog:A\n");
    const THttpReply folderFull = Upload("second", "A", std::string(200, 'c'));
    EXPECT_EQ(folderFull.Status, 507) << folderFull.Body;
    EXPECT_NE(folderFull.Body.find("The server's folder for files is full (it holds at most 3000 bytes)"),
              std::string::npos);
    EXPECT_EQ(Upload("second", "A", std::string(100, 'c')).Status, 200);
    EXPECT_EQ(Stored().size(), 4u);
}

}  // namespace
