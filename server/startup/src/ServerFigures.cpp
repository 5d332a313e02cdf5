/*
 * Gathers the server's counts and gives them out in four forms: SNMP gauges, a line in the system
 * log at each interval, the console's statistics and Prometheus text. OmReadServerFigures builds
 * the snapshot behind the log line, the statistics and some gauges; the metrics take theirs from
 * the caller and read the counters and click latencies themselves. OmStartServerFigures notes the
 * applications' names, registers the gauges and starts the logging thread, which
 * OmStopServerFigures ends and joins. theAppsLock guards the names, the thread's own Lock its stop
 * flag.
 */
#include "om/ServerFigures.h"

#include "om/AppFactory.h"
#include "om/CallScope.h"
#include "om/EventQueueMibGroup.h"
#include "om/Figures.h"
#include "om/ServerHealth.h"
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

// Set when the program's static objects are built, so uptime counts from there and not from
// OmStartServerFigures. A steady clock is not moved by a change of the system's time.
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
    // Never destroyed: if the exit came without OmStopServerFigures, the destructor of a
    // std::thread still joinable would call std::terminate.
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
    // The comparison is made in 64 bits, before the cast: 3000000000 comes out as 2147483647. A
    // negative count turned into uint64_t would come out as that largest value too, so callers
    // must pass zero or more.
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

int32_t CountOf(const std::map<std::string, size_t>& counts, const std::string& app)
{
    const auto found = counts.find(app);
    return Clamped(found == counts.end() ? 0 : found->second);
}

// The name must match in full. A missing entry gives 0, and so does a value that doesn't start
// with a number.
int64_t MibInteger(const std::vector<std::pair<std::string, std::string>>& values, const std::string& oid)
{
    for (const auto& [name, value] : values)
        if (name == oid)
            return std::strtoll(value.c_str(), nullptr, 10);
    return 0;
}

