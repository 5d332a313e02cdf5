// "ombrels-adis-threading": where the served program's thread meets the
// session thread. The program's thread hands session work over as a callback
// and blocks on the rendezvous semaphore until the session thread has run it,
// the accept has ended or the dialog is answered; an abort ends the program's
// thread at its wait.
#include "AdisBridgeSupport.h"

#include "adis/AaAppRepository.h"
#include "adis/AdisApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <errno.h>
#include <mutex>
#include <set>
#include <string>

using cobrt::ArgSpan;
using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

constexpr char kRunning = '1';
constexpr char kWaitingForDisplay = '2';
constexpr char kWaitingForAccept = '3';
constexpr char kWaitingForEvent = '4';
constexpr char kWaitingForCallback = '5';
constexpr char kAcceptShown = '1';
constexpr char kNoAccept = '2';
// The monitor and the display-queue thread.
constexpr int kCompanions = 2;
constexpr auto kEndThreadsWait = std::chrono::seconds(10);
// Keys said not to be enabled: more than a keyboard has.
constexpr std::size_t kReportedKeys = 256;

class OmbrelsAdisThreading final : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-adis-threading";

    static Ref create(Ref cls, Ref application) { return create_instance(cls, application); }

    void initialize(Ref application)
    {
        FOwner = application;
        AdisCheck(CBL_SEMAPHORE_OPEN_INTRA(&FRendezvous, 0, 0), "CBL_SEMAPHORE_OPEN_INTRA");
        FAbort = '0';
        FAdisState = kRunning;
        FAcceptState = kNoAccept;
    }

    Ref finalize() override
    {
        if (FRendezvous != 0)
            AdisCheck(CBL_SEMAPHORE_CLOSE(std::exchange(FRendezvous, 0)), "CBL_SEMAPHORE_CLOSE");
        return Super::finalize();
    }

    void notify_end_thread()
    {
        {
            std::lock_guard lock(FEndLock);
            ++FEnded;
        }
        FEndDone.notify_all();
    }

    // Bounded: a companion that never ends leaves the session thread free.
    void wait_end_threads()
    {
        std::unique_lock lock(FEndLock);
        if (!FEndDone.wait_for(lock, kEndThreadsWait, [this] { return FEnded >= kCompanions; }))
            OaDebugPrint("ADIS ERROR: Couldn't wait on thread.  Throw");
    }

    void post_and_wait(Ref work)
    {
        if (FAdisState.load() == kRunning)
            OaDebugMsgFmt("[%p] Error: Expected NOT ADIS-RUNNING", AdisHandle(self()));
        if (FAbort.load() == '1')
            EndThread();
        cobrt::invoke(FOwner, "post-event", work);
        // A failed wait is no completed one: the application ends as on an abort.
        if (!AdisCheck(CBL_SEMAPHORE_ACQUIRE(FRendezvous, 0), "CBL_SEMAPHORE_ACQUIRE"))
            FAbort = '1';
        if (FAbort.load() == '1')
            EndThread();
    }

    void wait_for_display(Ref work) { Wait(kWaitingForDisplay, "wrap-display-cb ", work); }
    void wait_for_event(Ref work) { Wait(kWaitingForEvent, "wrap-event-cb ", work); }
    void wait_for_callback(Ref work) { Wait(kWaitingForCallback, "wrap-callback-cb ", work); }

    // (show) for a screen accept, whose end is an exit key; or (show, end
    // check, key status out, value out).
    cobrt::Value wait_for_accept(ArgSpan args)
    {
        if (args.empty() || args.size() > 4 || args[0].kind != cobrt::Kind::ref) {
            raise_illegal_parameter("wait-for-accept");
            return {};
        }
        FCheck = args.size() > 1 && args[1].kind == cobrt::Kind::ref ? cobrt::detail::ScalarParam<Ref>(args[1]).get().id
                                                                      : 0;
        FAcceptKeyName.clear();
        Wait(kWaitingForAccept, "wrap-accept-cb ", Ref(args[0].u.r));
        if (args.size() > 2 && args[2].kind == cobrt::Kind::field)
            std::memcpy(const_cast<char*>(args[2].u.s.data), FAcceptKey, std::min<std::size_t>(args[2].u.s.size, 3));
        if (args.size() > 3)
            StoreValue(args[3], FAcceptValue);
        FAcceptState = kNoAccept;
        return {};
    }

    // The name of the key that ended the last accept, NUL-ended and blank
    // after; none when a button or a value ended it.
    void accept_key_name(Field name)
    {
        const std::size_t n = std::min(name.size(), FAcceptKeyName.size());
        std::memset(name.data(), ' ', name.size());
        std::memcpy(name.data(), FAcceptKeyName.data(), n);
        if (n < name.size())
            name.data()[n] = '\0';
    }

    void wrap_display_cb(Ref work) { RunAndRelease(work, kWaitingForDisplay, "[%p] Error: Expected ADIS-WAITING-FOR-DISPLAY"); }
    void wrap_event_cb(Ref work) { RunAndRelease(work, kWaitingForEvent, "[%p] Error: Expected ADIS-WAITING-FOR-EVENT"); }

    // Keys, buttons and values can end the accept from its trace line on.
    void wrap_accept_cb(Ref show)
    {
        RunAndFinalize(show);
        FAcceptState = kAcceptShown;
        cobrt::invoke(FOwner, "show-accepting");
        OaDebugMsgFmt("[%p] Accept shown", AdisHandle(self()));
    }

    void wrap_callback_cb(Ref work) { RunAndFinalize(work); }

    void on_callback()
    {
        if (FAdisState.load() != kWaitingForCallback)
            OaDebugMsgFmt("[%p] Error: Expected ADIS-WAITING-FOR-CALLBACK", AdisHandle(self()));
        Release();
    }

    void end_accept(Field key, Ref value)
    {
        std::memset(FAcceptKey, 0, sizeof FAcceptKey);
        std::memcpy(FAcceptKey, key.data(), std::min<std::size_t>(key.size(), sizeof FAcceptKey));
        FAcceptValue = value;
        FAcceptState = kNoAccept;
        FCheck = 0;
        Release();
    }

    void on_app_exit() { FAcceptState = kNoAccept; }

    // Any outstanding wait is released: the program's thread ends there.
    void on_app_abort()
    {
        FAbort = '1';
        if (FAdisState.load() != kRunning)
            Release();
    }

    void on_function_key(Field name)
    {
        if (FAcceptState.load() != kAcceptShown)
            return;
        const std::string key(name.z().substr(0, 20));
        // The key's own resolution, which an exit key overwrites with the same.
        char status[3] = {};
        uint8_t code = 0;
        TAaAppRepository::Instance().KeyTable().Resolve(key, status[0], code);
        status[1] = static_cast<char>(code);
        Flag exitKey = 0;
        OaCheckExitKey(FOwner.id, &exitKey, status, key.c_str());
        if (exitKey != 1)
            ReportNotEnabled(key);
        Ref value;
        if (Ends(exitKey, value, key)) {
            // Later keys find no accept: this one stays the one read.
            FAcceptKeyName = key;
            end_accept(Field(status, sizeof status), value);
        } else {
            // The client holds what is typed after a key it sent until it
            // hears that the accept goes on.
            cobrt::invoke(FOwner, "show-accepting");
        }
    }

    // The memento's lowest byte is the key code.
    void on_button(const cobrt::Value& memento, Ref source)
    {
        if (FAcceptState.load() != kAcceptShown)
            return;
        const uint32_t identifier =
            memento.kind() == cobrt::Kind::ref ? memento.ref().id : static_cast<uint32_t>(memento.int32());
        char status[3] = {'1', static_cast<char>(identifier & 0xFF), 0};
        end_accept(Field(status, sizeof status), source);
    }

    void on_value_change(Ref source)
    {
        if (FAcceptState.load() != kAcceptShown)
            return;
        Ref value = source;
        if (Ends(0, value)) {
            char status[3] = {'0', 0, 0};
            end_accept(Field(status, sizeof status), source);
        }
    }

    static void define(cobrt::ClassDef<OmbrelsAdisThreading>& c)
    {
        using T = OmbrelsAdisThreading;
        c.alias("aa-app-threading")
            .factory("create", &T::create)
            .method("initialize", &T::initialize)
            .method("finalize", &T::finalize)
            .method("notify-end-thread", &T::notify_end_thread)
            .method("wait-end-threads", &T::wait_end_threads)
            .method("post-and-wait", &T::post_and_wait)
            .method("wait-for-display", &T::wait_for_display)
            .method("wrap-display-cb", &T::wrap_display_cb)
            .method("wait-for-accept", &T::wait_for_accept)
            .method("wrap-accept-cb", &T::wrap_accept_cb)
            .method("end-accept", &T::end_accept)
            .method("accept-key-name", &T::accept_key_name)
            .method("on-app-exit", &T::on_app_exit)
            .method("on-app-abort", &T::on_app_abort)
            .method("on-function-key", &T::on_function_key)
            .method("on-button", &T::on_button)
            .method("on-value-change", &T::on_value_change)
            .method("wait-for-event", &T::wait_for_event)
            .method("wrap-event-cb", &T::wrap_event_cb)
            .method("wait-for-callback", &T::wait_for_callback)
            .method("wrap-callback-cb", &T::wrap_callback_cb)
            .method("on-callback", &T::on_callback);
    }

