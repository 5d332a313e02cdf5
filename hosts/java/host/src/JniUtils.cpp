#include "oj/JniUtils.h"

#include "oj/Jvm.h"
#include "om/LogLimit.h"

#include "om/Format.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Standard UTF-8 into UTF-16. An invalid sequence gives one U+FFFD for its
// first byte and the decoding goes on with the next.
std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = p[i];
        int extra = 0;
        char32_t code = lead;
        char32_t least = 0;
        if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, code = lead & 0x07, least = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0x80) {
            out += kReplacement, ++i;
            continue;
        }
        bool valid = true;
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + k >= size || (p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = code << 6 | (p[i + k] & 0x3F);
        }
        if (!valid || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += kReplacement, ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += extra + 1;
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Utf8(const jchar* text, jsize length)
{
    std::string out;
    out.reserve(static_cast<size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if ((code >= 0xD800 && code <= 0xDFFF) || code == 0)
            code = kReplacement;  // a NUL would end the text where a C string carries it
        AppendUtf8(out, code);
    }
    return out;
}

void ThrowJava(JNIEnv* env, const char* className, const char* message) noexcept
{
    env->ExceptionClear();
    if (jclass type = env->FindClass(className)) {
        env->ThrowNew(type, message);
        env->DeleteLocalRef(type);
    }
}

std::mutex& StackTraceLock()
{
    static std::mutex* lock = new std::mutex;  // machine threads may log until the process ends
    return *lock;
}

std::string& StackTraceFile()
{
    static std::string* file = new std::string;
    return *file;
}

// Stack-trace characters one outermost call into Java may print: nested
// failures, each printing its chain of causes, once wrote gigabytes per click.
constexpr jint kStackTraceBudget = 1 << 20;
thread_local jint tStackTraceBudget = kStackTraceBudget;

// Prints the exception's stack trace through the host's printer, which writes
// each cause once and keeps to the thread's allowance; through
// printStackTrace() when the printer cannot be had. The text is made before
// it is printed: printing may fail halfway (a stack overflow), and what it
// wrote counts all the same.
void PrintStackTrace(JNIEnv* env, jthrowable exception)
{
    static std::atomic<jclass> printer{nullptr};
    static std::atomic<jmethodID> make{nullptr};
    static std::atomic<jmethodID> print{nullptr};
    if (!printer.load()) {
        const jclass found = env->FindClass("com/ombrels/api/platform/HostConsole");
        const jmethodID text = found ? env->GetStaticMethodID(found, "stackTrace",
                                                              "(Ljava/lang/Throwable;I)Ljava/lang/String;")
                                     : nullptr;
        const jmethodID write = text ? env->GetStaticMethodID(found, "print", "(Ljava/lang/String;)V") : nullptr;
        env->ExceptionClear();
        if (write) {
            make.store(text);
            print.store(write);
            printer.store(static_cast<jclass>(env->NewGlobalRef(found)));  // kept while the machine runs
        }
        env->DeleteLocalRef(found);
    }
    const jclass type = printer.load();
    if (!type) {
        TUtJNIUtils::CallMethod(env, exception, "printStackTrace", "()V", 'V');
    } else if (tStackTraceBudget > 0) {
        const auto text =
            static_cast<jstring>(env->CallStaticObjectMethod(type, make.load(), exception, tStackTraceBudget));
        if (text && !env->ExceptionCheck()) {
            tStackTraceBudget -= env->GetStringLength(text);
            env->CallStaticVoidMethod(type, print.load(), text);
        }
        env->ExceptionClear();
        env->DeleteLocalRef(text);
    }
    env->ExceptionClear();
}

std::string StackTraceHint()
{
    const std::lock_guard<std::mutex> guard(StackTraceLock());
    const std::string& file = StackTraceFile();
    return file.empty() ? " (stack trace on the server's standard error)" : " (stack trace in " + file + ")";
}

// An IllegalStateException with the message and the cause; without a cause,
// or when it cannot be made, the message alone.
void ThrowWithCause(JNIEnv* env, const char* message, jobject cause) noexcept
{
    env->ExceptionClear();
    const jclass type = env->FindClass("java/lang/IllegalStateException");
    if (!type)
        return;
    const jmethodID make = cause ? env->GetMethodID(type, "<init>", "(Ljava/lang/String;Ljava/lang/Throwable;)V") : nullptr;
    const jstring text = make ? TUtJNIUtils::NewString(env, message) : nullptr;
    const auto made = text ? static_cast<jthrowable>(env->NewObject(type, make, text, cause)) : nullptr;
    if (made) {
        env->Throw(made);
    } else {
        env->ExceptionClear();
        env->ThrowNew(type, message);
    }
    env->DeleteLocalRef(type);
}

}  // namespace

