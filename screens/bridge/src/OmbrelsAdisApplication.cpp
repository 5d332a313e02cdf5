// "ombrels-adis-application": one session's join of a served program to its
// windows. The program runs on the application thread; a monitor thread starts
// it and winds the session up after it, a display-queue thread posts the
// latest pending display. Screen work reaches the session thread as callbacks,
// posted or handed to the rendezvous ("ombrels-adis-threading").
#include "AdisBridgeSupport.h"

#include "adis/AdisApi.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

using cobrt::ArgSpan;
using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

// The state leaves running once, by compare-exchange, and then stays. The monitor sets ended when
// the program is over, the main window's close sets aborted; whichever comes first decides which
// side winds the session up.
constexpr int32_t kAppRunning = 0;
constexpr int32_t kAppAborted = 1;
constexpr int32_t kAppEnded = 2;
// Displays made during this pause replace the pending one, so a burst of them costs the client few
// updates.
constexpr int32_t kDisplayPause = 10000;
constexpr int32_t kWindowNumber = 20050225;
constexpr std::size_t kKeyNameSize = 20;
// Holds 80 characters and the closing NUL.
constexpr std::size_t kDialogTextSize = 81;
constexpr std::size_t kShortTextSize = 100;

OmbClassRef gThreadingClass("ombrels-adis-threading");
OmbClassRef gOrderedCollection("ordrdcll");
OmbClassRef gGuiFrame("ombrels-gui-frame");
OmbClassRef gGuiScreen("ombrels-gui-screen");

// Which application each registered application thread serves.
std::mutex gRegistryLock;
// Made on first use and never deleted, so a thread still running while the process exits does not
// meet a destroyed map. Callers must hold gRegistryLock for as long as they use the reference.
std::map<uint32_t, Ref>& Registry()
{
    static auto* registry = new std::map<uint32_t, Ref>;
    return *registry;
}

// Escape and the function keys, also with Shift, Ctrl or Alt: the keys that
// end an accept whatever its fields hold.
bool EscapeKey(std::string_view key)
{
    // The part after the last plus sign is tested: "Shift+F10" leaves "F10", which passes, while a
    // plain "F" is too short and "Find" has no digit in second place.
    const std::size_t plus = key.rfind('+');
    const std::string_view base = plus == std::string_view::npos ? key : key.substr(plus + 1);
    return key == "Escape" || (base.size() >= 2 && base[0] == 'F' && base[1] >= '1' && base[1] <= '9');
}

// A text object's characters into a fixed field, NUL-ended.
void TextInto(Ref text, Field field) { cobrt::invoke(text, "getvaluez", field); }

