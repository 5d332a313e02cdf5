// TOmDelegate: a member function bound to a target object, or a plain function,
// with the invoker that calls it for one call signature. Delegates own nothing
// and have a defined equality and total order, so listener sets can hold them.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

struct TOmDelegate {
    // Member-function pointer bytes (zero-padded), or a plain function pointer
    // in the first word.
    unsigned char Payload[16] = {};
    // The target object; null for a plain function.
    void* Target = nullptr;
    // R (*)(const TOmDelegate*, Args...) for the bound signature, type-erased.
    void (*Invoker)() = nullptr;

    // The first payload word: the plain function, or the member function's code.
    uintptr_t FunctionWord() const noexcept
    {
        uintptr_t word;
        std::memcpy(&word, Payload, sizeof word);
        return word;
    }
    // An empty delegate (no function, no target) is never called.
    bool IsSet() const noexcept { return FunctionWord() != 0 || Target != nullptr; }
};

static_assert(std::is_trivially_copyable_v<TOmDelegate>);

// Equal: both without target and the same function; or the same target and
// the same 16 payload bytes. The invoker is not compared.
bool OmDelegateEquals(const TOmDelegate& a, const TOmDelegate& b) noexcept;
// Strict total order: plain functions first (by function address), then by
// target address, then by the payload bytes as unsigned bytes.
bool OmDelegateLess(const TOmDelegate& a, const TOmDelegate& b) noexcept;

inline bool operator==(const TOmDelegate& a, const TOmDelegate& b) noexcept { return OmDelegateEquals(a, b); }
inline bool operator<(const TOmDelegate& a, const TOmDelegate& b) noexcept { return OmDelegateLess(a, b); }

namespace om_detail {

template <typename Fn>
void StoreFunction(TOmDelegate& d, Fn fn) noexcept
{
    static_assert(sizeof(Fn) <= sizeof d.Payload, "function pointer does not fit the payload");
    std::memset(d.Payload, 0, sizeof d.Payload);
    std::memcpy(d.Payload, &fn, sizeof fn);
}

template <typename Fn>
Fn LoadFunction(const TOmDelegate& d) noexcept
{
    Fn fn;
    std::memcpy(&fn, d.Payload, sizeof fn);
    return fn;
}

template <typename R, typename... Args>
R InvokePlain(const TOmDelegate* d, Args... args)
{
    return LoadFunction<R (*)(Args...)>(*d)(static_cast<Args>(args)...);
}

template <typename T, typename Member, typename R, typename... Args>
R InvokeMember(const TOmDelegate* d, Args... args)
{
    return (static_cast<T*>(d->Target)->*LoadFunction<Member>(*d))(static_cast<Args>(args)...);
}

template <typename T, typename Member, typename R, typename... Args>
TOmDelegate MakeMember(T* target, Member fn) noexcept
{
    TOmDelegate d;
    if (target == nullptr || fn == nullptr)
        return d;  // nothing to call: stays empty
    StoreFunction(d, fn);
    d.Target = const_cast<void*>(static_cast<const void*>(target));
    d.Invoker = reinterpret_cast<void (*)()>(&InvokeMember<T, Member, R, Args...>);
    return d;
}

}  // namespace om_detail

template <typename R, typename... Args>
TOmDelegate OmMakeDelegate(R (*fn)(Args...)) noexcept
{
    TOmDelegate d;
    if (fn == nullptr)
        return d;
    om_detail::StoreFunction(d, fn);
    d.Invoker = reinterpret_cast<void (*)()>(&om_detail::InvokePlain<R, Args...>);
    return d;
}

// Binds a member function of T to an object of T or of a class derived from it;
// the target is kept as a T pointer. A null target gives an empty delegate.
template <typename Obj, typename T, typename R, typename... Args>
    requires std::is_convertible_v<Obj*, T*>
TOmDelegate OmMakeDelegate(Obj* target, R (T::*fn)(Args...)) noexcept
{
    return om_detail::MakeMember<T, R (T::*)(Args...), R, Args...>(static_cast<T*>(target), fn);
}

template <typename Obj, typename T, typename R, typename... Args>
    requires std::is_convertible_v<const Obj*, const T*>
TOmDelegate OmMakeDelegate(const Obj* target, R (T::*fn)(Args...) const) noexcept
{
    return om_detail::MakeMember<const T, R (T::*)(Args...) const, R, Args...>(static_cast<const T*>(target), fn);
}

// Calls the delegate with the signature it was made for, e.g.
// OmInvokeDelegate<void(const char*)>(d, "text"). An empty delegate is not
// called and answers a value-initialised result.
template <typename Signature>
struct TOmDelegateCall;

template <typename R, typename... Args>
struct TOmDelegateCall<R(Args...)> {
    template <typename... CallArgs>
    static R Invoke(const TOmDelegate& d, CallArgs&&... args)
    {
        if (!d.IsSet() || d.Invoker == nullptr) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        auto invoker = reinterpret_cast<R (*)(const TOmDelegate*, Args...)>(d.Invoker);
        return invoker(&d, static_cast<CallArgs&&>(args)...);
    }
};

template <typename Signature, typename... CallArgs>
decltype(auto) OmInvokeDelegate(const TOmDelegate& d, CallArgs&&... args)
{
    return TOmDelegateCall<Signature>::Invoke(d, static_cast<CallArgs&&>(args)...);
}
