/*
 * Reports a message's completion and frees the message when its last reference goes.
 */
#include "om/OutgoingMessage.h"

int32_t TOmOutgoingMessage::Release()
{
    const int32_t count = FRefCount.Decrement();
    if (count == 0)
        delete this;
    return count;
}

int32_t TOmOutgoingMessage::Complete()
{
    if (FCompletion.IsSet()) {
        try {
            OmInvokeDelegate<void(const char*)>(FCompletion, FText.c_str());
        } catch (...) {
            // A throwing delegate must not keep the reference alive.
            Release();
            throw;
        }
    }
    return Release();
}
