// Binding an object and one of its member functions into a TOmDelegate.
#pragma once

#include "om/Delegate.h"

#include <string>
#include <type_traits>

namespace om_detail {

template <typename T, typename Member, typename R>
R InvokeTextMember(const TOmDelegate* d, const char* text)
{
    return (static_cast<T*>(d->Target)->*LoadFunction<Member>(*d))(std::string(text ? text : ""));
}

template <typename T, typename Member>
void BindMember(TOmDelegate& delegate, T* target, Member member, void (*invoker)()) noexcept
{
    delegate = TOmDelegate{};
    delegate.Target = target;
    // A null target leaves the payload clear: the delegate counts as not set.
    if (target != nullptr)
        StoreFunction(delegate, member);
    delegate.Invoker = invoker;
}

}  // namespace om_detail

// A member function taking one word-sized argument; the call's argument is
// passed through: OmInvokeDelegate<void(Arg)>(delegate, argument).
template <typename T, typename R, typename Arg>
    requires(std::is_trivially_copyable_v<Arg> && sizeof(Arg) <= sizeof(void*))
void OmBindMemberDelegate(TOmDelegate& delegate, T* target, R (T::*member)(Arg)) noexcept
{
    om_detail::BindMember(delegate, target, member,
                          reinterpret_cast<void (*)()>(&om_detail::InvokeMember<T, R (T::*)(Arg), R, Arg>));
}

// A member function taking one text: the delegate is called with a C string
// (OmInvokeDelegate<void(const char*)>) and the text is built from it; null
// gives the empty text.
template <typename T, typename R>
void OmBindMemberDelegate(TOmDelegate& delegate, T* target, R (T::*member)(std::string)) noexcept
{
    om_detail::BindMember(delegate, target, member,
                          reinterpret_cast<void (*)()>(&om_detail::InvokeTextMember<T, R (T::*)(std::string), R>));
}

template <typename T, typename R>
void OmBindMemberDelegate(TOmDelegate& delegate, T* target, R (T::*member)(const std::string&)) noexcept
{
    om_detail::BindMember(
        delegate, target, member,
        reinterpret_cast<void (*)()>(&om_detail::InvokeTextMember<T, R (T::*)(const std::string&), R>));
}
