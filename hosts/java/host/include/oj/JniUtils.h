// The pieces every call into Java shares: local-reference frames, reporting a
// pending Java exception, texts to and from Java strings, method calls by name,
// counted global references, and the guard that keeps C++ exceptions out of
// the virtual machine.
#pragma once

#include "om/Exceptions.h"
#include "om/Holders.h"

#include <jni.h>

#include <cstdarg>
#include <string>
#include <cstring>

// Pushes a frame of local references for a scope and pops it at the end.
class TUtJNILocalFrame {
public:
    // When the frame cannot be pushed: throws EExException "OutOfMemoryError -
    // couldn't allocate %d references", or logs it as a WARNING.
    TUtJNILocalFrame(JNIEnv* env, int capacity, bool throwOnFailure);
    ~TUtJNILocalFrame();
    TUtJNILocalFrame(const TUtJNILocalFrame&) = delete;
    TUtJNILocalFrame& operator=(const TUtJNILocalFrame&) = delete;

    bool Failed() const { return !FPushed; }

private:
    JNIEnv* FEnv;
    bool FPushed = false;
};

// One local reference, deleted at the end of the scope: for the few
// references of a frequent call, cheaper than a frame of their own.
class TUtJNILocalRef {
public:
    TUtJNILocalRef(JNIEnv* env, jobject reference) noexcept : FEnv(env), FReference(reference) {}
    ~TUtJNILocalRef()
    {
        if (FReference != nullptr)
            FEnv->DeleteLocalRef(FReference);
    }
    TUtJNILocalRef(const TUtJNILocalRef&) = delete;
    TUtJNILocalRef& operator=(const TUtJNILocalRef&) = delete;

    jobject Get() const noexcept { return FReference; }

private:
    JNIEnv* FEnv;
    jobject FReference;
};

// A text that goes to Java as an argument of one call. The shared "" and the
// texts that NewKeptString keeps go as the global references that the
// machine keeps, with no local reference made and deleted around the call;
// any other text as a new local reference, deleted afterwards. Null is "".
class TUtJNIStringArgument {
public:
    // `kept`: the text comes with many calls (NewKeptString).
    TUtJNIStringArgument(JNIEnv* env, const char* text, bool kept);

    jstring Get() const noexcept { return FKept ? FKept : static_cast<jstring>(FMade.Get()); }

private:
    const jstring FKept;  // the machine's, or null
    const TUtJNILocalRef FMade;
};

// Clears a secret's characters before its memory is given back.
template <class TText>
void OjWipe(TText& text) noexcept
{
    ::explicit_bzero(text.data(), text.size() * sizeof(typename TText::value_type));
}

// A text that holds a secret (a password): wiped when it goes.
class TOjSecret {
public:
    TOjSecret() = default;
    explicit TOjSecret(std::string text) : FText(std::move(text)) {}
    ~TOjSecret() { OjWipe(FText); }
    TOjSecret(const TOjSecret&) = delete;
    TOjSecret& operator=(const TOjSecret&) = delete;
    const std::string& Get() const { return FText; }

private:
    std::string FText;
};

class TUtJNIUtils {
public:
    // False when no Java exception is pending. Otherwise logs it as a WARNING
    // that names the subject (where it happened: the application, session,
    // window, tag) after the exception's text (silently for NoSuchMethodError
    // when asked), prints its stack trace to the Java side's standard error
    // (each cause once, within the thread's allowance), clears it and answers
    // true. A line that the log's limit holds back prints no stack trace.
    static bool CheckJavaException(JNIEnv* env, const std::string& context, bool ignoreNoSuchMethod = false,
                                   const std::string& subject = {});

    // Java strings and standard UTF-8, both ways: characters outside the
    // Basic Multilingual Plane keep their 4 bytes, and bytes that are no UTF-8
    // (and unpaired surrogates, and NUL from Java) become U+FFFD. A null
    // string gives "".
    // A secret's intermediate copies are wiped before they are freed.
    static std::string ToString(JNIEnv* env, jstring text, bool secret = false);
    // "" is the machine's shared empty string (see ShareEmptyString): none
    // is made.
    static jstring NewString(JNIEnv* env, const std::string& text, bool secret = false);
    // As NewString, for a text that comes with many calls (an action's name:
    // "Click" with every click): the first few such texts are made once and
    // kept while the machine runs, each call a local reference to its string.
    static jstring NewKeptString(JNIEnv* env, const std::string& text);
    // The machine's interned "" for NewString, a global reference that the
    // machine owns; null (before the machine goes) makes each one anew and
    // forgets the kept texts.
    static void ShareEmptyString(jstring global);

