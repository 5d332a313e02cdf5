// protocol_probe in its own processes: hosts written in C that reach the packet
// by slot number, the threading-model check with a real registry file and log,
// and the handshake reply.
#include "ProtocolTestSupport.h"

#include "om/OutputSink.h"

#include <gmock/gmock.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// A child process is driven over two pipes: TProbe writes a command line, then reads delivered
// texts and printed lines until the probe answers ok. The child gets a copy of this environment
// that points it to the registry file of a TLogSandbox. A sandbox therefore has to exist before
// its probe, and the threading tests read its log after the probe has quit. The output sink test
// is the exception, as it loads the C host into its own process.
extern char** environ;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// One protocol_probe process reading the registry file of a sandbox.
class TProbe {
public:
    explicit TProbe(const std::string& registryFile)
    {
        int input[2], output[2];
        EXPECT_EQ(::pipe(input), 0);
        EXPECT_EQ(::pipe(output), 0);
        std::vector<std::string> environment;
        // Earlier values of both variables are left out, so that the child finds just the ones
        // added below. The lengths 15 and 13 are those of the two names.
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::string_view(*variable).substr(0, 15) != "OMBREL_REGISTRY" &&
                std::string_view(*variable).substr(0, 13) != "UBSAN_OPTIONS")
                environment.emplace_back(*variable);
        environment.push_back("OMBREL_REGISTRY=" + registryFile);
        // The C host's item list has no type information for the vptr check.
        environment.push_back("UBSAN_OPTIONS=print_stacktrace=1:suppressions=" PROTOCOL_UBSAN_SUPPRESSIONS);
        // execve wants an array of pointers that ends with null. The pointers lead into the
        // strings of environment, which must not change from here on.
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        // All strings are ready before the fork, so the child only has to connect its pipes and
        // call execve. If that fails it leaves with 127, through _exit, so that it does not run
        // the test program's exit handlers.
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::close(input[1]);
            ::close(output[0]);
            const char* const argv[] = {PROTOCOL_PROBE, nullptr};
            ::execve(PROTOCOL_PROBE, const_cast<char* const*>(argv), envp.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        FInput = ::fdopen(input[1], "w");
        // The parent has closed its copy of the child's writing end, so a probe that dies gives an
        // end of file here and not an endless wait.
        FOutput = ::fdopen(output[0], "r");
    }
    ~TProbe()
    {
        // Quit clears FInput, so a probe that a test has already ended is not ended twice.
        if (FInput)
            Quit();
    }

    // Runs one command; answers each delivered text, and other printed lines with "#" before them.
    std::vector<std::string> Run(const std::string& command)
    {
        std::fprintf(FInput, "%s\n", command.c_str());
        // Without the flush the command would stay in the stream's buffer, and the read below
        // would wait for ever.
        std::fflush(FInput);
        std::vector<std::string> answers;
        char line[4096];
        while (std::fgets(line, sizeof line, FOutput) != nullptr) {
            std::string text(line);
            if (text == "ok\n")
                return answers;
            size_t size = 0;
            // The size comes first because a delivered text has line ends of its own and cannot be
            // read by line. For ClWrkDlg and ::END the probe announces 15; 16 bytes are read and
            // the closing one is dropped.
            if (std::sscanf(line, "delivered %zu", &size) == 1) {
                std::string delivered(size + 1, '\0');
                EXPECT_EQ(std::fread(delivered.data(), 1, size + 1, FOutput), size + 1);
                delivered.pop_back();
                answers.push_back(delivered);
            } else {
                answers.push_back("#" + text);
            }
        }
        // Reached at end of file without an ok. What was read so far is still returned.
        ADD_FAILURE() << "the probe ended during: " << command;
        return answers;
    }