void OjSetStackTraceFile(const std::string& file)
{
    const std::lock_guard<std::mutex> guard(StackTraceLock());
    StackTraceFile() = file;
}

void OjResetStackTraceBudget() noexcept
{
    tStackTraceBudget = kStackTraceBudget;
}

TUtJNILocalFrame::TUtJNILocalFrame(JNIEnv* env, int capacity, bool throwOnFailure) : FEnv(env)
{
    if (FEnv->PushLocalFrame(capacity) == JNI_OK) {
        FPushed = true;
        return;
    }
    FEnv->ExceptionClear();
    const std::string text = OmFormatString("OutOfMemoryError - couldn't allocate %d references", capacity);
    if (throwOnFailure)
        throw EExException(text.c_str());
    OmLogWarning("TUtJNILocalFrame", text);
}

TUtJNILocalFrame::~TUtJNILocalFrame()
{
    if (FPushed)
        FEnv->PopLocalFrame(nullptr);
}

bool TUtJNIUtils::CheckJavaException(JNIEnv* env, const std::string& context, bool ignoreNoSuchMethod,
                                     const std::string& subject)
{
    if (!env->ExceptionCheck())
        return false;
    const TUtJNILocalFrame frame(env, 4, false);
    if (frame.Failed()) {
        env->ExceptionClear();
        return true;
    }
    const jthrowable exception = env->ExceptionOccurred();
    env->ExceptionClear();
    if (ignoreNoSuchMethod) {
        const jclass noSuchMethod = env->FindClass("java/lang/NoSuchMethodError");
        env->ExceptionClear();
        if (noSuchMethod && env->IsInstanceOf(exception, noSuchMethod))
            return true;
    }
    const jstring text = static_cast<jstring>(CallMethod(env, exception, "toString", "()Ljava/lang/String;", 'L').l);
    std::string message;
    if (env->ExceptionCheck())
        env->ExceptionClear();
    else
        message = ToString(env, text);
    if (!subject.empty())
        message += "; " + subject;
    if (OmLogLimited("WARNING", "TUtJNIUtils", "Java exception while " + context + ": " + message + StackTraceHint()))
        PrintStackTrace(env, exception);
    return true;
}

std::string TUtJNIUtils::TakeExceptionText(JNIEnv* env, const char* fallback)
{
    if (!env->ExceptionCheck())
        return fallback;
    const TUtJNILocalFrame frame(env, 4, false);
    const jthrowable exception = env->ExceptionOccurred();
    env->ExceptionClear();
    if (frame.Failed())
        return fallback;
    const jstring text = static_cast<jstring>(CallMethod(env, exception, "toString", "()Ljava/lang/String;", 'L').l);
    if (env->ExceptionCheck() || !text) {
        env->ExceptionClear();
        return fallback;
    }
    return ToString(env, text);
}

