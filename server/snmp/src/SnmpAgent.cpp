/*
 * Runs an SNMP agent on a thread of its own and serves the values held in MIB leaves. Calls into
 * net-snmp are made on that thread: other threads queue a request, wake the thread through an
 * eventfd and wait until it has been applied or the agent has ended. The agent's FLock guards the
 * queue, the state and the stop flag, while GAgentLock guards which agent is current and whether
 * its thread still runs. A start does nothing while an earlier thread is still finishing, and a
 * stop returns only after that thread has reported its end.
 */
#include "Agent.h"
#include "om/SnmpAgent.h"

#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <openssl/crypto.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>

extern "C" {
void init_system_mib(void);
void init_snmp_mib(void);
}

namespace {

constexpr char kCategory[] = "SNMP";
constexpr char kAppName[] = "ombrel";
constexpr char kNoFolder[] = "/dev/null/ombrel";
// What net-snmp says about the files it is told not to read: kept as DEBUG.
constexpr const char* kExpectedNoise[] = {"Warning: no access control information configured.",
                                          "MIB search path: "};

// Guards GAgent and GThreadRunning, and is the lock GThreadEnded is waited on with.
std::mutex GAgentLock;
std::shared_ptr<TOmSnmpAgent> GAgent;
bool GThreadRunning = false;
std::condition_variable GThreadEnded;
// Touched by one agent thread at a time (GThreadRunning keeps others out).
bool GLibraryReady = false;

// net-snmp's messages go to the system log, never to the console.
int LogToSystemLog(int, int, void* serverArgument, void*)
{
    const auto* message = static_cast<const snmp_log_message*>(serverArgument);
    if (message == nullptr || message->msg == nullptr)
        return 0;
    std::string text = message->msg;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return 0;
    // rfind with position 0 can only match at the very start, so a message that merely contains
    // one of these texts keeps its own level.
    const bool noise = std::any_of(std::begin(kExpectedNoise), std::end(kExpectedNoise),
                                   [&](const char* prefix) { return text.rfind(prefix, 0) == 0; });
    if (noise)
        OmLogDebug(kCategory, text);
    else if (message->priority <= LOG_ERR)
        OmLogError(kCategory, text);
    else if (message->priority == LOG_WARNING)
        OmLogWarning(kCategory, text);
    else if (message->priority <= LOG_INFO)
        OmLogInfo(kCategory, text);
    else
        OmLogDebug(kCategory, text);
    return 0;
}

// A community goes into one configuration line: printable, no blank, no quote.
bool UsableCommunity(const std::string& community)
{
    if (community.empty() || community.size() > 255)
        return false;
    return std::all_of(community.begin(), community.end(), [](char c) {
        // The two bounds also shut out bytes from 0x80 up, whether char is signed (they are
        // negative) or unsigned (they are above 0x7e).
        return c > ' ' && c < 0x7f && c != '"' && c != '\'' && c != '\\' && c != '#';
    });
}

int HandleRequest(netsnmp_mib_handler* handler, netsnmp_handler_registration*, netsnmp_agent_request_info* info,
                  netsnmp_request_info* requests)
{
    auto* leaf = static_cast<TOmMibLeaf*>(handler->myvoid);
    // Values are filled in for GET alone. net-snmp's instance helper turns a GETNEXT into a GET
    // before it gets here, so walks work too.
    if (info->mode != MODE_GET)
        return SNMP_ERR_NOERROR;
    for (netsnmp_request_info* request = requests; request; request = request->next) {
        if (leaf->IsText()) {
            const std::string text = leaf->GetText();
            snmp_set_var_typed_value(request->requestvb, ASN_OCTET_STR, text.data(), text.size());
        } else {
            // net-snmp keeps an ASN_INTEGER as a long, so the 32-bit value is widened first and
            // the size passed is that of the long.
            const long value = leaf->GetInteger();
            snmp_set_var_typed_value(request->requestvb, ASN_INTEGER, &value, sizeof value);
        }
    }
    return SNMP_ERR_NOERROR;
}

void AgentThread(void* argument)
{
    // Takes over the heap-held pointer made by OmSnmpAgentStart, so the agent stays alive for the
    // whole of Run even if GAgent is reset.
    std::shared_ptr<TOmSnmpAgent> agent(std::move(*static_cast<std::shared_ptr<TOmSnmpAgent>*>(argument)));
    delete static_cast<std::shared_ptr<TOmSnmpAgent>*>(argument);
    agent->Run();
    // net-snmp's OpenSSL keeps state per thread, freed only as the thread
    // ends; freed here, before the stop that waits for this thread returns,
    // it cannot outlive the process's end.
    OPENSSL_thread_stop();
    std::lock_guard guard(GAgentLock);
    if (GAgent == agent)
        GAgent.reset();
    // Cleared only after Run has closed the port and released the handlers. Until then a new start
    // is turned away, which keeps two threads from using net-snmp together.
    GThreadRunning = false;
    GThreadEnded.notify_all();
}

}  // namespace