// Work crosses threads in pairs of methods: one runs on the program's thread and hands over a
// callback, and its "do-" partner does the screen work on the session thread. The monitor and
// queue threads run do_monitor and do_display_queue. State that several threads touch is atomic or
// guarded by the display mutex, and initialize must have run before start_app_thread.
class OmbrelsAdisApplication final : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-adis-application";

    static Ref create(Ref cls, Ref mainWindow, Ref panel) { return create_instance(cls, mainWindow, panel); }
    static void initializeclass(Ref) {}

    // A second registration replaces the first. A null application is a valid entry: it makes
    // get_app answer null for that thread, where a missing entry could fall back to another
    // application.
    static void register_thread(Ref, int32_t thread, Ref application)
    {
        std::lock_guard lock(gRegistryLock);
        Registry()[static_cast<uint32_t>(thread)] = application;
    }

    // An id that is not registered is ignored.
    static void unregister_thread(Ref, int32_t thread)
    {
        std::lock_guard lock(gRegistryLock);
        Registry().erase(static_cast<uint32_t>(thread));
    }

    // The calling thread's application; another thread gets the one
    // application registered, never one of several sessions.
    static Ref get_app(Ref, Ref& application)
    {
        // With two sessions registered, an unknown thread gets null, since either answer could be
        // the wrong session. With one, it gets that application if it is still alive. A registered
        // thread gets its own entry, even a null one.
        uint32_t thread = 0;
        CBL_THREAD_SELF(&thread);
        std::lock_guard lock(gRegistryLock);
        const auto& registry = Registry();
        const auto found = registry.find(thread);
        if (found != registry.end())
            application = found->second;
        else if (registry.size() == 1 && cobrt::alive(registry.begin()->second))
            application = registry.begin()->second;
        else
            application = Ref();
        return application;
    }

    void initialize(Ref mainWindow, Ref panel)
    {
        // The rendezvous is made with this object's reference, and later waits, key events and end
        // notices all go through it.
        FThreading = cobrt::invoke(gThreadingClass.get(), "create", self()).ref();
        // This is the library's application that owns the session's windows and event queue, not
        // this bridge object.
        FApplication = cobrt::invoke(mainWindow, "get-application").ref();
        FMainWindow = mainWindow;
        FPanel = panel;
        FEndState = kAppRunning;
        FOpened = AdisCheck(CBL_SEMAPHORE_OPEN_INTRA(&FDisplaySemaphore, 0, 0), "CBL_SEMAPHORE_OPEN_INTRA");
        // The open call stands before the && so that the mutex is opened even when the semaphore
        // failed. FOpened ends true only if both succeeded, and start_app_thread refuses to start
        // otherwise.
        FOpened = AdisCheck(CBL_MUTEX_OPEN_INTRA(&FDisplayMutex, 0), "CBL_MUTEX_OPEN_INTRA") && FOpened;
        FWindowList = cobrt::invoke(gOrderedCollection.get(), "ofreferences", int32_t{1}).ref();
    }

    Ref finalize() override
    {
        // Each member is emptied before its object is finalized, so this object no longer holds
        // the handle while that runs.
        cobrt::invoke(std::exchange(FWindowList, Ref()), "finalize");
        cobrt::invoke(std::exchange(FThreading, Ref()), "finalize");
        // Takes the thread out of the registry, so that get_app cannot hand out this object once
        // it is finalized.
        cleanup_thread();
        // Zero means the handle was never opened or is already closed.
        if (FDisplaySemaphore != 0)
            AdisCheck(CBL_SEMAPHORE_CLOSE(std::exchange(FDisplaySemaphore, 0)), "CBL_SEMAPHORE_CLOSE");
        if (FDisplayMutex != 0)
            AdisCheck(CBL_MUTEX_CLOSE(std::exchange(FDisplayMutex, 0)), "CBL_MUTEX_CLOSE");
        return Super::finalize();
    }

    void cleanup_thread()
    {
        // Both the monitor and finalize come here. The exchange lets one of them see the id, so it
        // is unregistered once, and an id since reused for another session's thread is not removed
        // by the second call.
        const uint32_t thread = FAppThread.exchange(0);
        if (thread != 0)
            unregister_thread(Ref(), static_cast<int32_t>(thread));
    }

    Ref create_page(Ref screen, Field name) { return cobrt::invoke(FPanel, "create-page", screen, name).ref(); }

    // Hands the callback to the library application's queue, to be run on the session thread.
    void post_event(Ref callback) { cobrt::invoke(FApplication, "post-event", callback); }

    // Kept as a plain handle in an atomic because it is set and read on different threads.
    void set_log_cb(Ref callback) { FLogCallback = callback.id; }

    void log(Field text)
    {
        // Until a callback is set the text is dropped, leaving just a debug message.
        if (FLogCallback.load() == 0) {
            OaDebugMsgFmt("[%p] adis-bridge.log no callback ", AdisHandle(self()));
            return;
        }
        // The text is cut to 500 characters and travels as an object, since the callback runs
        // after this method has returned. The object belongs to do_log from here on.
        post_event(AdisCallback(self(), "do-log ", AdisText(text.z().substr(0, 500))));
    }

    void do_log(Ref text)
    {
        // The text is finalized after the callback has used it; log made it for this one call.
        cobrt::invoke(Ref(FLogCallback.load()), "invoke", text);
        cobrt::invoke(text, "finalize");
    }

    // The caller goes on at once; do_add_window sets the window up later on the session thread.
    void post_add_window(Ref window) { post_event(AdisCallback(self(), "do-add-window ", window)); }

    void do_add_window(Ref window)
    {
        cobrt::invoke(window, "initialize", FApplication, kWindowNumber);
        cobrt::invoke(FApplication, "add-window", window);
    }

    void post_message_box(Field title, Field text)
    {
        // A title of 100 characters passes here whole, but do_message_box has room for 80 and a
        // NUL.
        const Ref first = AdisText(title.z().substr(0, kShortTextSize));
        const Ref second = AdisText(text.z().substr(0, 500));
        // Keeps the calling thread here until the user has answered: do_message_box gives the box
        // the rendezvous's "on-callback" as its answer, and that is what this wait is for.
        cobrt::invoke(FThreading, "wait-for-callback", AdisCallback(self(), "do-message-box ", first, second));
    }

    void do_message_box(Ref first, Ref second)
    {
        cobrt::PicX<kDialogTextSize> title, text;
        TextInto(first, title.field());
        TextInto(second, text.field());
        // The box is just opened here, so the session thread stays free to handle the click that
        // answers it.
        cobrt::invoke(FApplication, "message-box", title.z(), text.z(), AdisCallback(FThreading, "on-callback "));
    }

    void post_error_dialog(Field text)
    {
        const Ref message = AdisText(text.z().substr(0, 500));
        // Follows the same path as post_message_box, with one text instead of two.
        cobrt::invoke(FThreading, "wait-for-callback", AdisCallback(self(), "do-error-dialog ", message));
    }

    void do_error_dialog(Ref message)
    {
        cobrt::PicX<kDialogTextSize> text;
        TextInto(message, text.field());
        cobrt::invoke(FApplication, "show-error-dialog", text.z(), AdisCallback(FThreading, "on-callback "));
    }

    void start_app_thread()
    {
        // The application thread is created suspended, and do_monitor resumes it after registering
        // it, so the program cannot look for its application too early. The order of the three
        // creations follows from this: the monitor needs the thread's id, and the queue can be
        // done without.
        const TAdisThreadRoutines& routines = gAdisThreadRoutines;
        uint32_t thread = 0;
        // Without its semaphore or mutex the application could not run safely.
        if (!FOpened || routines.Create("OMBRELS-ADIS-ENTRY-LINK ", nullptr, 0, 13, 0, 0, &thread) != 0) {
            OaDebugPrint("ADIS ERROR: Couldn't create thread.  Throw error");
            FAppThread = 0;
            // Neither the monitor nor the queue thread exists, so both are reported as ended;
            // otherwise a later wait-end-threads would wait for them.
            NotifyNotStarted(2);
            return;
        }
        // Stored before the monitor is created, because do_monitor loads it as its first step.
        FAppThread = thread;
        // The thread programs read this object's reference back from their parameter block.
        Ref me = self();
        if (routines.Create("OMBRELS-ADIS-MONITOR ", &me, sizeof me, 4, 0, 0, &FMonitorThread) != 0) {
            OaDebugPrint("ADIS ERROR: Couldn't create monitor thread. Throw");
            // Cleared so that cleanup_thread leaves the id alone; EndUnrun registers and
            // unregisters it by itself.
            FAppThread = 0;
            EndUnrun(thread);
            NotifyNotStarted(2);
            return;
        }
        if (routines.Create("OMBRELS-ADIS-DISPLAY-QUEUE ", &me, sizeof me, 4, 0, 0, &FQueueThread) != 0) {
            OaDebugPrint("ADIS ERROR: Couldn't create display queue thread. Throw");
            // The session goes on without the queue: pending displays are still posted by accepts
            // and by the monitor at the end. Only one thread is missing, hence the count of 1.
            FQueueThread = 0;
            NotifyNotStarted(1);
        }
    }

    // Runs for the whole life of the program: it starts the application thread, waits for it, and
    // then winds the session up unless the main window's close has already begun to.
    void do_monitor()
    {
        const uint32_t thread = FAppThread.load();
        // Must come before the resume, since the program's first call may already ask for its
        // application.
        register_thread(Ref(), static_cast<int32_t>(thread), self());
        // A thread that may never run is not waited for: the application ends.
        int32_t result = 0;
        if (gAdisThreadRoutines.Resume(thread) != 0)
            OaDebugPrint("ADIS ERROR: Couldn't resume thread.  Throw");
        // A failed wait counts as the end: the session is not left open.
        else if (gAdisThreadRoutines.Wait(thread, &result) != 0)
            OaDebugPrint("ADIS ERROR: Couldn't wait on thread.  Throw");
        // Fails when the window's close has set aborted, and that state then stands.
        int32_t running = kAppRunning;
        FEndState.compare_exchange_strong(running, kAppEnded);
        cleanup_thread();
        // After an abort this part is skipped, because on_main_window_close wakes the queue thread
        // and waits for the threads itself.
        if (FEndState.load() == kAppEnded) {
            // The program's last display is shown before its end.
            post_pending_display();
            // Queued behind the last display, so that display is handled before the exit is
            // requested.
            post_event(AdisCallback(self(), "on-app-exit "));
            // The queue thread may be blocked on the semaphore; this wakes it to see that the
            // state has changed.
            AdisCheck(CBL_SEMAPHORE_RELEASE(FDisplaySemaphore), "CBL_SEMAPHORE_RELEASE");
            cobrt::invoke(FThreading, "on-app-exit");
        }
        // Sent on both paths, since the session thread waits for it after an exit as well as after
        // an abort.
        cobrt::invoke(FThreading, "notify-end-thread");
    }

    void do_display_queue()
    {
        while (FEndState.load() == kAppRunning) {
            // A failed wait would spin: the queue ends, accepts still post.
            if (!AdisCheck(CBL_SEMAPHORE_ACQUIRE(FDisplaySemaphore, 0), "CBL_SEMAPHORE_ACQUIRE"))
                break;
            // The semaphore is also released to end the loop, so waking up does not prove that a
            // display is pending.
            if (FEndState.load() != kAppRunning)
                break;
            // Three displays within the pause leave three releases but one pending callback. The
            // first pass posts it, and the next two find nothing to post.
            CBL_THREAD_SLEEP(kDisplayPause);
            post_pending_display();
        }
        cobrt::invoke(FThreading, "notify-end-thread");
    }

    // Posted under the mutex: a display the queue thread took is queued before
    // the accept that follows it. Posting only queues, it never waits.
    void post_pending_display()
    {
        AdisCheck(CBL_MUTEX_ACQUIRE(FDisplayMutex, 0), "CBL_MUTEX_ACQUIRE");
        // Taking the callback out under the mutex means it is posted once, although the queue
        // thread, the accepts and the monitor all come here.
        const Ref pending = std::exchange(FPendingDisplay, Ref());
        if (pending)
            post_event(pending);
        AdisCheck(CBL_MUTEX_RELEASE(FDisplayMutex), "CBL_MUTEX_RELEASE");
    }

    void on_function_key_named(Field name)
    {
        // A longer key name is cut to 20 characters, the width of the field that on_function_key
        // uses.
        cobrt::invoke(FThreading, "on-function-key", name.z().substr(0, kKeyNameSize));
    }

    void on_function_key(Ref event)
    {
        cobrt::PicX<kKeyNameSize> name;
        cobrt::invoke(event, "get-modified-key-name", name.field());
        // Key events and keys given by name share one path to the rendezvous from here.
        on_function_key_named(name.field());
    }

    // Runs on the session thread as the monitor's callback. The monitor and the queue thread may
    // still be finishing, so it waits for both after asking for the exit.
    void on_app_exit()
    {
        cobrt::invoke(FApplication, "request-exit");
        cobrt::invoke(FThreading, "wait-end-threads");
    }

    void on_main_window_close()
    {
        // Does nothing when the program has already ended or the close was handled before, so the
        // steps below run at most once.
        int32_t running = kAppRunning;
        if (!FEndState.compare_exchange_strong(running, kAppAborted))
            return;
        // The wait must come last: first a program blocked in the rendezvous is told of the abort,
        // then the queue thread is woken. Waiting before that could block the session thread for
        // threads that cannot end.
        cobrt::invoke(FThreading, "on-app-abort");
        AdisCheck(CBL_SEMAPHORE_RELEASE(FDisplaySemaphore), "CBL_SEMAPHORE_RELEASE");
        cobrt::invoke(FThreading, "wait-end-threads");
    }

    void on_display(Ref screen)
    {
        const Ref display = AdisCallback(screen, "do-display ");
        AdisCheck(CBL_MUTEX_ACQUIRE(FDisplayMutex, 0), "CBL_MUTEX_ACQUIRE");
        // Only the latest display is kept. The one it replaces was not posted and will not be, so
        // it is finalized here, after the mutex is free again.
        const Ref replaced = std::exchange(FPendingDisplay, display);
        AdisCheck(CBL_MUTEX_RELEASE(FDisplayMutex), "CBL_MUTEX_RELEASE");
        if (replaced)
            cobrt::invoke(replaced, "finalize");
        // Released after the new display is in place, so the queue thread finds it when it wakes.
        AdisCheck(CBL_SEMAPHORE_RELEASE(FDisplaySemaphore), "CBL_SEMAPHORE_RELEASE");
    }

    // The key is the one that ended the accept. The values are read on the
    // session thread, where the client's changes are written.
    void on_accept(Ref screen, int32_t&, Field keyName)
    {
        // Puts a display that is still pending ahead of the accept; otherwise the accept could
        // reach the client before the screen it belongs to.
        post_pending_display();
        cobrt::invoke(FThreading, "wait-for-accept", AdisCallback(screen, "do-accept "));
        // Read right after the wait, while the rendezvous still holds the key of this accept.
        cobrt::invoke(FThreading, "accept-key-name", keyName);
        // Waits, so the values are in the program's fields before this returns; the closing
        // done-accept below is merely posted, as nothing depends on it here.
        cobrt::invoke(FThreading, "wait-for-event", AdisCallback(screen, "store-values "));
        post_event(AdisCallback(screen, "done-accept "));
    }

    void on_get_key(Field keyBlock)
    {
        // Held in a variable because the rendezvous may call it for several keys; it is finalized
        // once the wait is over.
        const Ref check = AdisCallback(self(), "check-end-get-key ");
        Ref work;
        // The last arguments are where the key's outcome goes: at most three bytes of the caller's
        // block, and a reference that is not used afterwards.
        cobrt::invoke(FThreading, "wait-for-accept", AdisCallback(self(), "set-get-key-mode "), check,
                      Field(keyBlock.data(), std::min<std::size_t>(keyBlock.size(), 3)), cobrt::by_ref(work));
        cobrt::invoke(check, "finalize");
    }

    void set_get_key_mode() { cobrt::invoke(FMainWindow, "wait-for-key"); }

    cobrt::Value check_end_get_key(ArgSpan args)
    {
        // The arguments arrive untyped, so the first is checked to be a flag passed by reference
        // before it is written through. Setting it to 1 lets any key end the wait.
        if (!args.empty() && args[0].kind == cobrt::Kind::flag && args[0].by_ref)
            *static_cast<Flag*>(args[0].u.p) = 1;
        return {};
    }

    void on_data_entered() {}

    void set_key_group(Ref group)
    {
        // SetKeys compares this handle before and after asking for the active keys, to see whether
        // the group was replaced.
        FKeyGroup = group.id;
        cobrt::invoke(FMainWindow, "set-function-keys", group);
    }

    Ref get_main_window() const { return FMainWindow; }

    void show_accepting() { cobrt::invoke(FMainWindow, "show-accepting"); }

    // Runs the work on the session thread; the calling thread waits.
    void wait_for_event(Ref work) { cobrt::invoke(FThreading, "wait-for-event", work); }

    // GUI-syntax operations.

    cobrt::Value gui_open_window(ArgSpan args)
    {
        // The title is the optional second argument; without it the title is empty.
        const std::string title = args.size() > 1 ? std::string(cobrt::detail::TextParam(args[1]).get()) : "";
        Ref window;
        Ref work;
        // The first window a program opens is the session's main window, which already exists and
        // just gets the title. Later calls find the list filled and create a frame of their own.
        if (cobrt::invoke(FWindowList, "size").int32() == 0) {
            window = cobrt::invoke(FApplication, "get-main-window").ref();
            work = AdisCallback(self(), "gui-do-set-win-props ", window, AdisText(title.substr(0, kShortTextSize)));
        } else {
            window = cobrt::invoke(gGuiFrame.get(), "create", FApplication).ref();
            cobrt::PicX<kShortTextSize> field;
            field.set_z(title);
            cobrt::invoke(window, "set-title", field.field());
            work = AdisCallback(self(), "gui-do-open-window ", window);
        }
        // Added after the size test above, so the next open sees that the main window is taken.
        cobrt::invoke(FWindowList, "add", window);
        // The title is set or the frame added by the time the program gets the window back.
        cobrt::invoke(FThreading, "wait-for-event", work);
        return cobrt::Value::of_ref(window);
    }

    void gui_do_set_win_props(Ref window, Ref title)
    {
        cobrt::PicX<kShortTextSize> field;
        TextInto(title, field.field());
        // gui_open_window made this text for the one call, so it is finalized here once its
        // characters are copied.
        cobrt::invoke(title, "finalize");
        cobrt::invoke(window, "set-title", field.field());
    }

    void gui_do_open_window(Ref window) { cobrt::invoke(FApplication, "add-window", window); }

    void gui_close_window(Ref window)
    {
        // Waits until the session thread has closed the window, so the program does not go on
        // while it is still open.
        cobrt::invoke(FThreading, "wait-for-event", AdisCallback(self(), "gui-do-close-window ", window));
    }

    void gui_do_close_window(Ref window) { cobrt::invoke(window, "close"); }

    Ref gui_create_screen() { return cobrt::invoke(gGuiScreen.get(), "create", self()).ref(); }

    Ref gui_create_screen_owd(Field name)
    {
        cobrt::PicX<kShortTextSize> field;
        field.set_z(name.z().substr(0, kShortTextSize));
        return cobrt::invoke(gGuiScreen.get(), "create-owd", self(), field.field()).ref();
    }

    void gui_display(Ref window, Ref screen)
    {
        // The screen remembers its window, and gui_do_accept later asks it for that window to set
        // the keys.
        cobrt::invoke(screen, "set-window", window);
        cobrt::invoke(FThreading, "wait-for-display", AdisCallback(self(), "gui-do-display ", screen, window));
    }

    void gui_do_display(Ref screen, Ref window)
    {
        // True places the key group on the window even if it is unchanged, since this may be the
        // first display there.
        SetKeys(window, true);
        cobrt::invoke(screen, "do-display");
    }

    void gui_accept(Ref screen, Field keyStatus, Ref& value)
    {
        // Set before the wait starts, because check_end_accept reads it while the wait is on.
        FAccepting = screen.id;
        const Ref check = AdisCallback(self(), "check-end-accept ");
        // The check decides for each key whether the accept ends; the key status gets at most
        // three bytes, and the value comes back by reference.
        cobrt::invoke(FThreading, "wait-for-accept", AdisCallback(self(), "gui-do-accept ", screen), check,
                      Field(keyStatus.data(), std::min<std::size_t>(keyStatus.size(), 3)), cobrt::by_ref(value));
        cobrt::invoke(check, "finalize");
    }

    // Keys the program enabled since the display end this accept as well.
    void gui_do_accept(Ref screen)
    {
        // False skips the window when the group is still the same, as the display before has
        // already placed it.
        SetKeys(cobrt::invoke(screen, "get-window").ref(), false);
        cobrt::invoke(screen, "do-accept");
    }

    // An exit key ends the accept; other than Escape and the function keys,
    // not while a required field of it is empty or a numeric one holds an
    // entry its item cannot take, as on a terminal.
    cobrt::Value check_end_accept(ArgSpan args)
    {
        // Without a flag to write the answer to, there is nothing to decide.
        if (args.size() < 2 || args[0].kind != cobrt::Kind::flag || !args[0].by_ref)
            return {};
        // The second argument is the verdict so far and the fourth the key's name. "F3" with a
        // verdict of 1 ends the accept without the screen being asked; another exit key has its
        // verdict turned to 0 if a required field is still empty.
        Flag end = cobrt::detail::ScalarParam<Flag>(args[1]).get();
        if (end == 1 && args.size() >= 4 && !EscapeKey(cobrt::detail::TextParam(args[3]).get()) &&
            (cobrt::invoke(Ref(FAccepting.load()), "holds-unfinished-entry").flag() ||
             cobrt::invoke(Ref(FAccepting.load()), "refuses-entry").flag()))
            end = 0;
        *static_cast<Flag*>(args[0].u.p) = end;
        return {};
    }

    void on_button(const cobrt::Value& memento, Ref button)
    {
        cobrt::invoke(FThreading, "on-button", memento, button);
    }

    void on_value_change(Ref component) { cobrt::invoke(FThreading, "on-value-change", component); }

    void gui_adis_config(Field function, Field parameters)
    {
        // The first byte is read below, so an empty field has to be turned away first.
        if (function.size() == 0)
            return;
        // The first byte selects the function as a binary number: 1 goes to the engine with both
        // fields, 26 reads a key into the parameters, and other values are ignored.
        if (function.data()[0] == 1)
            OaAdisConfig(reinterpret_cast<const uint8_t*>(function.data()), parameters.data());
        else if (function.data()[0] == 26)
            on_get_key(parameters);
    }

    void show_document(Field document, int32_t documentLength, Field target, int32_t targetLength)
    {
        // The lengths come separately from the fields, so the text objects are made with the
        // caller's length and not by looking for a NUL.
        const Ref url = cobrt::invoke(gAdisCharArrayClass.get(), "withlengthvalue", documentLength, document).ref();
        const Ref name = cobrt::invoke(gAdisCharArrayClass.get(), "withlengthvalue", targetLength, target).ref();
        // Both texts belong to do_show_document, which finalizes them.
        cobrt::invoke(FThreading, "wait-for-event", AdisCallback(self(), "do-show-document ", url, name));
    }

    // Each text cut to its 100-byte field.
    void do_show_document(Ref url, Ref name)
    {
        // One byte more than the text width leaves room for the NUL behind 100 characters.
        cobrt::PicX<kShortTextSize + 1> document, target;
        TextInto(url, document.field());
        TextInto(name, target.field());
        cobrt::invoke(url, "finalize");
        cobrt::invoke(name, "finalize");
        cobrt::invoke(FApplication, "show-document", document.z(), target.z());
    }

    void force_link() { OaForceLink(); }

    static void define(cobrt::ClassDef<OmbrelsAdisApplication>& c)
    {
        using T = OmbrelsAdisApplication;
        // These strings are the names that callbacks and invokes use in this class, where
        // callbacks add a trailing blank. A name changed here must be changed there too, as the
        // compiler does not check them against each other.
        c.alias("aa-app-bridge")
            .factory("create", &T::create)
            .factory("initializeclass", &T::initializeclass)
            .factory("register-thread", &T::register_thread)
            .factory("unregister-thread", &T::unregister_thread)
            .factory("get-app", &T::get_app)
            .method("initialize", &T::initialize)
            .method("finalize", &T::finalize)
            .method("cleanup-thread", &T::cleanup_thread)
            .method("show-accepting", &T::show_accepting)
            .method("create-page", &T::create_page)
            .method("post-event", &T::post_event)
            .method("set-log-cb", &T::set_log_cb)
            .method("log", &T::log)
            .method("do-log", &T::do_log)
            .method("post-add-window", &T::post_add_window)
            .method("do-add-window", &T::do_add_window)
            .method("post-message-box", &T::post_message_box)
            .method("do-message-box", &T::do_message_box)
            .method("post-error-dialog", &T::post_error_dialog)
            .method("do-error-dialog", &T::do_error_dialog)
            .method("start-app-thread", &T::start_app_thread)
            .method("do-monitor", &T::do_monitor)
            .method("post-pending-display", &T::post_pending_display)
            .method("do-display-queue", &T::do_display_queue)
            .method("on-function-key-named", &T::on_function_key_named)
            .method("on-function-key", &T::on_function_key)
            .method("on-app-exit", &T::on_app_exit)
            .method("on-main-window-close", &T::on_main_window_close)
            .method("on-display", &T::on_display)
            .method("on-accept", &T::on_accept)
            .method("on-get-key", &T::on_get_key)
            .method("set-get-key-mode", &T::set_get_key_mode)
            .method("check-end-get-key", &T::check_end_get_key)
            .method("on-data-entered", &T::on_data_entered)
            .method("set-key-group", &T::set_key_group)
            .method("get-main-window", &T::get_main_window)
            .method("wait-for-event", &T::wait_for_event)
            .method("gui-open-window", &T::gui_open_window)
            .method("gui-do-set-win-props", &T::gui_do_set_win_props)
            .method("gui-do-open-window", &T::gui_do_open_window)
            .method("gui-close-window", &T::gui_close_window)
            .method("gui-do-close-window", &T::gui_do_close_window)
            .method("gui-create-screen", &T::gui_create_screen)
            .method("gui-create-screen-owd", &T::gui_create_screen_owd)
            .method("gui-display", &T::gui_display)
            .method("gui-do-display", &T::gui_do_display)
            .method("gui-accept", &T::gui_accept)
            .method("gui-do-accept", &T::gui_do_accept)
            .method("check-end-accept", &T::check_end_accept)
            .method("on-button", &T::on_button)
            .method("on-value-change", &T::on_value_change)
            .method("gui-adis-config", &T::gui_adis_config)
            .method("show-document", &T::show_document)
            .method("do-show-document", &T::do_show_document)
            .method("force-link", &T::force_link);
    }

