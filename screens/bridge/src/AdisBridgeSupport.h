// What the bridge's COBOL classes share: run-time callbacks and text objects,
// the report of a failed run-time routine, and an object's handle for the log.
#pragma once

#include <cobol/foundation/OmbBase.h>
#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>

#include <cstdint>
#include <string_view>
#include <utility>

inline OmbClassRef gAdisCallbackClass("callback");
inline OmbClassRef gAdisCharArrayClass("chararry");

// A callback of the target's method; the name carries its trailing blank.
template <class... A>
cobrt::Ref AdisCallback(cobrt::Ref target, std::string_view method, A&&... bound)
{
    return cobrt::invoke(gAdisCallbackClass.get(), "new", target, method, std::forward<A>(bound)...).ref();
}

// A text object of the field's characters up to its NUL or its width.
inline cobrt::Ref AdisText(std::string_view text)
{
    return cobrt::invoke(gAdisCharArrayClass.get(), "withvalue", text).ref();
}

// True on success; otherwise the routine's failure is reported.
inline bool AdisCheck(int32_t status, const char* routine)
{
    if (status == 0)
        return true;
    CBL_ERROR_API_REPORT(status, routine);
    return false;
}

// The run-time routines that start the bridge application's threads and wait
// for them; a test replaces one to make it fail.
struct TAdisThreadRoutines {
    decltype(&CBL_THREAD_CREATE) Create = &CBL_THREAD_CREATE;
    decltype(&CBL_THREAD_RESUME) Resume = &CBL_THREAD_RESUME;
    decltype(&CBL_THREAD_WAIT) Wait = &CBL_THREAD_WAIT;
};
inline TAdisThreadRoutines gAdisThreadRoutines;

// An object's identity as the log's "%p" shows it.
inline void* AdisHandle(cobrt::Ref object) { return reinterpret_cast<void*>(static_cast<uintptr_t>(object.id)); }