// A label's value in Prometheus's text format.
std::string Label(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // A bare quote would end the label's value early, so a"b is written as a\"b. A line break
        // becomes a backslash and an n, since each sample must stay on one line.
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

std::string Number(double value)
{
    char text[32];
    // Nine significant digits at most, without trailing zeros: 0.005 stays 0.005, where
    // std::to_string would give 0.005000 and turn 0.0000001 into 0.000000.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Prometheus wants these two lines once for each metric name, ahead of its samples. The help text
// is not escaped here, so it must hold no line break or backslash.
void Family(std::string& out, const std::string& name, const char* type, const std::string& help)
{
    out += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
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
        // Each loaded application gets a row first, so one without sessions is shown with 0 rather
        // than left out.
        for (const std::string& app : theApps)
            figures.Applications.push_back({app, 0, 0});
    }
    // An application's row, in the order of loading; one not loaded (none
    // is, but a count must never be lost) after them.
    const auto row = [&figures](const std::string& app) -> TOmApplicationFigures& {
        for (TOmApplicationFigures& application : figures.Applications)
            if (application.Name == app)
                return application;
        // The reference is good only until the next row is added, since the vector may move its
        // rows: use it at once, as the loops below do.
        return figures.Applications.emplace_back(TOmApplicationFigures{app, 0, 0});
    };
    // The two session counts are read one after the other, not at one instant: a session parked in
    // between can show in both, and one that comes back in between in neither.
    for (const auto& [app, count] : InUseByApplication()) {
        row(app).Open += static_cast<int64_t>(count);
        figures.SessionsOpen += static_cast<int64_t>(count);
    }
    for (const auto& [app, count] : ParkedByApplication()) {
        row(app).Parked += static_cast<int64_t>(count);
        figures.SessionsParked += static_cast<int64_t>(count);
    }
    figures.LoginsRefused = OmRefusedLoginCount();
    const std::string queue = TOmEventQueueMibGroup::BaseOid;
    const auto values = OmReadMibValues(queue.c_str());
    // Never below zero, whatever a reading taken between two counts says.
    figures.QueueDepth = std::max<int64_t>(0, MibInteger(values, queue + ".4.0"));
    figures.LookupsWaiting = OmWaitsRunning();
    figures.Draining = OmServerHealth() == TOmHealth::Draining;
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
    // Applications A and B with 2 and 1 sessions open, and one more of A's parked, give "3
    // sessions open (A 2, B 1), 1 sessions parked (A 1, B 0)". Without rows the brackets are left
    // out.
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
    AddGauge(base + ".8.0", [] { return Clamped(static_cast<uint64_t>(OmWaitsRunning())); });
    AddGauge(base + ".11.1.0", [] { return OmServerHealth() == TOmHealth::Draining ? 1 : 0; });
    for (const TOmFigureRow& row : OmFigureRows())
        AddGauge(base + row.SnmpLeaf, [figure = row.Figure] { return Clamped(OmFigure(figure).Value()); });
    // A table: the applications' names in column 1, their sessions open in
    // column 2, parked in column 3, one row each in the order they were loaded.
    if (IOmMibNode* node = OmCreateMibLeaf(OmFiguresOid)) {
        // The indexes start at 1: the first application has its name at .6.1.1 and its open
        // sessions at .6.2.1, the second at .6.1.2 and .6.2.2. The session gauges keep copies of
        // the name, for apps ends with this function.
        for (size_t row = 0; row < apps.size(); ++row) {
            const std::string index = "." + std::to_string(row + 1);
            node->CreateTextLeaf(nullptr, (base + ".6.1" + index).c_str(), apps[row].c_str(), TOmDelegate{});
            AddGauge(base + ".6.2" + index, [app = apps[row]] { return CountOf(InUseByApplication(), app); });
            AddGauge(base + ".6.3" + index, [app = apps[row]] { return CountOf(ParkedByApplication(), app); });
            // Its clicks, and the 50th and 99th percentiles of their latency in ms.
            const TOmLatencyHistogram* latency = &OmClickLatency(apps[row]);
            // The click gauges keep the histogram's address, so it must stay in place for as long
            // as the agent can ask.
            AddGauge(base + ".6.4" + index, [latency] { return Clamped(latency->Read().Count); });
            AddGauge(base + ".6.5" + index, [latency] {
                return Clamped(static_cast<uint64_t>(OmLatencyQuantileMs(latency->Read(), 0.5)));
            });
            AddGauge(base + ".6.6" + index, [latency] {
                return Clamped(static_cast<uint64_t>(OmLatencyQuantileMs(latency->Read(), 0.99)));
            });
        }
        node->Release();
    }

    TFiguresThread& figures = Figures();
    // The loop's thread must not be running here, so no lock is taken. A second start has to
    // follow OmStopServerFigures: assigning to a std::thread that is still joinable ends the
    // process.
    figures.Stop = false;
    figures.Thread = std::thread([interval, &figures] {
        std::unique_lock lock(figures.Lock);
        // wait_for returns false when the interval has passed and true once Stop is set. The first
        // line therefore comes after one whole interval, and a stop cuts the wait short.
        while (!figures.Changed.wait_for(lock, interval, [&figures] { return figures.Stop; })) {
            // Given up while the line is made, so a stop can set its flag at once; the next
            // wait_for tests the flag before it sleeps.
            lock.unlock();
            OmLogInfo(OmFiguresCategory, OmServerFiguresLine(OmReadServerFigures()));
            lock.lock();
        }
    });
}

// Once the join returns, the logging loop reads no singleton any more; the gauges stay registered.
// Without a start before it, nothing is joined.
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

std::string OmServerStatsText()
{
    std::string text = OmServerFiguresLine(OmReadServerFigures()) + "\n";
    for (const TOmFigureRow& row : OmFigureRows())
        text += std::string(row.Name) + (row.LabelName != nullptr ? std::string("{") + row.LabelName + "=" + row.LabelValue + "}" : "") +
                ": " + std::to_string(OmFigure(row.Figure).Value()) + "\n";
    for (const auto& [app, latency] : OmClickLatencies()) {
        // One reading serves the count and both percentiles, so they agree with each other while
        // clicks go on.
        const auto reading = latency->Read();
        text += "Clicks of " + app + ": " + std::to_string(reading.Count) + ", latency p50 " +
                std::to_string(OmLatencyQuantileMs(reading, 0.5)) + " ms, p99 " +
                std::to_string(OmLatencyQuantileMs(reading, 0.99)) + " ms\n";
    }
    const auto values = OmReadMibValues(OmServerOid);
    if (values.empty())
        return text;
    text += std::string("SNMP (under ") + OmServerOid + "):\n";
    for (const auto& [oid, value] : values)
        text += "\t" + oid + "\t" + value + "\n";
    return text;
}

std::string OmServerMetricsText(const TOmServerFigures& figures)
{
    std::string out;
    const auto perApplication = [&](const std::string& name, const std::string& help, auto value) {
        Family(out, name, "gauge", help);
        for (const TOmApplicationFigures& app : figures.Applications)
            out += name + "{application=\"" + Label(app.Name) + "\"} " + std::to_string(value(app)) + "\n";
    };
    perApplication("ombrel_sessions_open", "Sessions open with a client connected, by application.",
                   [](const TOmApplicationFigures& app) { return app.Open; });
    perApplication("ombrel_sessions_parked", "Sessions parked for their users' return, by application.",
                   [](const TOmApplicationFigures& app) { return app.Parked; });
    const char* family = "";
    for (const TOmFigureRow& row : OmFigureRows()) {
        // The header is written when the name changes, so rows that share a name must stand
        // together in OmFigureRows; otherwise a family's header would come twice, which the format
        // forbids.
        if (std::string(row.Name) != family) {
            family = row.Name;
            Family(out, row.Name, "counter", row.Help);
        }
        out += std::string(row.Name) +
               (row.LabelName != nullptr ? std::string("{") + row.LabelName + "=\"" + row.LabelValue + "\"}" : "") +
               " " + std::to_string(OmFigure(row.Figure).Value()) + "\n";
    }
    Family(out, "ombrel_click_seconds", "histogram",
           "Time from a client's line reaching the server to its answer, by application.");
    for (const auto& [app, latency] : OmClickLatencies()) {
        const auto reading = latency->Read();
        const std::string label = "application=\"" + Label(app) + "\"";
        // Prometheus buckets are cumulative: each counts the clicks at or below its bound. Of
        // three clicks, two within a bound, that bucket says 2 and +Inf says 3, the same as the
        // count line, since all come from one reading.
        for (std::size_t i = 0; i < TOmLatencyHistogram::Bounds.size(); ++i)
            out += "ombrel_click_seconds_bucket{" + label + ",le=\"" + Number(TOmLatencyHistogram::Bounds[i]) + "\"} " +
                   std::to_string(reading.AtOrBelow[i]) + "\n";
        out += "ombrel_click_seconds_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(reading.Count) + "\n";
        out += "ombrel_click_seconds_sum{" + label + "} " + Number(reading.SumSeconds) + "\n";
        out += "ombrel_click_seconds_count{" + label + "} " + std::to_string(reading.Count) + "\n";
    }
    const auto single = [&](const char* name, const char* type, const char* help, const std::string& value) {
        Family(out, name, type, help);
        out += std::string(name) + " " + value + "\n";
    };
    single("ombrel_event_queue_depth", "gauge", "Events waiting in the event queue or running.",
           std::to_string(figures.QueueDepth));
    single("ombrel_user_lookups_waiting", "gauge", "Logins whose password lookup waits on the user manager.",
           std::to_string(figures.LookupsWaiting));
    single("ombrel_log_lines_held_back_total", "counter", "System log lines held back by the limit on identical lines.",
           std::to_string(figures.LinesHeldBack));
    single("ombrel_errors_logged_total", "counter", "ERROR lines written to the system log.",
           std::to_string(figures.ErrorsLogged));
    single("ombrel_draining", "gauge", "1 while the server drains.", figures.Draining ? "1" : "0");
    single("ombrel_uptime_seconds", "gauge", "Seconds since the server started.", std::to_string(figures.UptimeSeconds));
    return out;
}