// --- TOmMibLeaf --------------------------------------------------------------------

void TOmMibLeaf::SetInteger(int32_t value)
{
    std::lock_guard guard(FLock);
    FInteger = value;
}

int32_t TOmMibLeaf::GetInteger()
{
    // A leaf with a read function reports what that returns, not the stored number. It is called
    // without FLock, so it may take other locks or use this leaf.
    if (FRead)
        return FRead();
    std::lock_guard guard(FLock);
    return FInteger;
}

int32_t TOmMibLeaf::Add(int32_t delta)
{
    // The sum is made unsigned because signed overflow is undefined: 2147483647 plus 1 gives
    // -2147483648.
    std::lock_guard guard(FLock);
    // Wraps as a 32-bit counter does.
    FInteger = static_cast<int32_t>(static_cast<uint32_t>(FInteger) + static_cast<uint32_t>(delta));
    return FInteger;
}

void TOmMibLeaf::SetText(std::string text)
{
    std::lock_guard guard(FLock);
    FTextValue = std::move(text);
}

std::string TOmMibLeaf::GetText()
{
    std::lock_guard guard(FLock);
    return FTextValue;
}

// --- TOmSnmpAgent ------------------------------------------------------------------

TOmSnmpAgent::TOmSnmpAgent(int port, std::string community) : FPort(port), FCommunity(std::move(community)) {}

// The wake descriptor is closed here and not in Finish, so another thread that still holds the
// agent can call Wake after the serving has ended without writing to a reused descriptor number.
TOmSnmpAgent::~TOmSnmpAgent()
{
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

std::shared_ptr<TOmSnmpAgent> OmCurrentSnmpAgent()
{
    std::lock_guard guard(GAgentLock);
    return GAgent;
}

// Reserves the OID, has the agent thread register the leaf and waits for the outcome. False means
// that the OID was already taken or that net-snmp's side refused it; in the latter case the
// reservation is given back.
bool TOmSnmpAgent::Register(const std::vector<uint32_t>& oid, const std::shared_ptr<TOmMibLeaf>& leaf)
{
    {
        // The OID is reserved before the lock is let go, so two threads cannot both submit the
        // same one. The lock must be free again before Submit, which takes it itself.
        std::lock_guard guard(FLock);
        if (!FTaken.insert(oid).second)
            return false;
    }
    TRequest request{true, oid, leaf};
    Submit(request);
    std::lock_guard guard(FLock);
    if (request.Applied) {
        FAnswered[oid] = leaf;
        return true;
    }
    // The OID stays in FTaken here, so a second leaf for it is still refused, but it is not listed
    // by Leaves.
    if (FState == TState::Ended)
        return true;  // no agent to answer it: the leaf only keeps its value
    FTaken.erase(oid);
    return false;
}

// The OID is freed only after the agent thread has dealt with the removal. Freed earlier, it could
// be registered again while net-snmp still had the old handler.
void TOmSnmpAgent::Unregister(const std::vector<uint32_t>& oid)
{
    TRequest request{false, oid, nullptr};
    Submit(request);
    std::lock_guard guard(FLock);
    FTaken.erase(oid);
    FAnswered.erase(oid);
}

// Returns a copy whose shared pointers keep the leaves alive, so callers can read them without
// holding FLock.
std::vector<std::pair<std::vector<uint32_t>, std::shared_ptr<TOmMibLeaf>>> TOmSnmpAgent::Leaves()
{
    std::lock_guard guard(FLock);
    return {FAnswered.begin(), FAnswered.end()};
}

// Returns pairs of OID remainder and value for the leaves under the given OID. Under 1.3.6, a leaf
// at 1.3.6.2.0 is listed as ".2.0", and a leaf at the prefix itself gets an empty name. Without an
// agent, or with an OID that does not parse, the list is empty.
std::vector<std::pair<std::string, std::string>> OmReadMibValues(const char* under)
{
    std::vector<std::pair<std::string, std::string>> values;
    const std::shared_ptr<TOmSnmpAgent> agent = OmCurrentSnmpAgent();
    if (!agent)
        return values;
    std::vector<uint32_t> prefix;
    if (!OmParseOid(OmNormaliseOid(under), prefix))
        return values;
    // Read outside the agent's lock: a gauge reads the server's tables.
    for (const auto& [oid, leaf] : agent->Leaves()) {
        if (oid.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), oid.begin()))
            continue;
        std::string text;
        for (std::size_t i = prefix.size(); i < oid.size(); ++i)
            text += "." + std::to_string(oid[i]);
        values.emplace_back(std::move(text), leaf->IsText() ? leaf->GetText() : std::to_string(leaf->GetInteger()));
    }
    return values;
}

