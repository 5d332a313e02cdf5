#include "om/SocketServer.h"

#include "om/ProactorConnection.h"
#include "om/ProxyHeader.h"
#include "om/SystemLog.h"
#include "om/Thread.h"
#include "om/TrustedProxies.h"

#include <ace/OS_NS_sys_socket.h>
#include <ace/POSIX_Asynch_IO.h>
#include <ace/POSIX_Proactor.h>
#include <ace/Proactor.h>

#include <csignal>

namespace {

constexpr const char* ProactorCategory = "TOmSocketServer";

TOmSocketServer* GServer = nullptr;
TOmRecursiveLock GServerLock;

}  // namespace

bool TOmSocketServerBase::Open(int32_t, int32_t, int32_t)
{
    // Started before the thread runs, so that a Stop right after Open is
    // waited for.
    FStarted.store(1);
    try {
        OmCreateThread(&TOmSocketServerBase::ProactorThread, this, "network event loop");
    } catch (...) {
        FStarted.store(0);
        throw;
    }
    return true;
}

void TOmSocketServerBase::Stop() { EndEventLoop(); }

void TOmSocketServerBase::ProactorThread(void* argument)
{
    auto* server = static_cast<TOmSocketServerBase*>(argument);
    try {
        server->RunEventLoop();
    } catch (...) {
        OmLogError("EXCEPTION caught in TOmSocketServer::ProactorThread");
    }
    // Last touch of the server: it may be destroyed as soon as this is seen.
    server->FStarted.store(0);
}

bool TOmSocketServerBase::NotifyConnection(TOmNetworkConnection* connection, const char* category)
{
    try {
        FConnectionEvent->Notify(connection);
        return true;
    } catch (...) {
        OmLogCurrentException(category, "connection listener");
    }
    return false;
}

void TOmSocketServerBase::AdmitConnection(TOmAceAsynchConnection* transport, uint8_t secure, const char* category)
{
    if (!OmTrustedProxies().Trusts(transport->GetSocketPeerAddress())) {
        TOmNetworkConnection* connection = OmCreateNetworkConnection(secure, transport);
        NotifyConnection(connection, category);
        connection->Release();
        return;
    }
    // The session is made once the client's address is known: every line
    // of it, from the first, names the client.
    OmReadProxyHeader(transport, [this, transport, secure, category](std::string rest) {
        try {
            TOmNetworkConnection* connection =
                OmCreateNetworkConnection(secure, transport, TOmStreamStart{std::move(rest), true});
            NotifyConnection(connection, category);
            connection->Release();
        } catch (...) {
            transport->Shutdown();
            OmLogCurrentException(category, "accept");
        }
    });
}

TOmSocketServer* TOmSocketServer::Instance()
{
    TOmSocketServer* server = __atomic_load_n(&GServer, __ATOMIC_ACQUIRE);
    if (server == nullptr) {
        TOmLockGuard guard(GServerLock);
        server = GServer;
        if (server == nullptr) {
            server = new TOmSocketServer;
            __atomic_store_n(&GServer, server, __ATOMIC_RELEASE);
        }
    }
    return server;
}

void TOmSocketServer::Destroy()
{
    TOmLockGuard guard(GServerLock);
    TOmSocketServer* server = GServer;
    __atomic_store_n(&GServer, nullptr, __ATOMIC_RELEASE);
    delete server;
}

TOmSocketServer::TOmSocketServer() : FAcceptor(this), FSecureAcceptor(this) {}

TOmSocketServer::~TOmSocketServer()
{
    if (IsStarted()) {
        Stop();
        while (IsStarted())
            OmSleep(1);
    }
    if (!FAcceptorsClosed.load())
        CloseAcceptors();
}

bool TOmSocketServer::Open(int32_t port, int32_t securePort, int32_t backlog)
{
    ACE_Proactor& proactor = OmProactor();
    // A peer that goes away must not kill the process on the next write.
    std::signal(SIGPIPE, SIG_IGN);
    if (port != 0) {
        const ACE_INET_Addr address(static_cast<u_short>(port), static_cast<ACE_UINT32>(INADDR_ANY));
        if (FAcceptor.open(address, 0, true, backlog, 1, &proactor, false, 1, -1) == -1)
            return false;
    }
    if (securePort != 0) {
        const ACE_INET_Addr address(static_cast<u_short>(securePort), static_cast<ACE_UINT32>(INADDR_ANY));
        if (FSecureAcceptor.open(address, 0, true, backlog, 1, &proactor, false, 1, -1) == -1)
            return false;
    }
    // A loop ended by an earlier server of the process may run again.
    proactor.proactor_reset_event_loop();
    return TOmSocketServerBase::Open(port, securePort, backlog);
}

void TOmSocketServer::RunEventLoop()
{
    const TOmProactorThread thread;
    OmProactor().proactor_run_event_loop();
    CloseAcceptors();
}

void TOmSocketServer::EndEventLoop() { OmProactor().proactor_end_event_loop(); }

void TOmSocketServer::CloseAcceptors()
{
    FAcceptorsClosed.store(true);
    if (FAcceptor.IsOpen() || FSecureAcceptor.IsOpen()) {
        // Cancelling waits for the accept thread to post what it is accepting,
        // so one dispatch round delivers every cancelled or completed accept.
        FAcceptor.StopAccepting();
        FSecureAcceptor.StopAccepting();
        ACE_Time_Value noWait(ACE_Time_Value::zero);
        OmProactor().handle_events(noWait);
    }
    FAcceptor.Detach();
    FSecureAcceptor.Detach();
}

void OmDetachAsynchAccept(ACE_Asynch_Accept& accept)
{
    auto* operation = dynamic_cast<ACE_POSIX_Asynch_Accept*>(accept.implementation());
    if (operation == nullptr || operation->get_handle() == ACE_INVALID_HANDLE)
        return;
    auto* proactor = dynamic_cast<ACE_POSIX_Proactor*>(OmProactor().implementation());
    if (proactor == nullptr)
        return;
    const ACE_HANDLE listener = operation->get_handle();
    proactor->get_asynch_pseudo_task().remove_io_handler(listener);
    // Forgets the descriptor without closing it; nothing is pending any more.
    operation->handle_close(listener, ACE_Event_Handler::ALL_EVENTS_MASK);
}

void TOmServiceHandler::addresses(const ACE_INET_Addr& remote, const ACE_INET_Addr& local)
{
    FRemote = remote;
    FLocal = local;
}

void TOmServiceHandler::open(ACE_HANDLE socket, ACE_Message_Block&)
{
    // Nothing refers to the handler once the connection is made.
    TOmSocketServer* server = Server;
    const ACE_INET_Addr remote = FRemote;
    const ACE_INET_Addr local = FLocal;
    const uint8_t secure = SecureFlag();
    handle(ACE_INVALID_HANDLE);
    delete this;
    server->Accepted(socket, remote, local, secure);
}

void TOmSocketServer::Accepted(ACE_HANDLE socket, const ACE_INET_Addr& remote, const ACE_INET_Addr& local,
                               uint8_t secure)
{
    // Every failure here ends only this connection; the loop goes on.
    TOmAceAsynchConnectionProactor* transport = nullptr;
    try {
        transport = new TOmAceAsynchConnectionProactor(socket, remote, local);
    } catch (...) {
        OmLogCurrentException(ProactorCategory, "accept");
    }
    if (transport == nullptr) {
        ACE_OS::closesocket(socket);
        return;
    }
    try {
        AdmitConnection(transport, secure, ProactorCategory);
    } catch (...) {
        OmLogCurrentException(ProactorCategory, "accept");
    }
    transport->Release();
}
