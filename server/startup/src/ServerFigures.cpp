#include "om/ServerFigures.h"

#include "om/AppFactory.h"
#include "om/ConsoleOutput.h"
#include "om/LogLimit.h"
#include "om/OpenSession.h"
#include "om/SessionManager.h"
#include "om/SnmpAgent.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const auto theStart = std::chrono::steady_clock::now();

// The applications served, in the order of their rows in the agent's table.
std::mutex theAppsLock;
std::vector<std::string> theApps;

struct TFiguresThread {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Stop = false;
    std::thread Thread;
};
TFiguresThread& Figures()
{
    static auto* figures = new TFiguresThread;
    return *figures;
}

std::map<std::string, size_t> InUseByApplication()
{
    TOmSessionManager* manager = TOmSessionManagerSingleton::Instance(false);
    return manager != nullptr ? manager->CountInUseByApplication() : std::map<std::string, size_t>{};
}

std::map<std::string, size_t> ParkedByApplication()
{
    TOmSessionManager* manager = TOmSessionManagerSingleton::Instance(false);
    return manager != nullptr ? manager->CountParkedByApplication() : std::map<std::string, size_t>{};
}

// SNMP's INTEGER is 32 bits: a larger count reads as its largest value.
int32_t Clamped(uint64_t value)
{
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

int32_t CountOf(const std::map<std::string, size_t>& counts, const std::string& app)
{
    const auto found = counts.find(app);
    return Clamped(found == counts.end() ? 0 : found->second);
}

void AddGauge(const std::string& oid, std::function<int32_t()> read)
{
    if (!OmAddMibGauge(oid.c_str(), std::move(read)))
        OmLogError(OmFiguresCategory, "The SNMP agent does not answer " + oid + ".");
}

}  // namespace

TOmServerFigures OmReadServerFigures()
{
    TOmServerFigures figures;
    {
        std::lock_guard guard(theAppsLock);
        for (const std::string& app : theApps)
            figures.Applications.push_back({app, 0, 0});
    }
    // An application's row, in the order of loading; one not loaded (none
    // is, but a count must never be lost) after them.
    const auto row = [&figures](const std::string& app) -> TOmApplicationFigures& {
        for (TOmApplicationFigures& application : figures.Applications)
            if (application.Name == app)
                return application;
        return figures.Applications.emplace_back(TOmApplicationFigures{app, 0, 0});
    };
    for (const auto& [app, count] : InUseByApplication()) {
        row(app).Open += static_cast<int64_t>(count);
        figures.SessionsOpen += static_cast<int64_t>(count);
    }
    for (const auto& [app, count] : ParkedByApplication()) {
        row(app).Parked += static_cast<int64_t>(count);
        figures.SessionsParked += static_cast<int64_t>(count);
    }
    figures.LoginsRefused = OmRefusedLoginCount();
    figures.LinesHeldBack = OmLogLinesHeldBack();
    figures.ErrorsLogged = OmLoggedErrorCount();
    figures.UptimeSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - theStart).count();
    return figures;
}

std::string OmServerFiguresLine(const TOmServerFigures& figures)
{
    std::string open;
    std::string parked;
    for (const TOmApplicationFigures& app : figures.Applications) {
        open += (open.empty() ? "" : ", ") + app.Name + " " + std::to_string(app.Open);
        parked += (parked.empty() ? "" : ", ") + app.Name + " " + std::to_string(app.Parked);
    }
    return "Figures: " + std::to_string(figures.SessionsOpen) + " sessions open" +
           (open.empty() ? "" : " (" + open + ")") + ", " + std::to_string(figures.SessionsParked) +
           " sessions parked" + (parked.empty() ? "" : " (" + parked + ")") + ", " +
           std::to_string(figures.LoginsRefused) +
           " logins refused, " + std::to_string(figures.LinesHeldBack) + " log lines held back, " +
           std::to_string(figures.ErrorsLogged) + " errors logged, up " + std::to_string(figures.UptimeSeconds) +
           " s.";
}

void OmStartServerFigures(std::chrono::seconds interval)
{
    TOmAppFactory* factory = TOmAppFactory::Instance();
    std::vector<std::string> apps;
    for (int32_t i = 0; i < factory->GetAppCount(); ++i)
        apps.push_back(factory->GetAppName(i));
    {
        std::lock_guard guard(theAppsLock);
        theApps = apps;
    }
    const std::string base = OmFiguresOid;
    AddGauge(base + ".1.0", [] { return Clamped(static_cast<uint64_t>(OmReadServerFigures().SessionsOpen)); });
    AddGauge(base + ".2.0", [] { return Clamped(OmRefusedLoginCount()); });
    AddGauge(base + ".3.0", [] { return Clamped(OmLogLinesHeldBack()); });
    AddGauge(base + ".4.0", [] { return Clamped(OmLoggedErrorCount()); });
    AddGauge(base + ".5.0", [] { return Clamped(static_cast<uint64_t>(OmReadServerFigures().UptimeSeconds)); });
    AddGauge(base + ".7.0", [] { return Clamped(static_cast<uint64_t>(OmReadServerFigures().SessionsParked)); });
    // A table: the applications' names in column 1, their sessions open in
    // column 2, parked in column 3, one row each in the order they were loaded.
    if (IOmMibNode* node = OmCreateMibLeaf(OmFiguresOid)) {
        for (size_t row = 0; row < apps.size(); ++row) {
            const std::string index = "." + std::to_string(row + 1);
            node->CreateTextLeaf(nullptr, (base + ".6.1" + index).c_str(), apps[row].c_str(), TOmDelegate{});
            AddGauge(base + ".6.2" + index, [app = apps[row]] { return CountOf(InUseByApplication(), app); });
            AddGauge(base + ".6.3" + index, [app = apps[row]] { return CountOf(ParkedByApplication(), app); });
        }
        node->Release();
    }

    TFiguresThread& figures = Figures();
    figures.Stop = false;
    figures.Thread = std::thread([interval, &figures] {
        std::unique_lock lock(figures.Lock);
        while (!figures.Changed.wait_for(lock, interval, [&figures] { return figures.Stop; })) {
            lock.unlock();
            OmLogInfo(OmFiguresCategory, OmServerFiguresLine(OmReadServerFigures()));
            lock.lock();
        }
    });
}

void OmStopServerFigures()
{
    TFiguresThread& figures = Figures();
    {
        std::lock_guard guard(figures.Lock);
        figures.Stop = true;
    }
    figures.Changed.notify_all();
    if (figures.Thread.joinable())
        figures.Thread.join();
}

void OmPrintServerStats()
{
    OmConsolePrintf("%s\n", OmServerFiguresLine(OmReadServerFigures()).c_str());
    const auto values = OmReadMibValues(OmServerOid);
    if (values.empty())
        return;
    OmConsolePrintf("SNMP (under %s):\n", OmServerOid);
    for (const auto& [oid, value] : values)
        OmConsolePrintf("\t%s\t%s\n", oid.c_str(), value.c_str());
}