    // Calls the object's method through the JNI call of the result's type letter
    // (V L Z B C S I J F D, and "[" as "L"). Answers a zeroed value for another
    // letter, and for a missing class or method, whose Java exception stays
    // pending for the caller to report.
    static jvalue CallMethod(JNIEnv* env, jobject object, const char* name, const char* signature,
                             char type, ...);
    static jvalue CallMethodV(JNIEnv* env, jobject object, const char* name, const char* signature, char type,
                              va_list arguments);

    // The text of the pending exception's toString, which is cleared; `fallback`
    // when there is none or toString fails.
    static std::string TakeExceptionText(JNIEnv* env, const char* fallback);
};

// One global reference shared by counted holders. The last release deletes it
// on any thread: a thread that is not attached is attached as a daemon for that
// and detached again.
class TOjGlobalRef : public TOmCountedHandle<TOjGlobalRef> {
public:
    static TOmRefHolder<TOjGlobalRef> Create(JNIEnv* env, jobject object, JavaVM* vm);
    jobject Get() const { return FRef; }
    JavaVM* GetJavaVM() const { return FVm; }

private:
    friend class TOmCountedHandle<TOjGlobalRef>;
    TOjGlobalRef(jobject ref, JavaVM* vm) : FRef(ref), FVm(vm) {}
    ~TOjGlobalRef();

    jobject FRef;
    JavaVM* FVm;
};

using TOjGlobalRefHolder = TOmRefHolder<TOjGlobalRef>;

// Where Java's stack traces go, for the log entries of Java exceptions: the
// file Java\stderr-file names, or the server's standard error when empty.
void OjSetStackTraceFile(const std::string& file);

// Gives the calling thread its full allowance of stack-trace output: called
// when the host's outermost call into Java on the thread begins, so that one
// client event cannot print more than that however often its calls fail.
void OjResetStackTraceBudget() noexcept;

// A native's handle of a peer that is not alive or not of the kind expected;
// natives raise it as java.lang.IllegalStateException.
class EOjIllegalState : public EExLogic {
public:
    using EExLogic::EExLogic;
};

// A text or name that the protocol cannot carry, or a tag already in use;
// natives raise it as java.lang.IllegalArgumentException.
class EOjIllegalArgument : public EExLogic {
public:
    using EExLogic::EExLogic;
};

// A Java exception that a callback of the host threw, raised in the native's
// caller as an IllegalStateException with the text, the exception its cause.
class EOjCallbackFailure : public EOjIllegalState {
public:
    EOjCallbackFailure(const std::string& text, TOjGlobalRefHolder cause)
        : EOjIllegalState(text.c_str()), FCause(std::move(cause))
    {
    }
    jobject GetCause() const { return FCause ? FCause->Get() : nullptr; }

private:
    TOjGlobalRefHolder FCause;
};

// Raises the exception being handled in Java: IllegalStateException for
// EOjIllegalState (with its cause for EOjCallbackFailure),
// IllegalArgumentException for EOjIllegalArgument, RuntimeException with the text of another EExException,
// OutOfMemoryError for std::bad_alloc, and RuntimeException "Unknown exception
// in " + native for anything else. Call it only inside a catch block.
void OjThrowCurrentException(JNIEnv* env, const char* native) noexcept;

// Runs a native's body. No C++ exception reaches the virtual machine: it is
// raised in Java instead and the native answers its type's default.
template <class Body>
auto OjGuardNative(JNIEnv* env, const char* native, Body&& body) noexcept -> decltype(body())
{
    using TResult = decltype(body());
    try {
        return body();
    } catch (...) {
        OjThrowCurrentException(env, native);
        if constexpr (!std::is_void_v<TResult>)
            return TResult{};
    }
}