// Hands a request to the agent thread and returns once it is Done. The queue holds a plain pointer
// to the caller's object, so the caller must keep it in place until then, and must not hold FLock.
void TOmSnmpAgent::Submit(TRequest& request)
{
    // Queued from this thread, the request would wait for ever, as this is the very thread that
    // empties the queue.
    if (FThreadId.load() == OmGetCurrentThreadId()) {
        // On the agent thread itself (a release inside a request): at once.
        request.Applied = Apply(request);
        request.Done = true;
        return;
    }
    std::unique_lock guard(FLock);
    if (FState == TState::Ended) {
        request.Done = true;
        return;
    }
    // A request queued before serving begins simply waits: either the first turn of Serve applies
    // it or Finish releases it.
    FPending.push_back(&request);
    guard.unlock();
    Wake();
    // The request may already be done by now. The wait tests Done under the lock first, so a
    // notification sent in between is not missed.
    guard.lock();
    FChanged.wait(guard, [&] { return request.Done; });
}

void TOmSnmpAgent::Wake()
{
    // Before the descriptor exists no wake is needed, since Serve looks at the stop flag and the
    // queue before its first select. The result of the write is ignored: it would block only with
    // the counter already high, and then the descriptor is readable anyway.
    std::lock_guard guard(FLock);
    if (FWakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWakeFd, &one, sizeof one);
    }
}

void TOmSnmpAgent::RequestStop()
{
    {
        std::lock_guard guard(FLock);
        FStop = true;
    }
    Wake();
}

void TOmSnmpAgent::Run()
{
    // Stored before anything else, so that Submit can tell calls made on this thread from those it
    // must queue.
    FThreadId.store(OmGetCurrentThreadId());
    OmLogInfo(kCategory, "Attempting to start SNMP on port " + std::to_string(FPort));
    try {
        if (!StartNetSnmp())
            throw EExException("The SNMP session could not be opened.");
        {
            std::lock_guard guard(FLock);
            FState = TState::Serving;
        }
        Serve();
    } catch (...) {
        OmLogError(kCategory, "Error in the SNMP thread. SNMP disabled.");
    }
    // Reached after a normal stop and after a failure alike, so threads waiting in Submit are
    // released either way.
    Finish();
}

