/*
 * Connects the native window and component with their Java counterparts. Native events become
 * callbacks, each looked up by name in a table of Java methods. While a window is built, Java adds
 * the components, names the window type and picks the main panel, and a failure there is
 * remembered and thrown as a C++ exception. The window's own Java state is stored and read back
 * through one tagged field. Components register with their window when created and report to it
 * when destroyed, so they must not outlive it.
 */
#include "oj/Window.h"

#include "oj/Application.h"
#include "oj/Natives.h"

#include "om/Format.h"
#include "om/IOmSessionData.h"
#include "om/SystemLog.h"

#include <vector>

namespace {

// The names used with Callback and CallVoid in the window peer are found in these rows. The
// descriptor must agree with the JNI call in the lambda: "([B)Z", for instance, goes with
// CallBooleanMethod and one byte array.
const TOjCallbackRow kWindowCallbacks[] = {
    {"invokeStart", "()V"},
    {"invokeStop", "()V"},
    {"onClose", "()V"},
    {"invokeDoStore", "()[B"},
    {"invokeDoRetrieve", "([B)Z"},
    {"invalidate", "()V"},
    {"addComponents", "()V"},
    {"invokeGenerateTypeString", "()Ljava/lang/String;"},
    {"getMainPanelToken", "()I"},
};

// Fields of the Java window's own state: its bytes, or an empty array.
constexpr uint16_t kBytesField = 999;
// A separate tag keeps an empty array apart from null, so Java gets back just what it stored.
constexpr uint16_t kEmptyField = 998;
// The window keeps no state of its own (invokeDoStore answered null, as
// Java's Window does unless overridden): the window is read back without
// asking Java, rather than failing the whole session's read.
constexpr uint16_t kNothingField = 997;

void Count(const char* name, bool create)
{
    if (IOmObjectCounter* counter = OjGetObjectCounter())
        create ? counter->CountCreate(name) : counter->CountDestroy(name);
}

}  // namespace

// --- The window peer -------------------------------------------------------------

TOjWindow::TOjWindow(TOjApplication* application, bool mainWindow, bool frame)
    : TOmTypedWindow(application->GetSessionAdapter(), application, mainWindow, frame), FApplication(application)
{
    Bind();
}

// A page keeps its parent's token and the panel tag because Reset needs them to create the page
// again.
TOjWindow::TOjWindow(TOjApplication* application, const std::string& token, const std::string& parentToken,
                     const std::string& panelTag)
    : TOmTypedWindow(application->GetSessionAdapter(), application, token), FIsPage(true),
      FParentWindowToken(parentToken), FPanelTag(panelTag), FApplication(application)
{
    Bind();
}

// The part shared by both constructors. The link and the class loader are kept by the window
// itself, and the handle is drawn from the application's share.
void TOjWindow::Bind()
{
    FLink = FApplication->GetLink();
    FClassLoader = FApplication->GetClassLoaderRef();
    RegisterHandle(TOjPeerKind::Window, FApplication->GetHandleShare());
    Count("TOjWindow", true);
}

TOjWindow::~TOjWindow()
{
    // Comes first, so the Java window is told before the native parts it refers to disappear.
    InvalidateJavaObject("TOjWindow invoking invalidate() on a window.");
    // The components go while this part still knows which were made for it.
    RemoveAllComponents();
    // A copy, because each component's destructor calls Destroyed() on this window while the loop
    // runs. These are the components that were created but never added, which RemoveAllComponents
    // does not reach.
    const std::vector<TOjComponent*> unadded(FCreated.begin(), FCreated.end());
    for (TOjComponent* component : unadded)
        delete component;
    Count("TOjWindow", false);
}

const TOjCallbackRow* TOjWindow::GetCallbackTable(int& count)
{
    count = static_cast<int>(std::size(kWindowCallbacks));
    return kWindowCallbacks;
}

std::string TOjWindow::Describe() const
{
    std::string text;
    // The application can be gone already; then the text is only the window's name, as in: window
    // "Main". The hold spans just the one call.
    if (TOjApplication* application = FLink->HoldApplication()) {
        text = application->Describe() + ", ";
        application->ReleaseHold();
    }
    return text + "window \"" + GetName() + "\"";
}

void TOjWindow::Close()
{
    TOmTypedWindow::Close();
    // The base decides whether the window really closes. As long as it stays open, its Java object
    // has to stay usable.
    if (IsClosed())
        InvalidateJavaObject("TOjWindow closing a window.");
}

