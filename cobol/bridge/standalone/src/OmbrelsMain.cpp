// The stand-alone application process: "ombrels-main" reads the command line
// that the process host gave and OmbrelsMain runs the library's one
// application against the host until the client ends the session.
#include "cobol/BaseFunctions.h"
#include "cobol/StandaloneConnection.h"
#include "cobol/StandaloneSession.h"

#include <cobapi/cobapi.h>
#include <om/Configuration.h>
#include <om/Exceptions.h>
#include <om/ProtocolPacket.h>
#include <om/Singleton.h>
#include <om/SystemLog.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kLogName[] = "process_host";
constexpr char kUsage[] = "Usage: exe dllname appname port id";
constexpr char kExecutable[] = "[executable]";
constexpr char kInvalidPort[] = "Invalid port: %s\nUsage:\n\t%s <dllname> <appname> <port> <id>\n";
constexpr char kFailure[] = "Unknown exception running Ombrels exe";
constexpr char kHeldUp[] = "The application did not close after the end of its connection: the process ends";
constexpr int32_t kHighestPort = 65535;
// One argument field: 199 characters and the NUL.
constexpr std::size_t kArgumentField = 200;
constexpr int32_t kErrorSize = 500;

// The application-session context the creation functions receive: nobody is
// counted, so its handler's references change nothing.
class OmStandaloneAppContext final : public IOmServerEventHandlerProvider {
public:
    void GetHandler(TOmServerEventHandlerRef& handler) override { handler = TOmServerEventHandlerRef(&FHandler); }
    void Reserved1() override {}
    void Reserved2() override {}

private:
    class THandler final : public IOmServerEventHandler {
    public:
        int32_t AddRef() override { return 1; }
        int32_t Release() override { return 1; }
    };
    THandler FHandler;
};

OmStandaloneAppContext gAppContext;
// The process's connection and session: they live until the process ends,
// since the event thread may still send through them.
OmStandaloneConnection* gConnection = nullptr;
OmStandaloneSession* gSession = nullptr;

void StartLogging(uint8_t) { OmStartLogging(kLogName, false); }
void StopLogging(uint8_t) { OmStopLogging(); }

void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

void DestroyConfiguration(uint8_t)
{
    if (TOmServerConfiguration* configuration = TOmServerConfigurationSingleton::Instance(false))
        configuration->Stop();
    TOmSingletonManager::Instance()->Unregister(OmServerConfigurationName);
}

// Leading blanks, a sign, then the leading digits; 0 without digits. Values
// beyond 32 bits read as the nearest limit.
int64_t LeadingNumber(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)) && value <= INT32_MAX; ++text)
        value = value * 10 + (*text - '0');
    return negative ? -value : value;
}

int32_t Clamp32(int64_t value)
{
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

} // namespace

// ---- The plug-in session ----

OmStandalonePluginSession::~OmStandalonePluginSession() { OmAppFinalize(); }

void OmStandalonePluginSession::Initialize()
{
    OmAppInitialize2(TOmServerConfigurationSingleton::Instance(false));
}

void OmStandalonePluginSession::CreateApplication()
{
    char error[kErrorSize] = {};
    IOmHostApp* application =
        OmAppCreateApp2(GetApplicationName().c_str(), GetWriter(), &gAppContext, error, kErrorSize);
    if (!application) {
        if (error[0] != '\0')
            Fail(std::string(error, ::strnlen(error, sizeof error)));
        application = OmAppCreateApp(GetApplicationName().c_str(), GetWriter(), &gAppContext);
        if (!application)
            Fail("Unable to create application");
    }
    SetApplication(application);
}

// ---- The entries ----

extern "C" {

int32_t OmbrelsMain(const char* executable, const char*, const char* appname, const char* port, const char* id)
{
    try {
        TOmSingletonManager::Create(OmMakeDelegate(&StartLogging), OmMakeDelegate(&CreateConfiguration),
                                    OmMakeDelegate(&DestroyConfiguration), OmMakeDelegate(&StopLogging), 0);
        // Only a real TCP port: a larger number would reach another port.
        const int64_t portNumber = LeadingNumber(port);
        if (portNumber < 1 || portNumber > kHighestPort) {
            std::printf(kInvalidPort, port, executable);
            std::fflush(stdout);
            return 1;
        }
        auto* connection = gConnection = new OmStandaloneConnection();
        const TOmDelegate output = OmMakeDelegate(connection, &OmStandaloneConnection::SendMessage);
        auto* session = gSession = new OmStandalonePluginSession(appname, output);
        session->SetAbortHandler(OmMakeDelegate(connection, &OmStandaloneConnection::Shutdown));
        session->Setup();
        connection->SetLineHandler(OmMakeDelegate(gSession, &OmStandaloneSession::OnHostLine));
        connection->Run(static_cast<int32_t>(portNumber), Clamp32(LeadingNumber(id)));
        if (!session->OnConnectionEnd()) {
            // The event thread is held up in the application: the process
            // cannot end in order, and no one is left to serve.
            OmLogError(kHeldUp);
            std::fflush(nullptr);
            std::_Exit(1);
        }
        OmPlatformStop();
        return 0;
    } catch (...) {
        OmLogError(kFailure);
        try {
            throw;
        } catch (const EExException& error) {
            OmLogError(error.Message());
        } catch (...) {
        }
        return 1;
    }
}

int32_t ombrels0main(void*)
{
    if (cobrt::argument_number() < 4) {
        BasePrintMsg(kUsage);
        return cobrt::return_code();
    }
    char fields[4][kArgumentField];
    for (auto& field : fields) {
        std::memset(field, 0, sizeof field);
        cobrt::PicX<kArgumentField> buffer;
        cobrt::accept_argument_value(buffer.field());
        // Up to the first space; the last byte stays for the NUL.
        const std::string_view text = buffer.upto_space().substr(0, kArgumentField - 1);
        std::memcpy(field, text.data(), text.size());
    }
    char executable[sizeof kExecutable];
    std::memcpy(executable, kExecutable, sizeof kExecutable);
    return OmbrelsMain(executable, fields[0], fields[1], fields[2], fields[3]);
}

} // extern "C"
