// What the tree, menu and window-definition classes share: debug lines, the
// texts of character arrays, listener lists and the walk up a parent chain.
#pragma once

#include <cobol/BaseFunctions.h>
#include <cobol/foundation/OmbBase.h>

#include <string>
#include <string_view>

namespace omb_trees {

inline void Debug(std::string_view text) { BaseDebugMsg(std::string(text).c_str()); }
inline void DebugFmt(const char* format, std::string_view text) { BaseDebugFmtMsg(format, std::string(text).c_str()); }

// The bytes of a character array; empty for null or another object.
inline std::string TextOf(cobrt::Ref array)
{
    const auto a = cobrt::pin<cobrt::CharArray>(array);
    return a ? a->text() : std::string();
}

// A character array that the caller owns.
inline cobrt::Ref NewArray(std::string_view bytes) { return cobrt::CharArray::make(bytes); }

inline cobrt::Ref NewList() { return cobrt::OrderedCollection::make(1); }

inline void Release(cobrt::Ref object)
{
    if (cobrt::alive(object))
        cobrt::invoke(object, "finalize");
}

// A callback of the object's method, appended to the list (made when null).
inline cobrt::Ref AddListener(cobrt::Ref& list, cobrt::Ref listener, std::string_view method)
{
    if (!list)
        list = NewList();
    static OmbClassRef callback("callback");
    const cobrt::Ref c = cobrt::invoke(callback.get(), "new", listener, method).ref();
    cobrt::invoke(list, "add", c);
    return c;
}

// The event to the list as it stands now, then finalized: client actions must
// not grow the number of live objects.
inline void Deliver(cobrt::Ref list, cobrt::Ref event)
{
    if (list)
        cobrt::notify(list, event);
    Release(event);
}

// True when `node` is `start` or one of its ancestors, following `parent_of`
// (a loop: hierarchies may be deeper than the stack).
template <class ParentOf>
bool IsSelfOrAncestor(cobrt::Ref node, cobrt::Ref start, ParentOf&& parent_of)
{
    for (cobrt::Ref r = start; r; r = parent_of(r))
        if (r == node)
            return true;
    return false;
}

} // namespace omb_trees