void TOjWindow::OnClose()
{
    CallVoid("onClose", "TOjWindow invoking onClose() on a window.");
}

void TOjWindow::OnStart()
{
    TOmApplicationComponent* panel = GetMainPanel();
    panel->SetFill(3);
    // A page shows its panel before Java's start runs.
    if (FIsPage)
        panel->SetVisible(true);
    static constexpr char context[] = "TOjWindow invoking start() on a window.";
    // Only a Java exception stops the start; with any other outcome the window goes on.
    if (CallVoid("invokeStart", context) == TOutcome::Threw)
        throw EExException(context);
}

void TOjWindow::OnStop()
{
    // The outcome is dropped, so an exception in stop() does not keep the window from stopping.
    CallVoid("invokeStop", "TOjWindow invoking stop() on a window.");
}

std::string TOjWindow::GetClassName() const
{
    // The answer for each failure below. The name goes into error texts, so a problem here must
    // not replace the error being reported.
    std::string name = "?";
    if (!HasLiveJavaObject())
        return name;
    const TOjEnv env(TOjJvm::Get(), const_cast<TOjWindow*>(this)->GetClassLoader());
    if (!env.IsValid())
        return name;
    JNIEnv* jni = env.GetEnv();
    // Room for the two local references made here, the class and its name.
    const TUtJNILocalFrame frame(jni, 2, false);
    const jclass type = jni->GetObjectClass(GetJavaObject());
    const auto text =
        static_cast<jstring>(TUtJNIUtils::CallMethod(jni, type, "getName", "()Ljava/lang/String;", 'L').l);
    // Cleared without a report; a pending exception would disturb the caller's next JNI call.
    if (jni->ExceptionCheck())
        jni->ExceptionClear();
    else if (text)
        name = TUtJNIUtils::ToString(jni, text);
    return name;
}

