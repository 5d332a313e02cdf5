#include "OmDbUserManager.h"

#include "KxOtlConnectionWrapper.h"
#include "OmHexToBase64.h"

#include <om/AppSettings.h>
#include <om/Exceptions.h>
#include <om/LogLimit.h>
#include <om/RegistryKey.h>

#include <openssl/crypto.h>
#include <otl/otl.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

constexpr int32_t PoolMaximum = 10;
constexpr unsigned PasswordBufferSize = 1024;
constexpr unsigned MaximumTimeoutSeconds = 600;
// A lookup that finds the database out of reach tries again after 100 ms,
// then 200, 300 and 400 ms between tries, until its time limit.
constexpr int RetryPauseMs = 100;
constexpr char AppsKey[] = "Software\\Ombrel\\OmbrelServer\\Apps";
constexpr char DefaultApp[] = "<default>";

// 1 to `maximum` in decimal digits; 0 for anything else.
unsigned DecimalFrom1To(const std::string& text, unsigned maximum)
{
    if (text.empty())
        return 0;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > maximum)
            return 0;
    }
    return value;
}

[[noreturn]] void ThrowInvalidSetting(const char* name, const std::string& value, const std::string& appName)
{
    throw EExException(("Invalid setting " + std::string(name) + " \"" + value + "\" for appname \"" + appName + "\"")
                           .c_str());
}

void Wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// The text with every `part` in it replaced by `by`.
std::string Replaced(const std::string& text, const std::string& part, const std::string& by)
{
    if (part.empty())
        return text;
    std::string result;
    size_t from = 0;
    for (size_t at; (at = text.find(part, from)) != std::string::npos; from = at + part.size())
        result.append(text, from, at - from).append(by);
    return result.append(text, from);
}

// SQLSTATE 22021: the database refused the user name's bytes in its
// encoding; the name is the lookup's only input.
constexpr char NameNotInEncoding[] = "22021";

// A name no user of the database can have: refused as one not registered,
// with one line counted by its kind, whatever name each client chose.
void RefuseName(const std::string& appName, const std::string& userName, const std::string& reason,
                std::string& password)
{
    Wipe(password);
    OmLogLimitedAs("INFO", "", OmDbNameRefused + appName,
                   OmDbNameRefused + appName + "\", username: \"" + OmClientText(userName) + "\"): " + reason);
}

// SQLSTATE class 08: the connection is unusable. So is one whose server
// ends it as it shuts down (57P01, 57P02, a statement under way as a restart
// begins) or cannot take it yet (57P03).
bool IsConnectionLost(const otl_exception& e)
{
    return e.code.compare(0, 2, "08") == 0 || e.code == "57P01" || e.code == "57P02" || e.code == "57P03";
}

// A connection broken or refused, not a refusal of the credentials: the
// database may answer again.
bool IsOutOfReach(const otl_exception& e)
{
    return IsConnectionLost(e) && !e.lasting;
}

// The database cannot answer in time: out of reach, or a statement ended by
// its time limit (HYT00 here, 57014 statement_timeout, 55P03 lock_timeout in
// the database).
bool IsTrouble(const otl_exception& e)
{
    return IsOutOfReach(e) || e.code == "HYT00" || e.code == "57014" || e.code == "55P03";
}

// Runs the lookup's statement on the connection; `password` is replaced only
// by an answer.
void CallProcedure(otl_connect& connection, const std::string& statement, const std::string& userName,
                   const TOmDbAppSettings& settings, std::string& password)
{
    char buffer[PasswordBufferSize];
    try {
        otl_stream stream(1, statement.c_str(), connection);
        stream << userName;
        stream >> otl_chars{buffer, sizeof buffer};
        stream.close();
    } catch (...) {
        OPENSSL_cleanse(buffer, sizeof buffer);
        throw;
    }
    std::string value(buffer);
    OPENSSL_cleanse(buffer, sizeof buffer);
    Wipe(password);
    if (settings.ReturnsHexEncodedString == "true")
        password = OmHexToBase64(value);
    else
        password.assign(value);
    Wipe(value);
}

} // namespace

TOmDbUserManager::~TOmDbUserManager()
{
    TOmLockGuard guard(FPoolsLock);
    FPools.clear();
}

void TOmDbUserManager::ReadSettings(const std::string& appName, TOmDbAppSettings& settings)
{
    // Query-only: a lookup never creates keys, whatever name the client chose.
    TOjAppSettings reader(appName, "user_db", TOmRegistryKey::QueryOnly);
    const auto required = [&](const char* name, std::string& value) {
        if (!reader.GetValue(name, value)) {
            const std::string where = appName == DefaultApp ? "" : "Apps\\" + appName + "\\user_db, else ";
            throw EExResource(("the required setting " + std::string(name) + " is missing (" + where +
                               "Apps\\<default>\\user_db)")
                                  .c_str());
        }
    };
    const auto optional = [&reader](const char* name, std::string& value, const char* fallback) {
        if (!reader.GetValue(name, value))
            value = fallback;
    };
    required("ConnectionString", settings.ConnectionString);
    required("PWlookup_StoredProcName", settings.StoredProcName);
    optional("PWlookup_ArrayLength", settings.ArrayLength, "128");
    optional("PWlookup_ReturnsHexEncodedString", settings.ReturnsHexEncodedString, "false");
    optional("TimeoutSeconds", settings.TimeoutSeconds, "5");
}