std::string TUtJNIUtils::ToString(JNIEnv* env, jstring text, bool secret)
{
    if (!text)
        return {};
    const jsize length = env->GetStringLength(text);
    // The machine's modified UTF-8 is standard UTF-8 unless it carries a NUL
    // (C0 80) or a surrogate (ED A0..BF): most texts are taken as it gives
    // them, without a copy in UTF-16.
    const auto standard = [](std::string_view modified) {
        return std::none_of(modified.begin(), modified.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte == 0xC0 || byte == 0xED;
        });
    };
    // A short text (most of a click's) goes into a zeroed buffer of its
    // longest form, three bytes a character, without a call to measure it
    // first: modified UTF-8 has no zero byte, so the first one ends it.
    constexpr jsize kShortText = 256;
    if (length <= kShortText && !secret) {
        char buffer[3 * kShortText + 1];
        std::memset(buffer, 0, static_cast<size_t>(3 * length + 1));
        env->GetStringUTFRegion(text, 0, length, buffer);
        const std::string_view modified(buffer);
        if (standard(modified))
            return std::string(modified);
    } else if (length < std::numeric_limits<jsize>::max() / 3) {
        // Its length is an int, which a text of more than a third of that
        // many characters could overflow.
        std::string modified(static_cast<size_t>(env->GetStringUTFLength(text)) + 1, '\0');
        env->GetStringUTFRegion(text, 0, length, modified.data());
        modified.pop_back();
        if (standard(modified))
            return modified;
        if (secret)
            OjWipe(modified);
    }
    std::u16string chars(static_cast<size_t>(length), u'\0');
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(chars.data()));
    std::string result = Utf8(reinterpret_cast<const jchar*>(chars.data()), length);
    if (secret)
        OjWipe(chars);
    return result;
}

namespace {

std::atomic<jstring> gEmptyString{nullptr};

// The texts that NewKeptString keeps, as global references of the machine
// that runs: a client names what it likes, so they are few.
constexpr size_t kKeptStrings = 16;

struct TKeptStrings {
    std::mutex Lock;
    bool Open = false;  // while the machine runs
    std::vector<std::pair<std::string, jstring>> Texts;
};

TKeptStrings& KeptStrings()
{
    static TKeptStrings* kept = new TKeptStrings;  // natives may run until the process ends
    return *kept;
}

}  // namespace

void TUtJNIUtils::ShareEmptyString(jstring global)
{
    gEmptyString.store(global);
    TKeptStrings& kept = KeptStrings();
    const std::lock_guard<std::mutex> guard(kept.Lock);
    kept.Open = global != nullptr;
    kept.Texts.clear();  // the machine's to free as it goes
}

namespace {

// The global reference of a kept text; null for a text that is not kept.
jstring FindKept(const std::string& text)
{
    TKeptStrings& kept = KeptStrings();
    const std::lock_guard<std::mutex> guard(kept.Lock);
    for (const auto& [known, string] : kept.Texts)
        if (known == text)
            return string;
    return nullptr;
}

// The global reference that the machine keeps for an argument's text, or null.
jstring KeptArgument(const char* text, bool kept)
{
    // The machine's globals last while it runs, and so does every call into it.
    if (text == nullptr || *text == '\0')
        return gEmptyString.load();
    return kept ? FindKept(text) : nullptr;
}

}  // namespace

jstring TUtJNIUtils::NewKeptString(JNIEnv* env, const std::string& text)
{
    TKeptStrings& kept = KeptStrings();
    {
        const std::lock_guard<std::mutex> guard(kept.Lock);
        for (const auto& [known, string] : kept.Texts)
            if (known == text)
                return static_cast<jstring>(env->NewLocalRef(string));
        if (!kept.Open || kept.Texts.size() >= kKeptStrings || text.empty())
            return NewString(env, text);
    }
    const jstring made = NewString(env, text);
    const jstring global = made != nullptr ? static_cast<jstring>(env->NewGlobalRef(made)) : nullptr;
    if (global == nullptr)
        return made;
    {
        const std::lock_guard<std::mutex> guard(kept.Lock);
        const bool known = std::any_of(kept.Texts.begin(), kept.Texts.end(),
                                       [&](const auto& entry) { return entry.first == text; });
        if (kept.Open && !known && kept.Texts.size() < kKeptStrings) {
            kept.Texts.emplace_back(text, global);
            return made;
        }
    }
    env->DeleteGlobalRef(global);
    return made;
}

TUtJNIStringArgument::TUtJNIStringArgument(JNIEnv* env, const char* text, bool kept)
    : FKept(KeptArgument(text, kept)),
      FMade(env, FKept != nullptr ? nullptr
                 : kept           ? TUtJNIUtils::NewKeptString(env, text ? text : "")
                                  : TUtJNIUtils::NewString(env, text ? text : ""))
{
}