void TOjWindow::MakeComponents()
{
    // Goes from Running to Done or Failed, and Failed is set before the exception leaves this
    // method.
    FMaking = TMaking::Running;
    std::string thrown;
    const TOutcome outcome = Callback("addComponents", "TOjWindow invoking addComponents() on a window.", 0,
                                      [&](JNIEnv* env, jobject object, jmethodID method) {
                                          env->CallVoidMethod(object, method);
                                          // Few JNI calls are allowed while an exception is
                                          // pending. It is therefore taken and cleared, asked for
                                          // its text, and thrown again at the end so that Callback
                                          // still sees the failure.
                                          const jthrowable exception = env->ExceptionOccurred();
                                          if (!exception)
                                              return;
                                          env->ExceptionClear();
                                          JavaVM* vm = nullptr;
                                          env->GetJavaVM(&vm);
                                          // A global reference, because the local one ends with
                                          // the callback while the cause is kept in the window.
                                          FFailureCause = TOjGlobalRef::Create(env, exception, vm);
                                          const auto text = static_cast<jstring>(TUtJNIUtils::CallMethod(
                                              env, exception, "toString", "()Ljava/lang/String;", 'L').l);
                                          // The exception's own toString() can throw as well; its
                                          // text is then left empty and the first exception
                                          // remains the one reported.
                                          if (env->ExceptionCheck())
                                              env->ExceptionClear();
                                          else
                                              thrown = TUtJNIUtils::ToString(env, text);
                                          env->Throw(exception);  // reported as every callback's is
                                      });
    if (outcome != TOutcome::Threw) {
        FMaking = TMaking::Done;
        return;
    }
    FMaking = TMaking::Failed;
    // Nested windows that fail would otherwise carry the texts of all their
    // causes, level after level.
    constexpr size_t kThrownText = 500;
    if (thrown.size() > kThrownText) {
        size_t cut = kThrownText;
        // Bytes of the form 10xxxxxx continue a character. With a three-byte character at 499 to
        // 501, the byte at 500 is such a one, so the cut moves to 499, where the lead byte stops
        // the loop. The whole character is dropped and the text stays valid UTF-8.
        while (cut > 0 && (static_cast<unsigned char>(thrown[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a UTF-8 sequence
        thrown = thrown.substr(0, cut) + "...";
    }
    // Kept in the window as well as thrown, so the reason stays readable after the exception has
    // been handled.
    FFailure = "addComponents() of window " + GetName() + " (" + GetClassName() + ") threw " + thrown;
    throw EExException(FFailure.c_str());
}

std::string TOjWindow::GenerateTypeString()
{
    // Throws on failure, so Java is not asked for the type of a window whose components are only
    // partly made.
    MakeComponents();
    static constexpr char generating[] = "TOjWindow invoking generateTypeString() on a window.";
    std::string type;
    // When the callback does not reach Java, the type stays empty and the name check below refuses
    // it.
    if (Callback("invokeGenerateTypeString", generating, 1, [&](JNIEnv* env, jobject object, jmethodID method) {
            const auto text = static_cast<jstring>(env->CallObjectMethod(object, method));
            if (!env->ExceptionCheck())
                type = TUtJNIUtils::ToString(env, text);
        }) == TOutcome::Threw)
        throw EExException(generating);
    try {
        OjCheckProtocolName("Window type name", type);
    } catch (const EOjIllegalArgument& e) {
        // The components were made, but the window counts as failed without a usable type name.
        // The kept text adds the window's name, while the exception travels on as it was.
        FMaking = TMaking::Failed;
        FFailure = e.Message() + std::string(" (window ") + GetName() + ")";
        throw;
    }
    return type;
}

TOmApplicationComponent* TOjWindow::CreateMainPanel()
{
    // Stays 0 when the callback fails, which leads to the default panel below.
    jint handle = 0;
    Callback("getMainPanelToken", "invoking getMainPanelToken() on a window.", 0,
             [&](JNIEnv* env, jobject object, jmethodID method) { handle = env->CallIntMethod(object, method); });
    // Keeps the component from going away while it is examined. Asking for the Component kind is
    // what makes the cast below valid.
    const TOjPeerHold hold(static_cast<uint32_t>(handle), TOjPeerKind::Component);
    auto* panel = static_cast<TOjComponent*>(hold.Get());
    // The number comes from Java and could name a component of another window, so the owner is
    // compared too. Such a panel would otherwise be shared between two windows.
    if (panel == nullptr || panel->GetOjWindow() != this) {
        OmLogWarning("java_host", OmFormatString("Window %s has no main panel of its own (handle 0x%08x): it "
                                                 "takes the default one; ",
                                                 GetName().c_str(), static_cast<uint32_t>(handle)) +
                                      Describe());
        return TOmApplicationWindow::CreateMainPanel();
    }
    panel->SetAdapter(GetSessionAdapter());
    return panel;
}

void TOjWindow::Reset()
{
    // Without an adapter there is no client to rebuild the window for.
    TOmSessionAdapter* adapter = GetSessionAdapter();
    if (adapter == nullptr)
        return;
    // The order matters: the type comes before the page or window made from it, that before its
    // components, and the stored changes come last, when what they refer to exists again.
    FApplication->CreateWindowType(GetTypeString(), GetSpec());
    if (FIsPage)
        adapter->CreatePage(FParentWindowToken.c_str(), FPanelTag.c_str(), GetTypeString().c_str(),
                            GetName().c_str());
    else
        adapter->CreateWindow(GetName().c_str(), GetTypeString().c_str(), GetX(), GetY(), GetWidth(), GetHeight(),
                              GetTitle().c_str());
    for (TOmApplicationComponent* component : GetComponents())
        component->Reset();
    GetMainPanel()->Reset();
    SendStoredChanges();
    // Sends what the steps above have queued.
    adapter->SendPacket();
}

// Writes one field in one of three forms: nothing kept, an empty array, or the bytes. False means
// that Java threw or was not reached, and then no field was written.
bool TOjWindow::StoreExtra(IOmSessionDataWriter* writer)
{
    bool stored = false;
    Callback("invokeDoStore", "TOjWindow invoking doStore() on a window.", 1,
             [&](JNIEnv* env, jobject object, jmethodID method) {
                 const auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(object, method));
                 // After an exception the returned reference must not be used. Callback handles
                 // the exception once the lambda returns.
                 if (env->ExceptionCheck())
                     return;
                 if (bytes == nullptr) {
                     writer->Write(kNothingField, 0, nullptr);
                     stored = true;
                     return;
                 }
                 const jsize length = env->GetArrayLength(bytes);
                 if (length == 0) {
                     // A single filler byte, so that the field has content; RetreiveExtra goes by
                     // the tag and ignores it.
                     const uint8_t mark = 'x';
                     writer->Write(kEmptyField, 1, &mark);
                 } else {
                     std::vector<uint8_t> data(static_cast<size_t>(length));
                     // Copies the array into native memory, so nothing in the Java heap stays
                     // pinned while the writer works.
                     env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(data.data()));
                     writer->Write(kBytesField, length, data.data());
                 }
                 stored = true;
             });
    return stored;
}

bool TOjWindow::RetreiveExtra(IOmSessionDataReader* reader)
{
    // Reads exactly one field, the one that StoreExtra wrote, so the reader must stand just before
    // it.
    if (reader->ReadNext() || reader->IsEof())  // the error indicator
        return false;
    const uint16_t field = reader->GetTag();
    if (field == kNothingField)
        return true;
    if (field != kBytesField && field != kEmptyField)
        return false;
    // The filler byte of an empty array must not reach Java, so its length counts as 0 here. A
    // field with three bytes becomes an array of three.
    const int32_t length = field == kBytesField ? reader->GetLength() : 0;
    // Refuses a field that claims bytes but has none, before JNI would copy from a null pointer.
    if (length < 0 || (length > 0 && reader->GetData() == nullptr))
        return false;
    jboolean retrieved = JNI_FALSE;
    const TOutcome outcome =
        Callback("invokeDoRetrieve", "TOjWindow invoking doRetrieve() on a window.", 1,
                 [&](JNIEnv* env, jobject object, jmethodID method) {
                     const jbyteArray bytes = env->NewByteArray(length);
                     // An OutOfMemoryError is pending then. Returning leaves it to Callback, and
                     // retrieved stays false.
                     if (bytes == nullptr)
                         return;
                     env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(reader->GetData()));
                     retrieved = env->CallBooleanMethod(object, method, bytes);
                 });
    // Both are needed: the call has to complete and Java has to accept the bytes. An
    // invokeDoRetrieve that returns false fails the read.
    return outcome == TOutcome::Done && retrieved == JNI_TRUE;
}

// Throws for a name that is empty or would break the protocol's framing: "Main 2" passes, "Main|2"
// does not.
void OjCheckProtocolName(const char* what, const std::string& name)
{
    if (name.empty())
        throw EOjIllegalArgument((std::string(what) + " is empty").c_str());
    if (name.find_first_of(":|\r\n") != std::string::npos)
        throw EOjIllegalArgument((std::string(what) + " \"" + name +
                                  "\" holds ':', '|' or a line break, which the protocol cannot carry")
                                     .c_str());
}

// --- The component peer ----------------------------------------------------------

namespace {

// The counterpart of the window's table, with the same tie between each descriptor and the JNI
// call that uses it.
const TOjCallbackRow kComponentCallbacks[] = {
    {"valueChanged", "(Ljava/lang/String;)V"},
    {"attributeChanged", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {"fireValueChangeEvent", "(Ljava/lang/String;)V"},
    {"getSpecification", "()Ljava/lang/String;"},
    {"deliverAction", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {"invalidate", "()V"},
    {"isContainer", "()Z"},
    {"setParentPanelByTag", "(Ljava/lang/String;)V"},
    {"isAddedToWindow", "()Z"},
    {"setAddedToWindow", "(Z)V"},
    {"reset", "()V"},
};

// Turns a null pointer into an empty Java string, so the Java method does not have to expect null.
jstring Java(JNIEnv* env, const char* text)
{
    return TUtJNIUtils::NewString(env, text ? text : "");
}

}  // namespace

// The window must not be null, as it gives the handle share and is told of the new component. It
// deletes in its own destructor those still listed as created.
TOjComponent::TOjComponent(const std::string& type, int32_t x, int32_t y, int32_t width, int32_t height,
                           const std::string& argument, TOjWindow* window)
    : TOmApplicationComponent(type, x, y, width, height, argument, window), FWindow(window)
{
    RegisterHandle(TOjPeerKind::Component, FWindow->GetHandleShare());
    FWindow->Created(this);
    Count("TOjComponent", true);
}

TOjComponent::~TOjComponent()
{
    // Invalidated first and reported to the window second, so the Java object is cut off while the
    // window still knows the component.
    InvalidateJavaObject("TOjComponent invoking invalidate() on a Component");
    FWindow->Destroyed(this);
    Count("TOjComponent", false);
}

const TOjCallbackRow* TOjComponent::GetCallbackTable(int& count)
{
    count = static_cast<int>(std::size(kComponentCallbacks));
    return kComponentCallbacks;
}

std::string TOjComponent::Describe() const
{
    return FWindow->Describe() + ", tag \"" + GetTag() + "\"";
}

bool TOjComponent::CallBoolean(const char* name, const char* context) const
{
    jboolean answer = JNI_FALSE;
    // False has several meanings: Java said no, Java threw, or the call did not take place. The
    // answer is read only after Callback has returned, which the && guarantees.
    return Callback(name, context, 0,
                    [&](JNIEnv* env, jobject object, jmethodID method) {
                        answer = env->CallBooleanMethod(object, method);
                    }) == TOutcome::Done &&
           answer == JNI_TRUE;
}

void TOjComponent::Reset()
{
    CallVoid("reset", "TOjComponent invoking reset() on a Component");
}

bool TOjComponent::IsAddedToWindow() const
{
    // Asks the Java object and not the base class, so the answer is false once that object can no
    // longer be called.
    return CallBoolean("isAddedToWindow", "TOjComponent invoking isAddedToWindow() on a Component");
}

bool TOjComponent::IsContainer() const
{
    return CallBoolean("isContainer", "TOjComponent invoking isContainer() on a Component");
}

// The client's events come with every click: their texts are let go as soon
// as the call returns.
void TOjComponent::Action(const char* action, const char* argument)
{
    Callback("deliverAction", "TOjComponent invoking action() on a Component", 0,
             [&](JNIEnv* env, jobject object, jmethodID method) {
                 // Both holders live until the lambda ends, and so outlast the call that uses
                 // their strings.
                 const TUtJNIStringArgument name(env, action, true);
                 const TUtJNIStringArgument text(env, argument, false);
                 env->CallVoidMethod(object, method, name.Get(), text.Get());
             });
}

std::string TOjComponent::GetSpecification()
{
    std::string specification;
    // An exception gives a placeholder, while a call that did not reach Java gives an empty text;
    // neither is thrown on to the caller.
    if (Callback("getSpecification", "TOjComponent invoking getSpecification() on a Component", 1,
                 [&](JNIEnv* env, jobject object, jmethodID method) {
                     const auto text = static_cast<jstring>(env->CallObjectMethod(object, method));
                     if (!env->ExceptionCheck())
                         specification = TUtJNIUtils::ToString(env, text);
                 }) == TOutcome::Threw)
        return "unknownSpec";
    return specification;
}

void TOjComponent::ValueChanged(const char* value)
{
    // Saves the way into Java for a component that does not listen for values. AttributeChanged
    // has no such filter and calls each time.
    if (!FHearsValues)
        return;
    Callback("valueChanged", "TOjComponent invoking valueChanged() on a Component", 0,
             [&](JNIEnv* env, jobject object, jmethodID method) {
                 const TUtJNIStringArgument text(env, value, false);
                 env->CallVoidMethod(object, method, text.Get());
             });
}

void TOjComponent::AttributeChanged(const char* name, const char* value)
{
    Callback("attributeChanged", "TOjComponent invoking attributeChanged() on a Component", 0,
             [&](JNIEnv* env, jobject object, jmethodID method) {
                 // The name comes before the value, as in the Java method; both are strings, so
                 // swapping them would go unnoticed by JNI.
                 const TUtJNIStringArgument attribute(env, name, false);
                 const TUtJNIStringArgument text(env, value, false);
                 env->CallVoidMethod(object, method, attribute.Get(), text.Get());
             });
}

void TOjComponent::SetParentPanel(TOmApplicationComponent* panel)
{
    // Java gets the panel's tag, not the object. No panel becomes an empty tag.
    const std::string tag = panel != nullptr ? panel->GetTag() : std::string();
    Callback("setParentPanelByTag", "TOjComponent invoking setParentPanelByTag() on a Component", 1,
             [&](JNIEnv* env, jobject object, jmethodID method) {
                 env->CallVoidMethod(object, method, Java(env, tag.c_str()));
             });
}

void TOjComponent::SetAddedToWindow(bool added)
{
    // Both sides keep this flag and both must be set: the base has its own, and IsAddedToWindow
    // reads Java's. The base comes first, so it is already up to date when Java code runs.
    TOmApplicationComponent::SetAddedToWindow(added);
    Callback("setAddedToWindow", "TOjComponent invoking setAddedToWindow() on a Component", 0,
             [&](JNIEnv* env, jobject object, jmethodID method) {
                 env->CallVoidMethod(object, method, added ? JNI_TRUE : JNI_FALSE);
             });
}