    // Answers the exit status.
    int Quit()
    {
        Run("quit");
        std::fclose(FInput);
        std::fclose(FOutput);
        FInput = nullptr;
        int status = -1;
        ::waitpid(FPid, &status, 0);
        // A probe killed by a signal has no exit status and gives -1, so a test that expects 0
        // fails.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t FPid = -1;
    FILE* FInput = nullptr;
    FILE* FOutput = nullptr;
};

std::string ThreadingSetting(const std::string& value)
{
    // An empty value still writes the setting; leaving it unset takes an empty registry text, as
    // the test with the setting off does.
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\SessionManager]\n\"EnforceThreadingModel\"=\"" +
           value + "\"\n";
}

// Ends with a blank, so that the name of the host's function can be appended.
const std::string kHost = std::string("host ") + PROTOCOL_C_HOST + " ";
// The same call made from a thread the record is not bound to.
const std::string kHostThread = std::string("host-thread ") + PROTOCOL_C_HOST + " ";

class CHost : public ::testing::TestWithParam<uint32_t> {};

// The C host calls every slot; a slot out of place writes a wrong line or crashes.
TEST_P(CHost, WritesEveryOperationBySlotNumber)
{
    const bool escapes = GetParam() >= 0x10007;
    const auto pick = [escapes](const char* escaped, const char* older) { return escapes ? escaped : older; };
    TLogSandbox sandbox;
    // Declared after the sandbox and destroyed before it, so the registry file exists for as long
    // as the probe runs.
    TProbe probe(sandbox.RegFile());
    char command[32];
    std::snprintf(command, sizeof command, "packet %X", GetParam());
    EXPECT_THAT(probe.Run(command), IsEmpty());
    const std::vector<std::string> delivered = probe.Run(kHost + "write_all");
    char version[64];
    // The host reports what it read back from the packet as the text of an OpenDialog line,
    // because only delivered text reaches this test. The location, parsing and reference count
    // results travel the same way.
    std::snprintf(version, sizeof version, "OpenDialog:version=%X same=1 newer=0\n", GetParam());

    // The text up to the first send. Names are left out as in the golden table: C2 follows C1 in
    // window W1 and appears as Y::C2.
    const std::string first =
        std::string(pick("Y:W1:C1:7:a:b\\n\n", "Y:W1:C1:7:a:b\f\n")) +
        "Y::C2:bg:red\\\\\n"
        "CreateWindowType:T1\n:P:Panel:x:1,2:3,4:L\nEND_OF_FIELDS\n" +
        pick("ServerError:MsgBox:x\\ny\n", "ServerError:MsgBox:x\fy\n") +
        "::A:fg:blue\nEND_OF_FIELDS\n"
        "CreateWindow:Dialog:W3:C,10:300,-1:Hi\n"
        "ShowDocument:_blank:http://u\n"
        "DestroyWindow:W3\n"
        "CreateWindowType:Cell\n" +
        pick(":P1:Panel:a\\:b:1,2:3,4:L\n", ":P1:Panel:ab:1,2:3,4:L\n") +
        "END_OF_FIELDS\n"
        "CreateWindowType:Attr\n::A:font:$b$Arial\nEND_OF_FIELDS\n"
        "Y::cell/4,3/x:1:v\n"
        "Y::/6,5/y:fg:red\n"
        "OpenDialog:addref=2 release=1 sink=set location=nm/9,8/sf is=1 parsed=nm,9,8,sf\n"
        "SendFile:F:name:12,text\n"
        "CreatePage:a:b:c:d\n"
        "PT:250\n"
        "AREQ:r1:r2\n"
        "ATKT:tk\n"
        "DM:Skin\n"
        "DM:Exit\n" +
        version + "::END\n";
    // Ends with the working dialog, whose call sends the packet by itself.
    const std::string second =
        std::string(pick("SvUrl:c\\:\\\\f:http://h/x\n", "SvUrl:c\\f:http://h/x\n")) +
        pick("Print:p:a\\nb\n", "Print:p:a\fb\n") +
        pick("OpenDialog:items=a\\,b,c addref=2 release=1\n", "OpenDialog:items=ab,c addref=2 release=1\n") +
        "ClWrkDlg\n" + pick("ShErrDlg:a\\nb\n", "ShErrDlg:a\fb\n") +
        pick("CDA:a:b\\:c:d:e:f:1\n", "CDA:a:bc:d:e:f:1\n") +
        "AWI:i1:i2:i3:i4:i5\n"
        "AWAI:n1:n2:3:n3:n4:n5\n" +
        pick("DLHI:h\\:1\n", "DLHI:h1\n") +
        "AWP:p1:p2:p3:p4:5:p5:p6\n"
        "AWBTF:b1:b2\n"
        "DLSI:s1:s2:s3:s4\n"
        "SCHOK:t1:t2\n"
        "StOmb::5::::\n" +
        pick("ShWrkDlg:1:T\\:1:Wait\n", "ShWrkDlg:1:T1:Wait\n") + "::END\n";
    // An assertion and not an expectation, because the elements are read by index below.
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_THAT(SplitLines(delivered[0]), ::testing::ElementsAreArray(SplitLines(first)));
    EXPECT_THAT(SplitLines(delivered[1]), ::testing::ElementsAreArray(SplitLines(second)));
    EXPECT_EQ(delivered[2], "::ENDRESPONSE\n");
    EXPECT_EQ(probe.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, CHost, ::testing::Values(0x10006u, 0x10007u), [](const auto& info) {
    // The names are spelt out for the two versions in the list; another version would also be
    // named v10007.
    return info.param == 0x10006u ? std::string("v10006") : std::string("v10007");
});

TEST(CHostSink, OutputSinkBySlotNumber)
{
    struct TReceiver {
        std::vector<std::string> Texts;
        // Answers 10 for each text; the 20 expected from use_sink matches its two deliveries.
        int32_t Receive(const char* text)
        {
            Texts.emplace_back(text);
            return 10;
        }
    } receiver;
    // RTLD_NOW resolves the library's symbols at once, so a missing one fails here and not in the
    // middle of a call.
    void* library = ::dlopen(PROTOCOL_C_HOST, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // dlsym knows no types, so this signature has to match the C function exactly.
    auto* useSink = reinterpret_cast<int32_t (*)(IOmOutputSink*)>(::dlsym(library, "use_sink"));
    ASSERT_NE(useSink, nullptr);
    IOmOutputSink* sink = OmCreateOutputSink(OmMakeDelegate(&receiver, &TReceiver::Receive));
    EXPECT_EQ(useSink(sink), 20);
    // The host has kept no reference to the sink; this is checked before the library is closed.
    EXPECT_EQ(sink->Release(), 0);
    EXPECT_THAT(receiver.Texts, ElementsAre("Y:W:C:0:v\n", "PT:1\n"));
    ::dlclose(library);
}

TEST(ThreadingModel, EnforcedRefusesOtherThreadsToTheWriterAlone)
{
    TLogSandbox sandbox(ThreadingSetting("1"));
    const std::string refused = "#refused Threading model: a write into session <none> of the application Demo from a "
                                "thread that does not run it was refused\n";
    {
        // The inner block ends the probe before the log entries are read.
        TProbe probe(sandbox.RegFile());
        probe.Run("packet 10007 Demo bob");
        EXPECT_THAT(probe.Run(kHost + "write_close"), IsEmpty());  // the bound thread writes
        EXPECT_THAT(probe.Run("buffered"), IsEmpty());
        // The line buffered before this refused write comes out alone with the next send.
        EXPECT_THAT(probe.Run(kHostThread + "write_value"), ElementsAre(refused));
        // The session's own client is told nothing, and its thread goes on writing.
        EXPECT_THAT(probe.Run("send"), ElementsAre("ClWrkDlg\n::END\n"));
        EXPECT_THAT(probe.Run(kHost + "write_close"), IsEmpty());
        EXPECT_THAT(probe.Run(kHostThread + "write_ticket"), ElementsAre(refused));
        EXPECT_THAT(probe.Run("send"), ElementsAre("ClWrkDlg\n::END\n"));
        EXPECT_THAT(probe.Run("respond"), ElementsAre("::ENDRESPONSE\n"));
        EXPECT_EQ(probe.Quit(), 0);
    }
    // The match stops before the thread's number, which differs from run to run.
    const auto violation = HasSubstr("Demo|ERROR|Application Demo (user: bob) violating threading model: session "
                                     "<none> written by a thread that runs no application's call (thread ");
    // The fields of the refused line are masked in the log: the kind, Y or ATKT, is shown and the
    // rest becomes ***.
    EXPECT_THAT(sandbox.Entries(), ElementsAre(violation, "Demo|ERROR|Offending protocol: \"Y:***\"", violation,
                                               "Demo|ERROR|Offending protocol: \"ATKT:***\""));
    // The word secret is the value that write_value sends, as the test with the setting off shows.
    for (const std::string& entry : sandbox.Entries())
        EXPECT_THAT(entry, Not(HasSubstr("secret")));
}

TEST(ThreadingModel, OffOrUnsetLetsEveryThreadWrite)
{
    // Covers the setting at 0 and a registry text without it.
    for (const std::string& setting : {ThreadingSetting("0"), std::string()}) {
        TLogSandbox sandbox(setting);
        {
            TProbe probe(sandbox.RegFile());
            probe.Run("packet 10007 Demo bob");
            EXPECT_THAT(probe.Run(kHostThread + "write_value"), IsEmpty());
            EXPECT_THAT(probe.Run(kHost + "write_close"), IsEmpty());
            // Both threads wrote into one buffer, and the lines come out in the order of the
            // calls.
            EXPECT_THAT(probe.Run("send"), ElementsAre("Y:W1:C1:1:secret\nClWrkDlg\n::END\n"));
            EXPECT_EQ(probe.Quit(), 0);
        }
        EXPECT_THAT(sandbox.Entries(), IsEmpty());
    }
}

TEST(Probe, HandshakeReplyFormsAndArguments)
{
    TLogSandbox sandbox;
    TProbe probe(sandbox.RegFile());
    probe.Run("reply product 10000");
    probe.Run("reply form ASCII");
    probe.Run("reply protocol 1000F");
    // The probe decodes its arguments first: %20 becomes a blank, which the reply then encodes as
    // +. In the error command %3A and %0A become a colon and a line feed, and the reply turns the
    // line feed into a blank.
    probe.Run("reply urls http://x/reg?a=1%20b");
    probe.Run("reply compat 0");
    // A leading 0 writes nothing, so no SWDS line appears below.
    probe.Run("reply swds 0 t x");
    probe.Run("reply error a%3Ab%0Ac");
    EXPECT_THAT(probe.Run("reply send"),
                ElementsAre("Ombrel:10000\nForm:ASCII\nProtocol:1000F\nAURL:http%3A%2F%2Fx%2Freg%3Fa%3D1+b:\n"
                            "Compat:ok\nFPERR:a:b c\n::END\n"));
    probe.Run("reply secure 8443");
    probe.Run("reply endresponse");
    EXPECT_THAT(probe.Run("reply send"), ElementsAre("SECURE:8443\n::END\n::ENDRESPONSE\n"));
    EXPECT_THAT(probe.Run("reply send"), IsEmpty());
    // The # is added by Run and marks a printed line, as opposed to a delivered text.
    EXPECT_THAT(probe.Run("forms X"), ElementsAre("#forms X|ASCII|UTF-8|UNSUPPORTED-BY-CLIENT\n"));
    // The reply commands above work without a packet, but send needs one made by the packet
    // command.
    EXPECT_THAT(probe.Run("send"), ElementsAre(HasSubstr("error")));  // no packet yet
    EXPECT_EQ(probe.Quit(), 0);
}

}  // namespace
