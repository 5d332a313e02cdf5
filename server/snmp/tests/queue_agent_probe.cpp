// Starts logging, the configuration, the event queue and the SNMP agent as the
// server's start-up does, prints "ready", then answers one command per line
// until "quit", when it stops them as the server's stop does:
//   post N | throw N | network N | schedule S | ticks | quit
#include "queue_platform.h"

#include "om/EventQueue.h"
#include "om/Exceptions.h"
#include "om/SnmpAgent.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

enum class TKind { Nothing, Throw, Network, Tick };

std::mutex GLock;
std::condition_variable GFired;
long GOutstanding = 0;
std::atomic<long> GTicks{0};

class TProbeEvent : public TOmServerEvent {
public:
    TProbeEvent(const TOmServerEventHandlerRef& handler, TKind kind) : TOmServerEvent(handler), FKind(kind) {}
    void Fire() override
    {
        if (FKind == TKind::Tick) {
            ++GTicks;
            return;
        }
        {
            std::lock_guard guard(GLock);
            --GOutstanding;
        }
        GFired.notify_all();
        if (FKind == TKind::Throw)
            throw EExException("probe failure");
        if (FKind == TKind::Network)
            throw EExNetwork("probe network failure");
    }

private:
    TKind FKind;
};

TOmServerEventRef MakeEvent(TKind kind)
{
    TOmServerEventHandlerRef handler;
    OmDefaultEventHandler()->GetHandler(handler);
    return TOmServerEventRef(new TProbeEvent(handler, kind));
}

// Posts the events and waits until each has fired.
void PostAndWait(TKind kind, long count)
{
    {
        std::lock_guard guard(GLock);
        GOutstanding += count;
    }
    for (long i = 0; i < count; ++i)
        OmPostServerEvent(MakeEvent(kind).Get());
    std::unique_lock guard(GLock);
    GFired.wait(guard, [] { return GOutstanding <= 0; });
}

}  // namespace

int main()
{
    queue_platform::Start(0);
    OmSnmpAgentStart(std::atoi(OmGetConfigValue("Network", "SnmpPort", "7777").c_str()));
    IOmMibNode* node = OmCreateMibLeaf(OmServerBaseNodeOid);
    unsigned port = 0;
    std::sscanf(OmGetConfigValue("Network", "Port", "8194").c_str(), "%u", &port);
    node->CreateIntegerLeaf(nullptr, "1.3.6.1.4.1.32473.3.1.1.1.1.0", static_cast<int32_t>(port), TOmDelegate{});
    OmStartEventQueue(node, TOmDelegate{}, TOmDelegate{});
    OmReleaseMibNode(node);
    std::cout << "ready" << std::endl;

    TOmServerEventRef tick;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        long number = 0;
        words >> command >> number;
        if (command == "post" || command == "throw" || command == "network") {
            PostAndWait(command == "post" ? TKind::Nothing : command == "throw" ? TKind::Throw : TKind::Network,
                        number);
            std::cout << "ok" << std::endl;
        } else if (command == "schedule") {
            tick = MakeEvent(TKind::Tick);
            OmScheduleServerEvent(tick.Get(), static_cast<int>(number));
            std::cout << "ok" << std::endl;
        } else if (command == "ticks") {
            std::cout << "ticks " << GTicks.load() << std::endl;
        } else if (command == "quit") {
            break;
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
    // As the server stops: no thread of the agent's runs on into the exit.
    OmSnmpAgentStop();
    OmPlatformStop();
    std::cout << "bye" << std::endl;
    return 0;
}