private:
    // The enabled keys, made a group again when the program changed them; the
    // group goes on the screen's window too, so that a further window's
    // function keys end accepts as the main window's do: at every display,
    // and when it changed.
    void SetKeys(Ref window, bool always)
    {
        // Read before the engine call, which may replace the group through set-key-group; a
        // different handle afterwards means the keys changed. The main window is left out below
        // because set_key_group has already given it the group.
        const uint32_t before = FKeyGroup.load();
        OaSetActiveKeys(self().id);
        const Ref group(FKeyGroup.load());
        if (group && (always || group.id != before) && cobrt::alive(window) && window != FMainWindow)
            cobrt::invoke(window, "set-function-keys", group);
    }

    // Ends a suspended application thread without running the program: on it
    // the program's entry finds no application.
    void EndUnrun(uint32_t thread)
    {
        // The null entry is needed: with no entry at all, get_app could answer the one other
        // session's application, and the program would run for that session.
        register_thread(Ref(), static_cast<int32_t>(thread), Ref());
        int32_t result = 0;
        // Waits only for a thread that was really resumed. The entry is removed after the wait, so
        // it is still there when the thread looks for it.
        if (gAdisThreadRoutines.Resume(thread) == 0)
            gAdisThreadRoutines.Wait(thread, &result);
        unregister_thread(Ref(), static_cast<int32_t>(thread));
    }

    // Companion threads that never started count as ended.
    void NotifyNotStarted(int count)
    {
        for (int i = 0; i < count; ++i)
            cobrt::invoke(FThreading, "notify-end-thread");
    }

    // Owned by this object: made in initialize and finalized with it.
    Ref FThreading;
    Ref FPanel;
    Ref FApplication;
    Ref FMainWindow;
    std::atomic<uint32_t> FLogCallback{0};
    // Guarded by the display mutex.
    Ref FPendingDisplay;
    // Zero when no thread is registered for this session or its start has failed.
    std::atomic<uint32_t> FAppThread{0};
    uint32_t FMonitorThread = 0;
    uint32_t FQueueThread = 0;
    // Counts up with each display and once more at the end of the session, to wake the queue
    // thread.
    uint32_t FDisplaySemaphore = 0;
    uint32_t FDisplayMutex = 0;
    bool FOpened = false;
    std::atomic<int32_t> FEndState{kAppRunning};
    // The windows the program has opened, the main one first; gui_open_window tests whether it is
    // empty.
    Ref FWindowList;
    // Written by set_key_group and read by SetKeys, which may happen on different threads.
    std::atomic<uint32_t> FKeyGroup{0};
    // The screen of the accept under way.
    std::atomic<uint32_t> FAccepting{0};
};

// Registers the class and its method names during static initialisation, so that it can be found
// by name.
const cobrt::Registrar<OmbrelsAdisApplication> gClass;

} // namespace
