#include "om/Delegate.h"

// The whole function pointer is compared (not only its low 32 bits), and the
// payload bytes compare as unsigned bytes (memcmp).
bool OmDelegateEquals(const TOmDelegate& a, const TOmDelegate& b) noexcept
{
    if (a.Target == nullptr && b.Target == nullptr)
        return a.FunctionWord() == b.FunctionWord();
    if (a.Target != b.Target)
        return false;
    return std::memcmp(a.Payload, b.Payload, sizeof a.Payload) == 0;
}

bool OmDelegateLess(const TOmDelegate& a, const TOmDelegate& b) noexcept
{
    if (a.Target == nullptr)
        return b.Target != nullptr || a.FunctionWord() < b.FunctionWord();
    if (b.Target == nullptr)
        return false;
    if (a.Target != b.Target)
        return reinterpret_cast<uintptr_t>(a.Target) < reinterpret_cast<uintptr_t>(b.Target);
    return std::memcmp(a.Payload, b.Payload, sizeof a.Payload) < 0;
}