void TOmDbUserManager::GetSettings(const std::string& appName, TOmDbAppSettings& settings)
{
    TOmLockGuard guard(FSettingsLock);
    try {
        auto found = FSettings.find(appName);
        if (found == FSettings.end()) {
            TOmDbAppSettings read;
            ReadSettings(appName, read);
            found = FSettings.emplace(appName, std::move(read)).first;
        }
        settings = found->second;
    } catch (...) {
        throw EExResource(("No connection string for appname \"" + appName + "\" or <default>").c_str());
    }
}

TOmDbPool& TOmDbUserManager::GetPool(const TOmDbAppSettings& settings, int timeLimitMs)
{
    // No logon under the lock: a database that answers nothing would hold
    // up the lookups of every other pool.
    const std::string key = settings.ConnectionString + '\n' + std::to_string(timeLimitMs);
    TOmLockGuard guard(FPoolsLock);
    auto found = FPools.find(key);
    if (found == FPools.end()) {
        auto pool = std::make_unique<TOmDbPool>();
        pool->Connections = std::make_unique<TOmPool>(
            std::make_unique<TOmDbConnectionFactory>(settings.ConnectionString, timeLimitMs), 0, PoolMaximum);
        found = FPools.emplace(key, std::move(pool)).first;
    }
    return *found->second;
}

int TOmDbUserManager::TimeLimitMs(const std::string& appName, const TOmDbAppSettings& settings)
{
    const unsigned seconds = DecimalFrom1To(settings.TimeoutSeconds, MaximumTimeoutSeconds);
    if (seconds == 0)
        ThrowInvalidSetting("TimeoutSeconds", settings.TimeoutSeconds, appName);
    return static_cast<int>(seconds * 1000);
}

std::string TOmDbUserManager::BuildStatement(const std::string& appName, const TOmDbAppSettings& settings)
{
    if (!otl_is_plain_name(settings.StoredProcName))
        ThrowInvalidSetting("PWlookup_StoredProcName", settings.StoredProcName, appName);
    if (DecimalFrom1To(settings.ArrayLength, PasswordBufferSize) == 0)
        ThrowInvalidSetting("PWlookup_ArrayLength", settings.ArrayLength, appName);
    const std::string& n = settings.ArrayLength;
    return "begin  " + settings.StoredProcName + " (:i_login<char[" + n + "],in>,:o_password<char[" + n +
           "],out>);end;";
}

