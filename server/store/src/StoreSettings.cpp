/*
 * Turns the SessionStore configuration section into store options and a back end, and reports
 * expired sessions. A non-empty Connection selects the PostgreSQL back end; otherwise the file
 * back end is used. The setting is looked up on each call, so OmStoreIsShared and
 * OmCreateStoreBackEnd agree only while it stays the same.
 */
#include "om/BinaryFileStream.h"
#include "om/Configuration.h"
#include "om/FileStoreBackEnd.h"
#include "om/LogLimit.h"
#include "om/PgStoreBackEnd.h"
#include "om/SessionStore.h"
#include "om/Figures.h"
#include "om/SystemLog.h"

#include <ctime>

namespace {

constexpr char Section[] = "SessionStore";

std::string Connection()
{
    return OmGetConfigValue(Section, "Connection", "");
}

// "2026-05-13 09:30:00 UTC"
std::string UtcText(int64_t milliseconds)
{
    // Whole seconds only: 1999 ms gives 1970-01-01 00:00:01 UTC.
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    // Stays empty if gmtime_r fails, as for a year too large for tm.
    char text[32] = "";
    if (::gmtime_r(&seconds, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}  // namespace

TOmSessionStore::TOptions OmStoreOptions()
{
    TOmSessionStore::TOptions options;
    options.Timeout = std::chrono::seconds(OmGetConfigNumber(Section, "TimeoutSeconds", OmStoreTimeoutDefault, 1, 600));
    options.Limit = static_cast<std::size_t>(
        OmGetConfigNumber(Section, "MaxSessionBytes", OmStoreLimitDefault, 1024, 2147483647));
    return options;
}

bool OmStoreIsShared()
{
    return !Connection().empty();
}

std::unique_ptr<IOmStoreBackEnd> OmCreateStoreBackEnd(const TOmSessionStore::TOptions& options,
                                                      int64_t parkedBeforeMs)
{
    const std::string connection = Connection();
    // The PostgreSQL back end gets only the timeout; parkedBeforeMs and the size limit go to the
    // file back end alone.
    if (!connection.empty())
        return std::make_unique<TOmPgStoreBackEnd>(connection, options.Timeout);
    return std::make_unique<TOmFileStoreBackEnd>(TOmBinaryFileStream::Instance(), parkedBeforeMs, options.Limit);
}

void OmSayExpired(const TOmExpired& expired)
{
    OmFigure(TOmFigure::StoreExpiries).Add();
    // Where may be empty: the sentence then ends without the parentheses.
    OmLogInfo("SessionStore", "The parked session of user \"" + OmClientText(expired.Key.User) + "\" in " +
                                  expired.Key.App + ", parked at " + UtcText(expired.ParkedAtMs) +
                                  ", has expired (SessionManager\\MaxTimeToSerialize): it is removed" +
                                  (expired.Where.empty() ? "" : " (" + expired.Where + ")") + ".");
}