private:
    void Wait(char state, std::string_view wrapper, Ref work)
    {
        FAdisState = state;
        post_and_wait(AdisCallback(self(), wrapper, work));
        FAdisState = kRunning;
    }

    // A key the user pressed that ends no accept: each one is said once, in
    // the trace and as a warning of the program in the system log, with the
    // line that enables it.
    static void ReportNotEnabled(const std::string& key)
    {
        static std::mutex lock;
        static std::set<std::string> reported;
        {
            std::lock_guard guard(lock);
            // Names come from the client: past a keyboard's worth, no more are said.
            if (reported.size() >= kReportedKeys || !reported.insert(key).second)
                return;
        }
        const std::string said = "The key " + key + " is not enabled; add EnableKey=" + key + " to ombrelsadis.cfg";
        OaDebugMsgFmt("%s", said.c_str());
        std::string program = program_invocation_short_name;
        if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0)
            program.resize(program.size() - 4);
        cobrt::invoke(cobrt::find_class("ombrels-log"), "write-warning-sub", program, said);
    }

    // Asks the accept's end check, with the key's name; without a check an
    // exit key ends it.
    bool Ends(Flag exitKey, Ref& value, const std::string& key = std::string())
    {
        const Ref check(FCheck.load());
        if (!check)
            return exitKey == 1;
        Flag end = 0;
        std::string name = key;
        cobrt::invoke(check, "invoke", cobrt::by_ref(end), cobrt::by_ref(exitKey), cobrt::by_ref(value),
                      Field(name.data(), name.size()));
        return end == 1;
    }

    static void RunAndFinalize(Ref work)
    {
        cobrt::invoke(work, "invoke");
        cobrt::invoke(work, "finalize");
    }

    void RunAndRelease(Ref work, char expected, const char* error)
    {
        RunAndFinalize(work);
        if (FAdisState.load() != expected)
            OaDebugMsgFmt(error, AdisHandle(self()));
        Release();
    }

    void Release() { AdisCheck(CBL_SEMAPHORE_RELEASE(FRendezvous), "CBL_SEMAPHORE_RELEASE"); }

    static void EndThread() { CBL_THREAD_EXIT(0); }

    // A 4-byte value: an object reference, a number or the first bytes of a field.
    static void StoreValue(const cobrt::Arg& out, Ref value)
    {
        if (out.kind == cobrt::Kind::ref && out.by_ref)
            *static_cast<Ref*>(out.u.p) = value;
        else if (out.kind == cobrt::Kind::int32 && out.by_ref)
            *static_cast<int32_t*>(out.u.p) = static_cast<int32_t>(value.id);
        else if (out.kind == cobrt::Kind::field)
            std::memcpy(const_cast<char*>(out.u.s.data), &value.id, std::min<std::size_t>(out.u.s.size, 4));
    }

    Ref FOwner;
    std::atomic<char> FAdisState{kRunning};
    std::atomic<char> FAcceptState{kNoAccept};
    std::atomic<char> FAbort{'0'};
    uint32_t FRendezvous = 0;
    std::atomic<uint32_t> FCheck{0};
    // Written before the release that wakes the program's thread.
    char FAcceptKey[3] = {};
    Ref FAcceptValue;
    std::string FAcceptKeyName;
    std::mutex FEndLock;
    std::condition_variable FEndDone;
    int FEnded = 0;
};

const cobrt::Registrar<OmbrelsAdisThreading> gClass;

} // namespace