void TOmDbUserManager::GetPassword(const std::string& appName, const std::string& userName, std::string& password)
{
    TOmDbAppSettings settings;
    GetSettings(appName, settings);
    // Refused settings send nothing to the database.
    const std::string statement = BuildStatement(appName, settings);
    const int timeLimitMs = TimeLimitMs(appName, settings);
    // Checked before any connection: a client sending long names costs the
    // database nothing and cannot pass for an outage.
    const unsigned arrayLength = DecimalFrom1To(settings.ArrayLength, PasswordBufferSize);
    if (userName.size() >= arrayLength) {
        RefuseName(appName, userName,
                   std::to_string(userName.size()) + " bytes, more than PWlookup_ArrayLength " + settings.ArrayLength +
                       " allows",
                   password);
        return;
    }
    // The whole lookup, waits for a free connection and retries included, is bounded.
    const TOmPoolDeadline begun = std::chrono::steady_clock::now();
    const TOmPoolDeadline deadline = begun + std::chrono::milliseconds(timeLimitMs);
    TOmDbPool& pool = GetPool(settings, timeLimitMs);
    const auto lost = [&](TOmPoolDeadline since, const otl_exception& e) {
        if (pool.Outage.Lost(since))
            OmLogLimited("WARNING", "", OmLostText(settings.ConnectionString, e.msg));
    };
    for (int attempt = 1;; ++attempt) {
        const auto pause = std::chrono::milliseconds(RetryPauseMs * std::min(attempt, 4));
        bool handedOut = false;
        try {
            TOmPoolHandle handle;
            if (!pool.Connections->Acquire(handle, deadline))
                throw otl_exception("HYT00",
                                    "no free database connection within " + std::to_string(timeLimitMs) + " ms");
            auto* wrapper = static_cast<KxOtlConnectionWrapper*>(handle.Item());
            for (;;) {
                otl_connect& connection = wrapper->GetConnection(deadline);
                handedOut = true;
                try {
                    CallProcedure(connection, statement, userName, settings, password);
                    break;
                } catch (const otl_exception& e) {
                    // Other errors (a refused statement, a value too long)
                    // leave the session alone.
                    if (!IsConnectionLost(e))
                        throw;
                    // Marked before it goes back to the pool, so that the next
                    // caller to take it repairs it first.
                    connection.connected = 0;
                    // A connection that sat in the pool may have outlived its
                    // server (a restart): opened anew at once, it gets the
                    // lookup once more. One opened since this lookup began
                    // tells of the database now.
                    if (wrapper->LoggedOnAt() >= begun)
                        throw;
                    lost(wrapper->PreviousUse(), e);
                }
            }
            break;
        } catch (const otl_exception& e) {
            if (e.code == NameNotInEncoding) {
                RefuseName(appName, userName, e.msg, password);
                break;
            }
            // A wait for a free connection says nothing of the database.
            if (IsOutOfReach(e) || (handedOut && e.code == "HYT00"))
                lost(begun, e);
            // A database restarting, or out of reach for a moment, is waited
            // for until the time limit; a refusal of the credentials or of
            // the statement is final.
            if (!IsOutOfReach(e) || std::chrono::steady_clock::now() + pause >= deadline) {
                // The name is the client's, and the database's text may
                // repeat it (a procedure that raises an error naming it):
                // cut wherever it appears, and counted by the cause without
                // it, so that no client can flood the log with names.
                const std::string cause = Replaced(e.msg, userName, OmClientText(userName));
                const std::string line = "OTL error (appname: \"" + appName + "\", username: \"" +
                                         OmClientText(userName) + "\"): >>>" + cause + "<<<";
                // A database out of reach or too slow fails every login
                // alike: told once as lost, and with each refused login by
                // the server. Anything else is a fault to mend here.
                if (!IsTrouble(e))
                    OmLogLimitedAs("ERROR", "", "OTL error " + appName + ": " + Replaced(e.msg, userName, ""), line);
                throw EOmDbLookupLogged(line, cause);
            }
        }
        std::this_thread::sleep_for(pause);
    }
    if (pool.Outage.Answered(std::chrono::steady_clock::now()))
        OmLogLimited("INFO", "", OmReconnectedText(settings.ConnectionString));
}

bool TOmDbUserManager::CheckApplication(const std::string& appName, std::string& text)
{
    TOmDbAppSettings settings;
    bool failed = true;
    try {
        ReadSettings(appName, settings);
        BuildStatement(appName, settings);
        const int timeLimitMs = TimeLimitMs(appName, settings);
        const std::string shown = "\"" + OmMaskConnectString(settings.ConnectionString) + "\"";
        try {
            // The logon a login makes, under the same limits; its SQLSTATE and
            // text are the database's (or libpq's, for an address out of reach).
            otl_connect connection(settings.ConnectionString.c_str(), 0, timeLimitMs,
                                   std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs));
            text = "logged on to " + shown + " at start.";
            failed = false;
        } catch (const otl_exception& e) {
            text = "cannot log on to " + shown + " within TimeoutSeconds " + settings.TimeoutSeconds + ": >>>" +
                   e.msg + "<<<";
        }
    } catch (const EExException& e) {
        text = e.Message();
    }
    Wipe(settings.ConnectionString);
    return failed;
}

void TOmDbUserManager::CheckSettings(const TOmDbCheckReport& report)
{
    // The applications whose own key holds a connection string, in the
    // registry's order.
    std::vector<std::string> applications;
    HKEY apps{};
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, AppsKey, 0, KEY_READ, &apps) == ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            char name[1024];
            DWORD length = sizeof name;
            const LONG result = RegEnumKeyExA(apps, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (result == ERROR_MORE_DATA)
                continue;  // no key path of the registry's holds so long a name
            if (result != ERROR_SUCCESS)
                break;
            const std::string application(name, length);
            std::string value;
            if (application != DefaultApp &&
                TOmRegistryKey(HKEY_LOCAL_MACHINE, std::string(AppsKey) + "\\" + application + "\\user_db",
                               TOmRegistryKey::QueryOnly)
                    .ReadString("ConnectionString", value))
                applications.push_back(application);
            Wipe(value);
        }
        RegCloseKey(apps);
    }
    std::string value;
    if (applications.empty() ||
        TOmRegistryKey(HKEY_LOCAL_MACHINE, std::string(AppsKey) + "\\<default>\\user_db", TOmRegistryKey::QueryOnly)
            .ReadString("ConnectionString", value))
        applications.insert(applications.begin(), DefaultApp);
    Wipe(value);
    for (const std::string& application : applications) {
        std::string text;
        const bool failed = CheckApplication(application, text);
        report(application, failed, text);
    }
}
