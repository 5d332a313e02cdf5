// The running agent (its "MIB"): the net-snmp state lives on the agent thread
// alone; other threads hand it leaf registrations and removals and wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct netsnmp_handler_registration_s;

// One value that the agent answers, guarded by its own lock.
class TOmMibLeaf {
public:
    explicit TOmMibLeaf(int32_t value) : FText(false), FInteger(value) {}
    explicit TOmMibLeaf(std::string text) : FText(true), FTextValue(std::move(text)) {}
    // An integer read at each request, on the agent's thread.
    explicit TOmMibLeaf(std::function<int32_t()> read) : FText(false), FRead(std::move(read)) {}

    bool IsText() const { return FText; }
    void SetInteger(int32_t value);
    int32_t GetInteger();
    // Adds delta and answers the new value.
    int32_t Add(int32_t delta);
    void SetText(std::string text);
    std::string GetText();

private:
    const bool FText;
    std::mutex FLock;
    int32_t FInteger = 0;
    std::string FTextValue;
    const std::function<int32_t()> FRead;
};

class TOmSnmpAgent {
public:
    enum class TState { Starting, Serving, Ended };

    TOmSnmpAgent(int port, std::string community);
    ~TOmSnmpAgent();

    // Registers the leaf at the OID and waits until the agent thread has done so.
    // False when the OID is taken or net-snmp refuses it; true without registering
    // once the agent has ended (the leaf then only keeps its value).
    bool Register(const std::vector<uint32_t>& oid, const std::shared_ptr<TOmMibLeaf>& leaf);
    // Removes the registration and waits for it (or for the agent's end).
    void Unregister(const std::vector<uint32_t>& oid);
    // Any thread: the leaves it answers, in OID order.
    std::vector<std::pair<std::vector<uint32_t>, std::shared_ptr<TOmMibLeaf>>> Leaves();

    // The agent thread's body.
    void Run();
    void RequestStop();

private:
    struct TRequest {
        bool Add;
        std::vector<uint32_t> Oid;
        std::shared_ptr<TOmMibLeaf> Leaf;
        bool Done = false;
        bool Applied = false;
    };

    void Submit(TRequest& request);
    void Wake();
    bool StartNetSnmp();
    void Serve();
    void ApplyPending();
    bool Apply(TRequest& request);
    void RemoveAll();
    void Finish();

    const int FPort;
    const std::string FCommunity;
    int FWakeFd = -1;
    std::atomic<uint32_t> FThreadId{0};

    std::mutex FLock;
    std::condition_variable FChanged;
    TState FState = TState::Starting;
    bool FStop = false;
    std::vector<TRequest*> FPending;
    std::set<std::vector<uint32_t>> FTaken;
    std::map<std::vector<uint32_t>, std::shared_ptr<TOmMibLeaf>> FAnswered;

    // Agent thread only.
    std::map<std::vector<uint32_t>, std::pair<netsnmp_handler_registration_s*, std::shared_ptr<TOmMibLeaf>>>
        FRegistered;
};

// The running agent, or null.
std::shared_ptr<TOmSnmpAgent> OmCurrentSnmpAgent();