bool TOmSnmpAgent::StartNetSnmp()
{
    // net-snmp cannot be set up twice in one process: the library and its
    // groups are set up by the first agent; each agent opens and closes its port.
    if (!GLibraryReady) {
        // Logging is redirected before any other set-up, so that messages from the set-up itself
        // already reach the system log.
        snmp_disable_log();
        snmp_enable_calllog();
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, &LogToSystemLog, nullptr);
        if (!UsableCommunity(FCommunity)) {
            OmLogError(kCategory, "Network\\SnmpCommunity is not a usable community name.");
            return false;
        }
        // A master agent of its own: no configuration files, no persistent
        // state, no AgentX, nothing that needs root.
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_MASTER, 0);
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_ROOT_ACCESS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        // Folders that cannot exist (below a device file), even for root: net-snmp
        // finds no configuration, certificates or MIB files and creates nothing.
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, kNoFolder);
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, kNoFolder);
        netsnmp_set_mib_directory(kNoFolder);
        // No SMUX peer port (TCP 199) beside the agent's own.
        add_to_init_list(const_cast<char*>("-smux"));
        if (init_agent(kAppName) != 0)
            return false;
        init_system_mib();
        init_snmp_mib();
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
        netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
        init_snmp(kAppName);
        // These lines must follow the calls above: words such as sysdescr are only understood once
        // init_system_mib has registered their handlers.
        netsnmp_config(const_cast<char*>("sysdescr Ombrel Server"));
        netsnmp_config(const_cast<char*>((std::string("sysobjectid ") + OmServerOid).c_str()));
        netsnmp_config(const_cast<char*>("sysservices 0"));
        netsnmp_config(const_cast<char*>(("rocommunity " + FCommunity + " default").c_str()));
        // Set only at the end, so an agent refused for its community leaves it false and the next
        // one goes through the set-up again.
        GLibraryReady = true;
    }
    // Done for each agent, as the port may differ: 7777 gives "udp:7777".
    const std::string ports = "udp:" + std::to_string(FPort);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS, ports.c_str());
    if (init_master_agent() != 0)
        return false;

    // Non-blocking, so neither the read in Serve nor the write in Wake can stall its thread.
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0)
        return false;
    // Other threads read FWakeFd in Wake, hence the lock for this one write.
    std::lock_guard guard(FLock);
    FWakeFd = wake;
    return true;
}

// Each turn checks the stop flag, applies queued requests, then waits for network traffic, a timer
// or a wake-up. Requests still queued when the flag is seen are left to Finish.
void TOmSnmpAgent::Serve()
{
    netsnmp_large_fd_set fds;
    netsnmp_large_fd_set_init(&fds, FD_SETSIZE);
    for (;;) {
        {
            std::lock_guard guard(FLock);
            if (FStop)
                break;
        }
        ApplyPending();
        int numfds = 0;
        // net-snmp adds its own descriptors to the set and, if it has a timer due, shortens the
        // timeout and clears block.
        int block = 1;
        timeval timeout{1, 0};
        NETSNMP_LARGE_FD_ZERO(&fds);
        snmp_select_info2(&numfds, &fds, &timeout, &block);
        // Never wait longer than a second, so the stop flag is seen in time.
        if (block || timeout.tv_sec >= 1)
            timeout = timeval{1, 0};
        // Read without the lock, since only this thread ever writes FWakeFd.
        netsnmp_large_fd_setfd(FWakeFd, &fds);
        // select wants the highest descriptor plus one: with numfds 8 and a wake descriptor of 9
        // it becomes 10.
        numfds = std::max(numfds, FWakeFd + 1);
        const int count = netsnmp_large_fd_set_select(numfds, &fds, nullptr, nullptr, &timeout);
        if (count > 0) {
            if (netsnmp_large_fd_is_set(FWakeFd, &fds)) {
                uint64_t value;
                // Reading resets the eventfd's counter to zero; left unread, it would make every
                // later select return at once. It is then taken out of the set, so that snmp_read2
                // is given net-snmp's descriptors only.
                [[maybe_unused]] const ssize_t got = ::read(FWakeFd, &value, sizeof value);
                netsnmp_large_fd_clr(FWakeFd, &fds);
            }
            snmp_read2(&fds);
        } else if (count == 0) {
            snmp_timeout();
        } else if (errno != EINTR) {
            // The set has no destructor, so it is released by hand before the exception leaves for
            // Run.
            netsnmp_large_fd_set_cleanup(&fds);
            throw EExException("select failed in the SNMP thread.");
        }
        run_alarms();
        netsnmp_check_outstanding_agent_requests();
    }
    netsnmp_large_fd_set_cleanup(&fds);
}

void TOmSnmpAgent::ApplyPending()
{
    std::vector<TRequest*> pending;
    {
        std::lock_guard guard(FLock);
        // The queue is taken over in one step, so that net-snmp is called without FLock and other
        // threads can go on queuing.
        pending.swap(FPending);
    }
    if (pending.empty())
        return;
    for (TRequest* request : pending)
        request->Applied = Apply(*request);
    std::lock_guard guard(FLock);
    // Done is set under the lock and after Applied. Once the lock is released a waiting caller may
    // return and its request vanish, so the pointers must not be used beyond this point.
    for (TRequest* request : pending)
        request->Done = true;
    FChanged.notify_all();
}

