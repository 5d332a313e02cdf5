// The natives of com/ombrels/api/platform/WindowBase and ComponentBase. Each
// holds the peer its handle names for the call (a reference on the window)
// and runs under its application's lock, holding the application; a zero,
// stale or wrong-kind handle, one that is not the handle of the object called
// on, or a window whose application has ended, raises IllegalStateException
// in Java.
#include "oj/Application.h"
#include "oj/Natives.h"
#include "oj/Window.h"

#include "om/SessionAdapter.h"
#include "om/TestPause.h"

#include <mutex>
#include <new>
#include <type_traits>

namespace {

std::string Text(JNIEnv* env, jstring text)
{
    return TUtJNIUtils::ToString(env, text);
}

jstring Java(JNIEnv* env, const std::string& text)
{
    return TUtJNIUtils::NewString(env, text);
}

// The component's window is held; the component itself is checked again
// under the lock, which its deletion takes.
void RequireLive(const TOjPeerHold& held, jint handle)
{
    if (!held.IsLive())
        OjThrowInvalidHandle(static_cast<uint32_t>(handle));
}

// The cast is static and unchecked: it holds because a component's owner is its window, so only a
// hold on a component may be passed here.
TOjApplicationLink& LinkOf(const TOjPeerHold& component)
{
    return static_cast<TOjWindow*>(component.GetOwner())->GetLink();
}

// The link of a held window or component (its window's).
TOjApplicationLink& LinkOfHeld(const TOjRequiredPeer<TOjWindow>& window)
{
    return window->GetLink();
}

// This overload lets the templates below ask a window and a component for the link in the same
// way; a component reaches it through its window.
TOjApplicationLink& LinkOfHeld(const TOjRequiredPeer<TOjComponent>& component)
{
    return LinkOf(component);
}

// The kind follows from the C++ type, so the kind looked up and the type of the peer cannot
// disagree. Any type but TOjWindow counts as a component: a third peer type needs a case of its
// own here.
template <class TPeerType>
constexpr TOjPeerKind kKindOf = std::is_same_v<TPeerType, TOjWindow> ? TOjPeerKind::Window : TOjPeerKind::Component;

// The body on the peer that the handle names, under its application's lock:
// a pinned activity first when asked (the body may end one, closing), and
// also once the application has ended unless it is required.
template <class TPeerType, class TBody>
auto ApplyHeld(const TOjRequiredPeer<TPeerType>& peer, jint handle, const TBody& body, bool pinned, bool required,
               TOjActor actor)
{
    // The scope takes `required` before `pinned`, the reverse of this function's own parameters.
    // Both are bool, so a swap would compile without a word.
    const TOjApplicationScope scope(LinkOfHeld(peer), actor, required, pinned);
    // A thread in the session's own call (a listener's natives) held the lock
    // as it looked the peer up: no deletion came in between.
    if (scope.LockedHere())
        RequireLive(peer, handle);
    // The result is made while `scope` still holds the lock and is returned by value, so a body
    // may read the peer and build its Java string without a change coming in between.
    return body(*peer);
}

// For callers that have not asked which actor the thread is; Change has asked already and passes
// its answer on.
template <class TPeerType, class TBody>
auto ApplyHeld(const TOjRequiredPeer<TPeerType>& peer, jint handle, const TBody& body, bool pinned, bool required)
{
    return ApplyHeld(peer, handle, body, pinned, required, LinkOfHeld(peer).ActorOnThisThread());
}

// Looks the peer up by its handle alone, without the Java object. Change uses it for the
// handed-over call, which runs later and cannot carry `self`: the fresh lookup refuses a peer that
// has gone in the meantime.
template <class TPeerType, class TBody>
auto Apply(jint handle, const TBody& body, bool pinned = false, bool required = true)
{
    const TOjRequiredPeer<TPeerType> peer(handle, kKindOf<TPeerType>);
    return ApplyHeld(peer, handle, body, pinned, required);
}

// The peer that the handle names, which must be that of `self`, the object
// called on: a dead, foreign or forged handle gets one refusal.
template <class TPeerType>
class TBoundPeer : public TOjRequiredPeer<TPeerType> {
public:
    // The base takes the hold before the check runs, so the comparison is made on a held peer. If
    // the check throws, the base's destructor still gives the hold back.
    TBoundPeer(JNIEnv* env, jobject self, jint handle) : TOjRequiredPeer<TPeerType>(handle, kKindOf<TPeerType>)
    {
        OjRequireBound(env, self, **this, LinkOfHeld(*this));
    }
};

// Runs the body during the call, whichever session the thread acts for, and returns its answer.
// The natives that read, create or refuse with a reason use it. The body may capture `env` and
// Java references by reference, since it is done before the native returns.
template <class TBody>
auto WithWindow(JNIEnv* env, jobject self, const char* native, jint handle, TBody body)
{
    // The lookup stands inside the guard because it throws as well, and a C++ exception must not
    // unwind into the JVM.
    return OjGuardNative(env, native, [&] {
        const TBoundPeer<TOjWindow> peer(env, self, handle);
        return ApplyHeld<TOjWindow>(peer, handle, body, false, true);
    });
}

template <class TBody>
auto WithComponent(JNIEnv* env, jobject self, const char* native, jint handle, TBody body)
{
    // As in WithWindow, the hold is taken inside the guard; ApplyHeld then checks the component
    // again once it has the lock.
    return OjGuardNative(env, native, [&] {
        const TBoundPeer<TOjComponent> peer(env, self, handle);
        return ApplyHeld<TOjComponent>(peer, handle, body, false, true);
    });
}

// A window's or component's argument that names a peer of another session
// answers as a dead handle does.
template <class TPeerType>
void RequireSession(const TOjRequiredPeer<TPeerType>& peer, const TOjApplicationLink& link, jint handle)
{
    // Sessions are told apart by the address of their link. This matters because callers go on to
    // use the peer under the lock of `link`, which covers only peers that share it.
    if (&LinkOfHeld(peer) != &link)
        OjThrowInvalidHandle(static_cast<uint32_t>(handle));
}

// Tests only: OMBREL_TEST_HANDOVER_PAUSE_MS holds a change that is to be
// handed over that long between the check of its sender and the hand-over.
void PauseBeforeHandOver()
{
    // Built once, at the first hand-over, and shared by the later ones; the language makes that
    // construction safe between threads.
    static const TOmTestPause pause("OMBREL_TEST_HANDOVER_PAUSE_MS");
    pause();
}

// A change of a window or component that answers nothing but success. On a
// thread that acts for another session it is handed to the peer's
// application, in its session's order, and answers true at once when it was
// called on the object itself (TOjCrossing): the body must hold copies of its
// arguments, never Java references.
template <class TPeerType, class TBody>
auto Change(JNIEnv* env, jobject self, const char* native, jint handle, TBody body, bool pinned = false,
            bool required = true)
{
    using TResult = std::invoke_result_t<const TBody&, TPeerType&>;
    // The result type is spelled out because the returns differ: the body gives a jboolean, while
    // JNI_TRUE is a plain int constant, and deduction would reject the mix.
    return OjGuardNative(env, native, [&]() -> TResult {
        const TBoundPeer<TPeerType> peer(env, self, handle);
        TOjApplicationLink& link = LinkOfHeld(peer);
        // A thread that acts for the peer's own session, or for none, applies the change in place:
        // the caller gets the body's real answer and its exceptions.
        if (const TOjActor actor = link.ActorOnThisThread(); actor != TOjActor::Other)
            return ApplyHeld<TPeerType>(peer, handle, body, pinned, required, actor);
        PauseBeforeHandOver();
        // The closure copies the handle and the body, not `peer`, `env` or `self`: the hold ends
        // with this call, a JNIEnv belongs to one thread, and `self` is a local reference. What
        // the body answers later is dropped, so BaseSetValue returns true here even if SetValue
        // then returns false.
        TOjCrossing::HandOver(link, [handle, body, pinned, required] {
            Apply<TPeerType>(handle, body, pinned, required);
        });
        if constexpr (std::is_void_v<TResult>)
            return;
        else
            return JNI_TRUE;
    });
}

// A component handed to a window native must have been made for that window.
TOjComponent& ComponentOf(const TOjWindow& window, const TOjRequiredPeer<TOjComponent>& component)
{
    // Ownership is compared by address, not by window name. The component need not have been added
    // yet; it is tied to its window from its creation.
    if (component->GetOjWindow() != &window)
        throw EOjIllegalState(("Component " + component->GetTag() + " belongs to window " +
                               component->GetOjWindow()->GetName() + ", not to " + window.GetName())
                                  .c_str());
    return *component;
}

// A new window peer bound to the calling object; 0 when memory is lacking.
template <class TMake>
jint CreateWindowPeer(JNIEnv* env, jobject self, TOjApplication& application, TMake make)
{
    // Expects the caller to hold the application's lock, as both natives that create windows do.
    TOjWindow* window = nullptr;
    try {
        // Only the construction turns a lack of memory into 0, a value that is no valid handle. An
        // exception of another kind passes on to the guard of the calling native.
        window = make();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    try {
        window->SetJavaObject(env, self);
    } catch (...) {
        // Java has not been given the handle, so nobody else could drop the creation reference. A
        // window is counted, hence Release and not delete.
        window->Release();
        throw;
    }
    // The creation reference is Java's until BaseAddWindow hands it over.
    application.Made(window);
    return static_cast<jint>(window->GetHandle());
}

// --- WindowBase ------------------------------------------------------------------

// The application that a new window is made for: the object passed with its
// handle (a handle alone reaches no session).
class TOwningApplication : public TOjRequiredPeer<TOjApplication> {
public:
    // Holds the application first and then checks that `object` is its Java side, as TBoundPeer
    // does for windows and components.
    TOwningApplication(JNIEnv* env, jobject object, jint handle)
        : TOjRequiredPeer<TOjApplication>(handle, TOjPeerKind::Application)
    {
        OjRequireBound(env, object, **this, *(*this)->GetLink());
    }
};

// `self` is the new Java window, which has no peer yet and so cannot be checked; the check is made
// on `owner`, and `self` gets bound to the new peer.
jint JNICALL BaseCreateWindow(JNIEnv* env, jobject self, jobject owner, jint app, jboolean mainWindow,
                              jboolean frame)
{
    return OjGuardNative(env, "BaseCreateWindow", [&] {
        const TOwningApplication application(env, owner, app);
        // Comes before the lock, so a call that is refused here does not wait for the session.
        OjRefuse(*application->GetLink());
        // The link itself is the lock. It is held to the end of the lambda, so that making the
        // window, binding it to Java and reporting it to the application are one step to other
        // threads.
        const std::lock_guard<TOjApplicationLink> lock(*application->GetLink());
        return CreateWindowPeer(env, self, *application, [&] {
            return new TOjWindow(&*application, mainWindow == JNI_TRUE, frame == JNI_TRUE);
        });
    });
}

jint JNICALL BaseCreatePageWindow(JNIEnv* env, jobject self, jobject owner, jint app, jstring token, jint parent,
                                  jint panel)
{
    return OjGuardNative(env, "BaseCreatePageWindow", [&] {
        const TOwningApplication application(env, owner, app);
        const TOjRequiredPeer<TOjWindow> parentWindow(parent, TOjPeerKind::Window);
        const TOjRequiredPeer<TOjComponent> binder(panel, TOjPeerKind::Component);
        // Both arguments must share the application's link before they are used, since the lock
        // taken below is that application's and would not protect peers of another session.
        RequireSession(parentWindow, *application->GetLink(), parent);
        RequireSession(binder, *application->GetLink(), panel);
        OjRefuse(*application->GetLink());
        const std::lock_guard<TOjApplicationLink> lock(*application->GetLink());
        // Only the panel is checked again: the hold keeps the parent window, but a component can
        // be deleted until the lock is taken.
        RequireLive(binder, panel);
        return CreateWindowPeer(env, self, *application, [&] {
            // The parent is passed by name and the panel by tag. Both are read under the lock, as
            // BaseSetTag can change a tag.
            return new TOjWindow(&*application, Text(env, token), parentWindow->GetName(), binder->GetTag());
        });
    });
}

// A component goes into its own window once, under a tag that no other
// component of the window holds.
TOjComponent& Addable(TOjWindow& window, const TOjRequiredPeer<TOjComponent>& component)
{
    TOjComponent& added = ComponentOf(window, component);
    const std::string tag = added.GetTag();
    // Asked before the tag, because a component already in the window would be found under its own
    // tag. With a button tagged "ok" in the window, adding it again raises the illegal state,
    // while adding a second component tagged "ok" raises the illegal argument below.
    if (window.Holds(&added))
        throw EOjIllegalState(("Component " + tag + " is already in window " + window.GetName()).c_str());
    const TOmApplicationComponent* holder = window.GetComponentByTag(tag);
    if (holder != nullptr && holder != &added)
        throw EOjIllegalArgument(("Tag " + tag + " is used by another component of window " + window.GetName()).c_str());
    return added;
}

void JNICALL BaseAddComponent(JNIEnv* env, jobject self, jint handle, jint component)
{
    // Not a Change: the refusals of Addable have to reach the caller, and the body works with
    // references to the caller's variables.
    WithWindow(env, self, "BaseAddComponent", handle, [&](TOjWindow& window) {
        const TOjRequiredPeer<TOjComponent> added(component, TOjPeerKind::Component);
        RequireSession(added, window.GetLink(), component);
        // Follows the session check, because the lock now held settles whether the component lives
        // only if it is of this window's session.
        RequireLive(added, component);
        // The checks run as the argument is evaluated, so a refused component leaves the window
        // untouched.
        window.AddComponent(&Addable(window, added));
    });
}

void JNICALL BaseAddComponentToPanel(JNIEnv* env, jobject self, jint handle, jint panel, jint component)
{
    WithWindow(env, self, "BaseAddComponentToPanel", handle, [&](TOjWindow& window) {
        const TOjRequiredPeer<TOjComponent> container(panel, TOjPeerKind::Component);
        const TOjRequiredPeer<TOjComponent> added(component, TOjPeerKind::Component);
        RequireSession(container, window.GetLink(), panel);
        RequireSession(added, window.GetLink(), component);
        RequireLive(container, panel);
        RequireLive(added, component);
        // Only the added component must be new to the window; the container has just to belong to
        // it, so one panel can take several components. C++ does not fix which argument is
        // evaluated first, so if both are wrong either refusal may be the one raised.
        window.AddComponentToPanel(&ComponentOf(window, container), &Addable(window, added));
    });
}

// Closing a window that is not shown (never added, or closed already) does
// nothing.
void JNICALL BaseClose(JNIEnv* env, jobject self, jint handle)
{
    // The `true` at the end asks for a pinned activity, because closing may end one.
    Change<TOjWindow>(env, self, "BaseClose", handle, [](TOjWindow& window) {
        TOmApplicationClass* application = window.GetApplication();
        // The lookup goes by name but the comparison by address: if another window now goes by
        // this name, that one is not closed in its place.
        if (application != nullptr && application->GetWindow(window.GetName()) == &window)
            window.Close();
    }, true);
}

void JNICALL BaseFlush(JNIEnv* env, jobject self, jint handle)
{
    // Goes the way of the setters, so a flush from another session's thread keeps its place behind
    // the changes handed over before it.
    Change<TOjWindow>(env, self, "BaseFlush", handle, [](TOjWindow& window) { window.Flush(); });
}

void JNICALL BaseLocate(JNIEnv* env, jobject self, jint handle, jint x, jint y, jint width, jint height)
{
    Change<TOjWindow>(env, self, "BaseLocate", handle,
                      [=](TOjWindow& window) { window.Locate(x, y, width, height); });
}

void JNICALL BaseSetTitle(JNIEnv* env, jobject self, jint handle, jstring title)
{
    // The capture converts the title on the calling thread, before Change starts, so the body owns
    // a std::string and no jstring has to outlive the call. The other setters do the same.
    Change<TOjWindow>(env, self, "BaseSetTitle", handle,
                      [title = Text(env, title)](TOjWindow& window) { window.SetTitle(title); });
}

jstring JNICALL BaseGetTitle(JNIEnv* env, jobject self, jint handle)
{
    // The Java string is made inside the body, on the calling thread and under the lock, so `env`
    // can be captured by reference.
    return WithWindow(env, self, "BaseGetTitle", handle, [&](TOjWindow& window) { return Java(env, window.GetTitle()); });
}

jobject JNICALL BaseGetComponentByName(JNIEnv* env, jobject self, jint handle, jstring tag)
{
    return WithWindow(env, self, "BaseGetComponentByName", handle, [&](TOjWindow& window) -> jobject {
        // The cast gives null both when no component has the tag and when the one found is not a
        // TOjPeer; Java gets null in either case.
        const auto* peer = dynamic_cast<const TOjPeer*>(window.GetComponentByTag(Text(env, tag)));
        const jobject object = peer != nullptr ? peer->GetJavaObject() : nullptr;
        // Java receives a local reference of its own, which stays valid for the caller even if the
        // peer gives up its reference once the lock is released.
        return object != nullptr ? env->NewLocalRef(object) : nullptr;
    });
}

jint JNICALL BaseGetWindowProtocolVersion(JNIEnv* env, jobject self, jint handle)
{
    // The name given to the guard is the one that Java declares and the table below registers, not
    // that of this function.
    return WithWindow(env, self, "BaseGetProtocolVersion", handle, [&](TOjWindow& window) {
        TOmSessionAdapter* adapter = window.GetSessionAdapter();
        // Without a session adapter the answer is 0.
        return static_cast<jint>(adapter != nullptr ? adapter->GetProtocolVersion() : 0);
    });
}

jstring JNICALL BaseGetSpec(JNIEnv* env, jobject self, jint handle)
{
    return WithWindow(env, self, "BaseGetSpec", handle, [&](TOjWindow& window) { return Java(env, window.GetSpec()); });
}

void JNICALL BasePrint(JNIEnv* env, jobject self, jint handle, jstring text)
{
    Change<TOjWindow>(env, self, "BasePrint", handle,
                      [text = Text(env, text)](TOjWindow& window) { window.Print(text); });
}

// --- ComponentBase ---------------------------------------------------------------

jint JNICALL BaseCreateComponent(JNIEnv* env, jobject self, jstring type, jint x, jint y, jint width, jint height,
                                 jstring argument, jobject owner, jint handle)
{
    // `self` is the new component, still without a peer, so the handle is checked against `owner`,
    // the Java window it belongs to.
    return WithWindow(env, owner, "BaseCreateComponent", handle, [&](TOjWindow& window) {
        // The component is made for the window but not put into it; BaseAddComponent or
        // BaseAddComponentToPanel does that, and checks the tag then.
        auto* component = new TOjComponent(Text(env, type), x, y, width, height, Text(env, argument), &window);
        try {
            component->SetJavaObject(env, self);
        } catch (...) {
            // Java never gets this handle, so no BaseDelete could follow. Unlike a window, a
            // component is destroyed directly.
            delete component;
            throw;
        }
        return static_cast<jint>(component->GetHandle());
    });
}

jstring JNICALL BaseGetSpecification(JNIEnv* env, jobject self, jint handle)
{
    return WithComponent(env, self, "BaseGetSpecification", handle, [&](TOjComponent& component) {
        // The qualified name switches virtual dispatch off: the base class's version runs even
        // where TOjComponent overrides it.
        return Java(env, component.TOmApplicationComponent::GetSpecification());
    });
}

jboolean JNICALL BaseSetAttribute(JNIEnv* env, jobject self, jint handle, jstring name, jstring qualifier,
                                  jstring value)
{
    // A false answer comes only from a change applied in place; one handed to another session has
    // already answered true.
    return Change<TOjComponent>(env, self, "BaseSetAttribute", handle,
                                [name = Text(env, name), qualifier = Text(env, qualifier),
                                 value = Text(env, value)](TOjComponent& component) -> jboolean {
                                    return component.SetAttribute(name, qualifier, value) ? JNI_TRUE : JNI_FALSE;
                                });
}

jstring JNICALL BaseGetAttribute(JNIEnv* env, jobject self, jint handle, jstring name, jstring defaultValue)
{
    return WithComponent(env, self, "BaseGetAttribute", handle, [&](TOjComponent& component) {
        return Java(env, component.GetAttribute(Text(env, name), Text(env, defaultValue)));
    });
}

jstring JNICALL BaseGetValue(JNIEnv* env, jobject self, jint handle)
{
    return WithComponent(env, self, "BaseGetValue", handle,
                         [&](TOjComponent& component) { return Java(env, component.GetValue()); });
}

jboolean JNICALL BaseSetValue(JNIEnv* env, jobject self, jint handle, jstring value, jboolean flag)
{
    return Change<TOjComponent>(env, self, "BaseSetValue", handle,
                                [value = Text(env, value), flag](TOjComponent& component) -> jboolean {
                                    // SetValue takes the flag as an int, so the jboolean is mapped
                                    // to exactly 1 or 0.
                                    return component.SetValue(value, flag == JNI_TRUE ? 1 : 0) ? JNI_TRUE : JNI_FALSE;
                                });
}

void JNICALL BaseResetValue(JNIEnv* env, jobject self, jint handle, jstring value)
{
    Change<TOjComponent>(env, self, "BaseResetValue", handle,
                         [value = Text(env, value)](TOjComponent& component) { component.ApplyValue(value); });
}

void JNICALL BaseSetScriptingName(JNIEnv* env, jobject self, jint handle, jstring name)
{
    Change<TOjComponent>(env, self, "BaseSetScriptingName", handle,
                         [name = Text(env, name)](TOjComponent& component) { component.SetScriptingName(name); });
}

jstring JNICALL BaseGetTag(JNIEnv* env, jobject self, jint handle)
{
    return WithComponent(env, self, "BaseGetTag", handle,
                         [&](TOjComponent& component) { return Java(env, component.GetTag()); });
}

void JNICALL BaseSetTag(JNIEnv* env, jobject self, jint handle, jstring tag)
{
    // Runs in place, not through Change, so that a bad or taken tag is reported to the caller.
    WithComponent(env, self, "BaseSetTag", handle, [&](TOjComponent& component) {
        const std::string text = Text(env, tag);
        OjCheckProtocolName("Tag", text);
        const TOjWindow& window = *component.GetOjWindow();
        const TOmApplicationComponent* holder = window.GetComponentByTag(text);
        // Setting a component's present tag again is allowed, since the holder found is the
        // component itself. Addable makes the same comparison when a component enters the window,
        // as a tag may be taken between the two calls.
        if (holder != nullptr && holder != &component)
            throw EOjIllegalArgument(
                ("Tag " + text + " is used by another component of window " + window.GetName()).c_str());
        component.SetTag(text);
    });
}

void JNICALL BaseSetArg(JNIEnv* env, jobject self, jint handle, jstring argument)
{
    Change<TOjComponent>(env, self, "BaseSetArg", handle,
                         [argument = Text(env, argument)](TOjComponent& component) { component.SetArg(argument); });
}

// A component that its window still holds leaves the window first, so the
// window never destroys it a second time. The component of a window whose
// application has ended goes as well, under the lock that outlives it.
void JNICALL BaseDelete(JNIEnv* env, jobject self, jint handle)
{
    // A zero handle is a quiet no-op here, whereas the other natives refuse it, so deleting an
    // object that has no peer raises nothing.
    if (handle == 0)
        return;
    // The two flags are `pinned` and `required`: no activity is pinned, and an ended application
    // does not stop the deletion.
    Change<TOjComponent>(env, self, "BaseDelete", handle, [](TOjComponent& component) {
        component.GetOjWindow()->RemoveComponent(&component);
        // The hold is on the window, so it outlives the component. ApplyHeld must not touch the
        // peer after the body returns.
        delete &component;
    }, false, false);
}

void JNICALL BaseSendCommandAttribute(JNIEnv* env, jobject self, jint handle, jstring name, jstring value)
{
    Change<TOjComponent>(env, self, "BaseSendCommandAttribute", handle,
                         [name = Text(env, name), value = Text(env, value)](TOjComponent& component) {
                             component.SendCommandAttribute(name, value);
                         });
}

void JNICALL BaseSetItemListAttribute(JNIEnv* env, jobject self, jint handle, jstring name, jobjectArray items)
{
    std::vector<std::string> texts;
    // A null array is treated as an empty list.
    const jsize count = items != nullptr ? env->GetArrayLength(items) : 0;
    texts.reserve(static_cast<size_t>(count));
    for (jsize i = 0; i < count; ++i) {
        const auto item = static_cast<jstring>(env->GetObjectArrayElement(items, i));
        texts.push_back(Text(env, item));
        // Each element brings a new local reference; freeing it in the loop keeps a long array
        // from filling the JVM's table of local references.
        env->DeleteLocalRef(item);
    }
    Change<TOjComponent>(env, self, "BaseSetItemListAttribute", handle,
                         [attribute = Text(env, name), texts = std::move(texts)](TOjComponent& component) {
                             // Only the plain strings travel with the change; the list is built
                             // and formatted here, under the lock, because the session adapter
                             // belongs to the window's session.
                             TOmItemList list;
                             for (const std::string& item : texts)
                                 list.Append(item.c_str());
                             TOmSessionAdapter* adapter = component.GetOjWindow()->GetSessionAdapter();
                             IOmText* formatted = adapter != nullptr ? adapter->FormatItemList(&list) : nullptr;
                             // The text is copied before formatted->Release() below, after which
                             // the pointer may no longer be valid. With no adapter, or no result
                             // from it, the text is empty.
                             const std::string text = formatted != nullptr ? formatted->GetText() : "";
                             if (formatted != nullptr)
                                 formatted->Release();
                             // This asks the component itself, unlike RequireLive, which asks the
                             // hold. A component that is not live has the text stored as a change
                             // under its tag instead of set as an attribute.
                             if (component.IsLive())
                                 component.SetAttribute(attribute, "", text);
                             else
                                 component.StoreChange(component.GetTag(), attribute, text);
                         });
}

void JNICALL BaseReset(JNIEnv* env, jobject self, jint handle)
{
    // Calls the base class's Reset directly, past any override in TOjComponent.
    Change<TOjComponent>(env, self, "BaseReset", handle,
                         [](TOjComponent& component) { component.TOmApplicationComponent::Reset(); });
}

// Listeners are the session's own: adding one, and delivering a value or an
// action, follow the setters' rule.
void JNICALL BaseCheckActing(JNIEnv* env, jobject self, jint handle)
{
    // The empty body is intended: the call is made for its checks alone. It returns quietly if the
    // handle, the object and the application pass, and raises otherwise.
    WithComponent(env, self, "BaseCheckActing", handle, [](TOjComponent&) {});
}

void JNICALL BaseHearValues(JNIEnv* env, jobject self, jint handle)
{
    WithComponent(env, self, "BaseHearValues", handle, [](TOjComponent& component) { component.HearValues(); });
}

jboolean JNICALL BaseStoreAttribute(JNIEnv* env, jobject self, jint handle, jstring name, jstring qualifier,
                                    jstring value)
{
    return Change<TOjComponent>(env, self, "BaseStoreAttribute", handle,
                                [name = Text(env, name), qualifier = Text(env, qualifier),
                                 value = Text(env, value)](TOjComponent& component) -> jboolean {
                                    return component.StoreAttribute(name, qualifier, value) ? JNI_TRUE : JNI_FALSE;
                                });
}

// The cast to void* drops the function's type, so the compiler cannot compare a signature with its
// function. Change the Java declaration, the signature string and the C++ parameters together.
#define OJ_NATIVE(name, function, signature) \
    {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(&function)}

// Signatures leave out `env` and `self`. "(II)V" for BaseAddComponent means two ints, the window's
// and the component's handle, and no result; Z stands for a boolean.
JNINativeMethod kWindowBase[] = {
    OJ_NATIVE("BaseCreateWindow", BaseCreateWindow, "(Lcom/ombrels/api/platform/ApplicationBase;IZZ)I"),
    OJ_NATIVE("BaseCreatePageWindow", BaseCreatePageWindow,
              "(Lcom/ombrels/api/platform/ApplicationBase;ILjava/lang/String;II)I"),
    OJ_NATIVE("BaseAddComponent", BaseAddComponent, "(II)V"),
    OJ_NATIVE("BaseAddComponentToPanel", BaseAddComponentToPanel, "(III)V"),
    OJ_NATIVE("BaseClose", BaseClose, "(I)V"),
    OJ_NATIVE("BaseFlush", BaseFlush, "(I)V"),
    OJ_NATIVE("BaseLocate", BaseLocate, "(IIIII)V"),
    OJ_NATIVE("BaseSetTitle", BaseSetTitle, "(ILjava/lang/String;)V"),
    OJ_NATIVE("BaseGetTitle", BaseGetTitle, "(I)Ljava/lang/String;"),
    OJ_NATIVE("BaseGetComponentByName", BaseGetComponentByName, "(ILjava/lang/String;)Lcom/ombrels/api/Component;"),
    OJ_NATIVE("BaseGetProtocolVersion", BaseGetWindowProtocolVersion, "(I)I"),
    OJ_NATIVE("BaseGetSpec", BaseGetSpec, "(I)Ljava/lang/String;"),
    OJ_NATIVE("BasePrint", BasePrint, "(ILjava/lang/String;)V"),
};

// In BaseCreateComponent the last two parameters are the Java window and its handle, in that
// order. The leading bracket in BaseSetItemListAttribute marks an array of strings.
JNINativeMethod kComponentBase[] = {
    OJ_NATIVE("BaseCreateComponent", BaseCreateComponent,
              "(Ljava/lang/String;IIIILjava/lang/String;Lcom/ombrels/api/platform/WindowBase;I)I"),
    OJ_NATIVE("BaseGetSpecification", BaseGetSpecification, "(I)Ljava/lang/String;"),
    OJ_NATIVE("BaseSetAttribute", BaseSetAttribute, "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z"),
    OJ_NATIVE("BaseGetAttribute", BaseGetAttribute, "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
    OJ_NATIVE("BaseGetValue", BaseGetValue, "(I)Ljava/lang/String;"),
    OJ_NATIVE("BaseSetValue", BaseSetValue, "(ILjava/lang/String;Z)Z"),
    OJ_NATIVE("BaseResetValue", BaseResetValue, "(ILjava/lang/String;)V"),
    OJ_NATIVE("BaseSetScriptingName", BaseSetScriptingName, "(ILjava/lang/String;)V"),
    OJ_NATIVE("BaseGetTag", BaseGetTag, "(I)Ljava/lang/String;"),
    OJ_NATIVE("BaseSetTag", BaseSetTag, "(ILjava/lang/String;)V"),
    OJ_NATIVE("BaseSetArg", BaseSetArg, "(ILjava/lang/String;)V"),
    OJ_NATIVE("BaseDelete", BaseDelete, "(I)V"),
    OJ_NATIVE("BaseSendCommandAttribute", BaseSendCommandAttribute, "(ILjava/lang/String;Ljava/lang/String;)V"),
    OJ_NATIVE("BaseSetItemListAttribute", BaseSetItemListAttribute, "(ILjava/lang/String;[Ljava/lang/String;)V"),
    OJ_NATIVE("BaseReset", BaseReset, "(I)V"),
    OJ_NATIVE("BaseCheckActing", BaseCheckActing, "(I)V"),
    OJ_NATIVE("BaseHearValues", BaseHearValues, "(I)V"),
    OJ_NATIVE("BaseStoreAttribute", BaseStoreAttribute,
              "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z"),
};

#undef OJ_NATIVE

// These constants are constructed when the library's static objects are, after the tables above
// them. The count comes from the array, so a new entry in a table needs no change here.
const TOjNativeRegistration kWindowRegistration("com/ombrels/api/platform/WindowBase", kWindowBase,
                                                static_cast<int>(std::size(kWindowBase)));
const TOjNativeRegistration kComponentRegistration("com/ombrels/api/platform/ComponentBase", kComponentBase,
                                                   static_cast<int>(std::size(kComponentBase)));

}  // namespace