jstring TUtJNIUtils::NewString(JNIEnv* env, const std::string& text, bool secret)
{
    // Actions and their parameters are mostly empty: no garbage for those.
    if (text.empty())
        if (const jstring empty = gEmptyString.load())
            return static_cast<jstring>(env->NewLocalRef(empty));
    // Plain ASCII is its own modified UTF-8: the machine takes it as it is.
    if (std::all_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte != 0 && byte < 0x80;
        }))
        return env->NewStringUTF(text.c_str());
    std::u16string chars = Utf16(text);
    const jstring result = env->NewString(reinterpret_cast<const jchar*>(chars.data()), static_cast<jsize>(chars.size()));
    if (secret)
        OjWipe(chars);
    return result;
}

jvalue TUtJNIUtils::CallMethod(JNIEnv* env, jobject object, const char* name, const char* signature, char type, ...)
{
    va_list arguments;
    va_start(arguments, type);
    const jvalue result = CallMethodV(env, object, name, signature, type, arguments);
    va_end(arguments);
    return result;
}

jvalue TUtJNIUtils::CallMethodV(JNIEnv* env, jobject object, const char* name, const char* signature, char type,
                                va_list arguments)
{
    jvalue result{};
    const jclass objectClass = env->GetObjectClass(object);
    if (!objectClass)
        return result;
    const jmethodID method = env->GetMethodID(objectClass, name, signature);
    env->DeleteLocalRef(objectClass);
    if (!method)
        return result;
    switch (type) {
    case 'V': env->CallVoidMethodV(object, method, arguments); break;
    case 'L':
    case '[': result.l = env->CallObjectMethodV(object, method, arguments); break;
    case 'Z': result.z = env->CallBooleanMethodV(object, method, arguments); break;
    case 'B': result.b = env->CallByteMethodV(object, method, arguments); break;
    case 'C': result.c = env->CallCharMethodV(object, method, arguments); break;
    case 'S': result.s = env->CallShortMethodV(object, method, arguments); break;
    case 'I': result.i = env->CallIntMethodV(object, method, arguments); break;
    case 'J': result.j = env->CallLongMethodV(object, method, arguments); break;
    case 'F': result.f = env->CallFloatMethodV(object, method, arguments); break;
    case 'D': result.d = env->CallDoubleMethodV(object, method, arguments); break;
    default: break;
    }
    return result;
}

TOjGlobalRefHolder TOjGlobalRef::Create(JNIEnv* env, jobject object, JavaVM* vm)
{
    const jobject ref = env->NewGlobalRef(object);
    if (!ref)
        throw EExException("NewGlobalRef failed");
    return TOjGlobalRefHolder(new TOjGlobalRef(ref, vm));
}

TOjGlobalRef::~TOjGlobalRef()
{
    // After the machine's end its references are gone with it.
    if (!TOjJvm::IsRunning(FVm))
        return;
    JNIEnv* env = nullptr;
    if (FVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) == JNI_OK) {
        env->DeleteGlobalRef(FRef);
        return;
    }
    // A non-daemon thread left attached would hold up DestroyJavaVM for ever.
    if (FVm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        return;
    env->DeleteGlobalRef(FRef);
    FVm->DetachCurrentThread();
}

void OjThrowCurrentException(JNIEnv* env, const char* native) noexcept
{
    try {
        throw;
    } catch (const EOjCallbackFailure& e) {
        ThrowWithCause(env, e.Message(), e.GetCause());
    } catch (const EOjIllegalArgument& e) {
        ThrowJava(env, "java/lang/IllegalArgumentException", e.Message());
    } catch (const EOjIllegalState& e) {
        ThrowJava(env, "java/lang/IllegalStateException", e.Message());
    } catch (const EExException& e) {
        ThrowJava(env, "java/lang/RuntimeException", e.Message());
    } catch (const std::bad_alloc&) {
        ThrowJava(env, "java/lang/OutOfMemoryError", "std::bad_alloc");
    } catch (...) {
        char text[200];
        std::snprintf(text, sizeof text, "Unknown exception in %s", native);
        ThrowJava(env, "java/lang/RuntimeException", text);
    }
}
