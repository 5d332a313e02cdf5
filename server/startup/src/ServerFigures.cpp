#include "om/ServerFigures.h"

#include "om/AppFactory.h"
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

// SNMP's INTEGER is 32 bits: a larger count reads as its largest value.
int32_t Clamped(uint64_t value)
{
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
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
            figures.SessionsByApplication[app] = 0;
    }
    for (const auto& [app, count] : InUseByApplication()) {
        figures.SessionsByApplication[app] += static_cast<int64_t>(count);
        figures.SessionsOpen += static_cast<int64_t>(count);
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
    std::string byApp;
    for (const auto& [app, count] : figures.SessionsByApplication)
        byApp += (byApp.empty() ? "" : ", ") + app + " " + std::to_string(count);
    return "Figures: " + std::to_string(figures.SessionsOpen) + " sessions open" +
           (byApp.empty() ? "" : " (" + byApp + ")") + ", " + std::to_string(figures.LoginsRefused) +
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
    // A table: the applications' names in column 1, their sessions open in
    // column 2, one row each in the order they were loaded.
    if (IOmMibNode* node = OmCreateMibLeaf(OmFiguresOid)) {
        for (size_t row = 0; row < apps.size(); ++row) {
            const std::string index = "." + std::to_string(row + 1);
            node->CreateTextLeaf(nullptr, (base + ".6.1" + index).c_str(), apps[row].c_str(), TOmDelegate{});
            AddGauge(base + ".6.2" + index, [app = apps[row]] {
                const auto counts = InUseByApplication();
                const auto found = counts.find(app);
                return Clamped(found == counts.end() ? 0 : found->second);
            });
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
