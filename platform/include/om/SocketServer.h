// Socket servers: listen on a plain and a secure port, wrap every accepted
// socket in a TOmNetworkConnection and hand it to the connection event.
#pragma once

#include "om/Event.h"
#include "om/Locks.h"
#include "om/NetworkConnection.h"

#include <ace/Asynch_Acceptor.h>
#include <ace/INET_Addr.h>

#include <atomic>
#include <cstdint>

using TOmConnectionEvent = TOmEvent<TOmNetworkConnection*>;

class TOmSocketServerBase {
public:
    TOmSocketServerBase() = default;
    TOmSocketServerBase(const TOmSocketServerBase&) = delete;
    TOmSocketServerBase& operator=(const TOmSocketServerBase&) = delete;
    virtual ~TOmSocketServerBase() = default;

    // Starts the thread that runs the event loop; true when it was started.
    virtual bool Open(int32_t port, int32_t securePort, int32_t backlog);
    virtual void Stop();
    virtual void RunEventLoop() = 0;
    virtual void EndEventLoop() = 0;

    // True from a successful Open until the event loop has returned.
    bool IsStarted() const noexcept { return FStarted.load() != 0; }
    // Listeners receive each new connection, on the event-loop thread.
    TOmConnectionEvent& GetConnectionEvent() { return *FConnectionEvent; }

protected:
    // Hands a new connection to the listeners; answers false (after logging)
    // when one of them threw.
    bool NotifyConnection(TOmNetworkConnection* connection, const char* category);
    // Wraps an accepted transport in a connection and notifies it; from a
    // peer that Network\TrustedProxies names, once its PROXY protocol header
    // has been read (om/ProxyHeader.h). Throws as the connection's creation
    // does; takes its own references.
    void AdmitConnection(TOmAceAsynchConnection* transport, uint8_t secure, const char* category);
    // For a server that runs its event loop on a thread of its own.
    void SetStarted(bool started) noexcept { FStarted.store(started ? 1 : 0); }

private:
    static void ProactorThread(void* server);

    TOmEventRef<TOmNetworkConnection*> FConnectionEvent;
    std::atomic<uint8_t> FStarted{0};
};

class TOmSocketServer;

// Takes an acceptor's listening socket off the proactor's accept thread. ACE's
// acceptor closes that socket when destroyed (or when its open fails), and then
// its accept operation takes the descriptor off the accept thread and closes it
// again, when the number may already belong to another socket: detached first,
// it is closed once.
void OmDetachAsynchAccept(ACE_Asynch_Accept& accept);

class TOmServiceHandler : public ACE_Service_Handler {
public:
    void open(ACE_HANDLE socket, ACE_Message_Block& block) override;
    void addresses(const ACE_INET_Addr& remote, const ACE_INET_Addr& local) override;

    TOmSocketServer* Server = nullptr;

protected:
    virtual uint8_t SecureFlag() const { return 0; }

private:
    ACE_INET_Addr FRemote;
    ACE_INET_Addr FLocal;
};

class TOmSecureServiceHandler : public TOmServiceHandler {
protected:
    uint8_t SecureFlag() const override { return 1; }
};

template <class THandler>
class TOmAsynchAcceptor : public ACE_Asynch_Acceptor<THandler> {
public:
    explicit TOmAsynchAcceptor(TOmSocketServer* server) : FServer(server) {}

    bool IsOpen() const { return this->get_handle() != ACE_INVALID_HANDLE; }
    // Starts no further accept and cancels the pending ones. Their completions
    // are queued on the proactor: each holds a buffer that only its dispatch to
    // this acceptor frees.
    void StopAccepting()
    {
        FStopped.store(true);
        if (IsOpen())
            this->cancel();
    }
    // After StopAccepting and the dispatch of its cancellations.
    void Detach() { OmDetachAsynchAccept(this->asynch_accept()); }

protected:
    THandler* make_handler() override
    {
        auto* handler = new (std::nothrow) THandler;
        if (handler != nullptr)
            handler->Server = FServer;
        return handler;
    }
    int should_reissue_accept() override
    {
        return FStopped.load() ? 0 : ACE_Asynch_Acceptor<THandler>::should_reissue_accept();
    }

private:
    TOmSocketServer* FServer;
    std::atomic<bool> FStopped{false};
};

// The proactor server: one per process. glibc runs every pending read and
// write on one of its 20 helper threads, and the proactor keeps one for
// itself: with about 18 idle connections open, a further client is no longer
// answered. Servers that must hold many clients use the reactor server.
class TOmSocketServer : public TOmSocketServerBase {
public:
    static TOmSocketServer* Instance();
    static void Destroy();

    TOmSocketServer();
    // Only once the event loop has returned (it is ended and waited for if not).
    ~TOmSocketServer() override;

    // A port of 0 is not opened. False when an acceptor cannot be opened.
    bool Open(int32_t port, int32_t securePort, int32_t backlog) override;
    void RunEventLoop() override;
    void EndEventLoop() override;

private:
    friend class TOmServiceHandler;
    void Accepted(ACE_HANDLE socket, const ACE_INET_Addr& remote, const ACE_INET_Addr& local, uint8_t secure);
    // Stops both acceptors and dispatches their cancelled accepts, so that none
    // is left pending; once, on the thread that ran the event loop (or on the
    // destroying one when no loop ran).
    void CloseAcceptors();

    TOmAsynchAcceptor<TOmServiceHandler> FAcceptor;
    TOmAsynchAcceptor<TOmSecureServiceHandler> FSecureAcceptor;
    std::atomic<bool> FAcceptorsClosed{false};
};
