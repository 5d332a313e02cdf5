/*
 * Passes text to a delegate through a reference-counted object that deletes itself at zero.
 */
#include "om/OutputSink.h"

#include <new>

int32_t TOmOutputSink::Send(const char* text)
{
    return OmInvokeDelegate<int32_t(const char*)>(FDelegate, text ? text : "");
}

int32_t TOmOutputSink::Release()
{
    const int32_t count = FRefCount.Decrement();
    if (count == 0)
        delete this;
    return count;
}

TOmOutputSink* OmCreateOutputSink(const TOmDelegate& delegate) noexcept
{
    // Gives null when memory runs out, not an exception.
    return new (std::nothrow) TOmOutputSink(delegate);
}