// Must run on the agent thread, as neither net-snmp nor FRegistered is locked here. Removing an
// OID that is not registered changes nothing and returns false.
bool TOmSnmpAgent::Apply(TRequest& request)
{
    if (!request.Add) {
        const auto found = FRegistered.find(request.Oid);
        if (found == FRegistered.end())
            return false;
        netsnmp_unregister_handler(found->second.first);
        FRegistered.erase(found);
        return true;
    }
    // Copied element by element because net-snmp's oid type need not be as wide as uint32_t.
    std::vector<oid> name(request.Oid.begin(), request.Oid.end());
    // An OID that a group of the agent already answers (the system group's,
    // say) stays with it.
    // (The agent's own placeholders carry no label.)
    const netsnmp_subtree* owner = netsnmp_subtree_find(name.data(), name.size(), nullptr, "");
    if (owner != nullptr && owner->label_a != nullptr && owner->label_a[0] != '\0')
        return false;
    netsnmp_handler_registration* registration = netsnmp_create_handler_registration(
        "ombrel", &HandleRequest, name.data(), name.size(), HANDLER_CAN_RONLY);
    if (registration == nullptr)
        return false;
    // net-snmp gets a bare pointer; the shared pointer kept in FRegistered below holds the leaf
    // alive for as long as the handler is registered.
    registration->handler->myvoid = request.Leaf.get();
    if (netsnmp_register_instance(registration) != MIB_REGISTERED_OK)
        return false;  // net-snmp has freed the registration
    FRegistered[request.Oid] = {registration, request.Leaf};
    return true;
}

void TOmSnmpAgent::RemoveAll()
{
    for (auto& [oid, registered] : FRegistered)
        netsnmp_unregister_handler(registered.first);
    FRegistered.clear();
}

void TOmSnmpAgent::Finish()
{
    {
        // Ended is set in the same locked step that empties the queue, so a request is either
        // released here or sees Ended in Submit. Those released keep Applied as it was, and
        // Register then takes its branch for an ended agent.
        std::lock_guard guard(FLock);
        FState = TState::Ended;
        for (TRequest* request : FPending)
            request->Done = true;
        FPending.clear();
        FChanged.notify_all();
    }
    RemoveAll();
    shutdown_master_agent();
}

// --- Start and stop ----------------------------------------------------------------

void OmSnmpAgentStart(int port)
{
    std::shared_ptr<TOmSnmpAgent> agent;
    {
        std::lock_guard guard(GAgentLock);
        if (GThreadRunning)
            return;
        agent = std::make_shared<TOmSnmpAgent>(port, OmGetConfigValue("Network", "SnmpCommunity", "public"));
        GAgent = agent;
        GThreadRunning = true;
    }
    // The thread function takes a single void pointer, so the shared pointer travels in a heap
    // object. AgentThread deletes it; the handler below does so only when no thread was created.
    auto* argument = new std::shared_ptr<TOmSnmpAgent>(agent);
    try {
        OmCreateThread(&AgentThread, argument, "SNMP agent");
    } catch (...) {
        delete argument;
        std::lock_guard guard(GAgentLock);
        GAgent.reset();
        GThreadRunning = false;
        throw;
    }
    IOmMibNode* base = OmCreateMibLeaf(OmServerBaseNodeOid);
    TOmMibRegistry::Instance()->SetBaseNode(base);
    OmReleaseMibNode(base);
}

void OmSnmpAgentStop()
{
    // The registry goes first, while the agent thread is still there to answer any Unregister this
    // leads to.
    TOmMibRegistry::Delete();
    std::shared_ptr<TOmSnmpAgent> agent = OmCurrentSnmpAgent();
    if (agent)
        agent->RequestStop();
    // The request wakes the agent's thread at once: waiting for its end, not
    // out a fixed pause, keeps the server's shutdown short.
    std::unique_lock lock(GAgentLock);
    // Returns at once if no agent thread is running.
    GThreadEnded.wait(lock, [] { return !GThreadRunning; });
}
